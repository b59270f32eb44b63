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

int32_t scanpiece(uint8_t* piece, int32_t len, bool chunkend)
{
    scancontext& c = scan;
    c.npatched = 0;
    int32_t end = chunkend ? len : len / packetsize * packetsize;
    // Candidates of headers wholly inside a payload of the piece.
    hitlist h;
    h.to = end - (headerlength - 1);
    for (position s = 0; s < end; s += packetsize) {
        const uint8_t* p = piece + s;
        int32_t n = end - s < packetsize ? end - s : packetsize;
        if (p[0] != syncbyte) {
            c.syncerror = true;
            return end;
        }
        if (packetpid(p, n) != c.pid)
            continue;
        c.pidfound = true;
        position start = payloadstart(p, n);
        if (start == nopayload) {
            c.payloadless++;  // the search passes it and goes on
            continue;
        }
        if (start == payloadcut)
            continue;  // the search ends here, at the end of the chunk
        // The ask past the last payload byte is a search when that byte
        // ended its packet, and counts each packet without payload it passed.
        int64_t lead = c.lastatend ? 1 + c.payloadless : 0;
        c.payloadless = 0;
        patchpayload(piece, s + start, s + n - 1, h, lead);
        c.lastatend = n == packetsize;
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
