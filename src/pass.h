// One pass over a source into a sink, as its plan asks: the source's bytes
// in chunks (`chunkbytes` of its packet size), each read a piece at a time into the piece
// buffer, scanned for the sequence headers of the PIDs selected, each PID's
// payload a sequence of its own, and patched, and handed to the sink.
// A file and standard input are its two sources; a file's copy, its
// patches recorded or written in place (output.h), and standard output its
// sinks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "outcome.h"
#include "platform/platform.h"
#include "scan/resync.h"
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

// What a pass is asked besides its source and its sink.
struct passplan {
    std::span<const int32_t> pids;     // the PIDs patched; one given twice counts once
    int32_t piecebytes = 0;            // bytes read and scanned at a time, 1 at least
    // From one packet's start to the next's: 188, or 192 for M2TS (see
    // scansettings), decided once for a source before its pass; the chunk
    // is `chunkbytes` of it.
    int32_t packetbytes = packetsize;
    // What the source's bytes are, decided once from its first bytes with
    // its packet size: a transport stream; or an MPEG video elementary or
    // program stream, whose video streams are all patched, no PID selected
    // and no table fed, in chunks of `chunksize` bytes.
    streamform form = streamform::transport;
    passbuffers buffers;
    // Where not null (a transport stream), fed each piece's bytes before
    // the scan.
    tablefeed* tables = nullptr;
    // -d: a packet whose sync byte is not 0x47 does not end the pass. The
    // bytes from its step on, up to where the packets are whole again (see
    // scan/resync.h) or the end, are a damaged stretch, handed to the sink
    // as they are; the bytes after it are read as from a file's start.
    bool damaged = false;
};

// The piece buffer a pass of pieces of `piecebytes` needs: a piece, a
// packet, a page (the scanned bytes short of a page boundary that a copy
// keeps back), and the bytes that the search past a damaged stretch holds
// back undecided.
constexpr size_t passbufferbytes(int32_t piecebytes)
{
    return static_cast<size_t>(piecebytes) + maxpacketbytes + platform::sharealign + resyncwindow;
}

// Where a pass reads, and how it says what went wrong. Each failure prints
// its message the source's way and returns the failure.
class passsource {
public:
    // What the source is, which says how a pass over it ends after a bad
    // sync byte or a failed write.
    enum class kind {
        // A file: the chunk is read on to its end, a read error there coming
        // first, and the sink is cut back to the chunks before it.
        file,
        // Standard input, read once, into a sink that cannot be cut back:
        // the pass stops at once, the packets before a bad one written.
        stream,
    };
    explicit passsource(kind k) : what(k) {}
    const kind what;

    // What the read of a piece `piecebytes` long at the source's byte `at`
    // asks for; the piece size, unless the source's reads end elsewhere.
    virtual int32_t piecelength(int64_t, int32_t piecebytes) const { return piecebytes; }
    // At most `n` bytes into `buf`; `got` receives how many came, `ended`
    // whether the source ends with them.
    virtual platform::error read(uint8_t* buf, int32_t n, int32_t& got, bool& ended) = 0;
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

// Where a pass hands the scanned bytes, a chunk at a time, and how it says
// that a write failed.
class passsink {
public:
    // A chunk starts at `offset` of the source; the sink holds the chunks
    // before it.
    virtual void start(int64_t offset) = 0;
    // The next `n` bytes of the chunk at `buf`, scanned, with the headers
    // patched whose last bytes are at `patched` (positions in `buf`,
    // ascending); `last` when they end the chunk. `taken` says how many
    // the sink took: the rest comes again at the start of the next piece.
    virtual platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched,
                                  bool last, int32_t& taken) = 0;
    // The chunk is complete: its bytes are all in the sink.
    virtual platform::error finish() = 0;
    // The chunk failed: the sink is cut back to the chunks before it, where
    // it can be.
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
    outcome status;         // done when the source was read to its end
    long long fixed = 0;    // headers patched, over all the PIDs
    int64_t length = 0;     // bytes read, once complete
    int64_t searches = 0;   // packet searches, each PID's added up, once complete (a program
                            // stream: its video PES packets walked; an elementary stream: 0)
    // Once complete, for each PID of the plan in its order: a packet of it
    // was found.
    std::vector<bool> pidfound;
    // -d: the damaged stretches met, their bytes, and where the first
    // starts (-1 while none was met).
    int64_t stretches = 0;
    int64_t damagedbytes = 0;
    int64_t firstdamage = -1;
};

// Reads `src` to its end in chunks, `plan.piecebytes` at a time into
// `plan.buffers`, scans each piece, packets of `plan.packetbytes`, for the
// headers of each PID of `plan.pids` (of every video stream, for the forms
// other than `transport` of `plan.form`), patching them, feeds
// `plan.tables` (where not null, a transport stream) each piece's bytes
// before the scan, and hands `sink` the
// scanned bytes. Returns status done and the counts when the source was
// read to its end and the sink took every chunk.
//
// OUT, on a failure (a status that ends short, see outcome): its message
// printed by `src` or `sink` (none for a stop seen before a piece), and
// the failure or the stop. The source and the sink are as open as they
// were: closing them is the caller's. A stop seen before a piece leaves
// the sink as the pieces before left it. Any other failure of a file
// (`passsource::kind`) leaves the sink cut back (`passsink::cutback`): a
// copy holds exactly the whole chunks before the failing one. A stream
// keeps what it wrote, the packets before a bad one included. An output
// that could not be begun (`passsink::refused`) ends the pass at once.
passresult pass(passsource& src, passsink& sink, const passplan& plan);
