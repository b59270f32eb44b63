// The program tables of a transport stream (ISO/IEC 13818-1 2.4.4): which
// PIDs carry MPEG-2 video, for a user who does not know the PID.
#pragma once

#include <cstdint>
#include <vector>

// The PIDs that the first PAT and its PMTs in `data` list with stream_type
// 0x01 (ISO/IEC 11172-2 video) or 0x02 (ISO/IEC 13818-2 video), in ascending
// order. Reads whole packets from the start of `data` and stops at the first
// bad sync byte; empty when there is no such table.
std::vector<int> mpeg2videopids(const uint8_t* data, int32_t len);
