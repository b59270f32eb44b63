#!/usr/bin/env python3
"""Remakes the seed corpora of the scan fuzzer in fuzz/corpus/ and of the
table reader's fuzzer in fuzz/tables-corpus/.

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

Each seed of the tables is an input of tables_fuzz.cpp: one byte for the
sizes of the pieces fed, one of flags (1: the CRC_32 of each section in one
packet made right; the seeds take turns), then the data: the first packets
of the real fixtures, and hand-built tables for each way that ISO/IEC
13818-1 lets them be sent: two programs on one PMT PID, a PAT in two
sections, a bad CRC_32 and a next version first, a packet sent twice and a
gap, sections back to back over packets, other tables on the PMT PID,
descriptors, the network PID, and packets of 192 bytes.

Usage: python3 fuzz/make-corpus.py      (any cwd)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'tests', 'data')
OUT = os.path.join(HERE, 'corpus')
TABLESOUT = os.path.join(HERE, 'tables-corpus')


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
    # -d (0x4000 beside the PID, an odd split byte a stream's reads): 57
    # bytes lost, a burst of bad packets, a zero tail, damage at byte 0,
    # and 57 bytes lost from M2TS.
    video = packets('p1088.ts', 0, 24)
    seed('damage-57-bytes-lost', 0x4100, 0, video[:188 * 10 + 50] + video[188 * 10 + 107:])
    burst = bytearray(video)
    for i in range(8, 12):
        burst[i * 188] = 0x00
    seed('damage-burst', 0x4100, 1, bytes(burst))
    seed('damage-zero-tail', 0x4100, 0, video[:188 * 20 + 77] + bytes(1000))
    seed('damage-at-byte-0', 0x4100, 1, bytes(300) + video)
    m2ts = b''.join(b'\x00\x11\x22\x33' + video[i:i + 188] for i in range(0, len(video), 188))
    seed('m2ts-damage-57-bytes-lost', 0xC100, 0, m2ts[:192 * 10 + 50] + m2ts[192 * 10 + 107:])


def crc32mpeg(b):
    """CRC_32 of ISO/IEC 13818-1 Annex A."""
    crc = 0xFFFFFFFF
    for byte in b:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def section(tableid, ident, body, version=0, current=True, number=0, last=0, badcrc=False):
    length = 5 + len(body) + 4
    s = bytes([tableid, 0xB0 | length >> 8, length & 0xFF, ident >> 8, ident & 0xFF,
               0xC0 | version << 1 | int(current), number, last]) + body
    crc = crc32mpeg(s) ^ int(badcrc)
    return s + crc.to_bytes(4, 'big')


def pat(programs, **kw):
    body = b''.join(bytes([n >> 8, n & 0xFF, 0xE0 | pid >> 8, pid & 0xFF]) for n, pid in programs)
    return section(0x00, 1, body, **kw)


def pmt(program, streams, info=b'', **kw):
    body = bytes([0xFF, 0xFF, 0xF0 | len(info) >> 8, len(info) & 0xFF]) + info
    for kind, pid, esinfo in streams:
        body += bytes([kind, 0xE0 | pid >> 8, pid & 0xFF, 0xF0 | len(esinfo) >> 8, len(esinfo) & 0xFF]) + esinfo
    return section(0x02, program, body, **kw)


def carried(pid, sections, packed=False, cc=0):
    """The sections in packets of `pid`, as packets.h's sectionpackets()."""
    data = b''.join(sections)
    starts = []
    for s in sections:
        starts.append(sum(len(x) for x in sections[:len(starts)]))
    out = b''
    at = nxt = 0
    while at < len(data):
        begins = nxt < len(starts) and starts[nxt] + 2 <= at + 184 and (packed or starts[nxt] == at)
        end = min(len(data), at + (183 if begins else 184))
        if not begins and nxt < len(starts):
            end = min(end, starts[nxt])
        if begins and not packed and nxt + 1 < len(starts):
            end = min(end, starts[nxt + 1])
        payload = (bytes([starts[nxt] - at]) if begins else b'') + data[at:end]
        while nxt < len(starts) and starts[nxt] < end:
            nxt += 1
        at = end
        head = bytes([0x47, (0x40 if begins else 0) | pid >> 8, pid & 0xFF, 0x10 | cc & 0x0F])
        out += head + payload + b'\xFF' * (184 - len(payload))
        cc += 1
    return out


