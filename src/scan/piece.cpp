// The walk over the packets of a piece: every sync byte tested, and the
// payload of each packet of the selected PID handed on to the patch. Between
// two payloads the cursor's search runs over the packets in between; what it
// counts is settled when the next payload comes, or the chunk ends.
#include <cstring>

#include "scan/packet.h"
#include "scan/patch.h"

// Keeps the last payload bytes of the file so far, from the packets of the
// piece up to `end` walked back from its end, and those kept before.
static void keeplast(scancontext& c, const uint8_t* piece, int32_t end)
{
    uint8_t last[carrymax];
    int n = 0;  // filled from the back
    for (position s = (end - 1) / packetsize * packetsize; s >= 0 && n < carrymax; s -= packetsize) {
        const uint8_t* p = piece + s;
        int32_t len = end - s < packetsize ? end - s : packetsize;
        if (packetpid(p, len) != c.pid)
            continue;
        position start = payloadstart(p, len);
        if (start == nopayload || start == payloadcut)
            continue;
        for (position q = len - 1; q >= start && n < carrymax; q--, n++)
            last[carrymax - 1 - n] = p[q];
    }
    int keep = c.lastlen < carrymax - n ? c.lastlen : carrymax - n;
    std::memmove(c.last, c.last + c.lastlen - keep, static_cast<size_t>(keep));
    std::memcpy(c.last + keep, last + carrymax - n, static_cast<size_t>(n));
    c.lastlen = keep + n;
}

// What the walk carries from packet to packet, in registers.
struct walkstate {
    int32_t pid;
    bool lastatend;
    int64_t payloadless;
};

// One packet at `s`, of which `n` bytes are there; false at a bad sync byte.
static inline bool onepacket(uint8_t* piece, position s, int32_t n, hitlist& h, walkstate& w)
{
    const uint8_t* p = piece + s;
    if (p[0] != syncbyte)
        return false;
    if (packetpid(p, n) != w.pid)
        return true;
    scan.pidfound = true;
    position start = payloadstart(p, n);
    if (start == nopayload) {
        w.payloadless++;  // the search passes it and goes on
        return true;
    }
    if (start == payloadcut)
        return true;  // the search ends here, at the end of the chunk
    // The ask past the last payload byte is a search when that byte ended
    // its packet, and counts each packet without payload it passed.
    int64_t lead = w.lastatend ? 1 + w.payloadless : 0;
    w.payloadless = 0;
    patchpayload(piece, s + start, s + n - 1, h, lead);
    w.lastatend = n == packetsize;
    return true;
}

// Four bytes of a packet as one number, the first lowest.
static inline uint32_t word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
        | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Walks the whole packets from `s` on while they are plain: packets of other
