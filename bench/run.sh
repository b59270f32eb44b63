#!/usr/bin/env bash
# Whole-run benchmarks of tsheight over 1 GiB of real MPEG-2 (the bundled
# sample repeated), each against the plain tool that does the same amount of
# I/O, in paired runs: every round runs each command once, one after the
# other, so that a noisy moment of this shared machine hits them alike. The
# figures are medians over the rounds; CPU is user + system.
#
#   ext4, warm cache     tsheight -s        / cp --reflink=never
#                        in the same rounds: tsheight -s of M2TS / of the same packets as 188 bytes each,
#                        tsheight -s of an elementary and of a program stream / cp of each,
#                        tsheight -d -s, -d -n / the same without -d, on a file without damage,
#                        and BENCH_BEFORE's -s and -n of the 188-byte file
#                        tsheight (replace) / cp --reflink=never + sync of the copy (+ mv over the input)
#                        tsheight -i        / dd bs=1M of=/dev/null   (headers to patch, and none)
#                        tsheight -n, -i    / dd bs=1M of=/dev/null   (none to patch)
#                        tsheight (replace), none to patch / tsheight -n, and its bytes written
#                        tsheight (replace) / BENCH_BEFORE's: the only header in the last MiB, and headers from the start
#                        four video PIDs in one -s pass / one of them, and / four -s runs
#                        512 files of 2 MiB / one file of the same bytes, each -s
#                        cat | tsheight - 0x100 | cat / cat | cat | cat, through pipes
#   cold cache (root)    tsheight -s        / cp --reflink=never
#                        tsheight -i        / dd bs=1M of=/dev/null   (none to patch)
#   XFS with reflink     tsheight -s        / dd bs=1M of=/dev/null, and / tsheight -i,
#                        and the space the copy takes
#   peak memory          a 1 MiB file and a 5 GiB one; 16 PIDs selected; 10,000
#                        files of a ** walk
#   the scan in cache    scan_bench, each way of searching
#
#   bash bench/run.sh            scratch in /tmp/tsheight-bench
#   BENCH_DIR=/path BENCH_ROUNDS=9 bash bench/run.sh
#   BENCH_BEFORE=/path/to/an/older/tsheight bash bench/run.sh
#                                its -s beside this one's on XFS, its default
#                                mode beside this one's on ext4, and its -s and -n
#                                beside the rows of M2TS, -d and the other forms,
#                                in the same rounds
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scratch=${BENCH_DIR:-/tmp/tsheight-bench}
rounds=${BENCH_ROUNDS:-7}

install() {
    local missing=()
    for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    fi
}
[ -x /usr/bin/time ] || install time
command -v ffmpeg >/dev/null || install ffmpeg

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTSHEIGHT_BENCH=ON -DTSHEIGHT_TESTS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target tsheight scan_bench >/dev/null
tool=$top/build-bench/tsheight
sample=$top/samples/demo.ts

# `copies` times the sample, or the file `from`: 769 of the sample make
# 1,074,169,960 bytes of whole packets.
make_big() {
    local out=$1 copies=$2 from=${3:-$sample}
    if [ ! -f "$out" ] || [ "$(stat -c %s "$out")" -ne $((copies * $(stat -c %s "$from"))) ]; then
        for _ in $(seq "$copies"); do cat "$from"; done > "$out"
    fi
}

# A multiplex of `n` programs, each the sample's video at 1088 lines (its
# stream copied, so its headers are the sample's), on the PIDs 0x100,
# 0x101, ...: ffmpeg's muxer, one program per input.
make_multiplex() {
    local out=$1 n=$2 args=() i
    for ((i = 0; i < n; i++)); do
        args+=(-i "$sample")
    done
    for ((i = 0; i < n; i++)); do
        args+=(-map "$i:v" -program "program_num=$((i + 1)):st=$i" -streamid "$i:$((0x100 + i))")
    done
    [ -f "$out" ] || ffmpeg -v error -y "${args[@]}" -c copy -f mpegts "$out"
}