tablesmade = []


def tableseed(name, data):
    piece = [0, 1, 3, 16][len(tablesmade) % 4]
    flags = len(tablesmade) % 2
    tablesmade.append(name)
    with open(os.path.join(TABLESOUT, name), 'wb') as f:
        f.write(bytes([piece, flags]) + data)


def tablesmain():
    os.makedirs(TABLESOUT, exist_ok=True)
    for old in os.listdir(TABLESOUT):
        os.remove(os.path.join(TABLESOUT, old))
    for fixture in ('p1088.ts', 'twoprog.ts', 'c720.ts'):
        tableseed('fixture-' + fixture[:-3], packets(fixture, 0, 12))
    video = packet(0x100, header(1920, 1088))
    one = carried(0, [pat([(1, 0x1000)])])
    tableseed('one-program', one + carried(0x1000, [pmt(1, [(0x02, 0x100, b''), (0x03, 0x101, b'')])]))
    tableseed('shared-pmt-pid', carried(0, [pat([(1, 0x1000), (2, 0x1000)])]) +
              carried(0x1000, [pmt(1, [(0x03, 0x101, b'')]), pmt(2, [(0x02, 0x200, b'')])]) + video)
    tableseed('pat-two-sections', carried(0, [pat([(1, 0x1000)], number=0, last=1),
                                              pat([(2, 0x1001)], number=1, last=1)]) +
              carried(0x1000, [pmt(1, [(0x02, 0x100, b'')])]) + carried(0x1001, [pmt(2, [(0x01, 0x42, b'')])]))
    tableseed('bad-crc-first', carried(0, [pat([(1, 0x1800)], badcrc=True), pat([(1, 0x1000)])]) +
              carried(0x1000, [pmt(1, [(0x02, 0x180, b'')], badcrc=True), pmt(1, [(0x02, 0x100, b'')])]))
    tableseed('next-version-first', one +
              carried(0x1000, [pmt(1, [(0x02, 0x180, b'')], version=1, current=False), pmt(1, [(0x02, 0x100, b'')])]))
    info = b'\x05\x04HDMV' + b'\xAA' * 190
    long = pmt(1, [(0x03, 0x101, b'\x0A\x04eng\x00' + b'\xBB' * 150), (0x02, 0x100, b'')], info)
    lp = carried(0x1000, [long])
    tableseed('duplicate-and-gap', one + lp[:376] + lp[188:] + lp[:376] + carried(0x1000, [long], cc=3))
    tableseed('back-to-back', one + carried(0x1000, [long, long, section(0xC0, 1, b'\x01\x02\x03'), long], True))
    tableseed('private-and-pmt-in-one-packet', one +
              carried(0x1000, [section(0xC0, 1, b'\x01\x02\x03'), pmt(2, [(0x02, 0x180, b'')]),
                               pmt(1, [(0x02, 0x100, b'\x02\x01\x48')])], True))
    tableseed('network-pid', carried(0, [pat([(0, 0x10), (1, 0x1000)])]) +
              carried(0x10, [section(0x40, 1, b'\xF0\x00\xF0\x00')]) + carried(0x1000, [pmt(1, [(0x02, 0x100, b'')])]))
    m2ts = one + carried(0x1000, [pmt(1, [(0x02, 0x100, b'')])])
    tableseed('192-byte-packets', b''.join(b'\x00\x00\x00\x00' + m2ts[i:i + 188] for i in range(0, len(m2ts), 188)))
    tableseed('cut-last-packet', m2ts[:188 + 100])
    # -d (flag 4): damage before the tables, and a PAT that damage cuts.
    filler = packet(0x44, b'') * 6
    for name, data in [('damage-before-the-tables', filler[:500] + bytes(57) + filler + m2ts + filler),
                       ('damage-cuts-a-pat', one[:100] + bytes(300) + filler + m2ts + filler)]:
        with open(os.path.join(TABLESOUT, name), 'wb') as f:
            f.write(bytes([len(name) % 17, 4 | 1]) + data)


if __name__ == '__main__':
    main()
    tablesmain()
