// The walk over the packets of a piece: every sync byte tested, each
// packet's PID looked up among those selected, and the payload of each
// selected packet handed on to its PID's patch.
#pragma once

#include "scan/patch.h"

// One selected PID's state over a file: its patch's, and what the walk
// keeps of its packets.
struct pidsearch {
    patchstate patch;
    uint8_t last[carrymax] = {};  // the last payload bytes of the file so far
    int lastlen = 0;
    bool found = false;           // a packet of the PID was found
};

// Walks the 188-byte packets of piece[0, end), one each `s.packetbytes`
// bytes from 0, whole where they start before `whole` and one cut short
// after it where `end` lies past `whole`, patching their selected payload with
// `states`, one search state for each PID that `s` selects, and keeping in
// each the last payload bytes of its PID in the file so far. Returns where
// it stopped: `end`, or the start of the packet with a bad sync byte, where
// the walk stops.
position walkpiece(const scansettings& s, pidsearch* states, uint8_t* piece, int32_t whole,
                   int32_t end, patchlog& log);
