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
};

// Searches the payload bytes piece[from..to], the next ones of the chunk's
// selected payload, and patches the headers it completes; `lead` is what the
// ask that reached piece[from] counts as packet searches. Returns how many
// it patched.
int32_t patchpayload(uint8_t* piece, position from, position to, hitlist& h, int64_t lead);

// What asking past the newest payload byte counts when nothing follows in
// the chunk; the open tries then fail, and the search ends.
void patchendchunk(int64_t lead);
