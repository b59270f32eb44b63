// The pass over one file: a chunk at a time read, patched and written.
#include "filepass.h"

#include "messages.h"
#include "report.h"
#include "scan/scan.h"

using platform::error;

int passfile(platform::file& input, platform::file& output, const std::string& inputfilename,
             const std::string& outputfilename, fileio& io, progressline& bar, long long& fixed,
             int64_t& length)
{
    const char* in = inputfilename.c_str();
    const char* out = outputfilename.c_str();
    auto failed = [&bar](const error& e, const char* format, const char* name) {
        bar.clear();
        return fail(e, format, name);
    };

    int64_t size = 0;
    if (io.console && platform::filesize(input, size))
        size = 0;  // the line then shows no total
    bar.start(inputfilename, size);

    // A chunk shorter than `chunksize` is the file's last; a file of whole
    // chunks ends with a read of nothing.
    bool copy = io.copyfiles;
    int64_t offset = 0;
    for (int32_t got = chunksize; got == chunksize; offset += got) {
        if (error e = io.readfull(input, scan.buffer, chunksize, got))
            return failed(e, msg::reading, in);
        if (got == 0)
            break;
        scan.datalen = got;
        fixed += patchchunk();
        if (scan.syncerror) {
            bar.clear();
            say(msg::sync, scan.inputfilename);
            return 1;
        }
        // Only a short list of patches is worth writing over a copy.
        bool copythis = copy && scan.npatched <= patchlistsize;
        bool copied = copythis;
        platform::chunk c{&input, offset, scan.buffer, got, scan.patched, scan.npatched};
        if (error e = io.writechunk(output, c, copied))
            return failed(e, msg::writing, out);
        if (copythis && !copied)
            copy = false;  // the system cannot copy these files: not again
        bar.update(offset + got);
    }
    length = offset;
    return 0;
}
