#!/usr/bin/env bash
# The set-up of README.md tried on a minimal Debian 12 (debootstrap's
# minbase variant, as a container or a new VM starts), with the project
# cloned inside root's home folder (mode 0700). As root, on a Debian host
# with debootstrap and git:
#
#   tests/minbase.sh first    a fresh minbase root: the README's apt-get
#                             line, then its first command (build, patch
#                             the sample); the root is removed after it
#   tests/minbase.sh suite    the kept root: scripts/setup.sh, the build
#                             and the Linux suite (ctest)
#   tests/minbase.sh all      the kept root: the whole test command
#
# The kept root is $MINBASE (default /var/tmp/minbase), made on first use
# with its fresh image beside it ($MINBASE-fresh.tar), from which each
# `first` starts. What is cloned is this repository's HEAD: commit first.
# /proc, /sys and /dev are bound into the root for the run and unbound
# after it.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
kept=${MINBASE:-/var/tmp/minbase}
fresh=$kept-fresh.tar
mirror=http://deb.debian.org/debian
what=${1:-}
case $what in
first | suite | all) ;;
*) echo "usage: $0 first|suite|all" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "minbase: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

if [ ! -e "$fresh" ]; then
    [ -e "$kept" ] && { echo "minbase: $kept is there without $fresh" >&2; exit 1; }
    debootstrap --variant=minbase bookworm "$kept" "$mirror"
    tar -cf "$fresh.part" -C "$kept" . && mv "$fresh.part" "$fresh"
fi

root=$kept
if [ "$what" = first ]; then
    root=$(mktemp -d /var/tmp/minbase-first.XXXXXX)
    tar -xf "$fresh" -C "$root"
fi
mounted=()
cleanup() {
    local at
    for at in "${mounted[@]}"; do
        umount -R "$at" || echo "minbase: could not unmount $at" >&2
    done
    [ "$root" != "$kept" ] || return 0
    if grep -qF " $root/" /proc/self/mounts; then
        echo "minbase: $root still has mounts; not removed" >&2
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
for fs in proc sys dev; do
    mountpoint -q "$root/$fs" && continue
    if [ "$fs" = proc ]; then
        mount -t proc proc "$root/proc"
    else
        mount --rbind "/$fs" "$root/$fs" && mount --make-rslave "$root/$fs"
    fi
    mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The project as a user clones it: into root's home, which stays 0700.
chmod 0700 "$root/root"
rm -rf "$root/root/tsheight"
git clone -q "$source" "$root/root/tsheight"
echo "minbase: $(git -C "$root/root/tsheight" log --oneline -1) in $root/root/tsheight"

inroot() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 /bin/bash -c "cd /root/tsheight && $1"
}

case $what in
first)
    # The README's own lines: the set-up section's apt-get line, the first
    # command after it, and the line it says that command ends with.
    # apt-get asks before it installs; the answer is given as a person
    # would.
    setup=$(sed -n '/^## Set-up/,/^## /p' "$root/root/tsheight/README.md")
    aptline=$(grep -m1 '^apt-get ' <<< "$setup")
    firstcommand=$(grep -m1 '^cmake ' <<< "$setup")
    # shellcheck disable=SC2016  # the backquotes are Markdown's
    want=$(sed -n 's/^The first prints `\([^`]*\)`.*/\1/p' <<< "$setup")
    echo "minbase: $aptline"
    inroot "yes | { $aptline; }"
    echo "minbase: $firstcommand"
    got=$(inroot "$firstcommand" | tee -a /dev/stderr | tail -n 1)
    [ "$got" = "$want" ] || { echo "minbase: the first command ended with: $got; the README says: $want" >&2; exit 1; }
    echo "minbase: the first command ends as the README says"
    ;;
suite)
    inroot 'bash scripts/setup.sh && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_TESTS=ON &&
            cmake --build build -j2 && ctest --test-dir build --output-on-failure'
    ;;
all)
    inroot 'bash scripts/test.sh'
    ;;
esac
