#!/usr/bin/env bash
# Remakes the MPEG-TS fixtures in tests/data/ (see README.md there):
#
#   p1088.ts   1920x1088 progressive MPEG-2 + MP2       video 0x100, audio 0x101
#   i1088.ts   1440x1088 interlaced (tff) MPEG-2 + MP2  video 0x100, audio 0x101
#   twoprog.ts two programs:  1: 1920x1088 video 0x100, audio 0x101
#                             2: 1440x1088 video 0x200, audio 0x201
#   c1080.ts   1920x1080 progressive MPEG-2 + MP2       video 0x100, audio 0x101
#   c720.ts    1280x720  progressive MPEG-2 + MP2       video 0x100, audio 0x101
#
# Every video stream carries a sequence header before each 12-frame GOP.
#
# Usage: bash tests/data/make.sh          (any cwd; writes next to this script)
# Set FFMPEG / FFPROBE to use other binaries than the ones on PATH.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ffmpeg="${FFMPEG:-ffmpeg}"
ffprobe="${FFPROBE:-ffprobe}"
tmp="$here/.make.tmp.ts"
trap 'rm -f "$tmp"' EXIT

for tool in "$ffmpeg" "$ffprobe" python3; do
    command -v "$tool" >/dev/null || { echo "make.sh: $tool not found" >&2; exit 1; }
done

# Options shared by every fixture.  Bit-exact flags, one encoder thread and
# no scene-change I-frames keep the output byte-identical from run to run
# with the same ffmpeg build.
head_opts=(-nostdin -hide_banner -loglevel error -y -fflags +bitexact)
video_opts=(-c:v mpeg2video -threads:v 1 -pix_fmt yuv420p -aspect 16:9
            -b:v 4M -maxrate 5M -bufsize 1835008 -g 12 -bf 2
            -sc_threshold 1000000000 -flags:v +bitexact)
audio_opts=(-c:a mp2 -ac 2 -b:a 128k -flags:a +bitexact)
ts_opts=(-map_metadata -1 -metadata service_provider=tsheight -f mpegts)

# tone FREQ: lavfi sine source, as long as the clips
tone() { echo "sine=frequency=$1:sample_rate=48000:duration=1.2"; }

# check NAME 'ffprobe-line-regex'... -- PID:WIDTH:HEIGHT...
# Checks $tmp with ffprobe (one csv line per stream: codec_name, width,
# height, field_order, id) and then walks the TS packets of each listed PID,
# joins their payloads and checks every sequence header (00 00 01 B3, 12 bits
# width, 12 bits height) against the expected size.  Installs $tmp as NAME.
check() {
    local name="$1" probe re
    shift
    probe="$("$ffprobe" -v error -show_entries stream=id,codec_name,width,height,field_order \
                        -of csv=p=0 "$tmp")"
    while [ "$1" != "--" ]; do
        re="$1"
        shift
        grep -Eq "^$re" <<<"$probe" || {
            printf 'make.sh: %s: no stream matching %s in\n%s\n' "$name" "$re" "$probe" >&2
            exit 1
        }
    done
    shift
    python3 - "$tmp" "$name" "$@" <<'PY'
import bisect, sys
path, name, wants = sys.argv[1], sys.argv[2], sys.argv[3:]
data = open(path, 'rb').read()
if len(data) % 188:
    sys.exit('%s: size %d is not a multiple of 188' % (name, len(data)))
for want in wants:
    pid, want_w, want_h = (int(x, 0) for x in want.split(':'))
    es, starts = bytearray(), []
    for off in range(0, len(data), 188):
        pkt = data[off:off + 188]
        if pkt[0] != 0x47:
            sys.exit('%s: lost sync at offset %d' % (name, off))
        if ((pkt[1] & 0x1f) << 8 | pkt[2]) != pid or not pkt[3] & 0x10:
            continue
        pos = 4 + (1 + pkt[4] if pkt[3] & 0x20 else 0)
        starts.append(len(es))
        es += pkt[pos:]
    count = split = 0
    i = es.find(b'\x00\x00\x01\xb3')
    while i >= 0:
        w = es[i + 4] << 4 | es[i + 5] >> 4
        h = (es[i + 5] & 0x0f) << 8 | es[i + 6]
        if (w, h) != (want_w, want_h):
            sys.exit('%s: PID 0x%x sequence header says %dx%d' % (name, pid, w, h))
        count += 1
        # start code and both size fields in different TS packets?
        if bisect.bisect_right(starts, i) != bisect.bisect_right(starts, i + 6):
            split += 1
        i = es.find(b'\x00\x00\x01\xb3', i + 4)
    if count == 0:
        sys.exit('%s: no sequence header in PID 0x%x' % (name, pid))
    print('%s: PID 0x%x: %d sequence headers, all %dx%d, %d split over two packets'
          % (name, pid, count, want_w, want_h, split))
PY
    mv -f "$tmp" "$here/$name"
}

