# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix flavour of the compiler gives std::thread and std::mutex; everything is linked statically
# (libstdc++, libgcc, winpthread, zlib), so the programs and the core need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QEL_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_CXX_COMPILER ${QEL_MINGW_TRIPLET}-g++-posix)
find_program(CMAKE_C_COMPILER ${QEL_MINGW_TRIPLET}-gcc-posix)
find_program(CMAKE_RC_COMPILER ${QEL_MINGW_TRIPLET}-windres)
if(NOT CMAKE_CXX_COMPILER)
    message(FATAL_ERROR "${QEL_MINGW_TRIPLET}-g++-posix not found: install g++-mingw-w64-x86-64-posix "
                        "and libz-mingw-w64-dev (scripts/install-deps)")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Headers of the target first, but the libretro API header is the build machine's (it is plain C).
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
