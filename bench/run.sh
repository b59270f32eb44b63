#!/usr/bin/env bash
# Whole-run benchmark: tsheight -s over 1 GiB of real MPEG-2 (the bundled
# sample repeated), warm page cache, against cp --reflink=never, cat and the
# tool built with the byte-by-byte scan; then, as root, the same on a
# loop-mounted XFS image with shared extents; and the peak memory.
#
#   bash bench/run.sh            scratch in /tmp/tsheight-bench
#   BENCH_DIR=/path bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scratch=${BENCH_DIR:-/tmp/tsheight-bench}
runs=${BENCH_RUNS:-7}

install() {
    local missing=()
    for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    fi
}
command -v hyperfine >/dev/null || install hyperfine

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_BENCH=ON -DTSHEIGHT_TESTS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target tsheight tsheight-literal scan_bench >/dev/null
tool=$top/build-bench/tsheight
literal=$top/build-bench/bench/tsheight-literal

# 769 copies of the sample: 1,074,169,960 bytes of whole packets.
make_big() {
    local out=$1
    if [ ! -f "$out" ] || [ "$(stat -c %s "$out")" -ne $((769 * $(stat -c %s "$top/samples/demo.ts"))) ]; then
        for _ in $(seq 769); do cat "$top/samples/demo.ts"; done > "$out"
    fi
}

median() {  # command name in a hyperfine CSV -> median seconds
    awk -F, -v n="$2" '$1 == n { print $4 }' "$1"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

echo "== scan microbenchmark"
"$top/build-bench/bench/scan_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 \
    | grep -E '_median|_mean'

mkdir -p "$scratch"
cd "$scratch"
make_big big.ts
cat big.ts > /dev/null

echo
echo "== whole run, $(stat -c %s big.ts) bytes, $(df -T . | awk 'NR == 2 { print $2 }'), warm cache"
hyperfine --style basic --runs "$runs" --warmup 1 --export-csv run.csv \
    --prepare 'rm -f big.ts.out copy.ts; sync' \
    -n tsheight "$tool -s big.ts 0x100" \
    -n cp "cp --reflink=never big.ts copy.ts" \
    -n cat "cat big.ts > /dev/null" \
    -n literal "$literal -s big.ts 0x100"
rm -f big.ts.out copy.ts
t=$(median run.csv tsheight); c=$(median run.csv cp); r=$(median run.csv cat); l=$(median run.csv literal)
echo "median: tsheight $t s, cp $c s, cat $r s, literal scan $l s"
echo "tsheight / cp = $(ratio "$t" "$c"), tsheight / cat = $(ratio "$t" "$r"), literal / tsheight = $(ratio "$l" "$t")"

if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    echo
    echo "== whole run from a cold cache (the disk's speed)"
    hyperfine --style basic --runs 3 --export-csv cold.csv \
        --prepare 'rm -f big.ts.out copy.ts; sync; echo 3 > /proc/sys/vm/drop_caches' \
        -n tsheight "$tool -s big.ts 0x100" \
        -n cp "cp --reflink=never big.ts copy.ts" \
        -n cat "cat big.ts > /dev/null"
    rm -f big.ts.out copy.ts
    t=$(median cold.csv tsheight); c=$(median cold.csv cp); r=$(median cold.csv cat)
    echo "median: tsheight $t s, cp $c s, cat $r s; tsheight / cp = $(ratio "$t" "$c"), tsheight / cat = $(ratio "$t" "$r")"
    cat big.ts > /dev/null
fi

echo
echo "== peak memory"
/usr/bin/time -v "$tool" -s big.ts 0x100 2>&1 >/dev/null | grep 'Maximum resident'
rm -f big.ts.out

if [ "$(id -u)" -ne 0 ]; then
    echo "shared extents: SKIPPED (needs root to loop-mount an XFS image)"
    exit 0
fi

echo
echo "== XFS with reflink, loop-mounted"
install xfsprogs
img=$scratch/xfs.img
mnt=$scratch/xfs
mkdir -p "$mnt"
mountpoint -q "$mnt" && umount "$mnt"
rm -f "$img"
truncate -s 4G "$img"
mkfs.xfs -q -m reflink=1 "$img"
mount -o loop "$img" "$mnt"
trap 'cd /; umount "$mnt"; rm -f "$img"' EXIT
cp "$scratch/big.ts" "$mnt/big.ts"
sync
cd "$mnt"
cat big.ts > /dev/null
used() { df -B1 --output=used . | tail -1; }
before=$(used)
"$tool" -s big.ts 0x100 >/dev/null
sync
after=$(used)
size=$(stat -c %s big.ts)
{ cmp -l big.ts big.ts.out || true; } | awk '$2 != 100 || $3 != 70 { bad = 1 } END { exit bad }'
echo "space used by the output: $((after - before)) bytes of $size ($(ratio $((100 * (after - before))) "$size") %)"
hyperfine --style basic --runs "$runs" --warmup 1 --export-csv "$scratch/xfs.csv" \
    --prepare 'rm -f big.ts.out; sync' \
    -n tsheight "$tool -s big.ts 0x100" \
    -n cat "cat big.ts > /dev/null"
t=$(median "$scratch/xfs.csv" tsheight); r=$(median "$scratch/xfs.csv" cat)
echo "median: tsheight $t s, cat $r s; tsheight / cat = $(ratio "$t" "$r")"
