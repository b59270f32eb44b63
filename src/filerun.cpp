// The file run: for each match, read a chunk, patch it, write it; then the
// summary line and the replacement of the input.
#include <cstdlib>
#include <memory>

#include <cstdio>
#include <vector>

#include "filerun.h"
#include "filepass.h"
#include "messages.h"
#include "progress.h"
#include "report.h"
#include "scan/scan.h"
#include "tables.h"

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
error fileio::rewind(platform::file& f)
{
    return platform::rewind(f);
}
error fileio::writechunk(platform::file& out, const platform::chunk& c, bool& copy)
{
    return platform::writechunk(out, c, copy);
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

// "0x100, 0x200".
static std::string pidlist(const std::vector<int>& pids)
{
    std::string list;
    for (int pid : pids) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s0x%x", list.empty() ? "" : ", ", pid);
        list += hex;
    }
    return list;
}

// After a file in which the PID was not found: the PIDs that its program
// tables list as MPEG-2 video, on standard error.
static void hintpids(const std::string& inputfilename, fileio& io)
{
    platform::file f;
    platform::filemode mode;
    if (io.openread(inputfilename, f, mode))
        return;
    std::vector<int> pids;
    platform::error e = readtables(io, f, scan.buffer, piecesize, pids);
    io.close(f);  // only read from; the hint is all that depends on it
    if (e)
        return;
    fflush(stdout);
    if (pids.empty())
        fprintf(stderr, msg::hintnone, inputfilename.c_str());
    else
        fprintf(stderr, msg::hintpids, inputfilename.c_str(), pidlist(pids).c_str());
}

// For the PID `auto`: the one video PID that the tables at the start of
// `input` list becomes the scan's PID, and the input is back at its first
// byte. None or several: the failure, before any output exists.
static int takepid(platform::file& input, const std::string& inputfilename, fileio& io)
{
    const char* in = inputfilename.c_str();
    std::vector<int> pids;
    if (error e = readtables(io, input, scan.buffer, piecesize, pids))
        return fail(e, msg::reading, in);
    if (pids.empty()) {
        say(msg::autonone, in);
        return 1;
    }
    if (pids.size() > 1) {
        say(msg::automany, in, pidlist(pids).c_str());
        return 1;
    }
    scan.pid = pids[0];
    // The same open file, not a second open of its name: what is scanned is
    // what the tables were read from, and locks held on it stay.
    if (error e = io.rewind(input))
        return fail(e, msg::reading, in);
    return 0;
}

int runfile(const std::string& inputfilename, bool savemode, bool autopid, fileio& io)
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
    if (autopid) {
        if (int status = takepid(input, inputfilename, io))
            return status;
    }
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

// The chunk buffer, held for the whole run.
struct freebuffer {
    void operator()(uint8_t* p) const { std::free(p); }
};

static int runsearch(const std::string& pattern, bool savemode, bool autopid, fileio& io)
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
        if (int status = runfile(fd.filename, savemode, autopid, io)) {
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
    std::unique_ptr<uint8_t, freebuffer> buffer(static_cast<uint8_t*>(std::malloc(chunksize)));
    if (!buffer)
        return fail(platform::lasterrno(), msg::allocating);
    scan.buffer = buffer.get();
    scan.pid = o.pid;

    if (!o.expanded)
        return runsearch(o.names[0], o.savemode, o.autopid, io);

    // Names a shell expanded: each is one file, no wildcards of ours.
    for (const std::string& name : o.names) {
        if (!platform::isregular(name)) {
            say(msg::nomatch, name.c_str());
            continue;
        }
        if (int status = runfile(name, o.savemode, o.autopid, io))
            return status;
    }
    return 0;
}

int usage(const char* programname)
{
    say(msg::usage, programname);
    return 1;
}
