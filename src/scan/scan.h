// Transport stream scan: the scan context, the payload walk and the sequence
// header patch.
//
// A file of an ISO/IEC 13818-1 transport stream is 188-byte packets back to
// back from its first byte, taken in chunks of `chunksize` bytes. The
// payload bytes of the packets of one PID in a chunk form one sequence;
// `scanpiece` searches it for MPEG-2 video sequence headers (ISO/IEC
// 13818-2) with vertical_size_value 1088 and makes them say 1080. A chunk
// comes in pieces, as a small buffer holds them: the scan context keeps, for
// each selected PID, what a piece leaves open (a try that runs on into the
// next payload bytes, the packet searches not yet counted), so that where
// the pieces end changes no result.
//
// What the scan gives is that of a plain byte-by-byte search over each whole
// chunk: a cursor that yields the chunk's selected payload positions one by
// one, counting one packet search each time it is asked past a packet's last
// payload byte (and once more for each selected packet without payload that
// it passes), and a search that tries a match at every position, backing up
// after a failed try. Headers that a chunk boundary cuts in two are patched
// too, without counting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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
inline constexpr int32_t packetsize = 188;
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
// packet boundary. The counts and the chunk-boundary rule refer to it.
inline constexpr int32_t chunksize = 72351612;  // 0x44FFF7C
static_assert(chunksize % packetsize == 0);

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

// What a run chooses once: the scan's settings.
struct scansettings {
    pidlookup pids;               // the selected PIDs; none selected matches nothing
    findfn find = nullptr;        // the header search; the fastest there is when null
};

// The search over the payload of one selected PID in a chunk, carried from
// piece to piece: the patch's state, which only the patch (patch.h,
// patch.cpp) reads and writes.
struct patchstate {
    // The plain search's state at the newest payload byte. The try at the
    // first byte of `window` has passed `passed` tests and waits for the
    // next byte; with `windowlen` 0 the search itself waits for it, as its
    // next candidate. `askcost[i]` is what asking past window[i] counts.
    uint8_t window[headerlength] = {};
    int64_t askcost[headerlength] = {};
    int windowlen = 0;
    int passed = 0;
    bool lastatend = true;        // the newest byte ends its packet (or none yet)
    int64_t payloadless = 0;      // selected packets without payload since then

    // The last payload bytes of the chunks before, and those this chunk
    // began with, so that a sequence header cut by a chunk boundary is
    // still found.
    uint8_t carry[carrymax] = {};
    int carrylen = 0;
    uint8_t first[carrymax] = {};
    int chunkpayload = 0;         // payload bytes of this chunk so far, up to carrymax

    int64_t packets = 0;          // packet searches not yet handed to the caller
};

// One selected PID's state over a file: its patch's, and what the walk
// keeps of its packets.
struct pidsearch {
    patchstate patch;
    uint8_t last[carrymax] = {};  // the last payload bytes of the file so far
    int lastlen = 0;
    bool found = false;           // a packet of the PID was found
};

// A file's totals, that the caller adds up from what the scan's calls
// return.
struct scantotals {
    long long fixed = 0;          // headers patched
    int64_t packets = 0;          // packet searches
};

// What one call of the scan found. The caller adds up `patched` and
// `packets` over a file: its headers patched and its packet searches.
struct piecescan {
    int32_t scanned = 0;          // bytes scanned, from the piece's start
    int32_t patched = 0;          // headers patched
    int64_t packets = 0;          // packet searches settled
    bool syncerror = false;       // a bad sync byte: the chunk is bad
};

// The scan's settings and one search state per selected PID, carried from
// piece to piece and from chunk to chunk of a file. A run has one, passed
// to each call; only the scan's calls below reach inside.
class scancontext {
public:
    // Selects the PIDs of `list` (see pidlookup::select); the file's state
    // starts with the next `scanstartfile`.
    void select(std::span<const int32_t> list)
    {
        set.pids.select(list);
        searches.assign(static_cast<size_t>(set.pids.count()), pidsearch{});
    }
    void select(int32_t pid) { select(std::span<const int32_t>(&pid, 1)); }

    // Searches with `find`; null: the fastest there is, from the next
    // `scanstartfile` on.
    void searchwith(findfn find) { set.find = find; }

    const scansettings& settings() const { return set; }

    // True when a packet of `pid` was found in the file so far; never for
    // a PID not selected, nor for a number above 0x1FFF.
    bool found(int32_t pid) const
    {
        if (pid < 0 || pid > maxpid || set.pids.slot(pid) == pidlookup::none)
            return false;
        return searches[set.pids.slot(pid)].found;
    }

private:
    friend void scanstartfile(scancontext& c);
    friend void scanstartchunk(scancontext& c);
    friend piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend,
                               position* patched, int32_t patchcap);
    friend int64_t scanendchunk(scancontext& c);

    scansettings set;
    std::vector<pidsearch> searches;  // one for each slot
};

// Starts a file: the search states from nothing. Keeps the settings; a null
// `find` becomes the fastest search there is.
void scanstartfile(scancontext& c);

// Starts a chunk of the file.
void scanstartchunk(scancontext& c);

// Scans the whole packets at the start of `piece`, the next `len` bytes of
// the chunk, and patches them in place; with `chunkend` also a last packet
// that the end of the chunk cuts short. Returns how many bytes it scanned
// (the rest, part of a packet, comes again at the start of the next piece),
// how many headers it patched, of which the first `patchcap` positions go
// to `patched`, and the packet searches it settled. After a bad sync byte
// the chunk is bad, and nothing more of it is scanned.
piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend, position* patched,
                    int32_t patchcap);

// Ends the chunk, one without a bad sync byte: the searches still open find
// nothing more. Returns the packet searches that this settles.
int64_t scanendchunk(scancontext& c);

// Scans the whole chunk of `datalen` bytes at `chunk` as one piece, from its
// start to its end; returns what `scanpiece` does, with the searches that the
// chunk's end settles (the patched positions are not listed).
piecescan patchchunk(scancontext& c, uint8_t* chunk, int32_t datalen);
