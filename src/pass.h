// One pass over a source into a sink: the source's bytes in chunks of
// `chunksize`, each read a piece at a time into the piece buffer, scanned
// for the sequence headers of the PIDs selected, each PID's payload a
// sequence of its own, and patched, and handed to the sink.
// A file and standard input are its two sources; a file's copy or patches
// (`chunkoutput`) and standard output its sinks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "outcome.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "tables/feed.h"

// The buffers a pass reads and scans in, lent by the run that owns them: the
// piece buffer (a piece, a packet and a page long), with room before the
// piece for what the piece before left; and the list of where a piece is
// patched, which may be empty (a sink that is told no positions).
struct passbuffers {
    std::span<uint8_t> piece;
    std::span<position> patched;
};

// What tells a file's pass from a stream's.
enum class passpolicy {
    // A file: its reads end on page boundaries of the file where the piece
    // size allows, and one that comes back short ends the file. After a bad
    // sync byte or a failed write the chunk is read on to its end, a read
    // error there coming first, and the sink is cut back to the chunks
    // before it. A stop signal is seen before each piece.
    file,
    // Standard input: each read asks for a piece or what is left of the
    // chunk, whichever is less, and only one that gives nothing ends the
    // input. A bad sync byte stops the pass at once, after the packets before
    // the failing one are written; so does a failed write. Its stops end
    // the input, as its reads see them.
    stream,
};

// Where a pass reads, and how it says what went wrong. Each failure prints
// its message the source's way and returns the failure.
class passsource {
public:
    // At most `n` bytes into `buf`; `got` receives how many came.
    virtual platform::error read(uint8_t* buf, int32_t n, int32_t& got) = 0;
    // Before each piece: a stop signal that came, as its stop; done while
    // none did.
    virtual outcome stopping() = 0;
    // The first `done` bytes are through.
    virtual void progress(int64_t done) = 0;
    virtual outcome readfailed(const platform::error& why) = 0;
    // A bad sync byte in the chunk that starts at `chunkat`.
    virtual outcome syncfailed(int64_t chunkat) = 0;

protected:
    ~passsource() = default;
};

// Where a pass writes, as `chunkoutput` takes a chunk (see there); and how
// it says that a write failed.
class passsink {
public:
    virtual void start(int64_t offset) = 0;
    virtual platform::error piece(const uint8_t* buf, int32_t n, const position* patched,
                                  int32_t npatched, bool last, int32_t& taken) = 0;
    virtual platform::error finish() = 0;
    virtual void cutback() = 0;
    virtual outcome writefailed(const platform::error& why) = 0;
    // After a piece failed: the failure of an output that could not even
    // be begun, its message said, which ends the pass at once; done for a
    // failed write.
    virtual outcome refused() { return {}; }

protected:
    ~passsink() = default;
};

// What a pass gives back.
struct passresult {
    outcome status;        // done when the source was read to its end
    long long fixed = 0;   // headers patched, over all the PIDs
    int64_t length = 0;    // bytes read, once complete
    int64_t packets = 0;   // packet searches, each PID's added up, once complete
    // Once complete, for each PID of the list in its order: a packet of it
    // was found.
    std::vector<bool> pidfound;
};

// Reads `src` to its end in chunks, `piecebytes` at a time into `buffers`,
// scans each piece for the headers of each PID of `pids` (a PID given twice
// counts once), patching them, hands `tables`
// (where not null) each piece's bytes before the scan, and hands `sink` the
// scanned bytes, as `policy` says. Returns status done and the counts when
// the source was read to its end and the sink took every chunk.
//
// OUT, on a failure (a status that ends short, see outcome): its message
// printed by `src` or `sink` (none for a stop seen before a piece), and
// the failure or the stop. The source and the sink are as open as they
// were: closing them is the caller's. A stop seen before a piece leaves
// the sink as the pieces before left it; any other failure of a file
// leaves it cut back (`passsink::cutback`): a copy holds exactly the whole
// chunks before the failing one. A stream keeps what it wrote, the packets
// before a bad one included. An output that could not be begun
// (`passsink::refused`) ends the pass at once.
passresult pass(passsource& src, passsink& sink, passpolicy policy, std::span<const int32_t> pids,
                int32_t piecebytes, const passbuffers& buffers, tablefeed* tables);
