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
#include "output.h"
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
error fileio::openinplace(const std::string& name, platform::file& f)
{
    return platform::openinplace(name, f);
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
static void hintpids(const std::string& inputfilename, fileio& io, uint8_t* buffer)
{
    platform::file f;
    platform::filemode mode;
    if (io.openread(inputfilename, f, mode))
        return;
    std::vector<int> pids;
    platform::error e = readtables(io, f, buffer, io.piecebytes, pids);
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
// `input` list, read with `buffer`, becomes the scan's PID, and the input is
// back at its first byte. None or several: the failure, before any output
// exists.
static int takepid(platform::file& input, const std::string& inputfilename, fileio& io,
                   scancontext& scan, uint8_t* buffer)
{
    const char* in = inputfilename.c_str();
    std::vector<int> pids;
    if (error e = readtables(io, input, buffer, io.piecebytes, pids))
        return fail(e, msg::reading, in);
    if (pids.empty()) {
        say(msg::autonone, in);
        return 1;
    }
    if (pids.size() > 1) {
        say(msg::automany, in, pidlist(pids).c_str());
        return 1;
    }
    scan.settings.pid = pids[0];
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

// One input on its way through a run: open, locked, and stamped as it was at
// its open; scanned with the run's context and buffers. Every message erases
// the progress line first.
struct job {
    const std::string& name;
    const char* in;
    fileio& io;
    scancontext& scan;
    const scanbuffers& buffers;
    progressline bar;
    platform::file input;
    heldfile held;
    platform::filestamp opened;
    platform::filemode mode = 0;

    job(const std::string& name, fileio& io, scancontext& scan, const scanbuffers& buffers)
        : name(name), in(name.c_str()), io(io), scan(scan), buffers(buffers), bar(io.console)
    {
    }

    // The exit status of a failure with `e`, its message printed.
    int errorstatus(const error& e, const char* format, const char* file)
    {
        bar.clear();
        return fail(e, format, file);
    }
    // The exit status of a failure with the message `format`, printed.
    int messagestatus(const char* format)
    {
        bar.clear();
        say(format, in);
        return 1;
    }

    // Nothing wrote to the input from its open to now, `length` bytes were
    // read, and its name still names it.
    bool unchanged(int64_t length) const
    {
        platform::filestamp now, byname;
        return opened.size == length && !platform::stamp(held.f, now) && now == opened
               && !platform::stampname(name, byname) && byname == opened;
    }
};

// Opens the input, locks it and, with `autopid`, takes its PID.
static int openinput(job& j, bool autopid)
{
    if (error e = j.io.openread(j.name, j.input, j.mode))
        return j.errorstatus(e, msg::openread, j.in);
    // Locked, and still the file of that name: a run that replaced it after
    // this one opened it holds the new one, or is about to. A second handle
    // keeps the lock until the input is replaced, after the one read from
    // is closed.
    bool busy = false;
    platform::filestamp named;
    if (error e = j.io.lockfile(j.input, busy))
        return j.errorstatus(e, msg::openread, j.in);
    if (!busy) {
        if (error e = platform::stamp(j.input, j.opened))
            return j.errorstatus(e, msg::openread, j.in);
        if (error e = platform::stampname(j.name, named))
            return j.errorstatus(e, msg::openread, j.in);
        busy = !named.samefile(j.opened);
    }
    if (busy)
        return j.messagestatus(msg::busy);
    if (error e = platform::duplicate(j.input, j.held.f))
        return j.errorstatus(e, msg::openread, j.in);
    if (autopid)
        return takepid(j.input, j.name, j.io, j.scan, j.buffers.piece);
    return 0;
}

// The summary line, and the hint where the PID was not in the file.
static void summarize(job& j, long long fixed, int64_t length)
{
    j.bar.clear();
    say(msg::summary, j.in, fixed, static_cast<long long>(j.scan.packets));
    if (j.io.console && !j.scan.pidfound && length > 0)
        hintpids(j.name, j.io, j.buffers.piece);
}

// A file copied to NAME.out, which then replaces it unless `savemode`.
static int runcopy(job& j, bool savemode)
{
    platform::file output;
    std::string outputfilename = j.name + ".out";
    const char* out = outputfilename.c_str();
    if (error e = j.io.createwrite(outputfilename, j.mode, output))
        return j.errorstatus(e, msg::openwrite, out);
    long long fixed = 0;
    int64_t length = 0;
    chunkoutput::how way = j.io.share && j.io.canshare(j.input, output) ? chunkoutput::how::shared
                                                                       : chunkoutput::how::written;
    chunkoutput writer(j.io, j.input, output, way);
    if (int status = passfile(j.input, writer, j.name, outputfilename, j.io, j.scan, j.buffers, j.bar, fixed,
                                  length))
        return status;

    // The copy is complete and on the device before anything is deleted.
    if (error e = j.io.close(j.input))
        return j.errorstatus(e, msg::reading, j.in);
    if (error e = savemode ? j.io.close(output) : j.io.closedurable(output))
        return j.errorstatus(e, msg::writing, out);
    // Else the copy may be short, and the input is kept.
    if (!j.unchanged(length))
        return j.messagestatus(msg::changed);
    summarize(j, fixed, length);

    if (!savemode) {
        // Once more just before the delete: the hint read for a while.
        if (!j.unchanged(length))
            return j.messagestatus(msg::changed);
        // Where an open file cannot be deleted, the lock ends here.
        if (!platform::deletesopenfiles()) {
            if (error e = j.held.close())
                return fail(e, msg::reading, j.in);
        }
        if (error e = j.io.removefile(j.name))
            return fail(e, msg::deleting, j.in);
        if (error e = j.io.renamefile(outputfilename, j.name))
            return fail(e, msg::renaming, out);
    }
    if (error e = j.held.close())
        return fail(e, msg::reading, j.in);
    return 0;
}

// A file patched in place: scanned whole first, writing nothing, so that a
// bad sync byte or a read error leaves it as it was; then each patched byte
// written at its offset, from the list or, when the list could not hold
// them all, by a second pass that patches as it goes. Every header says
// 1088 or 1080 at every moment, so a run stopped anywhere is completed by
// the next.
static int runinplace(job& j, patchlist& list)
{
    platform::file output;
    if (error e = j.io.openinplace(j.name, output))
        return j.errorstatus(e, msg::openwrite, j.in);
    platform::filestamp written;
    if (error e = platform::stamp(output, written))
        return j.errorstatus(e, msg::openwrite, j.in);
    if (!written.samefile(j.opened))
        return j.messagestatus(msg::busy);  // another run put a new file under the name

    long long fixed = 0;
    int64_t length = 0;
    list.n = 0;
    list.over = false;
    chunkoutput lister(j.io, j.input, output, chunkoutput::how::listed, &list);
    if (int status = passfile(j.input, lister, j.name, j.name, j.io, j.scan, j.buffers, j.bar, fixed, length))
        return status;
    if (!j.unchanged(length))
        return j.messagestatus(msg::changed);

    if (!list.over) {
        static constexpr uint8_t value = vertical1080;
        for (int32_t i = 0; i < list.n; i++)
            if (error e = j.io.writeat(output, &value, 1, list.at[i]))
                return j.errorstatus(e, msg::writing, j.in);
    } else {
        // The first pass found the file clean; the second patches as it goes.
        if (error e = j.io.rewind(j.input))
            return j.errorstatus(e, msg::reading, j.in);
        int64_t packets = j.scan.packets;
        scanstartfile(j.scan);
        long long again = 0;
        chunkoutput patcher(j.io, j.input, output, chunkoutput::how::patched);
        if (int status = passfile(j.input, patcher, j.name, j.name, j.io, j.scan, j.buffers, j.bar, again,
                                      length))
            return status;
        if (again != fixed || j.scan.packets != packets)
            return j.messagestatus(msg::changed);
    }

    // A file with nothing to patch is not written to at all.
    if (error e = fixed > 0 ? j.io.closedurable(output) : j.io.close(output))
        return j.errorstatus(e, msg::writing, j.in);
    if (error e = j.io.close(j.input))
        return j.errorstatus(e, msg::reading, j.in);
    summarize(j, fixed, length);
    if (error e = j.held.close())
        return fail(e, msg::reading, j.in);
    return 0;
}

int runfile(const std::string& inputfilename, const options& o, fileio& io, patchlist& list,
            scancontext& scan, const scanbuffers& buffers)
{
    scanstartfile(scan);
    job j(inputfilename, io, scan, buffers);
    if (int status = openinput(j, o.autopid))
        return status;
    return o.inplace ? runinplace(j, list) : runcopy(j, o.savemode);
}

// The piece buffer, held for the whole run.
struct freebuffer {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Starts one file of the run's `names`, unless its output would be one of
// them, which making it would destroy; returns the exit status. A file whose
// summary line standard output did not take ends the run after it.
static int startfile(const std::string& name, const std::vector<std::string>& names,
                     const options& o, fileio& io, patchlist& list, scancontext& scan,
                     const scanbuffers& buffers)
{
    std::string out = name + ".out";
    if (!o.inplace && std::find(names.begin(), names.end(), out) != names.end())
        return fail(error{EEXIST}, msg::openwrite, out.c_str());
    if (int status = runfile(name, o, io, list, scan, buffers))
        return status;
    if (error e = flushstdout())
        return failstdout(e);
    return 0;
}

static int runsearch(const std::string& pattern, const options& o, fileio& io, patchlist& list,
                     scancontext& scan, const scanbuffers& buffers)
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
        status = startfile(names[i], names, o, io, list, scan, buffers);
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
    // One piece, with room before it for what the piece before left (part of
    // a packet, and scanned bytes short of a page boundary), and the list of
    // where a piece is patched (one header takes seven bytes, some of them in
    // the piece before).
    // Patching in place, the offsets of a file's patches.
    size_t capacity = static_cast<size_t>(io.piecebytes) + packetsize + platform::sharealign;
    size_t listed = capacity / headerlength + 2;
    size_t inplace = o.inplace ? static_cast<size_t>(io.patchbound) : 0;
    std::unique_ptr<uint8_t, freebuffer> buffer(static_cast<uint8_t*>(
        std::malloc(inplace * sizeof(int64_t) + listed * sizeof(position) + capacity)));
    if (!buffer)
        return fail(platform::lasterrno(), msg::allocating);
    patchlist list;
    list.at = reinterpret_cast<int64_t*>(buffer.get());
    list.cap = static_cast<int32_t>(inplace);
    scanbuffers buffers;
    buffers.patched = reinterpret_cast<position*>(buffer.get() + inplace * sizeof(int64_t));
    buffers.patchcap = static_cast<int32_t>(listed);
    buffers.piece = buffer.get() + inplace * sizeof(int64_t) + listed * sizeof(position);
    // The one scan context of the run.
    scancontext scan;
    scan.settings.pid = o.pid;

    if (!o.expanded)
        return runsearch(o.names[0], o, io, list, scan, buffers);

    // Names a shell expanded: each is one file, no wildcards of ours.
    for (const std::string& name : o.names) {
        if (!platform::isregular(name)) {
            say(msg::nomatch, name.c_str());
            if (error e = flushstdout())
                return failstdout(e);
            continue;
        }
        if (int status = startfile(name, o.names, o, io, list, scan, buffers))
            return status;
    }
    return 0;
}

int usage(const char* programname)
{
    say(msg::usage, programname);
    return 1;
}
