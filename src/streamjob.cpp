// The stream run: standard input passed into standard output as a file
// into its copy, as a stream's pass goes (see passsource::kind): each chunk
// taken as the reads give it, and written at once. Every message goes to
// standard error, standard output being the stream.
#include "streamjob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "buffers.h"
#include "messages.h"
#include "pass.h"
#include "report.h"
#include "platform/stops.h"
#include "platform/stream.h"
#include "packetsize.h"
#include "scan/scan.h"
#include "tables/choice.h"
#include "tables/feed.h"

using platform::error;

// The name of standard input in messages and the summary line.
static constexpr char streamname[] = "-";

// The room asked for the pipes at standard input and output: four pieces,
// so that a read finds a piece waiting and a write leaves without waiting
// for the reader. 1 MiB: what Linux lets any user ask (pipe-max-size).
static constexpr int32_t piperoom = 4 * piecesize;

// The stream's bytes in order: first those read for the program tables,
// then standard input as it comes, until its end or a stop signal.
struct streamsource final : passsource {
    streamsource() : passsource(kind::stream) {}

    platform::file input = platform::standardinput();
    platform::streamwait wait;
    const uint8_t* kept = nullptr;
    int32_t keptlen = 0;
    int32_t keptdone = 0;  // of `kept`, the bytes handed on
    int stopped = 0;       // the signal that ended the input, 0 while none did
    uint8_t start[spacingprobe];  // the stream's first bytes, for its packet size and a sync error's hint
    int32_t startlen = 0;
    int32_t packetbytes = packetsize;  // what the stream is read in
    streamform form = streamform::transport;  // what its bytes are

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
    // Only a read that gives nothing ends the input.
    error read(uint8_t* buf, int32_t n, int32_t& got, bool& ended) override
    {
        error e = read(buf, n, got);
        ended = got == 0;
        return e;
    }

    // Reads the stream's first `spacingprobe` bytes, or all it has, and
    // keeps them to be read again, in `start`; from them what it is (see
    // readform) and, for a transport stream, the size of its packets (see
    // readpacketbytes), once for the stream. Returns the read's failure.
    error readstart()
    {
        uint8_t first[spacingprobe];
        for (int32_t got = 1; startlen < spacingprobe && got > 0;)
            if (error e = read(first, spacingprobe - startlen, got))
                return e;
        kept = start;
        keptlen = startlen;
        keptdone = 0;
        form = readform(start, startlen);
        if (form == streamform::transport)
            packetbytes = readpacketbytes(start, startlen);
        return {};
    }

    // Its stops end the input; a stream shows no progress line.
    outcome stopping() override { return {}; }
    void progress(int64_t) override {}
    outcome readfailed(const error& why) override;
    outcome syncfailed(int64_t) override;
};

// A failure with `why`, as a file run prints it, on standard error; returns
// the failure. The message and its reason, both on standard error, are
// parted by ": ", as a file run's are where they meet.
static outcome failstream(const error& why, const char* format)
{
    platform::print(stderr, format, streamname);
    sayreason(platform::errortext(why), format, true);
    return outcome::failure();
}

// After a sync error: the stream's sync failure, with the hint where its
// first packets are of another size; where fewer of its bytes came, it
// reads on for them (what follows is of no use now). A program stream's
// structure that breaks gets the line alone. Returns the failure.
static outcome failsync(streamsource& src)
{
    if (src.form != streamform::transport) {
        saysync(stderr, nullptr, streamname, {});
        return outcome::failure();
    }
    saysync(stderr, nullptr, streamname, [&] {
        uint8_t rest[spacingprobe];
        for (int32_t got = 1; src.startlen < spacingprobe && got > 0;)
            if (src.read(rest, spacingprobe - src.startlen, got))
                break;
        return std::span<const uint8_t>(src.start, static_cast<size_t>(src.startlen));
    }, src.packetbytes);
    return outcome::failure();
}

outcome streamsource::readfailed(const error& why)
{
    return failstream(why, msg::reading);
}

outcome streamsource::syncfailed(int64_t)
{
    return failsync(*this);
}

// Standard output as a pass's sink: every piece written whole, at once. A
// pipe cannot be cut back as a copy is: what is written stays written.
struct streamsink final : passsink {
    platform::file output = platform::standardoutput();

    void start(int64_t) override {}
    error piece(const uint8_t* buf, int32_t n, std::span<const position>, bool, int32_t& taken) override
    {
        taken = n;
        return platform::writeall(output, buf, n);
    }
    error finish() override { return {}; }
    void cutback() override {}
    // A reader that quits: a broken pipe.
    outcome writefailed(const error& why) override
    {
        platform::print(stderr, msg::standardoutput, platform::errortext(why).c_str());
        return outcome::failure();
    }
};

