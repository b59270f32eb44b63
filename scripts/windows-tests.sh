#!/bin/bash
# Cross-builds tsheight.exe and its tests for 64-bit Windows with mingw-w64
# and runs the suite under wine: the unit tests, the Windows platform tests
# and tsheight.exe end to end.
#
#   scripts/windows-tests.sh [build folder]      (default: build-win)
#
# Needs Debian's g++-mingw-w64-x86-64-posix, wine and wine64 (and googletest,
# whose sources it builds for the target). The wine prefix is a scratch one,
# made for this run and removed after it; one wineserver serves the whole
# suite and is stopped at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
jobs=${JOBS:-2}

for tool in x86_64-w64-mingw32-g++-posix wine wineserver cmake ctest; do
    if ! command -v "$tool" >/dev/null; then
        echo "windows-tests: $tool is missing" \
             "(apt-get install g++-mingw-w64-x86-64-posix wine wine64)" >&2
        exit 2
    fi
done

export WINEDEBUG=-all                   # no debug channels on standard error
export WINEDLLOVERRIDES="mscoree,mshtml="  # no offer to fetch Mono or Gecko
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tsheight-wine.XXXXXX")
export WINEPREFIX=$scratch/prefix

stopwine() {
    # The server of this prefix only, then the prefix.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$scratch"
}
trap stopwine EXIT

# The prefix is made once, before the build (test discovery runs the test
# binaries already), and every binary then starts against the same
# persistent server instead of bringing one up and down each time.
mkdir "$WINEPREFIX"
wineserver -p
wine wineboot --init >/dev/null 2>&1

start=$SECONDS
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"
built=$SECONDS

# Now and then wine fails to start a test binary at all: it ends in a few
# hundredths of a second without a line of output, not even GoogleTest's
# first (seen once in CI, on SectionReader.PointerField). A test that fails
# runs once more; both runs stay in the log, and the tests that needed the
# second are named at the end. One that fails twice fails the suite.
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --repeat until-pass:2 2>&1 \
    | tee "$scratch/ctest.log" || status=$?
again=$(sed -nE 's/^[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+\*\*\*Failed.*/\1/p' "$scratch/ctest.log" | sort -u)
if [ -n "$again" ]; then
    echo "windows-tests: failed under wine and ran again: $(echo $again)"
fi
echo "windows-tests: build $((built - start)) s, suite under wine $((SECONDS - built)) s"
exit $status
