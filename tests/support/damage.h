// The reference of -d, written apart from the tool's resync search: a
// damaged file cut into its whole and its damaged stretches by a plain walk
// that tries each offset in turn, each whole stretch patched as a file of
// its bytes alone by the plain reference scan, the damaged ones left as they
// are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refscan.h"

// One stretch of a file: [from, to), damaged or whole.
struct stretch {
    size_t from = 0, to = 0;
    bool damaged = false;
    bool operator==(const stretch&) const = default;
};

// The stretches of `data`, packets of `step` bytes (188, or 192 with a
// 4-byte header before each sync byte): a whole stretch runs from its start
// to the step whose sync byte is not 0x47; a damaged one from there to the
// first later offset whose next five sync bytes, one step apart, are 0x47
// (of fewer left before the end, all of them and two at least), or the end.
std::vector<stretch> stretchesof(const bytes& data, int32_t step = 188);

// `data` as -d leaves it for `pids`: each whole stretch patched as the plain
// reference patches a file of it alone (a chunk of `chunk` bytes of its
// 188-byte packets, no header across one), the damaged ones as they were;
// the counts added up, and the damage: how many damaged stretches, their
// bytes, and where the first starts (-1: none).
struct damagedpatched {
    bytes data;
    long long fixed = 0, packets = 0;
    long long stretches = 0, damagedbytes = 0, first = -1;
};
damagedpatched damagereference(const bytes& data, const std::vector<int>& pids, int32_t step = 188,
                               size_t chunk = SIZE_MAX);
