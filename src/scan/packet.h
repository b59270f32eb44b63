// Reading the header of one transport packet in the chunk buffer.
#pragma once

#include "scan/scan.h"

// What the header of a selected packet says about its payload.
inline constexpr position nopayload = -1;  // adaptation field fills the packet

// True when the packet at `s` carries the selected PID. A packet that the end
// of the chunk cuts before its PID bytes is not selected.
inline bool selected(const scancontext& c, position s)
{
    if (s + pidlowbyte >= c.datalen)
        return false;
    int32_t pid = ((c.buffer[s + pidhighbyte] & pidhighmask) << 8) | c.buffer[s + pidlowbyte];
    return pid == c.pid;
}

// First payload position of the selected packet at `s`; `nopayload` when its
// adaptation field leaves no room for payload; 0 when the end of the chunk
// cuts the packet before its payload starts (the search ends there).
inline position payloadstart(const scancontext& c, position s)
{
    if (s + afcbyte >= c.datalen)
        return 0;
    position p;
    if ((c.buffer[s + afcbyte] & afcmask) == afcpayloadonly) {
        p = s + payloadonlystart;
    } else {
        // '00' (reserved) is read like '10' and '11': a length byte follows.
        if (s + aflengthbyte >= c.datalen)
            return 0;
        int32_t length = c.buffer[s + aflengthbyte];
        if (length > maxpayloadaflength)
            return nopayload;
        p = s + afpayloadstart + length;
    }
    return p < c.datalen ? p : 0;
}

// Last payload position of the packet at `s` (its last byte, or the last
// byte of the chunk for a packet cut short).
inline position payloadend(const scancontext& c, position s)
{
    position e = s + packetsize - 1;
    return e < c.datalen ? e : c.datalen - 1;
}
