# Cross-building tsheight for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), the test binaries run under qemu-aarch64 (Debian's
# qemu-user):
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm -j2 && ctest --test-dir build-arm
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(armtriple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${armtriple}-gcc)
set(CMAKE_CXX_COMPILER ${armtriple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${armtriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the target's libraries only, never the host's (libfuse3
# of the host would otherwise be linked into aarch64 programs).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${armtriple}/pkgconfig:/usr/${armtriple}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Everything linked in, the C library too: the binary runs on any ARM64
# Linux, whatever its libc, and under qemu-aarch64 without a sysroot.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the target's programs under qemu-aarch64.
find_program(QEMU_AARCH64_PROGRAM qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64_PROGRAM})
