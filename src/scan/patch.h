// The sequence header patch over the selected payload of a chunk, fed one
// payload run (the payload of one packet) at a time.
#pragma once

#include "scan/scan.h"

// The candidates of one piece where a header may start, listed a few at a
// time as the patch goes through the piece.
struct hitlist {
    static constexpr int32_t size = 256;
    position to = 0;          // candidates are below this
    position next = 0;        // the search goes on from here
    position hits[size];
    int32_t n = 0, at = 0;
    position upcoming = 0;    // the first listed hit, or where the search goes on
};

// Where the patches of one piece go: the first `cap` positions to `at`, all
// of them counted in `n`.
struct patchlog {
    position* at = nullptr;
    int32_t cap = 0;
    int32_t n = 0;
};

// The search over the next payload bytes of the chunk, piece[from..to] (the
// payload of one packet), in three steps: `patchresume` feeds them byte by
// byte while a try is open or the chunk's first bytes are due, and returns
// the first byte it did not take; `patchinside` patches the headers that lie
// wholly in x..to, jumping from hit to hit, and returns where the search
// stands; `patchtail` settles the try that the payload's last bytes begin.
position patchresume(scancontext& c, uint8_t* piece, position from, position to, int64_t lead,
                     patchlog& log);
position patchinside(scancontext& c, uint8_t* piece, position x, position to, hitlist& h,
                     patchlog& log);
void patchtail(scancontext& c, const uint8_t* piece, position x, position to);

// What `patchtail` leaves after a payload that ends as `payloadend::lonezero`
// says: the try at that 00 waits for the next payload byte.
void patchlonezero(scancontext& c);

// True while the next payload bytes go byte by byte: a try is open, or the
// chunk's first bytes are due to end a header the carried bytes begin.
inline bool bytebybyte(const scancontext& c)
{
    return c.windowlen > 0 || c.chunkpayload < carrymax;
}

// Four bytes of a packet as one number, the first lowest.
inline uint32_t word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
        | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What the last bytes of a payload leave for the next payload byte.
enum class payloadend {
    settled,   // no try can wait there
    lonezero,  // only a try at its last byte, a 00 after no 00, can wait
    open,      // a try may wait there; `patchtail` finds which
};

// How the payload that ends at piece[to] ends, from the packet's last four
// bytes, in its payload or not. A try can wait at the end only if the
// payload ends in 00, 01 or B3, or has its B3 one or two bytes before the
// end.
inline payloadend endofpayload(const uint8_t* piece, position to)
{
    uint32_t t = word(piece + to - 3);  // byte 3 ends the payload
    // A byte of `t ^ b3s` is 0 where `t` has B3; the usual test for a zero
    // byte, kept to bytes 1 to 3, may also fire where it is 01 after a B3
    // in byte 0, which only takes that payload the long way.
    constexpr uint32_t b3s = 0x01010101u * seqheadercode[3];
    constexpr uint32_t ones = 0x01010101u, highs = 0x80808000u;
    constexpr int lastshift = 24, beforeshift = 16;
    uint32_t x = t ^ b3s;
    if (((x - ones) & ~x & highs) != 0)
        return payloadend::open;  // a B3 in the last three bytes
    uint32_t e = t >> lastshift;
    uint32_t before = t >> beforeshift & 0xFF;
    if (e == seqheadercode[2] || (e == seqheadercode[0] && before == seqheadercode[1]))
        return payloadend::open;  // ends in 01, or in 00 00
    return e == seqheadercode[0] ? payloadend::lonezero : payloadend::settled;
}

// Searches piece[from..to] and patches the headers it completes; `lead` is
// what the ask that reached piece[from] counts as packet searches. Most
// payloads hold no hit and end in no part of a header: they cost a few
// tests here.
inline void patchpayload(scancontext& c, uint8_t* piece, position from, position to, hitlist& h,
                         int64_t lead, patchlog& log)
{
    position x = from;
    if (bytebybyte(c)) {
        x = patchresume(c, piece, x, to, lead, log);
        if (x > to)
            return;
    } else {
        c.packets += lead;
    }
    if (h.upcoming <= to - (headerlength - 1))
        x = patchinside(c, piece, x, to, h, log);
    if (endofpayload(piece, to) != payloadend::settled)
        patchtail(c, piece, x, to);
}

// What asking past the newest payload byte counts when nothing follows in
// the chunk; the open tries then fail, and the search ends.
void patchendchunk(scancontext& c, int64_t lead);
