#!/usr/bin/env bash
# Builds tsheight and its tests and runs them all: the Linux suite, the
# sanitizers and the fuzzer, then the Windows build's suite under wine where
# mingw-w64 and wine are installed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure

# The unit tests again under AddressSanitizer and UBSan, and a minute of
# fuzzing the scan against the plain reference.
bash scripts/asan.sh
if command -v clang++ >/dev/null; then
    bash scripts/fuzz.sh 60
else
    echo "fuzz: SKIPPED (needs clang and libclang-rt-14-dev)"
fi

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    bash scripts/windows-tests.sh
else
    echo "Windows suite: SKIPPED (needs g++-mingw-w64-x86-64-posix and wine)"
fi
