# The module's sources, for every CMake project that builds them (this one, windows/, fuzz/):
# ZIVADE_CORE_SOURCES, the numeric core of every kind (each folder beside module/ and host/ with
# a *_kind.h descriptor) and the state format its dumps share (format/), and ZIVADE_LUA_SOURCES,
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
# ZIVADE_CAPI_SOURCES: the C library's face over the core (include/zivade.h).
file(GLOB ZIVADE_CAPI_SOURCES CONFIGURE_DEPENDS ${ZIVADE_ROOT}/capi/*.cpp)
