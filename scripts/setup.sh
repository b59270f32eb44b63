#!/usr/bin/env bash
# Installs, on Debian (12 and later), what building and testing tsheight
# needs and the machine lacks: the one list of packages, used by
# scripts/test.sh and so by CI, enough for a minimal Debian (debootstrap's
# minbase, a container image). As root it runs apt-get; otherwise through
# sudo where there is one; without either it names what is missing and
# what needs it, and the suites that need it skip. Another run of the package manager is waited for,
# up to lockwait seconds.
set -euo pipefail

lockwait=1800

# Each entry: packages, then what needs them.
groups=(
    "cmake make g++ libgtest-dev pkg-config|the build and every suite"
    "binutils|readelf: the packages' binaries checked static"
    "ffmpeg|the real streams checked with ffprobe and ffmpeg"
    "gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad|the multi-program streams muxed by GStreamer"
    "man-db groff-base|the man page rendered and found"
    "lintian|the release packages checked as Debian checks them"
    "bsdutils|script(1): the progress line and the PID warning on a terminal"
    "e2fsprogs|chattr +i: an input that may not be written"
    "mount|mount and umount: the XFS image loop-mounted"
    "libfuse3-dev fuse3|faultfs, the failing device of the fault tests"
    "xfsprogs|an XFS image: the output sharing the input's blocks"
    "musl-tools|the static build on musl's C library"
    "clang libclang-rt-14-dev|the fuzzer"
    "g++-mingw-w64-x86-64-posix wine wine64|the Windows build, its suite under wine, the packages"
    "g++-aarch64-linux-gnu qemu-user|the ARM64 Linux build, its suite under qemu, the packages"
    "curl parallel|the recipes: a tuner stream through curl, a library through GNU parallel"
    "python3|the recipes' local HTTP server; tests/data/make.sh and samples/make-demo.sh, which make the streams again"
    "git|scripts/mutants.sh --tests, the suite of another revision"
)

# What is missing, one line per group, and what needs it.
saymissing() {
    local group pkgs what pkg lack
    for group in "${groups[@]}"; do
        pkgs=${group%%|*} what=${group#*|}
        lack=()
        for pkg in $pkgs; do
            [[ " ${need[*]} " == *" $pkg "* ]] && lack+=("$pkg")
        done
        [ ${#lack[@]} -eq 0 ] || echo "setup: missing ${lack[*]}, for $what"
    done
}

need=()
if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
    for group in "${groups[@]}"; do
        read -ra pkgs <<< "${group%%|*}"
        need+=("${pkgs[@]}")
    done
    echo "setup: not a Debian system; install by hand the counterparts of these packages:"
    saymissing
    exit 0
fi
for group in "${groups[@]}"; do
    for pkg in ${group%%|*}; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2> /dev/null || true)
        [ "$status" = "install ok installed" ] || need+=("$pkg")
    done
done
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as=()
elif command -v sudo > /dev/null; then
    as=(sudo)
else
    echo "setup: missing (as root: apt-get install ${need[*]})"
    saymissing
    exit 0
fi

# apt-get with its arguments, waiting while another run holds the package
# manager's locks: dpkg's through apt's own timeout, and the package lists'
# (apt-get update takes it without waiting) by trying again.
aptget() {
    local log status
    log=$(mktemp)
    while :; do
        # Standard error kept in the log as it is shown; standard output,
        # with apt's progress, left as it is.
        status=0
        { "${as[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
              apt-get -o DPkg::Lock::Timeout="$lockwait" "$@" 2>&1 1>&3 3>&- |
              tee "$log" >&2; } 3>&1 || status=$?
        if [ "$status" -eq 0 ] || ! grep -q '^E: Could not get lock' "$log" ||
           [ "$SECONDS" -ge "$lockwait" ]; then
            rm -f "$log"
            return "$status"
        fi
        echo "setup: another run of the package manager holds its lock; trying again"
        sleep 10
    done
}

echo "setup: installing ${need[*]}"
aptget update -q
aptget install -y -q --no-install-recommends "${need[@]}"
