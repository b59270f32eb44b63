#!/usr/bin/env bash
# Builds the libFuzzer target over the scan (fuzz/scan_fuzz.cpp) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs it for a bounded
# time from the committed seeds (fuzz/corpus/), then prints how many inputs
# it ran. A crash, a sanitizer report or a failed check ends it with the
# input that did it saved in the build folder, and a non-zero status.
#
#   scripts/fuzz.sh [seconds] [build folder]      (defaults: 60, build-fuzz)
#
# Needs Debian's clang (with its libFuzzer runtime, libclang-rt-dev).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
cxx=${CXX_FUZZ:-clang++}

command -v "$cxx" >/dev/null || { echo "fuzz: $cxx is missing (apt-get install clang)" >&2; exit 2; }
mkdir -p "$build/corpus"

"$cxx" -std=c++20 -O2 -g -Wall -Wextra -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root/src" -I"$root/tests/support" \
    "$root"/src/scan/*.cpp "$root/tests/support/refscan.cpp" "$root/tests/support/pieces.cpp" "$root/fuzz/scan_fuzz.cpp" \
    -o "$build/scan_fuzz"

# New inputs go to the build folder's corpus; the committed seeds are read.
log=$build/fuzz.log
status=0
"$build/scan_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/" \
    "$build/corpus" "$root/fuzz/corpus" >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
    tail -n 60 "$log" >&2
    echo "fuzz: FAILED (status $status); the input is in $build/, the log in $log" >&2
    exit 1
fi
echo "fuzz: $runs executions in $seconds s, no fault; corpus $(ls "$build/corpus" | wc -l) + $(ls "$root/fuzz/corpus" | wc -l) seeds"
