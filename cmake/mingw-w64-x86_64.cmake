# Cross-building for 64-bit Windows with Debian's MinGW-w64 compiler, the posix-thread variant
# (std::thread and std::mutex over winpthreads).  The C and C++ runtimes and winpthreads are
# linked statically, so that a built .exe runs alone; wine runs the programs the build and the
# tests start.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tq_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tq_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tq_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tq_mingw}-windres)
set(CMAKE_AR ${tq_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${tq_mingw}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${tq_mingw}-strip CACHE FILEPATH "")

# Libraries and headers come from the target's own tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tq_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C99 printf family (%zu, %lld, %hhx) instead of the old msvcrt's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
add_link_options(-static -static-libgcc -static-libstdc++)

find_program(TQ_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_WINE})
endif()
