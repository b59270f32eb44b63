// Sequence headers across a chunk boundary.
//
// No two matches can overlap (a match's bytes 2 to 7 can never start
// another), so the matches across a boundary are exactly the windows that
// start in the carried bytes and end in the new chunk, and the scan of the
// chunk itself never meets them.
#include "scan/carry.h"
#include "scan/packet.h"

int32_t carryin()
{
    scancontext& c = scan;
    if (c.carrylen == 0)
        return 0;

    // The first payload positions of this chunk. These asks are not the
    // scan's own: the count of packet searches stays as it was.
    position pos[carrymax];
    int n = 0;
    int64_t packets = c.packets;
    for (position p = nextbyte(0); p != 0 && n < carrymax; p = nextbyte(p))
        pos[n++] = p;
    c.packets = packets;
    if (c.syncerror)
        return 0;

    int32_t count = 0;
    for (int i = 0; i < c.carrylen; i++) {
        int incarry = c.carrylen - i;
        int inchunk = headerlength - incarry;
        if (inchunk > n)
            continue;  // may still end in a later chunk; carried on
        uint8_t window[headerlength];
        for (int k = 0; k < headerlength; k++)
            window[k] = k < incarry ? c.carry[(i + k) % carrymax] : c.buffer[pos[k - incarry]];
        int k = 0;
        while (k < headerlength && headerbyte(k, window[k]))
            k++;
        if (k == headerlength) {
            patchat(c, pos[inchunk - 1]);
            count++;
        }
    }
    return count;
}

void carryout()
{
    scancontext& c = scan;
    uint8_t last[carrymax];
    int n = 0;  // filled from the back

    // Walk the packets back from the end of the chunk.
    for (position s = c.datalen > 0 ? (c.datalen - 1) / packetsize * packetsize : -1;
         s >= 0 && n < carrymax; s -= packetsize) {
        if (!selected(c, s))
            continue;
        position p = payloadstart(c, s);
        if (p <= 0)
            continue;
        for (position q = payloadend(c, s); q >= p && n < carrymax; q--, n++)
            last[carrymax - 1 - n] = c.buffer[q];
    }

    // Too little payload in this chunk: the older bytes go before it.
    int keep = c.carrylen < carrymax - n ? c.carrylen : carrymax - n;
    uint8_t carry[carrymax];
    int len = 0;
    for (int i = c.carrylen - keep; i < c.carrylen; i++)
        carry[len++] = c.carry[i];
    for (int i = carrymax - n; i < carrymax; i++)
        carry[len++] = last[i];
    for (int i = 0; i < len; i++)
        c.carry[i] = carry[i];
    c.carrylen = len;
}
