# Static checks, as CTest tests, so that they run beside the others; any finding fails them.
# Included from the top-level CMakeLists.txt with the tests.
find_program(LUACHECK luacheck REQUIRED)
find_program(CPPCHECK cppcheck REQUIRED)

# luacheck over every Lua file of the project, with the settings in .luacheckrc.
add_test(NAME luacheck
  COMMAND ${LUACHECK} --config ${PROJECT_SOURCE_DIR}/.luacheckrc --no-color --codes --quiet
    bench examples lua tests .luacheckrc
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})

# cppcheck over the product code. Style findings are left out: its value flow misreads the
# smoothers' clamped counters, and the rest is taste. Lua's own #ifdefs are not ours to check, and
# its luaconf.h includes a header of Debian's multiarch directory that is of no use here; every
# other include must be found.
set(_zivade_cppcheck_includes ${LUA51_INCLUDE_DIRS})
list(TRANSFORM _zivade_cppcheck_includes PREPEND -I)
set(_zivade_cppcheck_excludes ${LUA51_INCLUDE_DIRS})
list(TRANSFORM _zivade_cppcheck_excludes PREPEND --config-exclude=)
add_test(NAME cppcheck
  COMMAND ${CPPCHECK} --std=c++17 --language=c++ --enable=warning,performance,portability,missingInclude
    --force --library=lua --library=posix -I. ${_zivade_cppcheck_includes} ${_zivade_cppcheck_excludes}
    --inline-suppr --suppress=missingIncludeSystem --suppress=missingInclude:*/luaconf.h
    --error-exitcode=1 --quiet module host vak tov format math capi include
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
