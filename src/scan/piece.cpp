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
    for (position s = 0; good && s < whole; s += packetsize)
        good = onepacket(piece, s, packetsize, h, w);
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
