// The program tables at the start of an open input, read through a small
// buffer for the PID `auto`, or from the pieces of a pass as they are read,
// for the warning after a file without the PID.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fileio.h"
#include "scan/psi.h"
#include "scan/scan.h"

// How far into a file its tables are looked for: the whole packets of its
// first 16 MiB. A PAT and its PMTs repeat many times a second in a broadcast.
inline constexpr int32_t tablescanlength = (16 << 20) / packetsize * packetsize;

// Reads `input` from where it stands (its start) into `tables` until its
// PAT and PMTs are read, or a bad sync byte is met, or `tablescanlength`
// bytes, or its end, in reads of at most `size` bytes (whole packets; `size`
// holds one at least) into `buffer`. The input is left wherever the reading
// stopped.
platform::error readtables(fileio& io, platform::file& input, uint8_t* buffer, int32_t size,
                           tablereader& tables);

// The tables of a stream read from its pieces as a pass reads them, as
// `readtables` reads them from its start: the same bytes, up to
// `tablescanlength`.
struct tablefeed {
    tablereader tables;
    int32_t fed = 0;  // bytes fed
    // The PIDs of the pass are the video PIDs these tables list, taken for
    // the PID `auto`, not PIDs given.
    bool taken = false;

    // Takes the next `n` bytes at `buf`: whole packets, and at the stream's
    // end a packet cut short; nothing once the tables are read or
    // `tablescanlength` bytes were fed.
    void feed(const uint8_t* buf, int32_t n)
    {
        if (tables.done() || fed >= tablescanlength)
            return;
        n = std::min(n, tablescanlength - fed);
        tables.feed(buf, n);
        fed += n;
    }
};
