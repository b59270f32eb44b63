#!/usr/bin/env bash
# Remakes samples/demo.ts, the clip used by the README demo: about 2.4 s of
# 1920x1088 progressive MPEG-2 video (moving testsrc2 pattern) with an MP2
# sine tone, in an MPEG transport stream.
#
#   video PID 0x100 (mpeg2video, sequence header before every 12-frame GOP)
#   audio PID 0x101 (mp2)
#
# Usage: bash samples/make-demo.sh        (any cwd; writes next to this script)
# Set FFMPEG / FFPROBE to use other binaries than the ones on PATH.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ffmpeg="${FFMPEG:-ffmpeg}"
ffprobe="${FFPROBE:-ffprobe}"
out="$here/demo.ts"
tmp="$here/.demo.ts.tmp"
trap 'rm -f "$tmp"' EXIT

for tool in "$ffmpeg" "$ffprobe" python3; do
    command -v "$tool" >/dev/null || { echo "make-demo.sh: $tool not found" >&2; exit 1; }
done

# Bit-exact flags on format, codecs and muxer, one encoder thread and no
# scene-change I-frames keep the output byte-identical from run to run with
# the same ffmpeg build.
"$ffmpeg" -nostdin -hide_banner -loglevel error -y \
    -fflags +bitexact \
    -f lavfi -i "testsrc2=size=1920x1088:rate=25:duration=2.4" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2.4" \
    -map 0:v -map 1:a -map_metadata -1 \
    -c:v mpeg2video -threads:v 1 -pix_fmt yuv420p -aspect 16:9 \
    -b:v 4M -maxrate 5M -bufsize 1835008 -g 12 -bf 2 -sc_threshold 1000000000 \
    -flags:v +bitexact \
    -c:a mp2 -ac 2 -b:a 128k -flags:a +bitexact \
    -metadata service_provider=tsheight -metadata service_name=demo \
    -mpegts_start_pid 0x100 \
    -f mpegts "$tmp"

# The stream must really be 1088 lines tall, at the PIDs we asked for.
probe="$("$ffprobe" -v error -show_entries stream=id,codec_name,width,height -of csv=p=0 "$tmp")"
grep -q '^mpeg2video,1920,1088,0x100' <<<"$probe" || { echo "make-demo.sh: unexpected video stream: $probe" >&2; exit 1; }
grep -q '^mp2,0x101' <<<"$probe"                        || { echo "make-demo.sh: unexpected audio stream: $probe" >&2; exit 1; }

# Walk the TS packets of the video PID, join their payloads and look for
# sequence headers (00 00 01 B3, 12 bits width, 12 bits height).  Every one
# must say 1920x1088, i.e. 00 00 01 B3 78 04 40.
python3 - "$tmp" "$(basename "$out")" 0x100 1920 1088 <<'PY'
import sys
path, name = sys.argv[1], sys.argv[2]
pid, want_w, want_h = int(sys.argv[3], 0), int(sys.argv[4]), int(sys.argv[5])
data = open(path, 'rb').read()
if len(data) % 188:
    sys.exit('%s: size %d is not a multiple of 188' % (name, len(data)))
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
count, i = 0, es.find(b'\x00\x00\x01\xb3')
while i >= 0:
    w = es[i + 4] << 4 | es[i + 5] >> 4
    h = (es[i + 5] & 0x0f) << 8 | es[i + 6]
    if (w, h) != (want_w, want_h):
        sys.exit('%s: PID 0x%x sequence header says %dx%d' % (name, pid, w, h))
    count += 1
    i = es.find(b'\x00\x00\x01\xb3', i + 4)
if count == 0:
    sys.exit('%s: no sequence header in PID 0x%x' % (name, pid))
print('%s: PID 0x%x: %d sequence headers, all %dx%d' % (name, pid, count, want_w, want_h))
PY

mv -f "$tmp" "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
