// The pass over one file: each chunk read a piece at a time into the piece
// buffer, scanned, and written, and its failures settled as if the chunk had
// been read whole, then scanned, then written: a read error anywhere in it
// comes before a bad sync byte in it, and that before a write error in it.
#include "filepass.h"

#include <cstring>

#include "messages.h"
#include "report.h"
#include "scan/scan.h"

using platform::error;

int passfile(platform::file& input, chunkoutput& writer, const std::string& inputfilename,
             const std::string& outputfilename, const runsettings& settings, fileio& io,
             progressline& bar, long long& fixed, int64_t& length)
{
    const char* in = inputfilename.c_str();
    const char* out = outputfilename.c_str();

    int64_t size = 0;
    if (settings.console && io.filesize(input, size))
        size = 0;  // the line then shows no total
    bar.start(inputfilename, size);

    // The buffer holds, from its start: bytes scanned that the output has not
    // taken yet, then the part of a packet that the last piece cut, then the
    // next piece.
    uint8_t* buffer = scan.buffer;
    int64_t offset = 0;  // where the chunk starts in the file
    for (;;) {
        int32_t kept = 0, held = 0;
        int32_t unread = chunksize;
        bool started = false, atend = false, syncerror = false;
        error writeerror;
        int64_t chunkfixed = 0;
        writer.start(offset);
        while (unread > 0 && !atend) {
            // Reads end on page boundaries of the file where the piece size
            // allows.
            int64_t at = offset + chunksize - unread;
            int32_t want = settings.piecebytes;
            if (want % platform::sharealign == 0)
                want -= static_cast<int32_t>(at % platform::sharealign);
            if (want > unread)
                want = unread;
            int32_t got = 0;
            if (error e = io.readfull(input, buffer + kept + held, want, got)) {
                writer.cutback();
                bar.clear();
                return fail(e, msg::reading, in);
            }
            unread -= got;
            atend = got < want;
            if (!started) {
                if (got == 0)
                    break;  // the file ends with the chunk before
                started = true;
                scanstartchunk();
            }
            if (syncerror)
                continue;  // read on to the chunk's end: a read error there comes first
            int32_t len = held + got;
            bool last = unread == 0 || atend;
            int32_t done = scanpiece(buffer + kept, len, last);
            if (scan.syncerror) {
                syncerror = true;
                kept = held = 0;
                continue;
            }
            chunkfixed += scan.npatched;
            int32_t taken = kept + done;
            if (!writeerror)
                writeerror = writer.piece(buffer, kept + done, scan.patched, scan.npatched, last, taken);
            // After a write error nothing more is written: keep none.
            if (writeerror)
                taken = kept + done;
            int32_t left = kept + len - taken;
            std::memmove(buffer, buffer + taken, static_cast<size_t>(left));
            kept = kept + done - taken;
            held = len - done;
            bar.update(offset + chunksize - unread);
        }
        if (!started)
            break;
        if (!syncerror)
            scanendchunk();
        if (syncerror) {
            writer.cutback();
            bar.clear();
            say(msg::sync, scan.inputfilename);
            return 1;
        }
        if (!writeerror)
            writeerror = writer.finish();
        if (writeerror) {
            writer.cutback();
            bar.clear();
            return fail(writeerror, msg::writing, out);
        }
        fixed += chunkfixed;
        offset += chunksize - unread;
        if (atend)
            break;
    }
    length = offset;
    return 0;
}
