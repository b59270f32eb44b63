// The settings of a run: set before it starts, the same for every file of
// it, and passed beside the file operations.
#pragma once

#include <cstdint>

#include "scan/scan.h"

// One piece: what is read and scanned at a time, small enough to stay in the
// processor's cache. Reads and writes of whole pages of the file are the
// cheapest, so pieces end on page boundaries of the file, and a packet that
// a piece cuts is scanned with the next.
inline constexpr int32_t piecesize = 256 << 10;

struct runsettings {
    // Let the output share the input's extents where the file system can;
    // off, every byte is written from the buffer.
    bool share = true;

    // Bytes read and scanned at a time; any size from 1 byte works, whole
    // packets dividing `chunksize` are the fastest.
    int32_t piecebytes = piecesize;

    // Patching in place: the patches of a file listed after its scan, up to
    // this many (512 KiB of offsets); a file with more is read twice.
    int32_t patchbound = 1 << 16;

    // Standard error is a console: show a progress line.
    bool console = false;

    // -d: a packet whose sync byte is bad does not end a file; the damaged
    // stretch is copied as it is and the packets after it read on.
    bool damaged = false;
};