# The PIDs 0x100 to 0x100 + n - 1, as a PID list.
pidlist() {
    local n=$1 i list=
    for ((i = 0; i < n; i++)); do
        list+=${list:+,}$(printf '0x%x' $((0x100 + i)))
    done
    echo "$list"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# pairs NAME1 'PREPARE1' 'COMMAND1' NAME2 'PREPARE2' 'COMMAND2' ...: one
# warm-up round, then `rounds` rounds; prints, per name, the median wall and
# CPU seconds, and puts them in $wall_NAME and $cpu_NAME.
pairs() {
    local args=("$@") n=$(($# / 3)) log
    log=$(mktemp)
    for round in $(seq 0 "$rounds"); do
        for ((i = 0; i < n; i++)); do
            local name=${args[3 * i]} prepare=${args[3 * i + 1]} command=${args[3 * i + 2]}
            bash -c "$prepare" >/dev/null 2>&1
            # bash's own timer gives milliseconds; /usr/bin/time gives tens.
            { TIMEFORMAT="$round $name %3R %3U %3S"; time bash -c "$command" >/dev/null 2>&1; } 2>> "$log"
        done
    done
    for ((i = 0; i < n; i++)); do
        local name=${args[3 * i]} w c
        w=$(awk -v n="$name" '$1 > 0 && $2 == n { print $3 }' "$log" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
        c=$(awk -v n="$name" '$1 > 0 && $2 == n { print $4 + $5 }' "$log" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
        printf '  %-12s wall %6.3f s   cpu %6.3f s\n' "$name" "$w" "$c"
        printf -v "wall_$name" '%s' "$w"
        printf -v "cpu_$name" '%s' "$c"
    done
    rm -f "$log"
}

echo "== the scan in cache (scan_bench)"
"$top/build-bench/bench/scan_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 \
    | grep -E '_median'

mkdir -p "$scratch"
cd "$scratch"
make_big big.ts 769
size=$(stat -c %s big.ts)
cat big.ts > /dev/null

echo
echo "== $size bytes on $(df -T . | awk 'NR == 2 { print $2 }'), warm cache, $rounds paired rounds"
pairs \
    tsheight_s 'rm -f big.ts.out copy.ts; sync' "$tool -s big.ts 0x100" \
    cp 'rm -f big.ts.out copy.ts; sync' "cp --reflink=never big.ts copy.ts"
echo "  goal 1: tsheight -s / cp: wall $(ratio "$wall_tsheight_s" "$wall_cp") (at most 1.25), cpu $(ratio "$cpu_tsheight_s" "$cpu_cp") (at most 1.25)"
rm -f big.ts.out copy.ts

# M2TS: the same packets, each after a 4-byte header (a time stamp that
# counts up, as a recorder's does), against them as a 188-byte file.
if [ ! -f demo.m2ts ]; then
    python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
out = bytearray()
for n, at in enumerate(range(0, len(d), 188)):
    out += (n * 2937 & 0x3FFFFFFF).to_bytes(4, "big") + d[at:at + 188]
open(sys.argv[2], "wb").write(out)' "$sample" demo.m2ts
fi
make_big big.m2ts 769 demo.m2ts
cat big.m2ts > /dev/null

# The sample's video outside a transport stream: its elementary stream, and
# a program stream of its video and audio (ffmpeg's -f vob), each repeated
# to about the size of big.ts, against cp of each.
[ -f demo.m2v ] || ffmpeg -v error -y -i "$sample" -map 0:v -c copy -f mpeg2video demo.m2v
[ -f demo.vob ] || ffmpeg -v error -y -i "$sample" -map 0:v -map 0:a -c copy -f vob demo.vob
make_big big.m2v $((size / $(stat -c %s demo.m2v))) demo.m2v
make_big big.vob $((size / $(stat -c %s demo.vob))) demo.vob
cat big.m2v big.vob > /dev/null

# M2TS, the two other forms and -d on a file without damage (the resync
# code is reached only after a bad sync byte, so the run is the same), all
# in the same rounds; with BENCH_BEFORE, the older binary's -s and -n of
# big.ts in them too.
clean='rm -f big.ts.out big.m2ts.out big.m2v.out big.vob.out copy.m2v copy.vob; sync'
rows=(
    ts_s "$clean" "$tool -s big.ts 0x100"
    m2ts_s "$clean" "$tool -s big.m2ts 0x100"
    d_s "$clean" "$tool -d -s big.ts 0x100"
    ts_n '' "$tool -n big.ts 0x100"
    d_n '' "$tool -d -n big.ts 0x100"
    es_s "$clean" "$tool -s big.m2v auto"
    cp_es "$clean" "cp --reflink=never big.m2v copy.m2v"
    ps_s "$clean" "$tool -s big.vob auto"
    cp_ps "$clean" "cp --reflink=never big.vob copy.vob"
)
if [ -n "${BENCH_BEFORE:-}" ]; then
    rows+=(before_s "$clean" "$BENCH_BEFORE -s big.ts 0x100" before_n '' "$BENCH_BEFORE -n big.ts 0x100")
fi
pairs "${rows[@]}"
echo "  M2TS: tsheight -s of M2TS / of its 188-byte packets: wall $(ratio "$wall_m2ts_s" "$wall_ts_s") (at most 1.10), cpu $(ratio "$cpu_m2ts_s" "$cpu_ts_s")"
echo "  -d: tsheight -d -s / -s on a file without damage: wall $(ratio "$wall_d_s" "$wall_ts_s") (at most 1.02), cpu $(ratio "$cpu_d_s" "$cpu_ts_s"); -d -n / -n: wall $(ratio "$wall_d_n" "$wall_ts_n"), cpu $(ratio "$cpu_d_n" "$cpu_ts_n")"
echo "  elementary stream: tsheight -s / cp, $(stat -c %s big.m2v) bytes: wall $(ratio "$wall_es_s" "$wall_cp_es") (at most 1.25), cpu $(ratio "$cpu_es_s" "$cpu_cp_es")"
echo "  program stream: tsheight -s / cp, $(stat -c %s big.vob) bytes: wall $(ratio "$wall_ps_s" "$wall_cp_ps") (at most 1.25), cpu $(ratio "$cpu_ps_s" "$cpu_cp_ps")"
if [ -n "${BENCH_BEFORE:-}" ]; then
    echo "  this binary / the older: -s of big.ts wall $(ratio "$wall_ts_s" "$wall_before_s"), -n wall $(ratio "$wall_ts_n" "$wall_before_n")"
fi
bash -c "$clean"

# The default mode replaces its input: each round starts from a fresh copy
# of big.ts, made and synced in the prepare step, which is not timed. The
# third command does the mode's whole job with standard tools: a synced
# copy put in the input's place, which deletes the input. The file system
# frees a deleted file's blocks for a while after; the pause keeps that
# out of the next command's time.
fresh='rm -f copy.ts r.ts r.ts.new r.ts.out; cp --reflink=never big.ts r.ts; sync; sleep 1'
pairs \
    tsheight "$fresh" "$tool r.ts 0x100" \
    cp_sync "$fresh" "cp --reflink=never r.ts copy.ts && sync copy.ts" \
    cp_sync_mv "$fresh" "cp --reflink=never r.ts r.ts.new && sync r.ts.new && mv r.ts.new r.ts"
echo "  tsheight (replace) / cp + sync: wall $(ratio "$wall_tsheight" "$wall_cp_sync"), cpu $(ratio "$cpu_tsheight" "$cpu_cp_sync")"
echo "  goal 2: tsheight (replace) / cp + sync + mv over the input, the same job: wall $(ratio "$wall_tsheight" "$wall_cp_sync_mv") (at most 1.15), cpu $(ratio "$cpu_tsheight" "$cpu_cp_sync_mv")"
rm -f r.ts r.ts.new copy.ts

# In place, with headers to patch (a fresh copy each round) and with none
# left (a patched file).
cp --reflink=never big.ts patched.ts
"$tool" -i patched.ts 0x100 >/dev/null
cat patched.ts > /dev/null
cp --reflink=never big.ts i.ts
sync  # the copy's own blocks, its extent tree's among them, all allocated
blocks=$(stat -c %b i.ts) used=$(df -B1 --output=used . | tail -1)
"$tool" -i i.ts 0x100 >/dev/null
sync
echo "  in place: the file takes $(stat -c %b i.ts) sectors, $blocks before; the file system $(( $(df -B1 --output=used . | tail -1) - used )) bytes more"
pairs \
    inplace 'rm -f i.ts; cp --reflink=never big.ts i.ts; sync' "$tool -i i.ts 0x100" \
    inplace_none 'true' "$tool -i patched.ts 0x100" \
    dd 'true' "dd if=big.ts of=/dev/null bs=1M"
echo "  tsheight -i / dd read pass: $(ratio "$wall_inplace" "$wall_dd") with headers, $(ratio "$wall_inplace_none" "$wall_dd") with none (at most 1.7)"
rm -f i.ts

# A survey, and -i on a file with nothing left to patch: each a read pass
# and a scan that writes nothing, against a read pass alone.
pairs \
    survey 'true' "$tool -n patched.ts 0x100" \
    inplace_none 'true' "$tool -i patched.ts 0x100" \
    dd 'true' "dd if=patched.ts of=/dev/null bs=1M"
echo "  goal 9: tsheight -n / dd read pass: wall $(ratio "$wall_survey" "$wall_dd") (at most 1.10), cpu $(ratio "$cpu_survey" "$cpu_dd")"
echo "  goal 9: tsheight -i, none to patch / dd read pass: wall $(ratio "$wall_inplace_none" "$wall_dd") (at most 1.10), cpu $(ratio "$cpu_inplace_none" "$cpu_dd")"

# The default mode on a file with nothing to fix only reads it, as -n does:
# against -n on the same file, and the bytes it wrote to the device
# (write_bytes of /proc/PID/io, which a reaped child's counts join: the
# shell's own, read by a builtin after the run). Then against the older
# binary (BENCH_BEFORE) on a file whose only header to fix is in its last
# MiB, where the bytes before are copied by the kernel, and on big.ts,
# whose headers start at its start, each round on a fresh copy.
writes() {
    bash -c "$1"' >/dev/null; while read -r k v; do if [ "$k" = write_bytes: ]; then echo "$v"; fi; done < /proc/$$/io'
}
lastmib=$((5578 * 188))  # a MiB of whole packets, and 88 bytes
if [ ! -f lastmib.ts ]; then
    head -c $((size - lastmib)) patched.ts > lastmib.ts
    tail -c "$lastmib" big.ts >> lastmib.ts
fi
cat lastmib.ts > /dev/null
pairs \
    untouched 'true' "$tool patched.ts 0x100" \
    survey 'true' "$tool -n patched.ts 0x100"
echo "  goal 11: tsheight (replace), nothing to fix / tsheight -n: wall $(ratio "$wall_untouched" "$wall_survey") (at most 1.10), cpu $(ratio "$cpu_untouched" "$cpu_survey")"
echo "  goal 11: bytes written, nothing to fix: $(writes "$tool patched.ts 0x100") (-n: $(writes "$tool -n patched.ts 0x100"); goal 0)"
if [ -n "${BENCH_BEFORE:-}" ]; then
    last='rm -f r.ts r.ts.out; cp --reflink=never lastmib.ts r.ts; sync; sleep 1'
    pairs \
        last_mib "$last" "$tool r.ts 0x100" \
        before_last "$last" "$BENCH_BEFORE r.ts 0x100"
    echo "  goal 12: the only header in the last MiB, this one / the older: wall $(ratio "$wall_last_mib" "$wall_before_last") (at most 1.00), cpu $(ratio "$cpu_last_mib" "$cpu_before_last")"
    # Each prepared outside the substitution, whose shell would count the
    # copy's writes as its own.
    bash -c "$last"
    w=$(writes "$tool r.ts 0x100")
    bash -c "$last"
    echo "  bytes written, last MiB: $w (the older: $(writes "$BENCH_BEFORE r.ts 0x100"))"
    pairs \
        from_start "$fresh" "$tool r.ts 0x100" \
        before_start "$fresh" "$BENCH_BEFORE r.ts 0x100"
    echo "  goal 13: headers from the start, this one / the older: wall $(ratio "$wall_from_start" "$wall_before_start") (at most 1.02), cpu $(ratio "$cpu_from_start" "$cpu_before_start")"
    bash -c "$fresh"
    w=$(writes "$tool r.ts 0x100")
    bash -c "$fresh"
    echo "  bytes written, headers from the start: $w (the older: $(writes "$BENCH_BEFORE r.ts 0x100"))"
    rm -f r.ts r.ts.out
fi

# Four MPEG-2 videos in one multiplex (four programs), 1 GiB: all four
# patched in one -s pass, against one pass that patches one of them, and
# against four -s runs, one for each.
make_multiplex multi4-one.ts 4
make_big multi4.ts 198 multi4-one.ts  # 198 x 5,427,936 bytes: 1,074,731,328
cat multi4.ts > /dev/null
four=$(pidlist 4)
pairs \
    pids_4 'rm -f multi4.ts.out; sync' "$tool -s multi4.ts $four" \
    pids_1 'rm -f multi4.ts.out; sync' "$tool -s multi4.ts 0x100" \
    runs_4 'rm -f multi4.ts.out; sync' "for p in ${four//,/ }; do $tool -s multi4.ts \$p; done"
echo "  goal 10: four PIDs in one pass / one of them: wall $(ratio "$wall_pids_4" "$wall_pids_1") (at most 1.10), cpu $(ratio "$cpu_pids_4" "$cpu_pids_1")"
echo "  goal 10: four PIDs in one pass / four runs: wall $(ratio "$wall_pids_4" "$wall_runs_4") (at most 0.30), cpu $(ratio "$cpu_pids_4" "$cpu_runs_4")"
rm -f multi4.ts.out

# Many small files against one of the same bytes: what each file costs
# (open, lock, the tables, a chunk's start and end, the close).
piece=$((11155 * 188))  # 2 MiB of whole packets
mkdir -p many
for i in $(seq 0 511); do
    [ -f "many/$i.ts" ] || dd if=big.ts of="many/$i.ts" bs="$piece" skip="$i" count=1 status=none
done
[ -f one.ts ] || head -c $((512 * piece)) big.ts > one.ts
cat many/*.ts one.ts > /dev/null
pairs \
    files_512 'rm -f many/*.out' "cd many && $tool -s '*.ts' 0x100" \
    one_file 'rm -f one.ts.out' "$tool -s one.ts 0x100"
echo "  512 files of 2 MiB / one file of the same bytes: wall $(ratio "$wall_files_512" "$wall_one_file"), cpu $(ratio "$cpu_files_512" "$cpu_one_file")"
rm -rf many one.ts one.ts.out

# Standard input to standard output through pipes, against a pipeline of
# cat that moves the same bytes through as many pipes.
pairs \
    stream 'rm -f out.ts' "cat big.ts | $tool - 0x100 | cat > out.ts" \
    cat_cat 'rm -f out.ts' "cat big.ts | cat | cat > out.ts"
echo "  goal 7: cat | tsheight - | cat / cat | cat | cat: wall $(ratio "$wall_stream" "$wall_cat_cat") (at most 1.15), cpu $(ratio "$cpu_stream" "$cpu_cat_cat") (at most 1.15)"
rm -f out.ts

if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    echo
    echo "== cold cache: the page cache dropped before each run"
    drop='sync; echo 3 > /proc/sys/vm/drop_caches'
    pairs \
        tsheight_s "rm -f big.ts.out copy.ts; $drop" "$tool -s big.ts 0x100" \
        cp "rm -f big.ts.out copy.ts; $drop" "cp --reflink=never big.ts copy.ts" \
        inplace_none "$drop" "$tool -i patched.ts 0x100" \
        dd "$drop" "dd if=patched.ts of=/dev/null bs=1M"
    echo "  goal 5: tsheight -s / cp: wall $(ratio "$wall_tsheight_s" "$wall_cp") (at most 1.25), cpu $(ratio "$cpu_tsheight_s" "$cpu_cp")"
    echo "  goal 6: tsheight -i (none to patch) / dd read pass: wall $(ratio "$wall_inplace_none" "$wall_dd") (at most 1.2), cpu $(ratio "$cpu_inplace_none" "$cpu_dd")"
    rm -f big.ts.out copy.ts
    cat big.ts > /dev/null
fi

rm -f patched.ts

echo
echo "== peak memory (goal 4: at most 8 MiB, the same for 1 MiB and 5 GiB; a stream's auto may keep 16 MiB more)"
# Sixteen programs, each a video to patch, selected by a list and by auto;
# and a walk of 10,000 small files in 100 folders, surveyed.
make_multiplex multi16-one.ts 16
make_big multi16.ts 8 multi16-one.ts
/usr/bin/time -f '  16 PIDs selected, -s: %M KiB' "$tool" -s multi16.ts "$(pidlist 16)" 2>&1 >/dev/null | tail -1
/usr/bin/time -f '  16 PIDs selected, -s auto: %M KiB' "$tool" -s multi16.ts auto 2>&1 >/dev/null | tail -1
/usr/bin/time -f '  16 PIDs selected, standard input: %M KiB' "$tool" - "$(pidlist 16)" < multi16.ts 2>&1 >/dev/null | tail -1
rm -f multi16.ts.out
if [ ! -f walk/99/99.ts ]; then
    head -c $((10 * 188)) "$sample" > walk.ts
    for d in $(seq 0 99); do
        mkdir -p "walk/$d"
        for f in $(seq 0 99); do cp walk.ts "walk/$d/$f.ts"; done
    done
fi
/usr/bin/time -f '  10,000 files of a ** walk, -n: %M KiB' "$tool" -n 'walk/**/*.ts' 0x100 2>&1 >/dev/null | tail -1
/usr/bin/time -f '  10,000 files of a ** walk, -s: %M KiB' "$tool" -s 'walk/**/*.ts' 0x100 2>&1 >/dev/null | tail -1
find walk -name '*.out' -delete
make_big small.ts 1
/usr/bin/time -f '  1 MiB file: %M KiB' "$tool" -s small.ts 0x100 2>&1 >/dev/null | tail -1
/usr/bin/time -f '  1 GiB from standard input: %M KiB' "$tool" - 0x100 < big.ts 2>&1 >/dev/null | tail -1
/usr/bin/time -f '  1 GiB from standard input, auto: %M KiB' "$tool" - auto < big.ts 2>&1 >/dev/null | tail -1
rm -f small.ts.out
if [ "$(df -B1 --output=avail . | tail -1)" -gt $((12 * 1024 * 1024 * 1024)) ]; then
    make_big huge.ts 3845  # 5,370,849,800 bytes
    /usr/bin/time -f '  5 GiB file: %M KiB' "$tool" -s huge.ts 0x100 2>&1 >/dev/null | tail -1
    /usr/bin/time -f '  5 GiB file in place: %M KiB' "$tool" -i huge.ts 0x100 2>&1 >/dev/null | tail -1
    rm -f huge.ts huge.ts.out
else
    echo "  5 GiB file: SKIPPED (less than 12 GiB free here)"
fi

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
{ cmp -l big.ts big.ts.out || true; } | awk '$2 != 100 || $3 != 70 { bad = 1 } END { exit bad }'
echo "  space the copy takes: $((after - before)) bytes of $size ($(ratio $((100 * (after - before))) "$size") %, goal 3: under 2 %)"
cp --reflink=never big.ts patched.ts
"$tool" -i patched.ts 0x100 >/dev/null
sync
before=()
if [ -n "${BENCH_BEFORE:-}" ]; then
    before=(before_s 'rm -f big.ts.out; sync' "$BENCH_BEFORE -s big.ts 0x100")
fi
pairs \
    tsheight_s 'rm -f big.ts.out; sync' "$tool -s big.ts 0x100" \
    "${before[@]}" \
    inplace_none 'true' "$tool -i patched.ts 0x100" \
    dd 'true' "dd if=big.ts of=/dev/null bs=1M"
echo "  goal 3: tsheight -s / dd read pass: wall $(ratio "$wall_tsheight_s" "$wall_dd") (at most 3)"
echo "  tsheight -s / tsheight -i (none to patch): wall $(ratio "$wall_tsheight_s" "$wall_inplace_none"); -i / dd: $(ratio "$wall_inplace_none" "$wall_dd")"
if [ -n "${BENCH_BEFORE:-}" ]; then
    echo "  the older -s / dd read pass: wall $(ratio "$wall_before_s" "$wall_dd"); this one / the older: $(ratio "$wall_tsheight_s" "$wall_before_s")"
fi
