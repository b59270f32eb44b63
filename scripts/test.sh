#!/usr/bin/env bash
# Installs what the tests need where it is missing (scripts/setup.sh), then
# builds tsheight and its tests and runs them all: the Linux suite, again
# built with POSIX calls only, a static build on musl, the sanitizers and
# the fuzzer; the Windows build's suite under wine and the
# ARM64 Linux build's under qemu-aarch64 where their cross compilers and
# emulators are installed; and the release packages, built and checked.
#
# A suite that fails does not stop the others. The last line totals the
# suites that passed, failed and were skipped, and the tests of those whose
# output counts them (CTest's and GoogleTest's summaries); the status is 1
# when any failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

bash scripts/setup.sh || { echo "setup failed: nothing was built"; exit 1; }

logs=$(mktemp -d "${TMPDIR:-/tmp}/tsheight-test.XXXXXX") || exit 1
trap 'rm -rf "$logs"' EXIT
passed=() failed=() skipped=()
testspassed=0 testsfailed=0 testsskipped=0

# Adds the tests a suite's output counts: CTest's "N% tests passed, F tests
# failed out of T" with its "(Skipped)" lines, or GoogleTest's summary.
counttests() {
    local log=$1 line total failedhere skippedhere
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        failedhere=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<< "$line")
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<< "$line")
        skippedhere=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
    elif grep -qE '^\[==========\] [0-9]+ tests? from .* ran' "$log"; then
        total=$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran.*/\1/p' "$log" | tail -n 1)
        failedhere=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -n 1)
        skippedhere=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -n 1)
    else
        return
    fi
    failedhere=${failedhere:-0} skippedhere=${skippedhere:-0}
    testspassed=$((testspassed + total - failedhere - skippedhere))
    testsfailed=$((testsfailed + failedhere))
    testsskipped=$((testsskipped + skippedhere))
}

# suite NAME COMMAND...: runs COMMAND, its output shown and kept for the
# count, and notes whether it passed.
suite() {
    local name=$1 log status=0
    shift
    log=$logs/$((${#passed[@]} + ${#failed[@]})).log
    "$@" 2>&1 | tee "$log" || status=$?
    counttests "$log"
    if [ "$status" -eq 0 ]; then
        passed+=("$name")
    else
        echo "$name: FAILED (status $status)"
        failed+=("$name")
    fi
}

# skip NAME WHY: a suite this machine cannot run.
skip() {
    echo "$1: SKIPPED ($2)"
    skipped+=("$1")
}

linux() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON &&
        cmake --build build -j"$(nproc)" &&
        ctest --test-dir build --output-on-failure
}

# The POSIX layer built without any of Linux's own calls, and its suite; the
# static binary on musl's C library, run on the sample beside the main
# build. Two jobs and only the targets they need: CI has the time of one
# more build, not of two.
portable() {
    cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON -DTSHEIGHT_PORTABLE=ON &&
        cmake --build build-portable -j2 &&
        ctest --test-dir build-portable --output-on-failure
}

musl() {
    bash scripts/musl-build.sh build-musl &&
        bash tests/e2e/musl_test.sh build-musl/tsheight build/tsheight .
}

packages() {
    bash scripts/package.sh build-pkg/out build-pkg &&
        bash tests/e2e/package_test.sh build-pkg/out .
}

suite "Linux suite" linux
suite "portable suite" portable
if command -v musl-gcc >/dev/null && [ "$(uname -m)" = x86_64 ]; then
    suite "musl build" musl
else
    skip "musl build" "needs x86_64 and musl-tools"
fi

# The unit tests again under AddressSanitizer and UBSan, and a minute of
# fuzzing: the scan against the plain reference, then the table reader.
suite "sanitizers" bash scripts/asan.sh
if command -v clang++ >/dev/null; then
    suite "fuzz" bash scripts/fuzz.sh 60
else
    skip "fuzz" "needs clang and libclang-rt-14-dev"
fi

havewindows=
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    havewindows=1
    suite "Windows suite" bash scripts/windows-tests.sh
else
    skip "Windows suite" "needs g++-mingw-w64-x86-64-posix and wine"
fi

havearm=
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
    havearm=1
    suite "ARM64 suite" bash scripts/arm-tests.sh
else
    skip "ARM64 suite" "needs g++-aarch64-linux-gnu and qemu-user"
fi

# The three packages, then installed (as root) and run.
if [ -n "$havewindows" ] && [ -n "$havearm" ]; then
    suite "packages" packages
else
    skip "packages" "need both cross compilers, wine and qemu-user"
fi

# " (A, B, C)" for the names given, nothing for none.
names() {
    [ $# -eq 0 ] && return
    local joined=$1 name
    shift
    for name; do
        joined+=", $name"
    done
    printf ' (%s)' "$joined"
}
echo "test: ${#passed[@]} suites passed, ${#failed[@]} failed$(names "${failed[@]}")," \
     "${#skipped[@]} skipped$(names "${skipped[@]}");" \
     "tests: $testspassed passed, $testsfailed failed, $testsskipped skipped"
[ ${#failed[@]} -eq 0 ]
