// Building transport packets for tests: a stream is a byte vector of 188-byte
// packets, each made from a PID, an adaptation field and payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using bytes = std::vector<uint8_t>;

struct packetspec {
    int pid = 0x100;
    int aflength = -1;      // -1: no adaptation field ('01')
    uint8_t afc = 0;        // adaptation_field_control bits; 0: from aflength
    uint8_t sync = 0x47;
    uint8_t flags = 0;      // top three bits of byte 1
    uint8_t cc = 0;         // continuity_counter, the low four bits of byte 3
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

// An elementary stream of a PMT: stream_type, elementary_PID and the bytes
// of its ES_info descriptors.
struct elementary {
    uint8_t type;
    int pid;
    bytes info = {};
};

// A stream's program tables: a PAT naming program i + 1 on PMT PID 0x1000 + i
// for each entry of `programs`, then those PMTs, each section in one packet
// of its own with its CRC_32. Each program lists its elementary streams.
bytes programtables(const std::vector<std::vector<elementary>>& programs);

// A section of the long form (section_syntax_indicator 1, ISO/IEC 13818-1
// 2.4.4), without pointer_field: the header, `body` and its CRC_32 (Annex
// A), or that CRC with its last bit flipped with `badcrc`.
struct sectionspec {
    uint8_t tableid = 0x00;
    int id = 1;             // transport_stream_id, program_number, table_id_extension
    int version = 0;
    bool current = true;    // current_next_indicator
    int number = 0;         // section_number
    int last = 0;           // last_section_number
    bytes body;
    bool badcrc = false;
};
bytes section(const sectionspec& s);

// CRC_32 of ISO/IEC 13818-1 Annex A over `b`: 0 over a section whose CRC_32
// is right.
uint32_t crc32mpeg(const uint8_t* b, size_t n);

// The body of a PAT listing (program_number, PID) pairs.
struct patentry {
    int program;
    int pid;
};
bytes patbody(const std::vector<patentry>& programs);

// The body of a PMT: PCR_PID 0x1FFF, the program_info descriptors `info`,
// then the streams.
bytes pmtbody(const std::vector<elementary>& streams, const bytes& info = {});

// The sections carried in packets of `pid`, continuity_counter from `cc` on:
// a packet in which a section starts says so and begins with pointer_field.
// `packed`: each section right after the one before, several in a packet
// where they fit; else each from the start of a packet of its own, the
// rest of the last one stuffed with 0xFF.
bytes sectionpackets(int pid, const std::vector<bytes>& sections, bool packed = false, int cc = 0);

// Each packet of `stream` with `before` bytes ahead of it and `after` bytes
// behind it: the 192-byte packets of M2TS, the 204-byte ones with parity.
bytes resized(const bytes& stream, size_t before, size_t after);
