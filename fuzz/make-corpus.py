#!/usr/bin/env python3
"""Remakes the seed corpus of the scan fuzzer in fuzz/corpus/.

Each seed is an input of scan_fuzz.cpp: two bytes of PID, one byte that
splits the data into two chunks after that many packets (0: one chunk), one
byte for the sizes of the pieces they are scanned in (the seeds take turns
with whole chunks, 187 bytes, 16 bytes and sizes that change), then the
data. The seeds are the first packets of each real fixture of
tests/data/ (their first sequence header is in packet 3 or 4), the start of
the second program of twoprog.ts and of an audio PID, and small streams made
here for the cases the fixtures lack: headers cut by packet ends and by the
split, adaptation fields of every kind of length, a try that fails on its
last byte, a cut last packet, a bad sync byte.

Usage: python3 fuzz/make-corpus.py      (any cwd)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'tests', 'data')
OUT = os.path.join(HERE, 'corpus')


PIECES = [0, 62, 5, 200]
made = []


def seed(name, pid, split, data):
    piece = PIECES[len(made) % len(PIECES)]
    made.append(name)
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(bytes([pid >> 8 & 0xFF, pid & 0xFF, split, piece]) + data)


def packets(fixture, first, count):
    with open(os.path.join(DATA, fixture), 'rb') as f:
        f.seek(first * 188)
        return f.read(count * 188)


def packet(pid, payload=b'', af=None, afc=None, sync=0x47):
    """One packet; af: adaptation field length (None: no field)."""
    if afc is None:
        afc = 0x10 if af is None else 0x30
    head = bytes([sync, pid >> 8 & 0x1F, pid & 0xFF, afc])
    if afc != 0x10:
        head += bytes([af or 0]) + b'\xFF' * min(af or 0, 183)
    room = 188 - len(head)
    if len(payload) > max(room, 0):
        sys.exit('payload too long')
    return (head + payload + b'\xFF' * room)[:188]


def header(width, height):
    return bytes([0, 0, 1, 0xB3, width >> 4, (width & 0xF) << 4 | height >> 8, height & 0xFF])


def tail(end, room=184):
    return b'\xFF' * (room - len(end)) + end


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))

    # The real fixtures: their first 24 packets, PID 0x100, one chunk and
    # split right before the first header.
    for fixture in ('p1088.ts', 'i1088.ts', 'twoprog.ts', 'c1080.ts', 'c720.ts'):
        base = fixture[:-3]
        seed('fixture-' + base, 0x100, 0, packets(fixture, 0, 24))
        seed('fixture-' + base + '-split', 0x100, 3, packets(fixture, 0, 24))
    seed('fixture-twoprog-0x200', 0x200, 0, packets('twoprog.ts', 440, 24))
    seed('fixture-p1088-audio', 0x101, 0, packets('p1088.ts', 1474, 24))

    h = header(1920, 1088)
    other = packet(0x101, h)
    # A header cut by a packet end, with another PID between the halves.
    seed('cut-by-packet', 0x100, 0,
         packet(0x100, tail(h[:4])) + other + packet(0x100, h[4:] + h))
    # The same cut at the split of two chunks, and one cut after its first
    # byte only.
    seed('cut-by-split', 0x100, 2,
         packet(0x100, tail(h[:6])) + other + packet(0x100, h[6:]))
    seed('cut-after-one-byte', 0x100, 1, packet(0x100, tail(h[:1])) + packet(0x100, h[1:]))
    # A header over three packets and the split: the first chunk's last
    # packet holds only k of its bytes (an adaptation field of 183 - k), so
    # the carry is made of the bytes of two packets.
    for k in (2, 5):
        seed('cut-over-three-packets-%d' % k, 0x100, 2,
             packet(0x100, tail(h[:6 - k])) + packet(0x100, h[6 - k:6], af=183 - k) +
             packet(0x100, h[6:] + h))
    # Adaptation fields: none, 0, 182 (one payload byte), 183 (none), and the
    # reserved '00' read like '10'.
    seed('adaptation-fields', 0x100, 0,
         packet(0x100, h, af=0) + packet(0x100, b'\x00', af=182) +
         packet(0x100, b'', af=183) + packet(0x100, h[1:] + h, afc=0x00, af=3))
    # A try that reads across a packet end and fails on its last byte.
    seed('fails-on-byte-7', 0x100, 0, packet(0x100, tail(h[:6])) + packet(0x100, b'\x41' + h))
    # Headers of other sizes: 1080 (no change), 1088 with a wrong high nibble.
    seed('other-sizes', 0x100, 0,
         packet(0x100, header(1920, 1080) + header(1440, 1088) + header(720, 0x540)))
    # The last packet cut short, inside a header.
    seed('cut-last-packet', 0x100, 0, packet(0x100, h) + packet(0x100, h)[:4 + 5])
    # A bad sync byte after a patch, in the second chunk.
    seed('bad-sync', 0x100, 1, packet(0x100, h) + packet(0x100, h, sync=0x46))
    # PID 0x1FFF (null packets) and a PID above every real one.
    seed('null-pid', 0x1FFF, 0, packet(0x1FFF, h) + packet(0x100, h))
    seed('pid-out-of-range', 0x2100, 0, packet(0x100, h))


if __name__ == '__main__':
    main()
