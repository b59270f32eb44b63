// The payload cursor: the payload of the selected PID in one chunk as one
// sequence of positions.
#include "scan/packet.h"

position nextbyte(position x)
{
    scancontext& c = scan;
    if (c.syncerror)
        return 0;

    // Within a packet's payload: the next byte, no header read.
    if (x != 0 && (x + 1) % packetsize != 0)
        return x + 1 < c.datalen ? x + 1 : 0;

    // At the start of the chunk or past a packet's last byte: search the
    // packets that follow for the selected PID, testing every sync byte.
    for (;;) {
        c.packets++;
        position s = (x + 1) / packetsize * packetsize;
        while (s < c.datalen && !selected(c, s)) {
            if (c.buffer[s] != syncbyte) {
                c.syncerror = true;
                return 0;
            }
            s += packetsize;
        }
        if (s >= c.datalen)
            return 0;
        if (c.buffer[s] != syncbyte) {
            c.syncerror = true;
            return 0;
        }
        c.pidfound = true;
        position p = payloadstart(c, s);
        if (p != nopayload)
            return p;
        x = s + packetsize - 1;  // no payload: as if past its last byte
    }
}
