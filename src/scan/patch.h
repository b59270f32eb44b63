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

// The search over the next payload bytes of the chunk, piece[from..to] (the
// payload of one packet), in three steps: `patchresume` feeds them byte by
// byte while a try is open or the chunk's first bytes are due, and returns
// the first byte it did not take; `patchinside` patches the headers that lie
// wholly in x..to, jumping from hit to hit, and returns where the search
// stands; `patchtail` settles the try that the payload's last bytes begin.
position patchresume(uint8_t* piece, position from, position to, int64_t lead);
position patchinside(uint8_t* piece, position x, position to, hitlist& h);
void patchtail(const uint8_t* piece, position x, position to);

// True while the next payload bytes go byte by byte: a try is open, or the
// chunk's first bytes are due to end a header the carried bytes begin.
inline bool bytebybyte(const scancontext& c)
{
    return c.windowlen > 0 || c.chunkpayload < carrymax;
}

// Searches piece[from..to] and patches the headers it completes; `lead` is
// what the ask that reached piece[from] counts as packet searches. Most
// payloads hold no hit and end in no part of a header: they cost a few
// tests here.
inline void patchpayload(uint8_t* piece, position from, position to, hitlist& h, int64_t lead)
{
    scancontext& c = scan;
    position x = from;
    if (bytebybyte(c)) {
        x = patchresume(piece, x, to, lead);
        if (x > to)
            return;
    } else {
        c.packets += lead;
    }
    if (h.upcoming <= to - (headerlength - 1))
        x = patchinside(piece, x, to, h);
    // A try can wait at the end only if the payload ends in 00, 01 or B3, or
    // has its B3 one or two bytes before the end; the bytes looked at lie in
    // the packet, in its payload or not.
    uint8_t e = piece[to];
    if (e != seqheadercode[0] && e != seqheadercode[2] && e != seqheadercode[3]
        && piece[to - 1] != seqheadercode[3] && piece[to - 2] != seqheadercode[3])
        return;
    patchtail(piece, x, to);
}

// What asking past the newest payload byte counts when nothing follows in
// the chunk; the open tries then fail, and the search ends.
void patchendchunk(int64_t lead);
