#!/bin/bash
# Builds the three release packages into one folder:
#
#   tsheight_VERSION_amd64.deb   static x86-64 Linux binary, man page, docs
#   tsheight_VERSION_arm64.deb   the same for 64-bit ARM Linux (cross-built)
#   tsheight-VERSION-win64.zip   tsheight.exe, README.md and LICENSE
#
#   scripts/package.sh [output folder] [build folder]   (defaults: out, build-pkg)
#
# Needs cmake and g++, g++-aarch64-linux-gnu and qemu-user, and
# g++-mingw-w64-x86-64-posix and wine (the cross toolchain files look for
# their emulators), dpkg-deb and gzip; scripts/setup.sh installs what is
# missing, as the test command does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
out=$(mkdir -p "${1:-$root/out}" && cd "${1:-$root/out}" && pwd)
builds=${2:-$root/build-pkg}
jobs=${JOBS:-2}

for tool in cmake cpack g++ aarch64-linux-gnu-g++ qemu-aarch64 x86_64-w64-mingw32-g++-posix wine dpkg-deb gzip; do
    if ! command -v "$tool" >/dev/null; then
        echo "package: $tool is missing" \
             "(scripts/setup.sh installs it, as root or through sudo)" >&2
        exit 2
    fi
done

# One build per platform, without the tests; each makes its package in its
# own folder, from where it is copied to the output folder.
package() {
    local name=$1
    shift
    local build=$builds/$name
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=OFF "$@" > /dev/null
    cmake --build "$build" -j"$jobs" > /dev/null
    rm -f "$build"/tsheight[_-]*.deb "$build"/tsheight[_-]*.zip
    (cd "$build" && cpack > /dev/null)
    for made in "$build"/tsheight[_-]*.deb "$build"/tsheight[_-]*.zip; do
        [ -e "$made" ] || continue
        cp "$made" "$out/"
        echo "package: $out/$(basename "$made")"
    done
}

package amd64 -DTSHEIGHT_STATIC=ON
package arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
package win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
