// The file run: for each match, read a chunk, patch it, write it; then the
// summary line and the replacement of the input.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <cstdio>
#include <vector>

#include "filerun.h"
#include "filepass.h"
#include "messages.h"
#include "progress.h"
#include "report.h"
#include "scan/psi.h"
#include "scan/scan.h"

using platform::error;

error fileio::openread(const std::string& name, platform::file& f, platform::filemode& mode)
{
    return platform::openread(name, f, mode);
}
error fileio::createwrite(const std::string& name, platform::filemode mode, platform::file& f)
{
    return platform::createwrite(name, mode, f);
}
error fileio::readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got)
{
    return platform::readfull(f, buf, n, got);
}
error fileio::writeall(platform::file& f, const uint8_t* buf, int32_t n)
{
    return platform::writeall(f, buf, n);
}
error fileio::writeat(platform::file& f, const uint8_t* buf, int32_t n, int64_t offset)
{
    return platform::writeat(f, buf, n, offset);
}
bool fileio::canshare(const platform::file& in, platform::file& out)
{
    return platform::canshare(in, out);
}
error fileio::sharerange(const platform::file& in, platform::file& out, int64_t offset, int64_t length)
{
    return platform::sharerange(in, out, offset, length);
}
error fileio::cutback(platform::file& f, int64_t length)
{
    return platform::cutback(f, length);
}
error fileio::close(platform::file& f)
{
    return platform::close(f);
}
error fileio::closedurable(platform::file& f)
{
    return platform::closedurable(f);
}
error fileio::removefile(const std::string& name)
{
    return platform::removefile(name);
}
error fileio::renamefile(const std::string& from, const std::string& to)
{
    return platform::renamefile(from, to);
}

// After a file in which the PID was not found: the PIDs that its program
// tables list as MPEG-2 video, on standard error.
static void hintpids(const std::string& inputfilename, fileio& io)
{
    static constexpr int32_t psiscan = 16 << 20;  // tables repeat well within
    platform::file f;
    platform::filemode mode;
    int32_t got = 0;
    if (io.openread(inputfilename, f, mode))
        return;
    platform::error e = io.readfull(f, scan.buffer, std::min(psiscan, io.piecebytes), got);
    io.close(f);  // only read from; the hint is all that depends on it
    if (e)
        return;
    std::vector<int> pids = mpeg2videopids(scan.buffer, got);
    fflush(stdout);
    if (pids.empty()) {
        fprintf(stderr, msg::hintnone, inputfilename.c_str());
        return;
    }
    std::string list;
    for (int pid : pids) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s0x%x", list.empty() ? "" : ", ", pid);
        list += hex;
    }
    fprintf(stderr, msg::hintpids, inputfilename.c_str(), list.c_str());
}

int runfile(const std::string& inputfilename, bool savemode, fileio& io)
{
    const char* in = inputfilename.c_str();
    scanstartfile();
    scan.inputfilename = in;
    long long fixed = 0;

    // Every message erases the progress line first.
    progressline bar(io.console);
    auto failed = [&bar](const error& e, const char* format, const char* name) {
        bar.clear();
        return fail(e, format, name);
    };

    platform::file input, output;
    platform::filemode mode = 0;
    if (error e = io.openread(inputfilename, input, mode))
        return failed(e, msg::openread, in);
    std::string outputfilename = inputfilename + ".out";
    const char* out = outputfilename.c_str();
    if (error e = io.createwrite(outputfilename, mode, output))
        return failed(e, msg::openwrite, out);
    int64_t offset = 0;
    if (int status = passfile(input, output, inputfilename, outputfilename, io, bar, fixed, offset))
        return status;

    // The copy is complete and on the device before anything is deleted.
    if (error e = io.close(input))
        return failed(e, msg::reading, in);
    if (error e = savemode ? io.close(output) : io.closedurable(output))
        return failed(e, msg::writing, out);
    bar.clear();
    say(msg::summary, in, fixed, static_cast<long long>(scan.packets));
    if (io.console && !scan.pidfound && offset > 0)
        hintpids(inputfilename, io);

    if (!savemode) {
        if (error e = io.removefile(inputfilename))
            return fail(e, msg::deleting, in);
        if (error e = io.renamefile(outputfilename, inputfilename))
            return fail(e, msg::renaming, out);
    }
    return 0;
}

// The piece buffer, held for the whole run.
struct freebuffer {
    void operator()(uint8_t* p) const { std::free(p); }
};

static int runsearch(const std::string& pattern, bool savemode, fileio& io)
{
    platform::search* handle = nullptr;
    platform::FileData fd;
    error why;
    platform::step st = platform::findfirst(pattern, handle, fd, why);
    if (st == platform::step::failed)
        return fail(why, msg::nextfile);
    if (st == platform::step::nomore) {
        say(msg::nomatch, pattern.c_str());
        return 0;
    }
    for (;;) {
        if (int status = runfile(fd.filename, savemode, io)) {
            error ignored;  // the run already failed; only free the search
            platform::findclose(handle, ignored);
            return status;
        }
        st = platform::findnext(handle, fd, why);
        if (st == platform::step::nomore)
            break;
        if (st == platform::step::failed) {
            int status = fail(why, msg::nextfile);
            error ignored;
            platform::findclose(handle, ignored);
            return status;
        }
    }
    if (!platform::findclose(handle, why))
        return fail(why, msg::closesearch);
    return 0;
}

int run(const options& o, fileio& io)
{
    // One piece, with room before it for the part of a packet that the piece
    // before left, and the list of where a piece is patched (one header takes
    // seven bytes, some of them in the piece before).
    size_t capacity = static_cast<size_t>(io.piecebytes) + packetsize;
    size_t listed = capacity / headerlength + 2;
    std::unique_ptr<uint8_t, freebuffer> buffer(
        static_cast<uint8_t*>(std::malloc(listed * sizeof(position) + capacity)));
    if (!buffer)
        return fail(platform::lasterrno(), msg::allocating);
    scan.patched = reinterpret_cast<position*>(buffer.get());
    scan.patchcap = static_cast<int32_t>(listed);
    scan.buffer = buffer.get() + listed * sizeof(position);
    scan.pid = o.pid;

    if (!o.expanded)
        return runsearch(o.names[0], o.savemode, io);

    // Names a shell expanded: each is one file, no wildcards of ours.
    for (const std::string& name : o.names) {
        if (!platform::isregular(name)) {
            say(msg::nomatch, name.c_str());
            continue;
        }
        if (int status = runfile(name, o.savemode, io))
            return status;
    }
    return 0;
}

int usage(const char* programname)
{
    say(msg::usage, programname);
    return 1;
}
