#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from its
# committed seeds, then prints how many inputs it ran: the scan
# (fuzz/scan_fuzz.cpp, seeds in fuzz/corpus/) for half the time, the scan
# of elementary and program streams (fuzz/program_fuzz.cpp, seeds in
# fuzz/program-corpus/) for a sixth, then the program table reader
# (fuzz/tables_fuzz.cpp, seeds in fuzz/tables-corpus/) for the rest. A
# crash, a sanitizer report or a failed check ends it with the input that
# did it saved in the build folder, and a non-zero status.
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

# fuzz NAME SECONDS SEEDS SOURCES...: builds fuzz/NAME.cpp with SOURCES and
# runs it; new inputs go to the build folder's corpus, the committed seeds
# are read. The vectors' spare room is poisoned too, so that a read past a
# section the table reader holds in one is caught.
fuzz() {
    local name=$1 time=$2 seeds=$3
    shift 3
    mkdir -p "$build/$name-corpus"
    "$cxx" -std=c++20 -O2 -g -Wall -Wextra -Werror \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -D_GLIBCXX_SANITIZE_VECTOR \
        -I"$root/src" -I"$root/tests/support" \
        "$@" "$root/fuzz/$name.cpp" -o "$build/$name"
    local log=$build/$name.log status=0
    "$build/$name" -max_total_time="$time" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/$name-" \
        "$build/$name-corpus" "$seeds" >"$log" 2>&1 || status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
        tail -n 60 "$log" >&2
        echo "fuzz: $name FAILED (status $status); the input is in $build/, the log in $log" >&2
        exit 1
    fi
    echo "fuzz: $name: $runs executions in $time s, no fault; corpus $(ls "$build/$name-corpus" | wc -l) + $(ls "$seeds" | wc -l) seeds"
}

mkdir -p "$build"
scantime=$(( (seconds + 1) / 2 ))
programtime=$(( seconds / 6 > 0 ? seconds / 6 : 1 ))
fuzz scan_fuzz "$scantime" "$root/fuzz/corpus" \
    "$root"/src/scan/*.cpp "$root/src/pass.cpp" "$root/src/tables/section.cpp" "$root/src/tables/tables.cpp" \
    "$root/tests/support/refscan.cpp" "$root/tests/support/pieces.cpp" "$root/tests/support/damage.cpp" \
    "$root/tests/support/packets.cpp"
fuzz program_fuzz "$programtime" "$root/fuzz/program-corpus" \
    "$root"/src/scan/*.cpp "$root/tests/support/refprogram.cpp"
fuzz tables_fuzz "$(( seconds - scantime - programtime > 0 ? seconds - scantime - programtime : 1 ))" "$root/fuzz/tables-corpus" \
    "$root/src/tables/section.cpp" "$root/src/tables/tables.cpp" "$root/src/scan/resync.cpp" \
    "$root/tests/support/packets.cpp" "$root/tests/support/damage.cpp" "$root/tests/support/refscan.cpp"