# p1088.ts: 1920x1088 progressive, the common broadcast case.
"$ffmpeg" "${head_opts[@]}" \
    -f lavfi -i "testsrc2=size=1920x1088:rate=25:duration=1.2" \
    -f lavfi -i "$(tone 440)" \
    -map 0:v -map 1:a "${video_opts[@]}" "${audio_opts[@]}" \
    "${ts_opts[@]}" -metadata service_name=p1088 -mpegts_start_pid 0x100 "$tmp"
check p1088.ts 'mpeg2video,1920,1088,progressive,0x100' 'mp2,0x101' -- 0x100:1920:1088

# i1088.ts: 1440x1088 interlaced, top field first.  The 50 Hz pattern is woven
# into 25 Hz frames so that the two fields really differ.
"$ffmpeg" "${head_opts[@]}" \
    -f lavfi -i "testsrc2=size=1440x1088:rate=50:duration=1.2" \
    -f lavfi -i "$(tone 440)" \
    -map 0:v -map 1:a -vf "tinterlace=mode=interleave_top,setfield=tff" \
    "${video_opts[@]}" -flags:v +bitexact+ilme+ildct -top 1 "${audio_opts[@]}" \
    "${ts_opts[@]}" -metadata service_name=i1088 -mpegts_start_pid 0x100 "$tmp"
check i1088.ts 'mpeg2video,1440,1088,tt,0x100' 'mp2,0x101' -- 0x100:1440:1088

# twoprog.ts: two programs in one multiplex, each with its own 1088-line video.
"$ffmpeg" "${head_opts[@]}" \
    -f lavfi -i "testsrc2=size=1920x1088:rate=25:duration=1.2" \
    -f lavfi -i "$(tone 440)" \
    -f lavfi -i "testsrc=size=1440x1088:rate=25:duration=1.2" \
    -f lavfi -i "$(tone 880)" \
    -map 0:v -map 1:a -map 2:v -map 3:a "${video_opts[@]}" "${audio_opts[@]}" \
    -program program_num=1:title=twoprog-1:st=0:st=1 \
    -program program_num=2:title=twoprog-2:st=2:st=3 \
    -streamid 0:0x100 -streamid 1:0x101 -streamid 2:0x200 -streamid 3:0x201 \
    "${ts_opts[@]}" "$tmp"
check twoprog.ts 'mpeg2video,1920,1088,progressive,0x100' 'mp2,0x101' \
                 'mpeg2video,1440,1088,progressive,0x200' 'mp2,0x201' \
                 -- 0x100:1920:1088 0x200:1440:1088

# c1080.ts: 1920x1080 control, nothing to change.
"$ffmpeg" "${head_opts[@]}" \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=1.2" \
    -f lavfi -i "$(tone 440)" \
    -map 0:v -map 1:a "${video_opts[@]}" "${audio_opts[@]}" \
    "${ts_opts[@]}" -metadata service_name=c1080 -mpegts_start_pid 0x100 "$tmp"
check c1080.ts 'mpeg2video,1920,1080,progressive,0x100' 'mp2,0x101' -- 0x100:1920:1080

# c720.ts: 1280x720p50 control, nothing to change.
"$ffmpeg" "${head_opts[@]}" \
    -f lavfi -i "testsrc2=size=1280x720:rate=50:duration=1.2" \
    -f lavfi -i "$(tone 440)" \
    -map 0:v -map 1:a "${video_opts[@]}" "${audio_opts[@]}" \
    "${ts_opts[@]}" -metadata service_name=c720 -mpegts_start_pid 0x100 "$tmp"
check c720.ts 'mpeg2video,1280,720,progressive,0x100' 'mp2,0x101' -- 0x100:1280:720

for f in p1088 i1088 twoprog c1080 c720; do
    echo "$f.ts: $(stat -c %s "$here/$f.ts") bytes"
done
