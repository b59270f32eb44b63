// A plain reference of the scan, written straight from the algorithm with
// nothing made fast: a cursor that reads the packet headers on every ask
// across a packet end, and a patch scan that backs up after every failed
// try. It keeps its state in its own object and knows nothing of carries
// between chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packets.h"

struct refscan {
    uint8_t* buffer = nullptr;
    int32_t datalen = 0;
    int32_t pid = 0;
    int64_t packets = 0;
    bool syncerror = false;  // where the tool would end the run

    int32_t nextbyte(int32_t x);
    int32_t patchchunk();
};

// `data` as the tool leaves it for `pid`: the reference scan over each chunk
// of `chunk` bytes, the whole as one chunk by default (no header of these
// streams lies across a chunk boundary), its counts, the offsets it
// changed, and whether a chunk has a bad sync byte (where the tool would
// end the run).
struct patched {
    bytes data;
    long long fixed = 0, packets = 0;
    std::vector<size_t> at;
    bool syncerror = false;
};
patched reference(bytes data, int pid = 0x100, size_t chunk = SIZE_MAX);

// The same for several PIDs: each PID's payload scanned as its own, one
// after the other, the counts added up.
patched reference(bytes data, const std::vector<int>& pids, size_t chunk = SIZE_MAX);
