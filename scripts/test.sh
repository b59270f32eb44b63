#!/usr/bin/env bash
# Installs what the tests need where it is missing (scripts/setup.sh), then
# builds tsheight and its tests and runs them all: the Linux suite, again
# built with POSIX calls only, a static build on musl, the sanitizers and
# the fuzzer; the Windows build's suite under wine and the
# ARM64 Linux build's under qemu-aarch64 where their cross compilers and
# emulators are installed; and the release packages, built and checked.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure

# The POSIX layer built without any of Linux's own calls, and its suite; the
# static binary on musl's C library, run on the sample beside the main
# build. Two jobs and only the targets they need: CI has the time of one
# more build, not of two.
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON -DTSHEIGHT_PORTABLE=ON
cmake --build build-portable -j2
ctest --test-dir build-portable --output-on-failure
if command -v musl-gcc >/dev/null && [ "$(uname -m)" = x86_64 ]; then
    bash scripts/musl-build.sh build-musl
    bash tests/e2e/musl_test.sh build-musl/tsheight build/tsheight .
else
    echo "musl build: SKIPPED (needs x86_64 and musl-tools)"
fi

# The unit tests again under AddressSanitizer and UBSan, and a minute of
# fuzzing: the scan against the plain reference, then the table reader.
bash scripts/asan.sh
if command -v clang++ >/dev/null; then
    bash scripts/fuzz.sh 60
else
    echo "fuzz: SKIPPED (needs clang and libclang-rt-14-dev)"
fi

havewindows=
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    havewindows=1
    bash scripts/windows-tests.sh
else
    echo "Windows suite: SKIPPED (needs g++-mingw-w64-x86-64-posix and wine)"
fi

havearm=
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
    havearm=1
    bash scripts/arm-tests.sh
else
    echo "ARM64 suite: SKIPPED (needs g++-aarch64-linux-gnu and qemu-user)"
fi

# The three packages, then installed (as root) and run.
if [ -n "$havewindows" ] && [ -n "$havearm" ]; then
    bash scripts/package.sh build-pkg/out build-pkg
    bash tests/e2e/package_test.sh build-pkg/out .
else
    echo "packages: SKIPPED (need both cross compilers, wine and qemu-user)"
fi
