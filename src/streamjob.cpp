// The stream run: standard input in the chunks a file of its bytes would
// have, each chunk taken as the reads give it, scanned with the same scan
// context that resumes across pieces, and written at once. A read that
// returns less than asked is scanned and written as it is; only the part of
// a packet that a read cut waits for the next read, since the scan takes
// whole packets. A pipe cannot be cut back as a copy is: what is written
// stays written. Every message goes to standard error, standard output
// being the stream.
#include "streamjob.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "messages.h"
#include "report.h"
#include "platform/stops.h"
#include "platform/stream.h"
#include "scan/psi.h"
#include "scan/scan.h"
#include "tables.h"
#include "videopid.h"

using platform::error;

// The name of standard input in messages and the summary line.
static constexpr char streamname[] = "-";

// The room asked for the pipes at standard input and output: four pieces,
// so that a read finds a piece waiting and a write leaves without waiting
// for the reader. 1 MiB: what Linux lets any user ask (pipe-max-size).
static constexpr int32_t piperoom = 4 * piecesize;

// Frees what std::malloc gave.
struct freememory {
    void operator()(void* p) const { std::free(p); }
};
using heldbytes = std::unique_ptr<uint8_t[], freememory>;

// The stream's bytes in order: first those read for the program tables,
// then standard input as it comes, until its end or a stop signal.
struct streamsource {
    platform::file input = platform::standardinput();
    platform::streamwait wait;
    const uint8_t* kept = nullptr;
    int32_t keptlen = 0;
    int32_t keptdone = 0;  // of `kept`, the bytes handed on
    int stopped = 0;       // the signal that ended the input, 0 while none did
    uint8_t start[spacingprobe];  // the stream's first bytes, for a sync error's hint
    int32_t startlen = 0;

    // At most `n` bytes into `buf`; `got` is 0 at the end.
    error read(uint8_t* buf, int32_t n, int32_t& got)
    {
        if (keptdone < keptlen) {
            got = std::min(n, keptlen - keptdone);
            std::memcpy(buf, kept + keptdone, static_cast<size_t>(got));
            keptdone += got;
            return {};
        }
        error e = platform::readstream(input, wait, buf, n, got, stopped);
        int32_t keep = std::min(got, spacingprobe - startlen);
        std::memcpy(start + startlen, buf, static_cast<size_t>(keep));
        startlen += keep;
        return e;
    }
};

// A failure with `why`, as a file run prints it, on standard error; returns
// the exit status. The message and its reason, both on standard error, are
// parted by ": ", as a file run's are where they meet.
static int failstream(const error& why, const char* format)
{
    platform::print(stderr, format, streamname);
    sayreason(platform::errortext(why), format, true);
    return 1;
}

// After a sync error: the stream's sync error message, and the hint where
// its first packets are of another size; where fewer of its bytes came, it
// reads on for them (what follows is of no use now). Returns the exit status.
static int failsync(streamsource& src)
{
    platform::print(stderr, msg::sync, streamname);
    uint8_t rest[spacingprobe];
    for (int32_t got = 1; src.startlen < spacingprobe && got > 0;)
        if (src.read(rest, spacingprobe - src.startlen, got))
            break;
    hintspacing(streamname, src.start, src.startlen);
    return 1;
}

// Writes the first `n` bytes of `buf` to standard output; returns 0, or
// the exit status after the message (a reader that quits: a broken pipe).
static int writestream(const uint8_t* buf, int32_t n)
{
    platform::file output = platform::standardoutput();
    if (error e = platform::writeall(output, buf, n)) {
        platform::print(stderr, msg::standardoutput, platform::errortext(e).c_str());
        return 1;
    }
    return 0;
}

// For the PID `auto`: reads the stream's start into `keep` (room for
// `tablescanlength` bytes) until its PAT and PMTs are read, or that many
// bytes, or its end, as a file's tables are read; `keptlen` receives how
// many. The one video PID they list becomes the scan's; returns 0, or the
// exit status after the message, before any byte is written (a stop signal
// that came first: the run was interrupted).
static int takestreampid(streamsource& src, uint8_t* keep, int32_t& keptlen, scancontext& scan)
{
    tablereader tables;
    int32_t fed = 0;  // whole packets handed to the reader
    keptlen = 0;
    while (keptlen < tablescanlength && !tables.done()) {
        int32_t got = 0;
        if (error e = src.read(keep + keptlen, tablescanlength - keptlen, got))
            return failstream(e, msg::reading);
        if (got == 0) {
            // The stream's last packet, cut short: its sync byte counts.
            tables.feed(keep + fed, keptlen - fed);
            break;
        }
        keptlen += got;
        int32_t whole = keptlen / packetsize * packetsize;
        tables.feed(keep + fed, whole - fed);
        fed = whole;
    }
    // Stopped, the input did not end: its tables say nothing yet.
    if (src.stopped != 0) {
        platform::print(stderr, msg::interruptedtables, streamname);
        return platform::stopstatus(src.stopped);
    }
    if (tables.syncerror())
        return failsync(src);
    const std::vector<int>& pids = tables.videopids();
    if (pids.empty()) {
        platform::print(stderr, msg::autonone, streamname);
        return 1;
    }
    if (pids.size() > 1) {
        platform::print(stderr, msg::automany, streamname, pidlist(pids).c_str());
        return 1;
    }
    scan.select(pids[0]);
    return 0;
}