// PIDs with a good sync byte, and selected packets of payload only in which
// no hit lies and whose payload ends in no part of a header but a lone 00,
// while no try is open but the one such a 00 begins. Such a packet changes
// nothing but the counts, which this settles as `onepacket` does, and the
// try at a lone 00, which it leaves open as `patchtail` does. Returns the
// first packet that is not plain, or `whole`.
static position plainrun(const uint8_t* piece, position s, int32_t whole, const hitlist& h,
                         walkstate& w)
{
    constexpr uint32_t syncmask = 0xFF;
    constexpr uint32_t pidmask = static_cast<uint32_t>(pidhighmask) << 8 * pidhighbyte
        | 0xFFu << 8 * pidlowbyte;
    constexpr uint32_t plainmask = syncmask | pidmask | static_cast<uint32_t>(afcmask) << 8 * afcbyte;
    // A PID above the 13 bits matches no packet: its word no header has.
    const uint32_t pidword = w.pid > maxpid ? ~pidmask
        : static_cast<uint32_t>(w.pid >> 8) << 8 * pidhighbyte
            | static_cast<uint32_t>(w.pid & 0xFF) << 8 * pidlowbyte;
    const uint32_t plainword = syncbyte | pidword | static_cast<uint32_t>(afcpayloadonly) << 8 * afcbyte;
    // The test of `patchpayload` on the payload's end, on the last four
    // bytes of the packet as a word: byte 3 ends the payload.
    // A byte of `t ^ b3s` is 0 where `t` has B3; the usual test for a zero
    // byte, kept to bytes 1 to 3, may also fire where it is 01 after a B3
    // in byte 0, which only sends that packet the long way.
    constexpr uint32_t b3s = 0x01010101u * seqheadercode[3];
    constexpr uint32_t ones = 0x01010101u, highs = 0x80808000u;
    constexpr int lastshift = 24, beforeshift = 16;
    // From `stop` on, a selected payload may hold the next hit.
    const position stop = h.upcoming - (packetsize - headerlength);
    int64_t lead = w.lastatend ? 1 + w.payloadless : 0;  // what the next ask counts
    int64_t packets = 0;
    uint32_t zero = 0;  // 1 while a try waits at a lone 00 that ended the last payload
    bool selected = false;
    for (; s < whole; s += packetsize) {
        uint32_t head = word(piece + s);
        if ((head & plainmask) == plainword) {
            if (s >= stop)
                break;
            uint32_t t = word(piece + s + packetsize - 4);
            uint32_t x = t ^ b3s;
            if (((x - ones) & ~x & highs) != 0)
                break;  // a B3 in the last three bytes
            uint32_t e = t >> lastshift;
            uint32_t before = t >> beforeshift & 0xFF;
            if (e == seqheadercode[2] || (e == seqheadercode[0] && before == seqheadercode[1]))
                break;  // ends in 01, or in 00 00
            // A try waiting at a lone 00 fails within the first three bytes
            // of this payload: a header there would put a hit in it. The
            // search then backs up and asks past the 00 once more, which
            // counts as the first ask did; its other asks stay inside.
            packets += lead << zero;
            zero = e == seqheadercode[0];
            lead = 1;
            selected = true;
            continue;
        }
        if ((head & syncmask) != syncbyte || (head & pidmask) == pidword)
            break;
    }
    scancontext& c = scan;
    c.packets += packets;
    if (selected) {
        c.pidfound = true;
        w.lastatend = true;
        w.payloadless = 0;
    }
    if (zero) {
        c.window[0] = seqheadercode[0];
        c.windowlen = c.passed = 1;
    }
    return s;
}

int32_t scanpiece(uint8_t* piece, int32_t len, bool chunkend)
{
    scancontext& c = scan;
    c.npatched = 0;
    int32_t whole = len / packetsize * packetsize;
    int32_t end = chunkend ? len : whole;
    // Candidates of headers wholly inside a payload of the piece.
    hitlist h;
    h.to = end - (headerlength - 1);
    walkstate w{c.pid, c.lastatend, c.payloadless};
    bool good = true;
    for (position s = 0; good && s < whole; s += packetsize) {
        // While no try is open and the carry is done, plain packets change
        // only the counts.
        if (!bytebybyte(c)) {
            s = plainrun(piece, s, whole, h, w);
            if (s == whole)
                break;
        }
        good = onepacket(piece, s, packetsize, h, w);
    }
    if (good && end > whole)
        good = onepacket(piece, whole, end - whole, h, w);
    c.lastatend = w.lastatend;
    c.payloadless = w.payloadless;
    if (!good) {
        c.syncerror = true;
        return end;
    }
    if (end > 0)
        keeplast(c, piece, end);
    return end;
}

void scanendchunk()
{
    scancontext& c = scan;
    if (!c.syncerror)
        patchendchunk(c.lastatend ? 1 + c.payloadless : 0);
}

int32_t patchchunk()
{
    scanstartchunk();
    position* patched = scan.patched;
    int32_t cap = scan.patchcap;
    scan.patched = nullptr;  // positions are not wanted here
    scan.patchcap = 0;
    scanpiece(scan.buffer, scan.datalen, true);
    scanendchunk();
    scan.patched = patched;
    scan.patchcap = cap;
    return scan.npatched;
}
