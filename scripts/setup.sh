#!/usr/bin/env bash
# Installs, on Debian (12 and later), what building and testing tsheight
# needs and the machine lacks: the one list of packages, used by
# scripts/test.sh and so by CI. As root it runs apt-get; otherwise through
# sudo where there is one; without either it names what is missing and the
# suites that need it skip.
set -euo pipefail

packages=(
    cmake g++ libgtest-dev pkg-config   # the build and the unit tests
    ffmpeg                              # real streams checked with ffprobe and ffmpeg
    man-db groff-base                   # the man page rendered and found
    lintian                             # the release packages checked as Debian checks them
    bsdutils                            # script(1): the progress line on a terminal
    curl python3 parallel               # the recipes: a tuner stream through curl, a library through GNU parallel
    libfuse3-dev fuse3                  # faultfs, the failing device of the fault tests
    xfsprogs                            # an XFS image: the output sharing the input's blocks
    musl-tools                          # the static build on musl's C library
    clang libclang-rt-14-dev            # the fuzzer
    g++-mingw-w64-x86-64-posix wine wine64   # the Windows build, its suite under wine
    g++-aarch64-linux-gnu qemu-user     # the ARM64 Linux build, its suite under qemu
)

if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
    echo "setup: not a Debian system; install by hand: ${packages[*]}"
    exit 0
fi

need=()
for pkg in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2> /dev/null || true)
    [ "$status" = "install ok installed" ] || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as=()
elif command -v sudo > /dev/null; then
    as=(sudo)
else
    echo "setup: missing (as root: apt-get install ${need[*]}); the suites that need them skip"
    exit 0
fi
echo "setup: installing ${need[*]}"
"${as[@]}" apt-get update -q
"${as[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${need[@]}"
