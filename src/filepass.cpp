// The pass over one file: its reads, its output a chunk at a time, and its
// failures said as a file's are, on standard output, its reason on standard
// error, the progress line erased first.
#include "filepass.h"

#include <algorithm>

#include "messages.h"
#include "platform/mapping.h"
#include "platform/stops.h"
#include "report.h"
#include "videopid.h"

using platform::error;

namespace {

// The file's source and sink of a pass. With `maps`, the source lends each
// chunk from a mapping of the file where the file can be mapped, and reads
// it where it cannot.
class fileends final : public passsource, public passsink {
public:
    fileends(passinput& j, chunkoutput& writer, const std::string& outputfilename, bool maps)
        : j(j), writer(writer), out(outputfilename.c_str()), maps(maps)
    {
    }
    ~fileends() { platform::unmapfile(chunk); }
    fileends(const fileends&) = delete;
    fileends& operator=(const fileends&) = delete;

    error read(uint8_t* buf, int32_t n, int32_t& got) override
    {
        return j.io.readfull(j.input.f, buf, n, got);
    }
    int stopping() override
    {
        int signal = platform::stopsignal();
        if (signal == 0)
            return 0;
        j.bar.clear();
        return platform::stopstatus(signal);
    }
    void progress(int64_t done) override { j.bar.update(done); }

    // The chunk's bytes that the file holds, mapped. A file that cannot be
    // mapped at its first chunk is read; one mapped before must map again.
    bool lend(int64_t offset, int32_t n, uint8_t*& at, error& e) override
    {
        platform::unmapfile(chunk);
        int64_t size = 0;
        if (maps && (e = j.io.filesize(j.input.f, size)))
            return true;
        int64_t length = std::clamp<int64_t>(size - offset, 0, n);
        if (maps && (e = j.io.mapfile(j.input.f, offset, length, chunk)) && offset == 0) {
            e = {};
            maps = false;
        }
        // An empty chunk maps nothing: the piece buffer stands for it.
        at = chunk.at ? chunk.at : j.buffers.piece.data();
        return maps;
    }
    // The pages brought in; where that fails the bytes are read, as the
    // read path reads them, for the read's own answer: its error, or how
    // many the file holds now. The end of the file, where the mapping ends
    // before `n` bytes, is a read's to say, as on the read path: a file
    // that grew since it was mapped reads on there, and its change is seen
    // once the pass is through.
    error fill(int32_t from, int32_t n, int32_t& got) override
    {
        uint8_t* scratch = j.buffers.piece.data();
        got = static_cast<int32_t>(std::clamp<int64_t>(chunk.length - from, 0, n));
        if (got > 0 && j.io.fillmapped(chunk, from, got))
            return j.io.readat(j.input.f, scratch, got, chunk.offset + from, got);
        int32_t past = 0;
        return got < n ? j.io.readat(j.input.f, scratch, n - got, chunk.offset + from + got, past)
                       : error{};
    }
    void release(int32_t upto) override { platform::releasemapped(chunk, upto); }
    bool lost() override { return chunk.at && platform::mappinglost(); }
    // The file holds fewer bytes than were mapped of it: cut short since.
    bool cutshort()
    {
        int64_t size = 0;
        return chunk.at
               && (platform::mappinglost()
                   || (!j.io.filesize(j.input.f, size) && size < chunk.offset + chunk.length));
    }
    int lostfailed() override
    {
        j.bar.clear();
        say(msg::changed, j.input.c_name());
        return 1;
    }
    int readfailed(const error& why) override
    {
        j.bar.clear();
        return fail(why, msg::reading, j.input.c_name());
    }
    int syncfailed(int64_t chunkat) override
    {
        // The zeros past a mapped file's new end are no bad sync byte of it.
        if (cutshort())
            return lostfailed();
        j.bar.clear();
        say(msg::sync, j.input.c_name());
        if (chunkat == 0)
            hintfilespacing(j.input.f, j.input.c_name(), j.io, j.buffers.piece.data());
        return 1;
    }

    void start(int64_t offset) override { writer.start(offset); }
    error piece(const uint8_t* buf, int32_t n, const position* patched, int32_t npatched, bool last,
                int32_t& taken) override
    {
        return writer.piece(buf, n, patched, npatched, last, taken);
    }
    error finish() override { return writer.finish(); }
    void cutback() override { writer.cutback(); }
    int writefailed(const error& why) override
    {
        j.bar.clear();
        return fail(why, msg::writing, out);
    }

private:
    passinput& j;
    chunkoutput& writer;
    const char* out;
    bool maps;
    platform::mappedrange chunk;
};

}  // namespace

passresult passfile(passinput& j, chunkoutput& writer, const std::string& outputfilename,
                    tablefeed* tables)
{
    int64_t size = 0;
    if (j.settings.console && j.io.filesize(j.input.f, size))
        size = 0;  // the line then shows no total
    j.bar.start(j.input.name(), size);
    // A pass that writes nothing reads the page cache where it lies: a read
    // into the piece buffer would copy every byte once for nothing.
    fileends ends(j, writer, outputfilename, writer.kind() == chunkoutput::how::listed);
    return pass(ends, ends, passpolicy::file, j.pid, j.settings.piecebytes, j.buffers, tables);
}
