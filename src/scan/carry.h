// A sequence header that a chunk boundary cuts in two: the last payload bytes
// of one chunk are kept in the scan context and matched on in the next.
#pragma once

#include "scan/scan.h"

// True when byte `k` (0 to 6) of a match may be `b`.
inline bool headerbyte(int k, uint8_t b)
{
    if (k < 4)
        return b == seqheadercode[k];
    if (k == 4)
        return true;  // horizontal_size_value bits 11..4
    if (k == 5)
        return (b & verticalhighmask) == verticalhigh;
    return b == vertical1088;
}

// Makes byte 7 of a match at `p` say 1080 and notes the position.
inline void patchat(scancontext& c, position p)
{
    c.buffer[p] = vertical1080;
    if (c.npatched < patchlistsize)
        c.patched[c.npatched] = p;
    c.npatched++;
}

// Completes the headers that the carried bytes begin with the first payload
// bytes of this chunk; returns how many it patched. `packets` is left as it
// was.
int32_t carryin();

// Keeps the last payload bytes of the file so far for the next chunk.
void carryout();
