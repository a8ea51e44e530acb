# The module's sources, for every CMake project that builds them (this one, windows/, fuzz/):
# ZIVADE_CORE_SOURCES, the numeric core of every kind (each folder beside module/ and host/ with
# a *_kind.h descriptor), the state format its dumps share (format/) and its pow and log (math/), and ZIVADE_LUA_SOURCES,
# the Lua face and the host seam.
# Include it after setting ZIVADE_ROOT to the repository root.
file(GLOB _zivade_kind_headers CONFIGURE_DEPENDS ${ZIVADE_ROOT}/*/*_kind.h)
set(ZIVADE_CORE_SOURCES)
foreach(_zivade_header IN LISTS _zivade_kind_headers)
  get_filename_component(_zivade_dir ${_zivade_header} DIRECTORY)
  file(GLOB _zivade_sources CONFIGURE_DEPENDS ${_zivade_dir}/*.cpp)
  list(APPEND ZIVADE_CORE_SOURCES ${_zivade_sources})
endforeach()
file(GLOB _zivade_format_sources CONFIGURE_DEPENDS ${ZIVADE_ROOT}/format/*.cpp)
list(APPEND ZIVADE_CORE_SOURCES ${_zivade_format_sources})
file(GLOB ZIVADE_LUA_SOURCES CONFIGURE_DEPENDS ${ZIVADE_ROOT}/module/*.cpp ${ZIVADE_ROOT}/host/*.cpp)

# The core's pow and log (math/math_mode.h): the C library's, or math/'s portable ones, which give
# the same bits everywhere. One cache variable for every project that includes this file; the
# definition reaches every target created after the include, in this directory and below it.
file(GLOB _zivade_math_sources CONFIGURE_DEPENDS ${ZIVADE_ROOT}/math/*.cpp)
list(APPEND ZIVADE_CORE_SOURCES ${_zivade_math_sources})
set(ZIVADE_MATH "libm" CACHE STRING "The core's pow and log: libm (the C library's) or portable (math/, the same bits everywhere)")
set_property(CACHE ZIVADE_MATH PROPERTY STRINGS libm portable)
if(ZIVADE_MATH STREQUAL "portable")
  set(ZIVADE_MATH_DEFINITIONS ZIVADE_MATH_PORTABLE)
elseif(ZIVADE_MATH STREQUAL "libm")
  set(ZIVADE_MATH_DEFINITIONS "")
else()
  message(FATAL_ERROR "ZIVADE_MATH=${ZIVADE_MATH}: choose libm or portable")
endif()
add_compile_definitions(${ZIVADE_MATH_DEFINITIONS})
# ZIVADE_CAPI_SOURCES: the C library's face over the core (include/zivade.h).
file(GLOB ZIVADE_CAPI_SOURCES CONFIGURE_DEPENDS ${ZIVADE_ROOT}/capi/*.cpp)
