// Building transport packets for tests: a stream is a byte vector of 188-byte
// packets, each made from a PID, an adaptation field and payload bytes.
#pragma once

#include <cstdint>
#include <vector>

using bytes = std::vector<uint8_t>;

struct packetspec {
    int pid = 0x100;
    int aflength = -1;      // -1: no adaptation field ('01')
    uint8_t afc = 0;        // adaptation_field_control bits; 0: from aflength
    uint8_t sync = 0x47;
    uint8_t flags = 0;      // top three bits of byte 1
    bytes payload;          // padded with 0xFF to the packet's end
};

// One 188-byte packet. The payload must fit; with an adaptation field of 183
// or more the payload is empty.
bytes packet(const packetspec& p);

// Appends one packet to a stream.
void add(bytes& stream, const packetspec& p);

// The seven bytes of a sequence header with the given sizes.
bytes seqheader(int width, int height);

// A stream of `packets` packets of PID 0x100 whose 1088-line sequence
// headers put their patched byte at each of the file offsets `patches`
// (ascending, at least sixteen bytes apart, none in a packet's first four
// bytes); a header may run from one packet into the next. Every other
// payload byte is 0xAA.
bytes patchedat(const std::vector<int64_t>& patches, int32_t packets);

// The file offsets near block boundaries below `size`, from `first` on
// every `spacing` bytes, that `patchedat` can take: the byte before a
// boundary, on it or after it in turn, and in every fourth a second patch
// 64 bytes past the boundary.
std::vector<int64_t> blockedges(int64_t first, int64_t size, int64_t spacing);

// Payload bytes that a stream's packets of `pid` carry, in order, with their
// positions.
struct payloadbyte {
    int32_t pos;
    uint8_t value;
};
std::vector<payloadbyte> payloadof(const bytes& stream, int pid);

// A stream's program tables: a PAT naming program i + 1 on PMT PID 0x1000 + i
// for each entry of `programs`, then those PMTs, each section in one packet
// of its own with its CRC_32. Each program lists its elementary streams as
// (stream_type, PID).
struct elementary {
    uint8_t type;
    int pid;
};
bytes programtables(const std::vector<std::vector<elementary>>& programs);