// For the PID `auto`: reads the stream's start into `keep` (room for
// `tablebound` bytes of the feed's packets) and into `feed` until the feed wants no more, or
// to its end, as a file's tables are read; `keptlen` receives how many. The
// video PIDs they list go to `pids`; returns done. Tables that list no
// video, or an empty stream: `nothing`, its line said; returns done.
// Otherwise the failure after the message, before any byte is written (a
// stop signal that came first: the run was interrupted).
static outcome takestreampid(streamsource& src, uint8_t* keep, int32_t& keptlen, tablefeed& feed,
                             std::vector<int32_t>& pids, bool& nothing)
{
    nothing = false;
    keptlen = 0;
    while (feed.wanted() > 0) {
        // Room for what the feed still wants, behind the part of a packet
        // that the last read cut.
        int32_t got = 0;
        if (error e = src.read(keep + keptlen, feed.wanted() - (keptlen - feed.fed), got))
            return failstream(e, msg::reading);
        if (got == 0) {
            // The stream's last packet, cut short: its sync byte counts.
            feed.feed(keep + feed.fed, keptlen - feed.fed);
            break;
        }
        keptlen += got;
        int32_t whole = keptlen / feed.packetbytes() * feed.packetbytes();
        feed.feed(keep + feed.fed, whole - feed.fed);
    }
    // Stopped, the input did not end: its tables say nothing yet.
    if (src.stopped != 0) {
        platform::print(stderr, msg::interruptedtables, streamname);
        return outcome::stop(src.stopped);
    }
    using kind = pidchoice::kind;
    pidchoice choice = choosepid(feed, streamname);
    switch (choice.what) {
    case kind::syncerror:
        return failsync(src);
    case kind::failed:
        platform::print(stderr, "%s", choice.message.c_str());
        return outcome::failure();
    case kind::nothing:
        platform::print(stderr, msg::nothingtopatch, streamname);
        nothing = true;
        return {};
    case kind::pids:
        break;
    }
    pids = choice.pids;
    return {};
}

outcome runstream(const options& o, const runsettings& s)
{
    // Before a byte is read: a terminal shows a binary stream as garbage,
    // and what is typed on one is no stream.
    if (platform::stdoutisconsole()) {
        platform::print(stderr, msg::stdoutconsole);
        return outcome::failure();
    }
    if (platform::stdinisconsole()) {
        platform::print(stderr, msg::stdinconsole);
        return outcome::failure();
    }
    // Nor a file that would grow by what is read from it.
    if (platform::stdinisstdout()) {
        platform::print(stderr, msg::stdinstdout);
        return outcome::failure();
    }
    streamsource src;
    if (error e = platform::preparestream(src.wait)) {
        platform::print(stderr, msg::catchingstops, platform::errortext(e).c_str());
        return outcome::failure();
    }
    platform::widenpipes(piperoom);
    // The piece buffer (passbufferbytes); no list of patches.
    heldarray<uint8_t> buffer;
    // For `auto`, the stream's start up to its tables, kept to be written.
    heldarray<uint8_t> keep;
    if (!buffer.hold(passbufferbytes(s.piecebytes))
        || (o.autopid && !keep.hold(tablebound(maxpacketbytes))))
        return failstream(platform::lasterrno(), msg::allocating);
    // What it is and the size of its packets, from its first bytes, before
    // anything else.
    if (error e = src.readstart())
        return failstream(e, msg::reading);
    // A stream that is no transport stream has no PIDs: one given is a
    // usage error, said before a byte is written; with `auto` every video
    // stream in it is patched, and no tables are read.
    if (src.form != streamform::transport && !o.autopid) {
        platform::print(stderr, src.form == streamform::elementary ? msg::elementarypid : msg::programpid,
                        streamname);
        return outcome::failure();
    }
    bool tabled = src.form == streamform::transport;

    std::vector<int32_t> pids = o.pids;
    bool nothing = false;
    // With `auto`, the feed that chose the PIDs, done, is the pass's.
    tablefeed tables;
    tables.taken = o.autopid;
    tables.packets(src.packetbytes);
    if (s.damaged && tabled)
        tables.readpastdamage();
    if (o.autopid && tabled) {
        int32_t keptlen = 0;
        if (outcome status = takestreampid(src, keep.get(), keptlen, tables, pids, nothing))
            return status;
        src.kept = keep.get();
        src.keptlen = keptlen;
        src.keptdone = 0;
    }
    // With nothing to patch the stream still goes on to its end, every byte
    // as it came, so that a player behind the pipe plays it; its line was
    // said in place of the summary line. No PID selected: the scan only
    // checks the sync bytes.
    if (nothing)
        pids.clear();
    streamsink sink;
    passresult r = pass(src, sink,
                        {.pids = pids, .piecebytes = s.piecebytes, .packetbytes = src.packetbytes,
                         .form = src.form, .buffers = {buffer.span(), {}}, .tables = &tables,
                         .damaged = s.damaged && tabled});
    if (r.status)
        return r.status;
    if (!nothing) {
        platform::print(stderr, msg::summary, streamname, r.fixed, static_cast<long long>(r.searches));
        warndamage(streamname, r.stretches, r.damagedbytes, r.firstdamage);
        if (tables.fed > 0)
            warnpid(tables, streamname, pids, r.pidfound);
    }
    // A line that standard error did not take is no success.
    if (ferror(stderr))
        return outcome::failure();
    if (src.stopped != 0)
        return outcome::stop(src.stopped);
    return nothing ? outcome::nothingtofix() : outcome{};
}
