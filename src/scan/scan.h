// Transport stream scan: the scan context, the payload walk and the sequence
// header patch.
//
// A file of an ISO/IEC 13818-1 transport stream is 188-byte packets back to
// back from its first byte (in M2TS each after a 4-byte header of its own,
// which the scan passes over: `scansettings::packetbytes`), taken in
// chunks of `chunkbytes` of the packet size. The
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

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "scan/elementary.h"
#include "scan/layout.h"
#include "scan/program.h"
#include "scan/walk.h"

// What one call of the scan found. The caller adds up `fixed` and
// `searches` over a file: its headers patched and its packet searches.
struct piecescan {
    int32_t scanned = 0;          // bytes scanned, from the piece's start
    int32_t fixed = 0;            // headers patched
    int64_t searches = 0;         // packet searches settled
    bool syncerror = false;       // a bad sync byte: the chunk is bad
    // At a bad sync byte: the bytes of the whole packets before the bad
    // one, from the piece's start, where the scan stopped.
    int32_t good = 0;
};

// The scan's settings and one search state per selected PID, carried from
// piece to piece and from chunk to chunk of a file. A pass has one, passed
// to each call; only the scan's calls below reach inside.
class scancontext {
public:
    // Selects the PIDs of `list` (see pidlookup::select); the file's state
    // starts with the next `scanstartfile`.
    void select(std::span<const int32_t> list)
    {
        set.pids.select(list);
        states.assign(static_cast<size_t>(set.pids.count()), pidsearch{});
    }
    void select(int32_t pid) { select(std::span<const int32_t>(&pid, 1)); }

    // Searches with `find`; null: the fastest there is, from the next
    // `scanstartfile` on.
    void searchwith(findfn find) { set.find = find; }

    // Steps from one packet to the next by `n` bytes (`packetsize`, unless
    // a pass's plan says otherwise), from the next `scanstartfile` on.
    void packetbytes(int32_t n) { set.packetbytes = n; }

    // What the bytes of the pass are, from the next `scanstartfile` on:
    // `transport` unless said otherwise. For `elementary` and `program` a
    // piece is scanned whole (`piecescan::scanned` is its length), the PIDs
    // and the packet size are not consulted, and a chunk boundary is none:
    // what a piece leaves open goes on into the next. `elementary`: every
    // sequence header that says 1088 patched, no searches counted.
    // `program`: the payload of every video PES packet searched, each
    // stream_id's as its own elementary stream; `searches` counts the video
    // PES packets whose header was read, and a structure that breaks is a
    // `syncerror`, `good` where the unit that broke began in the piece (0
    // where it began in a piece before).
    void form(streamform f) { formnext = f; }

    // True when a packet of `pid` was found in the file so far; never for
    // a PID not selected, nor for a number above 0x1FFF.
    bool found(int32_t pid) const
    {
        if (pid < 0 || pid > maxpid || set.pids.slot(pid) == pidlookup::none)
            return false;
        return states[set.pids.slot(pid)].found;
    }

private:
    friend void scanstartfile(scancontext& c);
    friend void scanrestart(scancontext& c);
    friend void scanstartchunk(scancontext& c);
    friend piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend,
                               position* patched, int32_t patchcap);
    friend int64_t scanendchunk(scancontext& c);

    scansettings set;
    std::vector<pidsearch> states;  // one search state for each slot
    streamform formnext = streamform::transport;
    streamform formnow = streamform::transport;  // the file's, from `scanstartfile`
    rangesearch elementary;         // an elementary stream's search
    programstate program;           // a program stream's walk
};

// Starts a file: the search states from nothing. Keeps the settings; a null
// `find` becomes the fastest search there is.
void scanstartfile(scancontext& c);

// Starts the packets after a damaged stretch (-d) as a file's start: every
// search state from nothing, the chunks counted anew by the caller; which
// PIDs were found stays, since that is over the whole file.
void scanrestart(scancontext& c);

// Starts a chunk of the file.
void scanstartchunk(scancontext& c);

// Scans the whole packets at the start of `piece`, the next `len` bytes of
// the chunk, and patches them in place; with `chunkend` also a last packet
// that the end of the chunk cuts short. Returns how many bytes it scanned
// (the rest, part of a packet, comes again at the start of the next piece),
// how many headers it patched, of which the first `patchcap` positions go
// to `patched`, and the packet searches it settled. After a bad sync byte
// the chunk is bad, and nothing more of it is scanned: the scan says where
// it stopped (`piecescan::good`).
piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend, position* patched,
                    int32_t patchcap);

// Ends the chunk, one without a bad sync byte: the searches still open find
// nothing more. Returns the packet searches that this settles.
int64_t scanendchunk(scancontext& c);

// Scans the whole chunk of `datalen` bytes at `chunk` as one piece, from its
// start to its end; returns what `scanpiece` does, with the searches that the
// chunk's end settles (the patched positions are not listed).
piecescan patchchunk(scancontext& c, uint8_t* chunk, int32_t datalen);
