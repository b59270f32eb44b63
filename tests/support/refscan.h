// A plain reference of the scan, written straight from the algorithm with
// nothing made fast: a cursor that reads the packet headers on every ask
// across a packet end, and a patch scan that backs up after every failed
// try. It keeps its state in its own object and knows nothing of carries
// between chunks.
#pragma once

#include <cstdint>

struct refscan {
    uint8_t* buffer = nullptr;
    int32_t datalen = 0;
    int32_t pid = 0;
    int64_t packets = 0;
    bool syncerror = false;  // where the tool would end the run

    int32_t nextbyte(int32_t x);
    int32_t patchchunk();
};
