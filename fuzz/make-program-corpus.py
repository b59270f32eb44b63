#!/usr/bin/env python3
"""Remakes the seed corpus of the scan of elementary and program streams,
fuzz/program-corpus/.

Each seed is an input of program_fuzz.cpp: one byte of form and piece
sizes (bit 7: an elementary stream; below 64 in bits 6..0: pieces of that
many bytes and one; from 64: sizes that change), one byte of chunk size (0:
the tool's; else that times 37 bytes), then the data. The seeds are the
first 16 KiB of streams that ffmpeg makes at 1920x1088 and 1440x1088 (an
elementary stream, -f vob and -f mpeg), and small streams made here for
the structural cases: a header cut by PES packets, two video streams, the
pattern in padding, private and audio streams, MPEG-1 packs and PES
headers, stuffing, and structures that break.

Usage: python3 fuzz/make-program-corpus.py      (any cwd; needs ffmpeg)
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "program-corpus")
LIMIT = 16384 - 2

SEQ1920 = bytes([0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x40, 0x13, 0xFF, 0xFF])
SEQ1440 = bytes([0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x40, 0x13, 0xFF, 0xFF])
PICTURE = bytes([0x00, 0x00, 0x01, 0x00, 0x01, 0xFA, 0x00, 0x00, 0x00, 0x01, 0xB5, 0x81])


def pack2(stuffing=0):
    return bytes([0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8 | stuffing]) + b"\xff" * stuffing


def pack1():
    return bytes([0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1])


def system():
    return bytes([0, 0, 1, 0xBB, 0, 6, 0x80, 0, 1, 4, 0xE1, 0xFF])


def pes(sid, head, payload):
    n = len(head) + len(payload)
    return bytes([0, 0, 1, sid, n >> 8, n & 0xFF]) + head + payload


MPEG2HEAD = bytes([0x80, 0x80, 5, 0x21, 0, 1, 0, 1])
MPEG1FULL = bytes([0xFF, 0xFF, 0x60, 0xE8, 0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1])


def video(payload, sid=0xE0):
    return pes(sid, MPEG2HEAD, payload)


def end():
    return bytes([0, 0, 1, 0xB9])


def handbuilt():
    split = b""
    for cut in range(1, len(SEQ1920)):
        split += pack2() + video(SEQ1920[:cut]) + video(SEQ1920[cut:])
    good = pack2() + video(PICTURE + SEQ1920)
    return {
        "elementary-headers": (0x80 | 3, 0, SEQ1920 + PICTURE + SEQ1440 + PICTURE + SEQ1920[:7]),
        "split-by-pes": (0, 0, split + end()),
        "two-streams": (5, 0, pack2() + video(PICTURE + SEQ1920[:3], 0xE0) + video(SEQ1440[:5], 0xE1)
                        + video(SEQ1920[3:], 0xE0) + pack2(3) + video(SEQ1440[5:], 0xE1) + end()),
        "others-stay": (0x40, 0, pack2() + system() + pes(0xBE, b"", SEQ1920) + pes(0xBD, b"", SEQ1920)
                        + pes(0xC0, b"", SEQ1920) + pes(0xBF, b"", SEQ1440) + video(SEQ1920) + end()),
        "mpeg1": (1, 2, pack1() + system() + pes(0xE0, MPEG1FULL, PICTURE + SEQ1920)
                  + pes(0xC0, bytes([0x21, 0, 1, 0, 1]), SEQ1920) + pes(0xE0, b"\x0f", SEQ1440)
                  + pes(0xE0, b"\xff\x0f", SEQ1920) + end()),
        "stuffing": (0x41, 0, pack2(7) + pes(0xE0, bytes([0x80, 0x80, 14, 0x21, 0, 1, 0, 1]) + b"\xff" * 9,
                                            SEQ1920) + end()),
        "broken-junk": (2, 0, good + b"\x00" + good),
        "broken-zero-length": (0, 0, good + bytes([0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0])),
        "broken-pes-header": (0x42, 0, good + pes(0xE0, bytes([0x80, 0x80, 0x20, 0x21]), b"")),
        "broken-mpeg1": (0, 0, good + pes(0xE0, b"\x01", SEQ1920)),
    }


def real(tmp):
    seeds = {}
    for size, tag in (("1920x1088", "1920"), ("1440x1088", "1440")):
        for fmt, ext, form in (("mpeg2video", "m2v", 0x80), ("vob", "vob", 0), ("mpeg", "mpg", 0)):
            path = os.path.join(tmp, tag + "." + ext)
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=%s:rate=25" % size, "-t", "0.2", "-c:v", "mpeg2video",
                            "-f", fmt, path], check=True)
            with open(path, "rb") as f:
                data = f.read()[:LIMIT]
            seeds["ffmpeg-%s-%s" % (ext, tag)] = (form | 0x50, 0, data)
    return seeds


def main():
    if shutil.which("ffmpeg") is None:
        sys.exit("make-program-corpus: needs ffmpeg")
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    with tempfile.TemporaryDirectory() as tmp:
        seeds = handbuilt()
        seeds.update(real(tmp))
    for name, (pieces, chunk, data) in sorted(seeds.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([pieces, chunk]) + data)


if __name__ == "__main__":
    main()
