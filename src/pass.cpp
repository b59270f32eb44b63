// The pass: each chunk read a piece at a time into the piece buffer,
// scanned, and written, and a file's failures settled as if the chunk had
// been read whole, then scanned, then written: a read error anywhere in it
// comes before a bad sync byte in it, and that before a write error in it.
// A stream's reads may come short anywhere; what they give is scanned and
// written as it is, and only the part of a packet that a read cut waits for
// the next read, since the scan takes whole packets. The one scan context
// of a pass resumes across its pieces and chunks.
#include "pass.h"

#include <algorithm>
#include <cstring>

#include "scan/scan.h"

using platform::error;

namespace {

// The chunk in hand, over its pieces: `read` bytes of it read so far. The
// buffer holds from its start `kept` bytes scanned that the sink has not
// taken yet, then `cut` bytes of a packet that the last read cut, not
// scanned yet: the last `kept + cut` bytes read. The next piece is read
// behind them.
struct chunkread {
    int64_t offset = 0;  // where the chunk starts in the source
    int32_t read = 0, kept = 0, cut = 0;
    bool atend = false;      // the source ends in this chunk
    bool syncerror = false;  // the chunk is bad; read on, scan no more
    error writeerror;        // nothing more is written
};

// A pass under way: its source, sink and plan, its scan context and what it
// has counted.
class passing {
public:
    passing(passsource& src, passsink& sink, const passplan& plan)
        : src(src), sink(sink), plan(plan), readon(src.what == passsource::kind::file),
          chunklength(plan.form == streamform::transport ? chunkbytes(plan.packetbytes) : chunksize),
          tables(plan.form == streamform::transport ? plan.tables : nullptr)
    {
        // The tables not yet read are read from packets of the pass's size.
        if (tables && tables->fed == 0)
            tables->packets(plan.packetbytes);
        scan.form(plan.form);
        scan.select(plan.pids);
        scan.packetbytes(plan.packetbytes);
        scanstartfile(scan);
    }

    // The chunk at `c.offset`: read, scanned and handed to the sink; then
    // `c.read` is its length, 0 where the source ended before it, and
    // `c.atend` says whether the source ends in it. Returns the failure or
    // the stop, done when the sink took the whole chunk.
    outcome chunk(chunkread& c);

    passsource& src;
    passsink& sink;
    const passplan& plan;
    // After a bad sync byte or a failed write: read on to the chunk's end
    // and cut the sink back (a file), or stop at once (a stream). The one
    // place where the source's kind is asked.
    const bool readon;
    const int32_t chunklength;  // a chunk's bytes: `packetsperchunk` packets of the plan's size
    // The plan's tables, fed a transport stream's bytes; none for the other
    // forms, which have none.
    tablefeed* const tables;
    scancontext scan;
    passresult result;

private:
    // The `got` bytes just read behind what `c` holds: scanned, their
    // patches counted, and handed to the sink. Returns the failure that
    // ends the pass at once, done otherwise.
    outcome piece(chunkread& c, int32_t got);
};

outcome passing::chunk(chunkread& c)
{
    sink.start(c.offset);
    scanstartchunk(scan);
    while (c.read < chunklength && !c.atend) {
        if (outcome status = src.stopping())
            return status;
        int32_t want = std::min(src.piecelength(c.offset + c.read, plan.piecebytes), chunklength - c.read);
        int32_t got = 0;
        if (error e = src.read(plan.buffers.piece.data() + c.kept + c.cut, want, got, c.atend)) {
            sink.cutback();
            return src.readfailed(e);
        }
        c.read += got;
        if (c.read == 0 || c.syncerror)
            continue;  // no chunk more; or read on to the chunk's end: a read error there comes first
        if (outcome status = piece(c, got))
            return status;
        src.progress(c.offset + c.read);
    }
    if (c.read == 0)
        return {};  // the source ends with the chunk before
    if (c.syncerror) {
        sink.cutback();
        return src.syncfailed(c.offset);
    }
    result.searches += scanendchunk(scan);
    if (!c.writeerror)
        c.writeerror = sink.finish();
    if (c.writeerror) {
        sink.cutback();
        return sink.writefailed(c.writeerror);
    }
    return {};
}

outcome passing::piece(chunkread& c, int32_t got)
{
    uint8_t* buffer = plan.buffers.piece.data();
    position* patched = plan.buffers.patched.data();
    const int32_t patchcap = static_cast<int32_t>(plan.buffers.patched.size());
    int32_t len = c.cut + got;
    bool last = c.read == chunklength || c.atend;
    // What the scan takes: the whole packets, and at the end the rest.
    if (tables)
        tables->feed(buffer + c.kept, last ? len : len / plan.packetbytes * plan.packetbytes);
    piecescan r = scanpiece(scan, buffer + c.kept, len, last, patched, patchcap);
    // The patched positions, counted from the buffer's start.
    int32_t listed = std::min(r.fixed, patchcap);
    for (int32_t i = 0; i < listed; i++)
        patched[i] += c.kept;
    std::span<const position> patches(patched, static_cast<size_t>(listed));
    if (r.syncerror && readon) {
        c.syncerror = true;
        c.kept = c.cut = 0;
        return {};
    }
    if (r.syncerror) {
        // The packets before the failing one were scanned: they go.
        int32_t taken = 0;
        if (error e = sink.piece(buffer, c.kept + r.good, patches, true, taken))
            return sink.writefailed(e);
        return src.syncfailed(c.offset);
    }
    result.fixed += r.fixed;
    result.searches += r.searches;
    int32_t scanned = c.kept + r.scanned;
    int32_t taken = scanned;
    if (!c.writeerror)
        c.writeerror = sink.piece(buffer, scanned, patches, last, taken);
    if (c.writeerror) {
        if (outcome status = sink.refused())
            return status;
        if (!readon)
            return sink.writefailed(c.writeerror);
        // Nothing more is written: keep none.
        taken = scanned;
    }
    std::memmove(buffer, buffer + taken, static_cast<size_t>(c.kept + len - taken));
    c.kept = scanned - taken;
    c.cut = len - r.scanned;
    return {};
}

}  // namespace

passresult pass(passsource& src, passsink& sink, const passplan& plan)
{
    passing p(src, sink, plan);
    int64_t offset = 0;  // where the chunk starts in the source
    for (;;) {
        chunkread c;
        c.offset = offset;
        if (outcome status = p.chunk(c)) {
            p.result.status = status;
            return p.result;
        }
        offset += c.read;
        if (c.read == 0 || c.atend)
            break;
    }
    p.result.length = offset;
    for (int32_t pid : plan.pids)
        p.result.pidfound.push_back(p.scan.found(pid));
    return p.result;
}
