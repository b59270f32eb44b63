// The walk over the packets of a piece: every sync byte tested, and the
// payload of each packet of the selected PID handed on to the patch.
#pragma once

#include "scan/patch.h"

// What asking past the newest payload byte counts as packet searches: one
// when that byte ended its packet (`lastatend`), and one more for each
// selected packet without payload that the search has passed since.
inline int64_t askcount(bool lastatend, int64_t payloadless)
{
    return lastatend ? 1 + payloadless : 0;
}

// Walks the packets of piece[0, end), whole up to `whole` and one cut short
// after it, patching their selected payload; false at a bad sync byte, where
// the walk stops.
bool walkpiece(scancontext& c, uint8_t* piece, int32_t whole, int32_t end, patchlog& log);

// Keeps the last payload bytes of the file so far, from the packets of
// piece[0, end) walked back from its end, and those kept before.
void keeplast(scancontext& c, const uint8_t* piece, int32_t end);
