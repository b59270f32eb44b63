// Transport stream scan: the scan context, the payload cursor and the
// sequence header patch.
//
// A chunk of an ISO/IEC 13818-1 transport stream lies in `buffer`, packets of
// 188 bytes back to back from its first byte. The cursor `nextbyte` presents
// the payload bytes of the packets of one PID as one sequence of positions;
// `patchchunk` searches that sequence for MPEG-2 video sequence headers
// (ISO/IEC 13818-2) with vertical_size_value 1088 and makes it 1080.
#pragma once

#include <cstdint>

/*-*************************************
*  Transport packet (ISO/IEC 13818-1 2.4.3.2)
*
*  byte 0    sync_byte 0x47
*  byte 1    TEI | PUSI | priority | PID bits 12..8   (mask 0x1F)
*  byte 2    PID bits 7..0
*  byte 3    scrambling (0xC0) | adaptation_field_control (0x30) | CC (0x0F)
*  byte 4    adaptation_field_length, when an adaptation field is present
***************************************/
inline constexpr int32_t packetsize = 188;
inline constexpr uint8_t syncbyte = 0x47;
inline constexpr int32_t pidhighbyte = 1;
inline constexpr int32_t pidlowbyte = 2;
inline constexpr uint8_t pidhighmask = 0x1F;
inline constexpr int32_t afcbyte = 3;
inline constexpr uint8_t afcmask = 0x30;
inline constexpr uint8_t afcpayloadonly = 0x10;  // '01': no adaptation field
inline constexpr int32_t aflengthbyte = 4;
inline constexpr int32_t payloadonlystart = 4;    // payload after a plain header
inline constexpr int32_t afpayloadstart = 5;      // ... plus the field's length
inline constexpr int32_t maxpayloadaflength = packetsize - afpayloadstart - 1;  // 182

// One chunk: 384,849 whole packets, so every chunk of a file starts on a
// packet boundary.
inline constexpr int32_t chunksize = 72351612;  // 0x44FFF7C
static_assert(chunksize % packetsize == 0);
inline constexpr int32_t piecesize = 701 * packetsize;  // 131,788 bytes: pieces tile a chunk

/*-*************************************
*  Sequence header (ISO/IEC 13818-2 6.2.2.1), the seven bytes matched
*
*  1..4  sequence_header_code 00 00 01 B3
*  5     horizontal_size_value bits 11..4              (not tested)
*  6     horizontal_size_value bits 3..0 | vertical_size_value bits 11..8
*  7     vertical_size_value bits 7..0
***************************************/
inline constexpr int headerlength = 7;
inline constexpr uint8_t seqheadercode[4] = {0x00, 0x00, 0x01, 0xB3};
inline constexpr uint8_t verticalhighmask = 0x0F;
inline constexpr uint8_t verticalhigh = 0x04;    // 0x440 >> 8
inline constexpr uint8_t vertical1088 = 0x40;    // 0x440 & 0xFF
inline constexpr uint8_t vertical1080 = 0x38;    // 0x438 & 0xFF
inline constexpr int carrymax = headerlength - 1;

// The positions of the patches in a chunk are listed up to this many: one
// header a GOP of half a second is some 300 in a chunk of a 4 Mbit/s stream.
inline constexpr int32_t patchlistsize = 1024;

// Positions are indices into `buffer` from the first byte of the chunk; 0
// stands for "no position" (a payload byte never sits at 0).
using position = int32_t;

struct scancontext {
    uint8_t* buffer = nullptr;
    int32_t datalen = 0;          // bytes of the current chunk in buffer
    int32_t pid = 0;              // selected PID; above 0x1FFF matches nothing
    int64_t packets = 0;          // packet searches in this file
    const char* inputfilename = nullptr;
    bool syncerror = false;       // a packet of this chunk has a bad sync byte
    bool pidfound = false;        // a packet of `pid` was found in this file

    // The last payload bytes of the selected PID in the file so far, so that
    // a sequence header cut by a chunk boundary is still found.
    uint8_t carry[carrymax] = {};
    int carrylen = 0;

    // The positions patched in this chunk, the first `patchlistsize` of
    // `npatched`, so that a writer can copy the rest from the input.
    position patched[patchlistsize] = {};
    int32_t npatched = 0;
};

// The one scan context of the run.
extern scancontext scan;

// Resets the per-file state of the scan: `packets`, the carry, the sync flag.
void scanstartfile();

// Returns the first payload position of the selected PID in the chunk when
// `x` is 0, otherwise the payload position after `x` (which `nextbyte`
// returned before); 0 when none is left. A search across a packet end
// raises `packets`. A bad sync byte sets `syncerror`; from then on every call
// returns 0.
position nextbyte(position x);

// Patches every sequence header with vertical size 1088 in the selected
// payload of the chunk, also one that began in the chunk before, and returns
// how many it patched. Check `syncerror` afterwards: the chunk is then bad.
int32_t patchchunk();
