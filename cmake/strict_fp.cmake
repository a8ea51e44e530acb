# The same doubles whatever flags a user, a distribution or LuaRocks passes, and a module that never
# changes the floating-point state of the process that loads it:
# - flags that change results (fast-math and its parts, contraction, x87 arithmetic) or link
#   start-up code that sets the process's state (crtfastmath.o: flush to zero; crtprec*.o: x87
#   precision) are dropped from CFLAGS, CXXFLAGS and LDFLAGS, with a warning; -Ofast becomes -O3;
# - overriding flags go last on every compile and link line;
# - after linking, the link map must name neither crtfastmath.o nor crtprec*.o, or the build stops.
# Included from the top-level CMakeLists.txt; also run as a script (cmake -P) for that last check.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DMAP=<link map> -DMODULE=<module file> -P strict_fp.cmake
  file(STRINGS "${MAP}" startup REGEX "crtfastmath|crtprec[0-9]+")
  if(startup)
    string(REGEX MATCH "[^ \t()]*(crtfastmath|crtprec[0-9]+)[^ \t()]*" object "${startup}")
    file(REMOVE "${MODULE}")
    message(FATAL_ERROR "zivade: the link pulled in ${object}, start-up code that changes the "
      "floating-point state of every process that loads the module. It comes from -ffast-math, "
      "-Ofast, -funsafe-math-optimizations, -mdaz-ftz or -mpc32/64/80 where this build cannot take "
      "it out (the compiler command, a launcher, a spec file) or from the object named on the link "
      "line: remove it there.")
  endif()
  return()
endif()

# Each entry is a regular expression for one whole flag.
set(ZIVADE_UNSAFE_FP_FLAGS
  -ffast-math -funsafe-math-optimizations -fassociative-math -freciprocal-math
  -ffinite-math-only -fno-signed-zeros -fno-trapping-math -fno-honor-infinities -fno-honor-nans
  -fapprox-func -fcx-limited-range -fcx-fortran-rules -fsingle-precision-constant
  "-ffp-contract=(fast|on|fast-honor-pragmas)" "-ffp-model=(fast|aggressive)"
  "-fdenormal-fp-math(-f32)?=[a-z,-]+" -fexcess-precision=fast
  "-mfpmath=(387|both|sse\\+387|387\\+sse|sse,387|387,sse)" "-mpc(32|64|80)" -mdaz-ftz)

# Drops the unsafe flags from the variable `var` (in the caller's scope), -Ofast becoming -O3.
function(zivade_strip_unsafe_fp var)
  set(value " ${${var}} ")
  set(dropped "")
  foreach(flag -Ofast ${ZIVADE_UNSAFE_FP_FLAGS})
    # A flag's trailing blank is its neighbour's leading one: replace until nothing matches.
    while(value MATCHES "[ \t](${flag})[ \t]")
      list(APPEND dropped "${CMAKE_MATCH_1}")
      if(flag STREQUAL "-Ofast")
        string(REGEX REPLACE "[ \t]-Ofast[ \t]" " -O3 " value "${value}")
      else()
        string(REGEX REPLACE "[ \t]${flag}[ \t]" " " value "${value}")
      endif()
    endwhile()
  endforeach()
  if(dropped)
    list(REMOVE_DUPLICATES dropped)
    string(REPLACE ";" " " dropped "${dropped}")
    string(STRIP "${value}" value)
    message(WARNING "zivade: dropped ${dropped} from ${var}: they change the module's doubles or "
      "the floating-point state of the process that loads it (-Ofast becomes -O3)")
    set(${var} "${value}" PARENT_SCOPE)
  endif()
endfunction()

set(_zivade_fp_vars "")
foreach(lang C CXX)
  list(APPEND _zivade_fp_vars CMAKE_${lang}_FLAGS)
endforeach()
foreach(kind EXE SHARED MODULE STATIC)
  list(APPEND _zivade_fp_vars CMAKE_${kind}_LINKER_FLAGS)
endforeach()
set(_zivade_configs DEBUG RELEASE RELWITHDEBINFO MINSIZEREL ${CMAKE_CONFIGURATION_TYPES})
if(CMAKE_BUILD_TYPE)
  list(APPEND _zivade_configs ${CMAKE_BUILD_TYPE})
endif()
string(TOUPPER "${_zivade_configs}" _zivade_configs)
list(REMOVE_DUPLICATES _zivade_configs)
foreach(var IN LISTS _zivade_fp_vars)
  foreach(config IN LISTS _zivade_configs)
    list(APPEND _zivade_fp_vars ${var}_${config})
  endforeach()
endforeach()
# Normal variables, shadowing the cache: the user's settings stay as given, and each configure
# strips and warns again.
foreach(var IN LISTS _zivade_fp_vars)
  zivade_strip_unsafe_fp(${var})
endforeach()

# Flags inside the compiler command are on every line and cannot be taken out.
foreach(lang C CXX)
  set(command "${CMAKE_${lang}_COMPILER_ARG1} ${CMAKE_${lang}_COMPILER_LAUNCHER}")
  foreach(flag -Ofast ${ZIVADE_UNSAFE_FP_FLAGS})
    if(" ${command} " MATCHES "[ \t;](${flag})[ \t;]")
      message(FATAL_ERROR "zivade: the ${lang} compiler command holds ${CMAKE_MATCH_1}, which changes "
        "the module's doubles or the state of the process that loads it; set it without that flag "
        "(CC/CXX), or pass flags in CFLAGS/CXXFLAGS, where they are checked")
    endif()
  endforeach()
endforeach()

include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
check_cxx_source_compiles("#if !defined(__x86_64__) && !defined(__i386__)\n#error\n#endif\nint main() {}"
  ZIVADE_X86)
check_cxx_source_compiles("#if !defined(__i386__)\n#error\n#endif\nint main() {}" ZIVADE_I386)

# Last on every compile line, after CMAKE_<LANG>_FLAGS: each undoes a part of fast-math that a
# flag this file does not know may have set.
add_compile_options(-fno-fast-math -fno-unsafe-math-optimizations -fno-associative-math
  -fno-reciprocal-math -fno-finite-math-only -fsigned-zeros -ffp-contract=off)
if(ZIVADE_X86)
  # Doubles in SSE2 registers, never in x87's 80-bit ones (i686 defaults to x87).
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# On the link line, a later -fno-fast-math or -fno-unsafe-math-optimizations keeps the driver
# from adding crtfastmath.o (GCC's specs and Clang's driver both take the last one).
add_link_options(-fno-fast-math -fno-unsafe-math-optimizations)
# GCC 13 and later: crtfastmath.o even under -Ofast.
check_linker_flag(CXX -mno-daz-ftz ZIVADE_HAVE_NO_DAZ_FTZ)
if(ZIVADE_HAVE_NO_DAZ_FTZ)
  add_link_options(-mno-daz-ftz)
endif()

# The module's link map, checked after every link (the script mode above).
check_linker_flag(CXX "LINKER:-Map=${CMAKE_BINARY_DIR}/CMakeFiles/zivade_map_probe.map" ZIVADE_HAVE_LINK_MAP)
function(zivade_check_fp_startup target)
  if(NOT TARGET ${target} OR NOT ZIVADE_HAVE_LINK_MAP)
    return()
  endif()
  set(map "$<TARGET_FILE:${target}>.map")
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DMAP=${map}" "-DMODULE=$<TARGET_FILE:${target}>"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
endfunction()
# The module target is defined after this file is included.
cmake_language(DEFER CALL zivade_check_fp_startup zivade)
