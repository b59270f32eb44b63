#!/usr/bin/env bash
# The release packages that scripts/package.sh made, checked as a user gets
# them:
# - both Debian packages hold what Debian's policy asks (the man page and
#   the changelog gzipped without a name or time stamp, the copyright file,
#   a Maintainer with an address) and lintian finds no error in them;
# - the amd64 package is installed on this machine with dpkg -i (as root),
#   its tsheight and man page are used from there, and it is removed again;
# - the arm64 package's contents are listed and its binary run under
#   qemu-aarch64, on the bundled sample, against the amd64 binary's result;
# - the Windows zip holds tsheight.exe, the README and the licence.
#
#   tests/e2e/package_test.sh <package folder> <source folder>
set -euo pipefail
packages=$1
source=$2
version=$(sed -n 's/^project(tsheight VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
amd64=$packages/tsheight_${version}_amd64.deb
arm64=$packages/tsheight_${version}_arm64.deb
win64=$packages/tsheight-${version}-win64.zip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "package test: $*" >&2
    exit 1
}

usage="Usage: tsheight [-s] <input file/pattern> <0xPID>
  -s: save input files instead of overwriting them
Try 'tsheight --help' for -i, auto, - and the other options."

# A file compressed as Debian's policy wants it, gzip -9n: whole, and no
# file name or time stamp in its header (flags and time all zero).
checkgzip() {
    local file=$1 name=$2
    gzip -t "$file" || fail "$name: not a whole gzip file"
    test "$(od -An -tx1 -j3 -N5 "$file" | tr -d ' \n')" = 0000000000 \
        || fail "$name: a name or time stamp in its gzip header"
}

# What a package must hold, in dpkg-deb -c's spelling; nothing it needs
# beyond itself; and nothing lintian counts as an error.
checkdeb() {
    local deb=$1 arch=$2
    local name
    name=$(basename "$deb")
    test -f "$deb" || fail "$deb is missing"
    local listing
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for want in ./usr/bin/tsheight ./usr/share/man/man1/tsheight.1.gz \
                ./usr/share/doc/tsheight/README.md ./usr/share/doc/tsheight/copyright \
                ./usr/share/doc/tsheight/changelog.gz; do
        grep -qx -- "$want" <<< "$listing" || fail "$name lacks $want"
    done
    test "$(dpkg-deb -f "$deb" Package)" = tsheight || fail "$name: wrong name"
    test "$(dpkg-deb -f "$deb" Version)" = "$version" || fail "$name: wrong version"
    test "$(dpkg-deb -f "$deb" Architecture)" = "$arch" || fail "$name: not $arch"
    test -z "$(dpkg-deb -f "$deb" Depends)" || fail "$name: a static binary depends on nothing"
    grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' <<< "$(dpkg-deb -f "$deb" Maintainer)" \
        || fail "$name: no Maintainer with an address: $(dpkg-deb -f "$deb" Maintainer)"
    mkdir "$scratch/$arch"
    dpkg-deb -x "$deb" "$scratch/$arch"
    if readelf -l "$scratch/$arch/usr/bin/tsheight" | grep -q INTERP; then
        fail "$name: the binary is not static"
    fi
    checkgzip "$scratch/$arch/usr/share/man/man1/tsheight.1.gz" "$name: the man page"
    checkgzip "$scratch/$arch/usr/share/doc/tsheight/changelog.gz" "$name: the changelog"
    grep -q '^License: Expat$' "$scratch/$arch/usr/share/doc/tsheight/copyright" \
        || fail "$name: the copyright file names no licence"
    if command -v lintian > /dev/null; then
        local said
        said=$(lintian --fail-on error "$deb" 2> /dev/null) \
            || fail "$name: lintian: $said"
        echo "package test: lintian finds no error in $name${said:+:}"
        [ -z "$said" ] || printf '%s\n' "$said"
    else
        echo "package test: lintian SKIPPED for $name (needs lintian)"
    fi
}

# The binary (run by the command $@) says its version with --version, and
# without arguments gives the usage lines and status 1: both ways out of
# its command line, the one that succeeds and the one that refuses.
checkruns() {
    local status=0 got
    got=$("$@" --version 2>&1) || status=$?
    test "$status" -eq 0 || fail "$* --version: status $status, want 0"
    test "$got" = "tsheight $version" || fail "$* --version: printed: $got"
    status=0
    got=$("$@" 2>&1) || status=$?
    test "$status" -eq 1 || fail "$*: status $status, want 1"
    test "$got" = "$usage" || fail "$*: printed: $got"
}

# The sample patched by the binary (run by the command $@) in a folder of
# its own; prints the summary line, leaves demo.ts.out there.
patchsample() {
    local dir=$1
    shift
    mkdir "$dir"
    cp "$source/samples/demo.ts" "$dir/"
    (cd "$dir" && "$@" -s demo.ts 0x100)
}

summary='demo.ts: fixed 6 sequence headers in 7408 packets'

