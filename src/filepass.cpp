// The pass over one file: each chunk read a piece at a time into the piece
// buffer, scanned, and written, and its failures settled as if the chunk had
// been read whole, then scanned, then written: a read error anywhere in it
// comes before a bad sync byte in it, and that before a write error in it.
// A stop signal is seen before each piece.
#include "filepass.h"

#include <cstring>

#include "messages.h"
#include "platform/stops.h"
#include "report.h"
#include "scan/scan.h"
#include "videopid.h"

using platform::error;

int passfile(platform::file& input, chunkoutput& writer, const std::string& inputfilename,
             const std::string& outputfilename, const runsettings& settings, fileio& io,
             scancontext& scan, const scanbuffers& buffers, progressline& bar, tablefeed* tables,
             scantotals& totals, int64_t& length)
{
    const char* in = inputfilename.c_str();
    const char* out = outputfilename.c_str();

    int64_t size = 0;
    if (settings.console && io.filesize(input, size))
        size = 0;  // the line then shows no total
    bar.start(inputfilename, size);

    uint8_t* buffer = buffers.piece;
    int64_t offset = 0;  // where the chunk starts in the file
    for (;;) {
        // Over the pieces of a chunk, `read` bytes of it read so far, the
        // buffer holds from its start `kept` bytes scanned that the output
        // has not taken yet, then `held` bytes of a packet that the last
        // piece cut, not scanned yet: the last `kept + held` bytes read. The
        // next piece is read behind them.
        int32_t read = 0, kept = 0, held = 0;
        bool atend = false;      // the file ends in this chunk
        bool syncerror = false;  // the chunk is bad; read on, scan no more
        error writeerror;        // nothing more is written
        writer.start(offset);
        scanstartchunk(scan);
        while (read < chunksize && !atend) {
            if (int signal = platform::stopsignal()) {
                bar.clear();
                return platform::stopstatus(signal);
            }
            // Reads end on page boundaries of the file where the piece size
            // allows.
            int32_t want = settings.piecebytes;
            if (want % platform::sharealign == 0)
                want -= static_cast<int32_t>((offset + read) % platform::sharealign);
            if (want > chunksize - read)
                want = chunksize - read;
            int32_t got = 0;
            if (error e = io.readfull(input, buffer + kept + held, want, got)) {
                writer.cutback();
                bar.clear();
                return fail(e, msg::reading, in);
            }
            read += got;
            atend = got < want;
            if (read == 0 || syncerror)
                continue;  // no chunk more; or read on to the chunk's end: a read error there comes first
            int32_t len = held + got;
            bool last = read == chunksize || atend;
            // What the scan takes: the whole packets, and at the end the rest.
            if (tables)
                tables->feed(buffer + kept, last ? len : len / packetsize * packetsize);
            piecescan r = scanpiece(scan, buffer + kept, len, last, buffers.patched, buffers.patchcap);
            if (r.syncerror) {
                syncerror = true;
                kept = held = 0;
                continue;
            }
            totals.fixed += r.patched;
            totals.packets += r.packets;
            int32_t scanned = kept + r.scanned;
            int32_t taken = scanned;
            if (!writeerror)
                writeerror = writer.piece(buffer, scanned, buffers.patched, r.patched, last, taken);
            // After a write error nothing more is written: keep none.
            if (writeerror)
                taken = scanned;
            std::memmove(buffer, buffer + taken, static_cast<size_t>(kept + len - taken));
            kept = scanned - taken;
            held = len - r.scanned;
            bar.update(offset + read);
        }
        if (read == 0)
            break;  // the file ends with the chunk before
        if (syncerror) {
            writer.cutback();
            bar.clear();
            say(msg::sync, in);
            if (offset == 0)
                hintfilespacing(input, in, io, buffer);
            return 1;
        }
        totals.packets += scanendchunk(scan);
        if (!writeerror)
            writeerror = writer.finish();
        if (writeerror) {
            writer.cutback();
            bar.clear();
            return fail(writeerror, msg::writing, out);
        }
        offset += read;
        if (atend)
            break;
    }
    length = offset;
    return 0;
}
