// The walk over a program stream (ISO/IEC 13818-1 2.5; an MPEG-1 system
// stream, ISO/IEC 11172-1, too): its units read one after the other, and the
// payload of each video PES packet (stream_id 0xE0 to 0xEF) searched as the
// next bytes of that stream's elementary stream. The walk resumes at any
// byte: what a piece leaves open is in `programstate`.
//
//  pack header     00 00 01 BA, MPEG-2 form ('01' after the code): 14 bytes
//                  and pack_stuffing_length (byte 13, bits 2..0); MPEG-1
//                  form ('0010'): 12 bytes
//  system header   00 00 01 BB, 6 bytes and header_length (bytes 4, 5)
//  end code        00 00 01 B9, 4 bytes
//  PES packet      00 00 01 stream_id (0xBC and up), 6 bytes and
//                  PES_packet_length (bytes 4, 5). The PES header of a video
//                  packet: MPEG-2 form ('10' in byte 6) 9 bytes and
//                  PES_header_data_length (byte 8); MPEG-1 form up to 16
//                  stuffing bytes 0xFF, STD_buffer ('01', 2 bytes), then PTS
//                  ('0010', 5 bytes), PTS and DTS ('0011', 10) or 0x0F (1).
//
// Every other byte is passed over unread.
#pragma once

#include "scan/elementary.h"

inline constexpr uint8_t packcode = 0xBA;
inline constexpr uint8_t systemcode = 0xBB;
inline constexpr uint8_t endcode = 0xB9;
inline constexpr uint8_t firststreamid = 0xBC;  // program_stream_map, the lowest stream_id
inline constexpr uint8_t firstvideoid = 0xE0;
inline constexpr uint8_t lastvideoid = 0xEF;
inline constexpr int videostreams = lastvideoid - firstvideoid + 1;
inline constexpr int32_t codelength = 4;         // 00 00 01 and the code
inline constexpr int32_t lengthedhead = 6;       // ... and a 16-bit length
inline constexpr int32_t mpeg2packlength = 14;
inline constexpr int32_t mpeg1packlength = 12;
inline constexpr uint8_t packstuffingmask = 0x07;
inline constexpr int32_t mpeg2peshead = 9;
inline constexpr int32_t maxpesstuffing = 16;
// The longest unit head read whole: an MPEG-1 PES header with all its parts.
inline constexpr int32_t maxunithead = lengthedhead + maxpesstuffing + 2 + 10;

// Where the walk of a program stream stands.
struct programstate {
    enum class phase : uint8_t {
        head,     // reading a unit's first bytes into `head`
        pass,     // passing `left` bytes unread, then `payload` of video
        payload,  // searching `left` bytes of video of `stream`
        broken,   // the structure broke: nothing more is walked
    };
    phase at = phase::head;
    uint8_t head[maxunithead] = {};
    int32_t have = 0;        // bytes in `head`
    int32_t left = 0;
    int32_t payload = 0;     // the video payload after the bytes passed
    int stream = 0;          // stream_id - 0xE0 of that payload
    rangesearch video[videostreams];  // each video stream's search
};

// What a walk over a piece found.
struct programscan {
    int64_t packets = 0;     // video PES packets whose header was read
    bool broken = false;
    int32_t good = 0;        // at a break: where the unit that broke began, or 0
};

// Walks piece[0, len), the next bytes of the stream, and patches the video
// in place. At a break the walk stops and stays stopped.
programscan walkprogram(programstate& s, findfn find, uint8_t* piece, int32_t len, patchlog& log);
