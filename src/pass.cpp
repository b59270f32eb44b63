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

passresult pass(passsource& src, passsink& sink, passpolicy policy, std::span<const int32_t> pids,
                int32_t piecebytes, const passbuffers& buffers, tablefeed* tables)
{
    const bool file = policy == passpolicy::file;
    scancontext scan;
    scan.select(pids);
    scanstartfile(scan);
    passresult result;
    auto ended = [&](outcome status) {
        result.status = status;
        return result;
    };

    uint8_t* buffer = buffers.piece.data();
    position* patched = buffers.patched.data();
    int32_t patchcap = static_cast<int32_t>(buffers.patched.size());
    int64_t offset = 0;  // where the chunk starts in the source
    for (;;) {
        // Over the pieces of a chunk, `read` bytes of it read so far, the
        // buffer holds from its start `kept` bytes scanned that the sink
        // has not taken yet, then `held` bytes of a packet that the last
        // piece cut, not scanned yet: the last `kept + held` bytes read. The
        // next piece is read behind them.
        int32_t read = 0, kept = 0, held = 0;
        bool atend = false;      // the source ends in this chunk
        bool syncerror = false;  // the chunk is bad; read on, scan no more
        error writeerror;        // nothing more is written
        sink.start(offset);
        scanstartchunk(scan);
        while (read < chunksize && !atend) {
            if (outcome status = src.stopping())
                return ended(status);
            int32_t want = std::min(piecebytes, chunksize - read);
            if (file && piecebytes % platform::sharealign == 0)
                want = std::min(piecebytes - static_cast<int32_t>((offset + read) % platform::sharealign),
                                chunksize - read);
            int32_t got = 0;
            if (error e = src.read(buffer + kept + held, want, got)) {
                sink.cutback();
                return ended(src.readfailed(e));
            }
            read += got;
            atend = file ? got < want : got == 0;
            if (read == 0 || syncerror)
                continue;  // no chunk more; or read on to the chunk's end: a read error there comes first
            int32_t len = held + got;
            bool last = read == chunksize || atend;
            // What the scan takes: the whole packets, and at the end the rest.
            if (tables)
                tables->feed(buffer + kept, last ? len : len / packetsize * packetsize);
            piecescan r = scanpiece(scan, buffer + kept, len, last, patched, patchcap);
            if (r.syncerror && file) {
                syncerror = true;
                kept = held = 0;
                continue;
            }
            if (r.syncerror) {
                // The packets before the failing one were scanned: they go.
                int32_t good = 0;
                while (good < len && buffer[good] == syncbyte)
                    good += packetsize;
                int32_t taken = 0;
                if (error e = sink.piece(buffer, std::min(good, len), nullptr, 0, true, taken))
                    return ended(sink.writefailed(e));
                return ended(src.syncfailed(offset));
            }
            result.fixed += r.patched;
            result.packets += r.packets;
            int32_t scanned = kept + r.scanned;
            int32_t taken = scanned;
            if (!writeerror)
                writeerror = sink.piece(buffer, scanned, patched, r.patched, last, taken);
            if (writeerror)
                if (outcome status = sink.refused())
                    return ended(status);
            if (writeerror && !file)
                return ended(sink.writefailed(writeerror));
            // After a write error nothing more is written: keep none.
            if (writeerror)
                taken = scanned;
            std::memmove(buffer, buffer + taken, static_cast<size_t>(kept + len - taken));
            kept = scanned - taken;
            held = len - r.scanned;
            src.progress(offset + read);
        }
        if (read == 0)
            break;  // the source ends with the chunk before
        if (syncerror) {
            sink.cutback();
            return ended(src.syncfailed(offset));
        }
        result.packets += scanendchunk(scan);
        if (!writeerror)
            writeerror = sink.finish();
        if (writeerror) {
            sink.cutback();
            return ended(sink.writefailed(writeerror));
        }
        offset += read;
        if (atend)
            break;
    }
    result.length = offset;
    for (int32_t pid : pids)
        result.pidfound.push_back(scan.found(pid));
    return result;
}
