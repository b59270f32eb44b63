// Feeding a chunk to the scan a piece at a time as the tool reads it, as the
// tests, the bench and the fuzzer do (`patchchunk` scans it whole), each piece
// in a buffer of exactly its size, behind the part of a packet that the
// piece before left.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scan/scan.h"

// Scans the `len` bytes of `chunk` as the next chunk of the file, in pieces
// of the sizes `nextsize` gives (any from 1 up), and patches them in place,
// up to a bad sync byte; says what `patchchunk` says. `at` receives where it
// patched, as offsets in the chunk.
piecescan scaninpieces(scancontext& c, uint8_t* chunk, int32_t len,
                       const std::function<int32_t()>& nextsize, std::vector<int32_t>* at = nullptr);
