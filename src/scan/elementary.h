// The search over the bytes of one video elementary stream however they
// come: ranges of a piece (a whole piece of an elementary stream, the
// payload of a video PES packet of a program stream), each searched with
// the fast find and patched as the transport scan patches, the last bytes
// of the stream kept for a header that the next range ends.
#pragma once

#include "scan/patch.h"

// One elementary stream's search, from range to range: its last six bytes so
// far (fewer at its start), where a header that the next range ends begins.
struct rangesearch {
    uint8_t tail[carrymax] = {};
    int taillen = 0;
};

// Searches piece[from, to), the next bytes of `r`'s stream, with `find`, and
// patches every sequence header that says 1088 and ends there, those that
// the bytes kept begin too; keeps the stream's last bytes in `r`. Headers
// cannot overlap, so this is what a plain byte-by-byte search over the
// whole stream patches.
void searchrange(rangesearch& r, findfn find, uint8_t* piece, position from, position to,
                 patchlog& log);
