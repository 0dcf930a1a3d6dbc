# Cross-building for 64-bit Windows with Debian's MinGW-w64 compiler, the posix-thread variant
# (std::thread and std::mutex over winpthreads).  The C and C++ runtimes and winpthreads are
# linked statically, so that a built .exe runs alone; wine runs the programs the build and the
# tests start.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# With the libraries scripts/windows-deps.sh builds (SQLite, zstd, utf8proc, OpenSSL, libpq
# and Qt), named by TQ_WINDOWS_DEPS (a CMake variable or the environment's), the build finds
# them too, and the programs share the C++ runtime's DLLs with Qt's, shipped beside them.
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
# CMake reads this file again in its checks, where only the environment carries the folder.
if(TQ_WINDOWS_DEPS)
  set(ENV{TQ_WINDOWS_DEPS} ${TQ_WINDOWS_DEPS})
endif()
set(tq_deps "$ENV{TQ_WINDOWS_DEPS}")
if(tq_deps)
  list(APPEND CMAKE_FIND_ROOT_PATH ${tq_deps}/prefix)
  list(APPEND CMAKE_PREFIX_PATH ${tq_deps}/prefix)
  set(ENV{PKG_CONFIG_LIBDIR} ${tq_deps}/prefix/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  # Qt's tools (moc, rcc, uic) are the host's, of the same version.
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C99 printf family (%zu, %lld, %hhx) instead of the old msvcrt's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
if(NOT tq_deps)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

find_program(TQ_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_WINE})
endif()
