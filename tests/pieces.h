// Feeding a chunk to the scan as the tests, the bench and the fuzzer do:
// whole, as one piece, or a piece at a time as the tool reads it, each piece
// in a buffer of exactly its size, behind the part of a packet that the
// piece before left.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "scan/scan.h"

// Scans the `len` bytes of `chunk` as the next chunk of the file, as one
// piece, and patches them in place; says how many headers it patched and
// whether a bad sync byte made the chunk bad.
piecescan scanchunk(scancontext& c, uint8_t* chunk, int32_t len);

// Scans the `len` bytes of `chunk` as the next chunk of the file, in pieces
// of the sizes `nextsize` gives (any from 1 up), and patches them in place,
// up to a bad sync byte; says what `scanchunk` says. `at` receives where it
// patched, as offsets in the chunk.
piecescan scaninpieces(scancontext& c, uint8_t* chunk, int32_t len,
                       const std::function<int32_t()>& nextsize, std::vector<int32_t>* at = nullptr);
