#!/usr/bin/env bash
# Builds tsheight as one static binary on musl's C library, as a small NAS or
# a container image would run it: scripts/musl-build.sh [BUILD_DIR], the
# binary is BUILD_DIR/tsheight (default build-musl). Needs x86_64 and
# Debian's musl-tools.
#
# Debian ships no C++ library built for musl, and its libstdc++ headers are
# configured for glibc's (bits/os_defines.h, the locale model), so the code
# is compiled with the system's headers, whose calls have the same x86_64
# Linux ABI in both libraries, and linked against musl's libc.a with the
# static libstdc++ and libgcc. What those take from glibc beyond the C
# library comes from scripts/musl/glibcshim.c.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-musl}
musl=/usr/lib/x86_64-linux-musl
gcclib=$(dirname "$(g++ -print-libgcc-file-name)")
mkdir -p "$out"
out=$(cd "$out" && pwd)

musl-gcc -O2 -Wall -Wextra -Werror -c scripts/musl/glibcshim.c -o "$out/glibcshim.o"
link="<CMAKE_CXX_COMPILER> -static -nostdlib -nostartfiles"
link+=" $musl/crt1.o $musl/crti.o $gcclib/crtbeginT.o <OBJECTS> $out/glibcshim.o -o <TARGET>"
link+=" -Wl,--start-group <LINK_LIBRARIES> $gcclib/libstdc++.a $gcclib/libgcc.a"
link+=" $gcclib/libgcc_eh.a $musl/libc.a -Wl,--end-group $gcclib/crtend.o $musl/crtn.o"
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=OFF \
    "-DCMAKE_CXX_LINK_EXECUTABLE=$link"
cmake --build "$out" -j2 --target tsheight
