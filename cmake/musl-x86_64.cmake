# Builds for x86-64 Linux against musl (Debian's musl-tools), for programs over the core alone
# (scripts/platforms.sh). musl-gcc is a C compiler: the C++ is compiled by g++ without exceptions,
# RTTI or guarded statics, so that it needs no C++ runtime, and linked by musl-gcc statically
# against musl's libc, whose pow and log it calls (each program's link map, <program>.map, shows
# where they came from).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,-Map=<TARGET>.map <LINK_LIBRARIES>")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