// Reads `src` to its end in chunks of `chunksize`, pieces of at most
// `piecebytes` into `buffer` (that and a packet long), each scanned and its
// whole packets written to standard output at once, and fed to `tables`
// before. `totals` adds up the headers patched and the packet searches.
// Returns 0 at the end of the input, or the exit status after the message:
// a bad sync byte leaves the output ending before the failing packet.
static int passstream(streamsource& src, int32_t piecebytes, scancontext& scan, uint8_t* buffer,
                      tablefeed& tables, scantotals& totals)
{
    // At the buffer's start, `held` bytes of a packet that the last read
    // cut, not scanned yet; the next read goes behind them.
    int32_t held = 0;
    for (;;) {
        int32_t read = 0;  // bytes of the chunk read so far
        bool atend = false;
        scanstartchunk(scan);
        while (read < chunksize && !atend) {
            int32_t got = 0;
            if (error e = src.read(buffer + held, std::min(piecebytes, chunksize - read), got))
                return failstream(e, msg::reading);
            atend = got == 0;
            read += got;
            if (read == 0)
                continue;  // the input ended with the chunk before
            int32_t len = held + got;
            bool last = read == chunksize || atend;
            // What the scan takes: the whole packets, and at the end the rest.
            tables.feed(buffer, last ? len : len / packetsize * packetsize);
            piecescan r = scanpiece(scan, buffer, len, last, nullptr, 0);
            if (r.syncerror) {
                // The packets before the failing one were scanned: they go.
                int32_t good = 0;
                while (good < len && buffer[good] == syncbyte)
                    good += packetsize;
                if (int status = writestream(buffer, std::min(good, len)))
                    return status;
                return failsync(src);
            }
            totals.fixed += r.patched;
            totals.packets += r.packets;
            if (int status = writestream(buffer, r.scanned))
                return status;
            held = len - r.scanned;
            std::memmove(buffer, buffer + r.scanned, static_cast<size_t>(held));
        }
        if (read == 0)
            return 0;
        totals.packets += scanendchunk(scan);
        if (atend)
            return 0;
    }
}

int runstream(const options& o, const runsettings& s)
{
    // Before a byte is read: a terminal shows a binary stream as garbage,
    // and what is typed on one is no stream.
    if (platform::stdoutisconsole()) {
        platform::print(stderr, msg::stdoutconsole);
        return 1;
    }
    if (platform::stdinisconsole()) {
        platform::print(stderr, msg::stdinconsole);
        return 1;
    }
    // Nor a file that would grow by what is read from it.
    if (platform::stdinisstdout()) {
        platform::print(stderr, msg::stdinstdout);
        return 1;
    }
    streamsource src;
    if (error e = platform::preparestream(src.wait)) {
        platform::print(stderr, msg::catchingstops, platform::errortext(e).c_str());
        return 1;
    }
    platform::widenpipes(piperoom);
    heldbytes buffer(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s.piecebytes) + packetsize)));
    // For `auto`, the stream's start up to its tables, kept to be written.
    heldbytes keep(o.autopid ? static_cast<uint8_t*>(std::malloc(tablescanlength)) : nullptr);
    if (!buffer || (o.autopid && !keep))
        return failstream(platform::lasterrno(), msg::allocating);

    scancontext scan;
    scan.select(o.pid);
    scanstartfile(scan);
    if (o.autopid) {
        int32_t keptlen = 0;
        if (int status = takestreampid(src, keep.get(), keptlen, scan))
            return status;
        src.kept = keep.get();
        src.keptlen = keptlen;
    }
    scantotals totals;
    tablefeed tables;
    if (int status = passstream(src, s.piecebytes, scan, buffer.get(), tables, totals))
        return status;
    platform::print(stderr, msg::summary, streamname, totals.fixed, static_cast<long long>(totals.packets));
    if (tables.fed > 0)
        warnpid(tables.tables, streamname, scan.settings().pids.pid(0), scan.found(0));
    // A summary line that standard error did not take is no success.
    if (ferror(stderr))
        return 1;
    return src.stopped != 0 ? platform::stopstatus(src.stopped) : 0;
}
