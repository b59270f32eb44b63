// Where the packets of a damaged recording are whole again: the search that
// `-d` makes from a packet whose sync byte is not 0x47, over the bytes that
// follow it, fed in order in reads of any length, for the first offset
// after which packets stand back to back once more.
//
// An offset x counts when x + lead, and each of the next `resyncpackets` - 1
// steps after it, hold 0x47 (lead: the bytes before a packet's sync byte in
// its step, 4 for M2TS, 0 for 188-byte packets). Where the source ends with
// fewer steps left after x, every sync byte left must be 0x47, and at least
// two are: a truncated recording's last packets are read, while one stray
// 0x47 in the last bytes of a zero or noise tail starts nothing.
#pragma once

#include <cstdint>

#include "scan/layout.h"

// The sync bytes in a row, one step apart, that end a damaged stretch: five,
// so that noise matches by chance once in 2^40 offsets, about once in a
// thousand gigabytes.
inline constexpr int32_t resyncpackets = 5;

// The bytes a search may hold back, undecided, from the last one fed: an
// offset whose last sync byte is not fed yet.
inline constexpr int32_t resyncwindow = packetlead(maxpacketbytes) + (resyncpackets - 1) * maxpacketbytes;

// The search over one damaged stretch, carried from read to read.
struct resyncsearch {
    int32_t step = packetsize;  // from one packet's start to the next's
    int32_t lead = 0;           // the bytes before a packet's sync byte
    int64_t start = 0;          // where the stretch starts: a step with a bad sync byte
    int64_t at = 0;             // the offset of the next byte fed
    int32_t slot = 0;           // `at` modulo `step`
    // For each offset modulo `step`: how many of the last bytes fed at
    // offsets of that remainder, one step apart, are 0x47, up to
    // `resyncpackets`; only bytes past `start` + `lead` count.
    uint8_t run[maxpacketbytes] = {};
};

// Starts the search over a stretch of damage at `start`, the start of the
// step (of `packetbytes`) whose sync byte is bad; the bytes are then fed
// from `start` on.
void resyncstart(resyncsearch& r, int32_t packetbytes, int64_t start);

// Feeds the next `n` bytes at `data`, those at offset `r.at` on. True when
// the packets are whole again: `found` is where, the first offset that
// counts, and `used` how many of the bytes the search took, up to that
// offset's last sync byte (the rest of the search is over). False when
// none counts yet: `used` is `n`.
bool resyncfeed(resyncsearch& r, const uint8_t* data, int32_t n, int32_t& used, int64_t& found);

// The bytes before this offset are damaged for certain: no offset before it
// can count any more (from `r.start` on).
int64_t resyncdecided(const resyncsearch& r);

// The source ends at `r.at` while the search still looks: the first offset
// that counts with fewer than `resyncpackets` steps left before the end, or
// `r.at` where none does, the stretch running to the end.
int64_t resyncatend(const resyncsearch& r);
