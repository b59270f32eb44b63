#!/bin/bash
# Cross-builds tsheight and its tests for 64-bit ARM Linux and runs the
# suite under qemu-aarch64: the unit tests (the differential test of the
# scan included) and the end-to-end tests, whose runners start the aarch64
# tsheight through qemu-aarch64 as well.
#
#   scripts/arm-tests.sh [build folder]      (default: build-arm)
#
# Needs Debian's g++-aarch64-linux-gnu and qemu-user (and googletest, whose
# sources it builds for the target). Everything is linked statically, so
# qemu needs no aarch64 root file system.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-arm}
jobs=${JOBS:-2}

for tool in aarch64-linux-gnu-g++ qemu-aarch64 cmake ctest; do
    if ! command -v "$tool" >/dev/null; then
        echo "arm-tests: $tool is missing (apt-get install g++-aarch64-linux-gnu qemu-user)" >&2
        exit 2
    fi
done

# Not run under emulation:
# - AllocationFailure: qemu keeps RLIMIT_AS for itself and does not apply
#   it to the program it runs, so the tool's allocation cannot be made to
#   fail that way;
# - the faultfs suite (faulte2e): faultfs is a FUSE server, and there is no
#   aarch64 libfuse3 to build it against;
# - install: it runs the installed binary directly; the arm64 package's test
#   runs it under qemu-aarch64 instead.
skip='^(e2e\.AllocationFailure|faulte2e\..*|install)$'

start=$SECONDS
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
built=$SECONDS

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -E "$skip" || status=$?
echo "arm-tests: build $((built - start)) s, suite under qemu-aarch64 $((SECONDS - built)) s"
exit $status
