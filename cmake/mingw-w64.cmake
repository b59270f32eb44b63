# Cross-building tsheight.exe for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix), the test binaries run under wine:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win -j2 && ctest --test-dir build-win
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingwtriple x86_64-w64-mingw32)
# The posix thread flavour: std::thread and friends through winpthreads.
set(CMAKE_C_COMPILER ${mingwtriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingwtriple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingwtriple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingwtriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in: the .exe needs no DLL of the compiler beside it
# (libgcc, libstdc++, libwinpthread), only the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and test discovery run the target's programs under wine, without its
# debug channels (they would mix with the programs' standard error) and
# without the offers to fetch Mono and Gecko when a fresh prefix is made.
find_program(WINE_PROGRAM wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${WINE_PROGRAM})
