// The file run: for each match, read a chunk, patch it, write it; then the
// summary line and the replacement of the input.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <algorithm>
#include <cerrno>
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
error fileio::lockfile(const platform::file& f, bool& busy)
{
    return platform::lockfile(f, busy);
}
error fileio::readfull(platform::file& f, uint8_t* buf, int32_t n, int32_t& got)
{
    return platform::readfull(f, buf, n, got);
}
error fileio::rewind(platform::file& f)
{
    return platform::rewind(f);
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
    platform::error e = readtables(io, f, scan.buffer, io.piecebytes, pids);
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
    if (error e = readtables(io, input, scan.buffer, io.piecebytes, pids))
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


// The handle that holds an input's lock; on a failure, closed on the way out
// (the run has failed already; only the lock ends).
struct heldfile {
    platform::file f;
    ~heldfile()
    {
        if (f.isopen())
            (void)platform::close(f);
    }
    error close() { return f.isopen() ? platform::close(f) : error{}; }
};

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
    // Locked, and still the file of that name: a run that replaced it after
    // this one opened it holds the new one, or is about to. A second handle
    // keeps the lock until the input is replaced, after the one read from
    // is closed.
    bool busy = false;
    platform::filestamp opened, named;
    heldfile held;
    if (error e = io.lockfile(input, busy))
        return failed(e, msg::openread, in);
    if (!busy) {
        if (error e = platform::stamp(input, opened))
            return failed(e, msg::openread, in);
        if (error e = platform::stampname(inputfilename, named))
            return failed(e, msg::openread, in);
        busy = !named.samefile(opened);
    }
    if (busy) {
        bar.clear();
        say(msg::busy, in);
        return 1;
    }
    if (error e = platform::duplicate(input, held.f))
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
    platform::filestamp read;
    if (error e = platform::stamp(input, read))
        return failed(e, msg::reading, in);

    // The copy is complete and on the device before anything is deleted.
    if (error e = io.close(input))
        return failed(e, msg::reading, in);
    if (error e = savemode ? io.close(output) : io.closedurable(output))
        return failed(e, msg::writing, out);

    // Nothing wrote to the input from its open to now, and its name still
    // names it: else the copy may be short, and the input is kept.
    auto unchanged = [&] {
        platform::filestamp now, byname;
        return read == opened && read.size == offset && !platform::stamp(held.f, now)
               && now == opened && !platform::stampname(inputfilename, byname) && byname == opened;
    };
    if (!unchanged()) {
        bar.clear();
        say(msg::changed, in);
        return 1;
    }
    bar.clear();
    say(msg::summary, in, fixed, static_cast<long long>(scan.packets));
    if (io.console && !scan.pidfound && offset > 0)
        hintpids(inputfilename, io);

    if (!savemode) {
        // Once more just before the delete: the hint read for a while.
        if (!unchanged()) {
            say(msg::changed, in);
            return 1;
        }
        // Where an open file cannot be deleted, the lock ends here.
        if (!platform::deletesopenfiles()) {
            if (error e = held.close())
                return fail(e, msg::reading, in);
        }
        if (error e = io.removefile(inputfilename))
            return fail(e, msg::deleting, in);
        if (error e = io.renamefile(outputfilename, inputfilename))
            return fail(e, msg::renaming, out);
    }
    if (error e = held.close())
        return fail(e, msg::reading, in);
    return 0;
}

// The piece buffer, held for the whole run.
struct freebuffer {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Starts one file of the run's `names`, unless its output would be one of
// them, which making it would destroy; returns the exit status. A file whose
// summary line standard output did not take ends the run after it.
static int startfile(const std::string& name, const std::vector<std::string>& names,
                     bool savemode, bool autopid, fileio& io)
{
    std::string out = name + ".out";
    if (std::find(names.begin(), names.end(), out) != names.end())
        return fail(error{EEXIST}, msg::openwrite, out.c_str());
    if (int status = runfile(name, savemode, autopid, io))
        return status;
    if (error e = flushstdout())
        return failstdout(e);
    return 0;
}

static int runsearch(const std::string& pattern, bool savemode, bool autopid, fileio& io)
{
    platform::search* handle = nullptr;
    platform::FileData fd;
    error why;
    platform::step st = platform::findfirst(pattern, handle, fd, why);
    if (st == platform::step::failed)
        return fail(why, msg::nextfile);
    if (st == platform::step::nomore) {
        if (why)  // the folder is there and cannot be listed
            return fail(why, msg::nomatch, pattern.c_str());
        say(msg::nomatch, pattern.c_str());
        return 0;
    }
    // The whole listing, for the outputs that would be matches.
    std::vector<std::string> names;
    while (st == platform::step::found) {
        names.push_back(fd.filename);
        st = platform::findnext(handle, fd, why);
    }
    int status = st == platform::step::failed ? fail(why, msg::nextfile) : 0;
    for (size_t i = 0; status == 0 && i < names.size(); i++)
        status = startfile(names[i], names, savemode, autopid, io);
    if (status != 0) {
        error ignored;  // the run already failed; only free the search
        platform::findclose(handle, ignored);
        return status;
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
        return runsearch(o.names[0], o.savemode, o.autopid, io);

    // Names a shell expanded: each is one file, no wildcards of ours.
    for (const std::string& name : o.names) {
        if (!platform::isregular(name)) {
            say(msg::nomatch, name.c_str());
            if (error e = flushstdout())
                return failstdout(e);
            continue;
        }
        if (int status = startfile(name, o.names, o.savemode, o.autopid, io))
            return status;
    }
    return 0;
}

int usage(const char* programname)
{
    say(msg::usage, programname);
    return 1;
}
