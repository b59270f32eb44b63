// The pass: each chunk read a piece at a time into the piece buffer,
// scanned, and written, and a file's failures settled as if the chunk had
// been read whole, then scanned, then written: a read error anywhere in it
// comes before a bad sync byte in it, and that before a write error in it.
// A stream's reads may come short anywhere; what they give is scanned and
// written as it is, and only the part of a packet that a read cut waits for
// the next read, since the scan takes whole packets. The one scan context
// of a pass resumes across its pieces and chunks.
//
// With -d a bad sync byte ends the chunk in hand at the bad packet's step,
// as if the source ended there, and the bytes from there on are a damaged
// chunk: handed to the sink as they are, held back only while the search
// for whole packets (scan/resync.h) has not decided them, up to where the
// packets are whole again, or the end. There the chunks start anew, the
// first of them with the bytes already read past that offset: every good
// stretch is read as a file of its bytes alone would be.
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
    bool cutshort = false;   // -d: a damaged stretch ends the chunk at `read`
    error writeerror;        // nothing more is written
};

// A damaged stretch in hand, or its part up to a write's failure: `length`
// bytes of it handed on, and whether the source ends with them.
struct damageread {
    int64_t offset = 0;  // where it starts in the source
    int64_t length = 0;
    bool atend = false;
    error writeerror;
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
    // -d: the damaged stretch at `d.offset`, handed to the sink as it is up
    // to where the packets are whole again, or the end; returns as `chunk`
    // does.
    outcome damaged(damageread& d);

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
    // -d: the search for the end of the damaged stretch in hand, while
    // `indamage`; and the bytes already read for the next chunk or stretch,
    // `carried` of them at the buffer's start, and whether the source ended
    // with them.
    bool indamage = false;
    resyncsearch resync;
    int32_t carried = 0;
    bool carriedend = false;

private:
    // The next bytes of the source into `to`, at most `want` of them: those
    // carried, else a read, which, with -d, the tables are fed at once.
    error nextbytes(uint8_t* to, int32_t want, int32_t& got, bool& ended);

    // Hands the sink buffer[0, n) with its patches (see passsink::piece),
    // unless a write of this chunk or stretch failed before (`failed`).
    // After a failed write a file's pass reads on and hands on nothing
    // more, keeping none (`taken` is `n`); a stream's ends. Returns the
    // failure or the stop that ends the pass at once.
    outcome handon(error& failed, uint8_t* buffer, int32_t n, std::span<const position> patches,
                   bool last, int32_t& taken);

    // The `got` bytes just read behind what `c` holds: scanned, their
    // patches counted, and handed to the sink. Returns the failure that
    // ends the pass at once, done otherwise.
    outcome piece(chunkread& c, int32_t got);
};

