// What every part of the scan shares: the layout of a transport packet and
// of a sequence header, the chunk, positions in a piece, the header search's
// signature, the selected PIDs and the scan's settings. The scan's parts
// (find, packet, patch, walk, scan) import it; it imports none of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

/*-*************************************
*  Transport packet (ISO/IEC 13818-1 2.4.3.2)
*
*  byte 0    sync_byte 0x47
*  byte 1    TEI | PUSI | priority | PID bits 12..8   (mask 0x1F)
*  byte 2    PID bits 7..0
*  byte 3    scrambling (0xC0) | adaptation_field_control (0x30) | CC (0x0F)
*  byte 4    adaptation_field_length, when an adaptation field is present
***************************************/
// The packets of a transport stream, 188 bytes each, back to back: what a
// pass and its scan step by unless their plan says otherwise.
inline constexpr int32_t packetsize = 188;
// The longest step from one packet to the next that a pass takes: M2TS
// (Blu-ray, AVCHD cameras), each 188-byte packet after a 4-byte header of
// its own (copy permission, arrival time stamp), copied as it is.
inline constexpr int32_t m2tspacketsize = 192;
inline constexpr int32_t maxpacketbytes = m2tspacketsize;

// What the bytes of a file or stream are, as its first bytes tell: 188- or
// 192-byte transport packets (`transport`), one MPEG-1/2 video elementary
// stream from a sequence header on (`elementary`: 00 00 01 B3), or a
// program stream of packs, MPEG-1 system streams too (`program`: 00 00 01
// BA, ISO/IEC 13818-1 2.5, ISO/IEC 11172-1), whose video PES packets are
// walked. The packet size and the PIDs mean something for `transport`
// alone.
enum class streamform { transport, elementary, program };

// The bytes before a packet's sync byte in a step of `packetbytes`: 0 for
// 188, 4 for M2TS.
constexpr int32_t packetlead(int32_t packetbytes)
{
    return packetbytes - packetsize;
}
inline constexpr uint8_t syncbyte = 0x47;
inline constexpr int32_t pidhighbyte = 1;
inline constexpr uint8_t unitstartmask = 0x40;     // payload_unit_start_indicator
inline constexpr int32_t pidlowbyte = 2;
inline constexpr uint8_t pidhighmask = 0x1F;
inline constexpr int32_t maxpid = 0x1FFF;
inline constexpr int32_t afcbyte = 3;
inline constexpr uint8_t afcmask = 0x30;
inline constexpr uint8_t afcpayloadonly = 0x10;  // '01': no adaptation field
inline constexpr int32_t aflengthbyte = 4;
inline constexpr int32_t payloadonlystart = 4;    // payload after a plain header
inline constexpr int32_t afpayloadstart = 5;      // ... plus the field's length
inline constexpr int32_t maxpayloadaflength = packetsize - afpayloadstart - 1;  // 182

// One chunk: 384,849 whole packets, so every chunk of a file starts on a
// packet boundary. The counts and the chunk-boundary rule refer to it. The
// same number of packets of any step: 72,351,612 bytes of 188-byte packets,
// 73,891,008 of 192-byte ones, so that an M2TS file's chunks hold the
// packets that the chunks of its 188-byte packets alone would.
inline constexpr int32_t packetsperchunk = 384849;
constexpr int32_t chunkbytes(int32_t packetbytes)
{
    return packetsperchunk * packetbytes;
}
inline constexpr int32_t chunksize = chunkbytes(packetsize);  // 72,351,612, 0x44FFF7C
static_assert(chunksize == 72351612);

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

// Positions are indices into the piece being scanned.
using position = int32_t;

// Lists in `hits`, in order, the candidates m in [from, to) of `buf` whose
// bytes m+2 and m+3 are 01 B3, up to `cap` of them; returns how many. `next`
// is where the search goes on: `to`, or past the last hit when `cap` filled.
// Reads no byte at or past `to` + 3.
using findfn = int32_t (*)(const uint8_t* buf, position from, position to, position* hits,
                           int32_t cap, position& next);

// The selected PIDs, looked up by a packet's PID: which search state its
// payload goes to. Any number of them, up to every PID, each with its own
// search; a selected number above 0x1FFF matches no packet, and its search
// only ever asks once a chunk, in vain.
class pidlookup {
public:
    using slotnumber = uint16_t;
    static constexpr slotnumber none = 0xFFFF;  // the slot of a PID not selected
    static_assert(maxpid < none);

    pidlookup() { clear(); }

    // Selects the PIDs of `list` that are 0 to 0x1FFF, each once, in slots
    // 0, 1, ... in the order of their first mention; counts the other
    // numbers of the list, each once.
    void select(std::span<const int32_t> list)
    {
        clear();
        std::vector<int32_t> beyond;
        for (int32_t pid : list) {
            if (pid >= 0 && pid <= maxpid) {
                if (slots[pid] == none) {
                    slots[pid] = static_cast<slotnumber>(pids.size());
                    pids.push_back(pid);
                }
            } else if (std::find(beyond.begin(), beyond.end(), pid) == beyond.end()) {
                beyond.push_back(pid);
            }
        }
        unmatched = static_cast<int32_t>(beyond.size());
    }

    // The PIDs 0 to 0x1FFF selected: each has a slot.
    int32_t count() const { return static_cast<int32_t>(pids.size()); }

    // The numbers above 0x1FFF (or below 0) selected, which no packet has.
    int32_t beyond() const { return unmatched; }

    // The PID selected as `slot`.
    int32_t pid(int32_t slot) const { return pids[static_cast<size_t>(slot)]; }

    // The slot of the packets of `pid`, 0 to 0x1FFF, or `none`.
    slotnumber slot(int32_t pid) const { return slots[pid]; }

private:
    void clear()
    {
        std::fill(std::begin(slots), std::end(slots), none);
        pids.clear();
        unmatched = 0;
    }

    slotnumber slots[maxpid + 1];
    std::vector<int32_t> pids;
    int32_t unmatched = 0;
};

// What a pass chooses once: the scan's settings.
struct scansettings {
    pidlookup pids;               // the selected PIDs; none selected matches nothing
    findfn find = nullptr;        // the header search; the fastest there is when null
    // From one packet's start to the next's: 188, or 192 where each
    // 188-byte packet comes after a 4-byte header of its own.
    int32_t packetbytes = packetsize;
};
