// The pass over one file: its reads, and its failures said as a file's are,
// on standard output, its reason on standard error, the progress line
// erased first.
#include "filepass.h"

#include <algorithm>

#include "messages.h"
#include "platform/stops.h"
#include "report.h"
#include "packetsize.h"

using platform::error;

namespace {

// The input file of a pass, read through the job's file operations.
class filesource final : public passsource {
public:
    explicit filesource(passinput& j) : passsource(kind::file), j(j) {}

    // Reads end on page boundaries of the file where the piece size allows.
    int32_t piecelength(int64_t at, int32_t piecebytes) const override
    {
        if (piecebytes % platform::sharealign != 0)
            return piecebytes;
        return piecebytes - static_cast<int32_t>(at % platform::sharealign);
    }
    // A read that comes back short ends the file. The first read may have
    // been made already (`readfirst`): it is handed over as it came.
    error read(uint8_t* buf, int32_t n, int32_t& got, bool& ended) override
    {
        if (first) {
            first = false;
            got = firstgot;
            ended = firstgot < firstwant;
            return firsterror;
        }
        error e = j.io.readfull(j.input.f, buf, n, got);
        ended = got < n;
        return e;
    }

    // Makes the pass's first read, at the file's start into the piece
    // buffer, before the pass: the read that the pass makes first, for
    // packets of any size and every form; from its bytes, what the file is
    // (`form`, see readform) and, for a transport stream, the size of its
    // packets (`packetbytes`, see readpacketbytes). A piece of
    // `spacingprobe` bytes at least, as every run's is, sees all that they
    // look at. The read's failure comes with the pass's first read, as if
    // made there; the caller has asked for a stop as the pass asks before
    // its first read.
    void readfirst(int32_t piecebytes)
    {
        asked = true;
        firstwant = std::min(piecelength(0, piecebytes), chunksize);
        firsterror = j.io.readfull(j.input.f, j.buffers.piece.data(), firstwant, firstgot);
        first = true;
        if (firsterror)
            return;
        form = readform(j.buffers.piece.data(), firstgot);
        if (form == streamform::transport)
            packetbytes = readpacketbytes(j.buffers.piece.data(), firstgot);
    }
    // The stop's message, which erases the progress line, is the job's.
    // Asked once already where the first read was made ahead of the pass.
    outcome stopping() override
    {
        if (asked) {
            asked = false;
            return {};
        }
        int signal = platform::stopsignal();
        return signal != 0 ? outcome::stop(signal) : outcome{};
    }
    void progress(int64_t done) override { j.bar.update(done); }
    outcome readfailed(const error& why) override
    {
        return fail(j.bar, why, msg::reading, j.input.c_name());
    }
    outcome syncfailed(int64_t chunkat) override
    {
        // The hint only where the bad packet may be among the first; none
        // for a program stream, which has no packets of a size.
        startbytes start;
        if (chunkat == 0 && form == streamform::transport)
            start = [&] { return readfilestart(j.input.f, j.io, j.buffers.piece.data()); };
        saysync(stdout, &j.bar, j.input.c_name(), start, packetbytes);
        return outcome::failure();
    }

    int32_t packetbytes = packetsize;  // what the pass reads
    streamform form = streamform::transport;

private:
    passinput& j;
    bool asked = false;  // the first stop was asked for before the first read
    bool first = false;  // the first read is made, not yet handed over
    int32_t firstwant = 0, firstgot = 0;
    error firsterror;
};

}  // namespace

passresult passfile(passinput& j, passsink& sink, tablefeed* tables)
{
    int64_t size = 0;
    if (j.settings.console && j.io.filesize(j.input.f, size))
        size = 0;  // the line then shows no total
    j.bar.start(j.input.name(), size);
    filesource src(j);
    // What the file is and the size of its packets, told by its first
    // bytes, once for the pass; a stop that came first ends the pass before
    // any read.
    if (platform::stopsignal() == 0)
        src.readfirst(j.settings.piecebytes);
    // A file that is no transport stream has no PIDs: one given is a usage
    // error of this file, said before a byte of it is scanned.
    if (src.form != streamform::transport && !j.pids.empty()) {
        say(j.bar, src.form == streamform::elementary ? msg::elementarypid : msg::programpid,
            j.input.c_name());
        passresult r;
        r.status = outcome::failure();
        return r;
    }
    return pass(src, sink,
                {.pids = j.pids, .piecebytes = j.settings.piecebytes,
                 .packetbytes = src.packetbytes, .form = src.form, .buffers = j.buffers,
                 .tables = tables,
                 .damaged = j.settings.damaged && src.form == streamform::transport});
}
