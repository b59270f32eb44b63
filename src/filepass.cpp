// The pass over one file: its reads, its output a chunk at a time, and its
// failures said as a file's are, on standard output, its reason on standard
// error, the progress line erased first.
#include "filepass.h"

#include "messages.h"
#include "platform/stops.h"
#include "report.h"
#include "packetsize.h"

using platform::error;

namespace {

// The file's source and sink of a pass.
class fileends final : public passsource, public passsink {
public:
    fileends(passinput& j, chunkoutput& writer, const std::string& outputfilename)
        : j(j), writer(writer), out(outputfilename)
    {
    }

    error read(uint8_t* buf, int32_t n, int32_t& got) override
    {
        return j.io.readfull(j.input.f, buf, n, got);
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

    void start(int64_t offset) override { writer.start(offset); }
    error piece(const uint8_t* buf, int32_t n, const position* patched, int32_t npatched, bool last,
                int32_t& taken) override
    {
        return writer.piece(buf, n, patched, npatched, last, taken);
    }
    error finish() override { return writer.finish(); }
    void cutback() override { writer.cutback(); }
    outcome refused() override { return writer.refused(); }
    outcome writefailed(const error& why) override
    {
        return fail(j.bar, why, msg::writing, out.c_str());
    }

private:
    passinput& j;
    chunkoutput& writer;
    const std::string& out;  // named, for a copy, once it is begun
};

}  // namespace

passresult passfile(passinput& j, chunkoutput& writer, const std::string& outputfilename,
                    tablefeed* tables)
{
    int64_t size = 0;
    if (j.settings.console && j.io.filesize(j.input.f, size))
        size = 0;  // the line then shows no total
    j.bar.start(j.input.name(), size);
    fileends ends(j, writer, outputfilename);
    return pass(ends, ends, passpolicy::file, j.pids, j.settings.piecebytes, j.buffers, tables);
}
