// Reading the header of one transport packet.
#pragma once

#include "scan/layout.h"

// What the header of a selected packet says about its payload.
inline constexpr position nopayload = -1;  // adaptation field fills the packet
inline constexpr position payloadcut = 0;  // the end of the chunk cuts it first

// The PID of the packet at `p`, of which `n` bytes are there; -1 when the
// end of the chunk cuts it before its PID bytes (such a packet matches no
// PID).
inline int32_t packetpid(const uint8_t* p, int32_t n)
{
    if (n <= pidlowbyte)
        return -1;
    return ((p[pidhighbyte] & pidhighmask) << 8) | p[pidlowbyte];
}

// True when the payload of the whole packet at `p` starts a PES packet or a
// section (payload_unit_start_indicator).
inline bool unitstart(const uint8_t* p)
{
    return (p[pidhighbyte] & unitstartmask) != 0;
}

// The offset in the packet at `p` of its first payload byte; `nopayload`
// when its adaptation field leaves no room for payload; `payloadcut` when
// fewer than `n` bytes hold what is needed (the search ends there).
inline position payloadstart(const uint8_t* p, int32_t n)
{
    if (n <= afcbyte)
        return payloadcut;
    position start;
    if ((p[afcbyte] & afcmask) == afcpayloadonly) {
        start = payloadonlystart;
    } else {
        // '00' (reserved) is read like '10' and '11': a length byte follows.
        if (n <= aflengthbyte)
            return payloadcut;
        int32_t length = p[aflengthbyte];
        if (length > maxpayloadaflength)
            return nopayload;
        start = afpayloadstart + length;
    }
    return start < n ? start : payloadcut;
}
