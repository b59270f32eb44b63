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

// Completes the headers that the carried bytes begin with the first payload
// bytes of this chunk; returns how many it patched. `packets` is left as it
// was.
int32_t carryin();

// Keeps the last payload bytes of the file so far for the next chunk.
void carryout();