checkdeb "$amd64" amd64
checkdeb "$arm64" arm64

# The arm64 binary under emulation: its version and usage, and the same
# bytes as the amd64 binary on the sample.
if command -v qemu-aarch64 > /dev/null; then
    armbin=$scratch/arm64/usr/bin/tsheight
    checkruns qemu-aarch64 -0 tsheight "$armbin"
    test "$(patchsample "$scratch/armrun" qemu-aarch64 -0 tsheight "$armbin")" = "$summary" \
        || fail "the arm64 binary's summary line differs"
    test "$(patchsample "$scratch/amdrun" "$scratch/amd64/usr/bin/tsheight")" = "$summary" \
        || fail "the amd64 binary's summary line differs"
    cmp "$scratch/armrun/demo.ts.out" "$scratch/amdrun/demo.ts.out" \
        || fail "the arm64 and amd64 binaries patch the sample differently"
    echo "package test: arm64 package runs under qemu-aarch64"
else
    echo "package test: arm64 run SKIPPED (needs qemu-user)"
fi

# The zip: exactly the .exe, the drop script, the manual as text, the
# README and the licence, in one folder. The manual is the man page's text,
# plain (no overstrike), with CR LF line ends.
test -f "$win64" || fail "$win64 is missing"
want="tsheight-$version-win64/LICENSE
tsheight-$version-win64/README.md
tsheight-$version-win64/tsheight-drop.cmd
tsheight-$version-win64/tsheight.exe
tsheight-$version-win64/tsheight.txt"
got=$(cmake -E tar tf "$win64" | sort)
test "$got" = "$want" || fail "$(basename "$win64") holds: $got"
mkdir "$scratch/win64"
zip=$(cd "$(dirname "$win64")" && pwd)/$(basename "$win64")
(cd "$scratch/win64" && cmake -E tar xf "$zip")
manual=$scratch/win64/tsheight-$version-win64/tsheight.txt
grep -q "^TSHEIGHT(1) .* TSHEIGHT(1)"$'\r'"$" "$manual" || fail "tsheight.txt: no page heading"
grep -q 'auto' "$manual" || fail "tsheight.txt: not the page's text"
if grep -q $'\b' "$manual"; then
    fail "tsheight.txt: overstrike left in"
fi
test "$(grep -c $'\r$' "$manual")" = "$(wc -l < "$manual")" || fail "tsheight.txt: a line without CR LF"

# The amd64 package on this machine: install, use, remove. Never over a
# tsheight that is there already.
if [ "$(id -u)" -ne 0 ]; then
    echo "package test: dpkg -i SKIPPED (needs root)"
    exit 0
fi
if dpkg -s tsheight > /dev/null 2>&1 || [ -e /usr/bin/tsheight ]; then
    echo "package test: dpkg -i SKIPPED (a tsheight is installed already)"
    exit 0
fi
command -v man > /dev/null || fail "man is missing (apt-get install man-db)"
# Slim Debian images tell dpkg to leave out man pages and docs
# (path-exclude in /etc/dpkg/dpkg.cfg.d); the options here come after them.
dpkg -i --path-include='/usr/share/man/man1/tsheight.1.gz' \
        --path-include='/usr/share/doc/tsheight/*' "$amd64" > /dev/null
installed=1
remove() {
    if [ -n "${installed:-}" ]; then
        dpkg -r tsheight > /dev/null || echo "package test: dpkg -r tsheight failed" >&2
    fi
    rm -rf "$scratch"
}
trap remove EXIT

test "$(command -v tsheight)" = /usr/bin/tsheight || fail "tsheight is not /usr/bin/tsheight on PATH"
checkruns tsheight
test "$(patchsample "$scratch/installed" tsheight)" = "$summary" || fail "the installed tsheight's summary line differs"
test "$(man -w tsheight)" = /usr/share/man/man1/tsheight.1.gz || fail "man -w tsheight: $(man -w tsheight 2>&1)"
# man reads the gzipped page, and it renders without a warning.
page=$(MANWIDTH=80 man --warnings=w tsheight 2> "$scratch/manwarnings") || fail "man tsheight failed"
test ! -s "$scratch/manwarnings" || fail "man tsheight warns: $(cat "$scratch/manwarnings")"
grep -q 'EXIT STATUS' <<< "$page" || fail "man tsheight shows no EXIT STATUS section"
for doc in README.md copyright changelog.gz; do
    test -f "/usr/share/doc/tsheight/$doc" || fail "no $doc in /usr/share/doc/tsheight"
done

dpkg -r tsheight > /dev/null
installed=
test ! -e /usr/bin/tsheight || fail "dpkg -r left /usr/bin/tsheight"
test ! -e /usr/share/man/man1/tsheight.1.gz || fail "dpkg -r left the man page"
if dpkg -s tsheight 2> /dev/null | grep -q '^Status: install ok installed'; then
    fail "dpkg -r left tsheight installed"
fi
echo "package test: amd64 package installed, run and removed"
