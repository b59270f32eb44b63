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

// A pass under way: its source, sink and plan, its scan context and what it
// has counted.
class passing {
public:
    passing(passsource& src, passsink& sink, const passplan& plan)
        : src(src), sink(sink), plan(plan), readon(src.what == passsource::kind::file)
    {
        scan.select(plan.pids);
        scan.packetbytes(plan.packetbytes);
        scanstartfile(scan);
    }

    // The chunk that starts at `offset`: read, scanned and handed to the
    // sink; `read` receives its length, 0 where the source ended before it,
    // and `atend` whether the source ends in it. Returns the failure or the
    // stop, done when the sink took the whole chunk.
    outcome chunk(int64_t offset, int32_t& read, bool& atend);

    passsource& src;
    passsink& sink;
    const passplan& plan;
    // After a bad sync byte or a failed write: read on to the chunk's end
    // and cut the sink back (a file), or stop at once (a stream). The one
    // place where the source's kind is asked.
    const bool readon;
    scancontext scan;
    passresult result;
};

outcome passing::chunk(int64_t offset, int32_t& read, bool& atend)
{
    uint8_t* buffer = plan.buffers.piece.data();
    position* patched = plan.buffers.patched.data();
    const int32_t patchcap = static_cast<int32_t>(plan.buffers.patched.size());
    const int32_t packet = plan.packetbytes;
    // Over the pieces of the chunk, `read` bytes of it read so far, the
    // buffer holds from its start `kept` bytes scanned that the sink has
    // not taken yet, then `cut` bytes of a packet that the last read cut,
    // not scanned yet: the last `kept + cut` bytes read. The next piece is
    // read behind them.
    int32_t kept = 0, cut = 0;
    bool syncerror = false;  // the chunk is bad; read on, scan no more
    error writeerror;        // nothing more is written
    read = 0;
    atend = false;
    sink.start(offset);
    scanstartchunk(scan);
    while (read < chunksize && !atend) {
        if (outcome status = src.stopping())
            return status;
        int32_t want = std::min(src.piecelength(offset + read, plan.piecebytes), chunksize - read);
        int32_t got = 0;
        if (error e = src.read(buffer + kept + cut, want, got, atend)) {
            sink.cutback();
            return src.readfailed(e);
        }
        read += got;
        if (read == 0 || syncerror)
            continue;  // no chunk more; or read on to the chunk's end: a read error there comes first
        int32_t len = cut + got;
        bool last = read == chunksize || atend;
        // What the scan takes: the whole packets, and at the end the rest.
        if (plan.tables)
            plan.tables->feed(buffer + kept, last ? len : len / packet * packet);
        piecescan r = scanpiece(scan, buffer + kept, len, last, patched, patchcap);
        // The patched positions, counted from the buffer's start.
        int32_t listed = std::min(r.fixed, patchcap);
        for (int32_t i = 0; i < listed; i++)
            patched[i] += kept;
        if (r.syncerror && readon) {
            syncerror = true;
            kept = cut = 0;
            continue;
        }
        if (r.syncerror) {
            // The packets before the failing one were scanned: they go.
            int32_t taken = 0;
            if (error e = sink.piece(buffer, kept + r.good, {patched, static_cast<size_t>(listed)}, true,
                                     taken))
                return sink.writefailed(e);
            return src.syncfailed(offset);
        }
        result.fixed += r.fixed;
        result.searches += r.searches;
        int32_t scanned = kept + r.scanned;
        int32_t taken = scanned;
        if (!writeerror)
            writeerror = sink.piece(buffer, scanned, {patched, static_cast<size_t>(listed)}, last, taken);
        if (writeerror) {
            if (outcome status = sink.refused())
                return status;
            if (!readon)
                return sink.writefailed(writeerror);
            // Nothing more is written: keep none.
            taken = scanned;
        }
        std::memmove(buffer, buffer + taken, static_cast<size_t>(kept + len - taken));
        kept = scanned - taken;
        cut = len - r.scanned;
        src.progress(offset + read);
    }
    if (read == 0)
        return {};  // the source ends with the chunk before
    if (syncerror) {
        sink.cutback();
        return src.syncfailed(offset);
    }
    result.searches += scanendchunk(scan);
    if (!writeerror)
        writeerror = sink.finish();
    if (writeerror) {
        sink.cutback();
        return sink.writefailed(writeerror);
    }
    return {};
}

}  // namespace

passresult pass(passsource& src, passsink& sink, const passplan& plan)
{
    passing p(src, sink, plan);
    int64_t offset = 0;  // where the chunk starts in the source
    for (;;) {
        int32_t read = 0;
        bool atend = false;
        if (outcome status = p.chunk(offset, read, atend)) {
            p.result.status = status;
            return p.result;
        }
        offset += read;
        if (read == 0 || atend)
            break;
    }
    p.result.length = offset;
    for (int32_t pid : plan.pids)
        p.result.pidfound.push_back(p.scan.found(pid));
    return p.result;
}