outcome passing::chunk(chunkread& c)
{
    sink.start(c.offset);
    scanstartchunk(scan);
    while (c.read < chunklength && !c.atend && !c.cutshort) {
        if (outcome status = src.stopping())
            return status;
        int32_t want = std::min(src.piecelength(c.offset + c.read, plan.piecebytes), chunklength - c.read);
        int32_t got = 0;
        if (error e = nextbytes(plan.buffers.piece.data() + c.kept + c.cut, want, got, c.atend)) {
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
        return {};  // the source ends with the chunk before, or a damaged stretch starts here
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
    // With -d the tables were fed each read as it came (`nextbytes`).
    if (tables && !plan.damaged)
        tables->feed(buffer + c.kept, last ? len : len / plan.packetbytes * plan.packetbytes);
    piecescan r = scanpiece(scan, buffer + c.kept, len, last, patched, patchcap);
    // The patched positions, counted from the buffer's start.
    int32_t listed = std::min(r.fixed, patchcap);
    for (int32_t i = 0; i < listed; i++)
        patched[i] += c.kept;
    std::span<const position> patches(patched, static_cast<size_t>(listed));
    if (r.syncerror && plan.damaged) {
        // The packets before the bad one end the chunk, as the source's end
        // would; the rest is read again as the damaged stretch's.
        result.fixed += r.fixed;
        result.searches += r.searches;
        int32_t good = c.kept + r.good;
        int32_t taken = 0;
        if (outcome status = handon(c.writeerror, buffer, good, patches, true, taken))
            return status;
        carried = c.kept + len - good;
        carriedend = c.atend;
        std::memmove(buffer, buffer + good, static_cast<size_t>(carried));
        c.read -= carried;
        c.kept = c.cut = 0;
        c.atend = false;
        c.cutshort = true;
        indamage = true;
        resyncstart(resync, plan.packetbytes, c.offset + c.read);
        return {};
    }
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
    if (outcome status = handon(c.writeerror, buffer, scanned, patches, last, taken))
        return status;
    std::memmove(buffer, buffer + taken, static_cast<size_t>(c.kept + len - taken));
    c.kept = scanned - taken;
    c.cut = len - r.scanned;
    return {};
}

outcome passing::handon(error& failed, uint8_t* buffer, int32_t n, std::span<const position> patches,
                        bool last, int32_t& taken)
{
    taken = n;
    if (!failed)
        failed = sink.piece(buffer, n, patches, last, taken);
    if (!failed)
        return {};
    if (outcome status = sink.refused())
        return status;
    if (!readon)
        return sink.writefailed(failed);
    taken = n;  // nothing more is written: keep none
    return {};
}

error passing::nextbytes(uint8_t* to, int32_t want, int32_t& got, bool& ended)
{
    if (carried > 0) {
        // Already at the buffer's start, and fed to the tables.
        got = carried;
        ended = carriedend;
        carried = 0;
        return {};
    }
    if (error e = src.read(to, want, got, ended))
        return e;
    if (plan.damaged && tables)
        tables->feed(to, got);
    return {};
}

outcome passing::damaged(damageread& d)
{
    uint8_t* buffer = plan.buffers.piece.data();
    const int32_t room = static_cast<int32_t>(plan.buffers.piece.size());
    sink.start(d.offset);
    // buffer[0, held): the bytes read and not yet handed on, those from
    // `d.offset + d.length` on.
    int32_t held = 0;
    int64_t read = 0;
    for (;;) {
        if (outcome status = src.stopping())
            return status;
        int32_t want = std::min(src.piecelength(d.offset + read, plan.piecebytes), room - held);
        int32_t got = 0;
        if (error e = nextbytes(buffer + held, want, got, d.atend)) {
            sink.cutback();
            return src.readfailed(e);
        }
        read += got;
        held += got;
        int32_t used = 0;
        int64_t whole = -1;  // where the packets are whole again
        bool found = resyncfeed(resync, buffer + held - got, got, used, whole);
        if (!found && d.atend) {
            whole = resyncatend(resync);
            found = whole < d.offset + read;
        }
        // What is damaged for certain goes; all of it at the stretch's end.
        bool last = found || d.atend;
        int64_t upto = found ? whole : d.atend ? d.offset + read : resyncdecided(resync);
        int32_t give = static_cast<int32_t>(upto - (d.offset + d.length));
        int32_t taken = give;
        if (give > 0 || last)
            if (outcome status = handon(d.writeerror, buffer, give, {}, last, taken))
                return status;
        d.length += taken;
        held -= taken;
        std::memmove(buffer, buffer + taken, static_cast<size_t>(held));
        src.progress(d.offset + read);
        if (found) {
            // The bytes from there on start the next chunk.
            carried = held;
            carriedend = d.atend;
            d.atend = false;
            indamage = false;
            scanrestart(scan);
            break;
        }
        if (d.atend)
            break;
    }
    result.stretches++;
    result.damagedbytes += d.length;
    if (result.firstdamage < 0)
        result.firstdamage = d.offset;
    if (!d.writeerror)
        d.writeerror = sink.finish();
    if (d.writeerror) {
        sink.cutback();
        return sink.writefailed(d.writeerror);
    }
    return {};
}

}  // namespace

passresult pass(passsource& src, passsink& sink, const passplan& plan)
{
    passing p(src, sink, plan);
    int64_t offset = 0;  // where the chunk starts in the source
    for (;;) {
        if (p.indamage) {
            damageread d;
            d.offset = offset;
            if (outcome status = p.damaged(d)) {
                p.result.status = status;
                return p.result;
            }
            offset += d.length;
            if (d.atend)
                break;
            continue;
        }
        chunkread c;
        c.offset = offset;
        if (outcome status = p.chunk(c)) {
            p.result.status = status;
            return p.result;
        }
        offset += c.read;
        // A bad sync byte at the chunk's first byte leaves it empty, the
        // damaged stretch to come.
        if ((c.read == 0 && !p.indamage) || c.atend)
            break;
    }
    p.result.length = offset;
    for (int32_t pid : plan.pids)
        p.result.pidfound.push_back(p.scan.found(pid));
    return p.result;
}
