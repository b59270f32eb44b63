// The size of the packets a stream's first bytes show, and the failure of a
// bad sync byte with the hint it gives: a stream of 188-byte packets is what
// is read; M2TS (Blu-ray, AVCHD cameras), each 188-byte packet after a
// 4-byte time stamp, and packets each with 16 bytes of Reed-Solomon parity
// after it, as some DVB and ATSC recorders keep them, are told apart only
// to say so.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

#include "fileio.h"
#include "scan/layout.h"

class progressline;

inline constexpr int32_t paritypacketsize = 204;

// The bytes of a stream's start that `packetspacing` looks at: three packets
// of the longest kind.
inline constexpr int32_t spacingprobe = 3 * paritypacketsize;

// How far apart the first packets of `start` (`n` bytes) sit: 188 (the
// packet size read), 192 or 204 when three of them (or two where `n` holds
// no more) do, each with a sync byte at one offset of 0 to the size less 188
// into it; 0 when none does.
int32_t packetspacing(const uint8_t* start, int32_t n);

// The size of the packets that a stream read from `start` (its first `n`
// bytes) is read in: 192 (M2TS) where its first packets stand 192 bytes
// apart, each with its sync byte after a 4-byte header (at 4, 196 and 388,
// or 4 and 196 where `n` holds no more) and they do not stand 188 apart
// from byte 0; 188 otherwise. Packets of 204 bytes are not read: patching
// them would leave their parity bytes wrong.
int32_t readpacketbytes(const uint8_t* start, int32_t n);

// What a stream read from `start` (its first `n` bytes) is, told by its
// first four bytes: an MPEG-1/2 video elementary stream where they are a
// sequence header's start code (00 00 01 B3), an MPEG program stream where
// they are a pack header's (00 00 01 BA); a transport stream otherwise, its
// packets' size then told by `readpacketbytes`. A transport stream's first
// byte is its sync byte, 0x47, and never 00; an M2TS file's is that of a
// 4-byte header of any value, so bytes that show its packets (see
// readpacketbytes) are M2TS whatever its first header holds.
streamform readform(const uint8_t* start, int32_t n);

// The first bytes of a stream, for the hint after a bad sync byte: had only
// once the failure's line is out, since a stream may have to read on for
// them. Empty where they cannot be had.
using startbytes = std::function<std::span<const uint8_t>()>;

// The failure of a bad sync byte in `name`, read in packets of
// `packetbytes`: its line on `to` (a file's on standard output, the
// progress line `bar` erased first where not null; a stream's on standard
// error), then, where `start` is given and the bytes it gives show packets
// of another size than that (see packetspacing), the hint that says so on
// standard error. An M2TS file read as one whose bad packet is further on
// gets no hint: its size was read.
void saysync(std::FILE* to, progressline* bar, const char* name, const startbytes& start,
             int32_t packetbytes = packetsize);

// The first `spacingprobe` bytes of the open file `input`, read again into
// `buffer` (`spacingprobe` bytes of room), for `saysync`; none when that
// fails. The input is left wherever the reading stopped.
std::span<const uint8_t> readfilestart(platform::file& input, fileio& io, uint8_t* buffer);
