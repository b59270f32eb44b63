// Feeding a chunk to the scan a piece at a time, as the tool reads it: each
// piece in a buffer of exactly its size, behind the part of a packet that
// the piece before left.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Scans the `len` bytes of `chunk` as the next chunk of the file, in pieces
// of the sizes `nextsize` gives (any from 1 up), and patches them in place.
// Returns how many headers it patched; `at` receives where, as offsets in the
// chunk. Stops at a bad sync byte (`scan.syncerror`).
int64_t scaninpieces(uint8_t* chunk, int32_t len, const std::function<int32_t()>& nextsize,
                     std::vector<int32_t>* at = nullptr);
