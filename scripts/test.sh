#!/usr/bin/env bash
# Builds tsheight and its tests and runs them all: the Linux suite, then the
# Windows build's suite under wine where mingw-w64 and wine are installed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    bash scripts/windows-tests.sh
else
    echo "Windows suite: SKIPPED (needs g++-mingw-w64-x86-64-posix and wine)"
fi
