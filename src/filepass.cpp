// The pass over one file: its reads, and its failures said as a file's are,
// on standard output, its reason on standard error, the progress line
// erased first.
#include "filepass.h"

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
    // A read that comes back short ends the file.
    error read(uint8_t* buf, int32_t n, int32_t& got, bool& ended) override
    {
        error e = j.io.readfull(j.input.f, buf, n, got);
        ended = got < n;
        return e;
    }
    // The stop's message, which erases the progress line, is the job's.
    outcome stopping() override
    {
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
        // The hint only where the bad packet may be among the first.
        startbytes start;
        if (chunkat == 0)
            start = [&] { return readfilestart(j.input.f, j.io, j.buffers.piece.data()); };
        saysync(stdout, &j.bar, j.input.c_name(), start);
        return outcome::failure();
    }

private:
    passinput& j;
};

}  // namespace

passresult passfile(passinput& j, passsink& sink, tablefeed* tables)
{
    int64_t size = 0;
    if (j.settings.console && j.io.filesize(j.input.f, size))
        size = 0;  // the line then shows no total
    j.bar.start(j.input.name(), size);
    filesource src(j);
    return pass(src, sink,
                {.pids = j.pids, .piecebytes = j.settings.piecebytes, .buffers = j.buffers,
                 .tables = tables});
}
