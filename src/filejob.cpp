// One file of the run: opened and locked, read chunk by chunk into its copy
// or patched in place, then the summary line and the replacement of the
// input by its copy.
#include "filejob.h"

#include "filepass.h"
#include "messages.h"
#include "platform/stops.h"
#include "progress.h"
#include "report.h"
#include "scan/scan.h"
#include "videopid.h"

using platform::error;

// The handle that holds an input's lock; on a failure, closed on the way out
// (the run has failed already; only the lock ends).
struct heldfile {
    fileio& io;
    platform::file f;
    explicit heldfile(fileio& io) : io(io) {}
    ~heldfile()
    {
        if (f.isopen())
            (void)io.close(f);
    }
    error close() { return f.isopen() ? io.close(f) : error{}; }
};

// One input on its way through a run: open, locked, and stamped as it was at
// its open; scanned with the run's context and buffers. Every message erases
// the progress line first.
struct job {
    const std::string& name;
    const char* in;
    std::string target;  // the file the name leads to, which a copy replaces
    const runsettings& settings;
    fileio& io;
    scancontext& scan;
    const scanbuffers& buffers;
    progressline bar;
    platform::file input;
    heldfile held;
    platform::filestamp opened;
    platform::filemode mode = 0;
    tablefeed tables;  // read as the first pass reads the input

    job(const std::string& name, const runsettings& s, fileio& io, runshare& r)
        : name(name), in(name.c_str()), target(name), settings(s), io(io), scan(r.scan),
          buffers(r.buffers), bar(s.console), held(io)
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

    // The exit status of a stop signal that came, its message `format`
    // printed on standard error; 0 while none came.
    int stopped(const char* format)
    {
        int signal = platform::stopsignal();
        if (signal == 0)
            return 0;
        bar.clear();
        platform::print(stderr, format, in);
        return platform::stopstatus(signal);
    }

    // Returns true when nothing wrote to the input from its open to now,
    // `length` bytes were read, and the name it is replaced by still names it.
    bool unchanged(int64_t length) const
    {
        platform::filestamp now, byname;
        return opened.size == length && !io.stamp(held.f, now) && now == opened
               && !io.stampname(target, byname) && byname == opened;
    }
};

// Opens the input, locks it and, with `autopid`, takes its PID; returns the
// exit status, 0 when the input is open and locked.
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
        if (error e = j.io.stamp(j.input, j.opened))
            return j.errorstatus(e, msg::openread, j.in);
        if (error e = j.io.stampname(j.name, named))
            return j.errorstatus(e, msg::openread, j.in);
        busy = !named.samefile(j.opened);
    }
    if (busy)
        return j.messagestatus(msg::busy);
    if (error e = j.io.duplicate(j.input, j.held.f))
        return j.errorstatus(e, msg::openread, j.in);
    if (autopid)
        return takepid(j.input, j.name, j.settings, j.io, j.scan, j.buffers.piece);
    return 0;
}

// True when `status` is that of a stop signal that came.
static bool isstop(int status)
{
    int signal = platform::stopsignal();
    return signal != 0 && status == platform::stopstatus(signal);
}

// After a stop signal: the copy `output`, named `outputfilename`, which
// this run made and did not finish, removed (closed first, where it is
// still open); returns the exit status after the message.
static int dropcopy(job& j, platform::file& output, const std::string& outputfilename)
{
    if (output.isopen())
        (void)j.io.close(output);  // the stop is what counts
    if (error e = j.io.removefile(outputfilename)) {
        j.bar.clear();
        platform::print(stderr, msg::interruptedcopy, j.in, outputfilename.c_str(),
                        platform::errortext(e).c_str());
        return platform::stopstatus(platform::stopsignal());
    }
    return j.stopped(msg::interrupted);
}

// Prints the summary line, and the warning where the PID was not in the file
// or is not video.
static void summarize(job& j, const scantotals& totals, int64_t length)
{
    j.bar.clear();
    say(msg::summary, j.in, totals.fixed, static_cast<long long>(totals.packets));
    if (length > 0)
        warnpid(j.tables.tables, j.in, j.scan.settings().pids.pid(0), j.scan.found(0));
}

// Before a copy that is to replace the input: the file its name leads to
// through symbolic links is the one replaced, so that a link stays a link
// and its target is patched, as -i patches it; it must still be the file
// open, and its user must be allowed to write it, by the same open as -i's,
// with its refusal and reason: a read-only mode protects a recording from
// both modes (root may write any file on POSIX, as its -i does). Returns the
// exit status.
static int checkreplaced(job& j)
{
    if (error e = j.io.linktarget(j.name, j.target))
        return j.errorstatus(e, msg::openread, j.in);
    if (j.target != j.name) {
        platform::filestamp there;
        if (error e = j.io.stampname(j.target, there))
            return j.errorstatus(e, msg::openread, j.in);
        if (!there.samefile(j.opened))
            return j.messagestatus(msg::busy);  // the link leads elsewhere now
    }
    platform::file writable;
    if (error e = j.io.openinplace(j.target, writable))
        return j.errorstatus(e, msg::openwrite, j.in);
    if (error e = j.io.close(writable))
        return j.errorstatus(e, msg::openwrite, j.in);
    return 0;
}

// A copy made and not of use: closed and removed. A failure here is not
// said; the one that made it of no use is.
static void discardcopy(job& j, platform::file& output, const std::string& outputfilename)
{
    if (output.isopen())
        (void)j.io.close(output);
    (void)j.io.removefile(outputfilename);
}

// Creates the copy `outputfilename` with the input's owner, group and mode,
// in that order (see giveowner). A copy that is to replace the input and
// cannot take its owner and group is not made: the input's owner would
// lose it. A copy kept takes them where the system lets it and is the
// runner's own file where it does not, as any file the runner makes.
// Returns the exit status.
static int createcopy(job& j, const std::string& outputfilename, bool savemode, platform::file& output)
{
    const char* out = outputfilename.c_str();
    platform::fileowner owner;
    if (error e = j.io.ownerof(j.input, owner))
        return j.errorstatus(e, msg::openread, j.in);
    if (error e = j.io.createwrite(outputfilename, output))
        return j.errorstatus(e, msg::openwrite, out);
    if (error e = j.io.giveowner(output, owner); e && !savemode) {
        discardcopy(j, output, outputfilename);
        j.bar.clear();
        return fail(e, msg::owner, out, j.in);
    }
    if (error e = j.io.setmode(output, j.mode)) {
        discardcopy(j, output, outputfilename);
        return j.errorstatus(e, msg::openwrite, out);
    }
    return 0;
}

// A file copied to NAME.out, which then replaces it unless `savemode`;
// returns the exit status. A copy kept is made beside the name given; one
// that replaces the input, beside the file the name leads to.
static int runcopy(job& j, bool savemode)
{
    if (!savemode)
        if (int status = checkreplaced(j))
            return status;
    platform::file output;
    std::string outputfilename = j.target + ".out";
    const char* out = outputfilename.c_str();
    if (int status = createcopy(j, outputfilename, savemode, output))
        return status;
    scantotals totals;
    int64_t length = 0;
    chunkoutput::how way = j.settings.share && j.io.canshare(j.input, output)
                               ? chunkoutput::how::shared
                               : chunkoutput::how::written;
    chunkoutput writer(j.io, j.input, output, way);
    if (int status = passfile(j.input, writer, j.name, outputfilename, j.settings, j.io, j.scan, j.buffers, j.bar,
                              &j.tables, totals, length)) {
        if (isstop(status))
            return dropcopy(j, output, outputfilename);
        // Failed in its first chunk (a file that is no transport stream): a
        // copy without a byte is of no use, and goes. Should it stay, the
        // failure is said already.
        if (writer.wholechunks() == 0)
            discardcopy(j, output, outputfilename);
        return status;
    }

    if (platform::stopsignal() != 0)
        return dropcopy(j, output, outputfilename);
    // The copy is complete and on the device before it replaces the input.
    if (error e = j.io.close(j.input))
        return j.errorstatus(e, msg::reading, j.in);
    if (error e = savemode ? j.io.close(output) : j.io.closedurable(output))
        return j.errorstatus(e, msg::writing, out);
    // A copy kept with -s is complete once closed, and stays; one that is
    // to replace the input, only once it has.
    if (!savemode && platform::stopsignal() != 0)
        return dropcopy(j, output, outputfilename);
    // Else the copy may be short, and the input is kept.
    if (!j.unchanged(length))
        return j.messagestatus(msg::changed);
    summarize(j, totals, length);

    if (!savemode) {
        // Once more just before the replacement: the summary line may have
        // waited on standard output for a while.
        if (!j.unchanged(length))
            return j.messagestatus(msg::changed);
        if (platform::stopsignal() != 0)
            return dropcopy(j, output, outputfilename);
        // Where an open file cannot be replaced, the lock ends here.
        if (!j.io.deletesopenfiles()) {
            if (error e = j.held.close())
                return fail(e, msg::reading, j.in);
        }
        // One rename over the input: at every moment its name holds the old
        // file or the whole copy, a crash or a power cut between included.
        if (error e = j.io.renamefile(outputfilename, j.target))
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
// the next. Returns the exit status.
static int runinplace(job& j, patchlist& list)
{
    platform::file output;
    if (error e = j.io.openinplace(j.name, output))
        return j.errorstatus(e, msg::openwrite, j.in);
    platform::filestamp written;
    if (error e = j.io.stamp(output, written))
        return j.errorstatus(e, msg::openwrite, j.in);
    if (!written.samefile(j.opened))
        return j.messagestatus(msg::busy);  // another run put a new file under the name

    scantotals totals;
    int64_t length = 0;
    list.n = 0;
    list.over = false;
    chunkoutput lister(j.io, j.input, output, chunkoutput::how::listed, &list);
    if (int status = passfile(j.input, lister, j.name, j.name, j.settings, j.io, j.scan, j.buffers, j.bar,
                              &j.tables, totals, length))
        return isstop(status) ? j.stopped(msg::interrupted) : status;
    if (!j.unchanged(length))
        return j.messagestatus(msg::changed);
    // Nothing written yet: a stop leaves the file as it was.
    if (int status = j.stopped(msg::interrupted))
        return status;

    if (!list.over) {
        static constexpr uint8_t value = vertical1080;
        for (int32_t i = 0; i < list.n; i++) {
            if (int status = j.stopped(msg::interruptedinplace))
                return status;
            if (error e = j.io.writeat(output, &value, 1, list.at[i]))
                return j.errorstatus(e, msg::writing, j.in);
        }
    } else {
        // The first pass found the file clean; the second patches as it goes.
        if (error e = j.io.rewind(j.input))
            return j.errorstatus(e, msg::reading, j.in);
        scanstartfile(j.scan);
        scantotals again;
        chunkoutput patcher(j.io, j.input, output, chunkoutput::how::patched);
        if (int status = passfile(j.input, patcher, j.name, j.name, j.settings, j.io, j.scan, j.buffers, j.bar,
                                  nullptr, again, length))
            return isstop(status) ? j.stopped(msg::interruptedinplace) : status;
        if (again.fixed != totals.fixed || again.packets != totals.packets)
            return j.messagestatus(msg::changed);
    }

    // A file with nothing to patch is not written to at all.
    if (error e = totals.fixed > 0 ? j.io.closedurable(output) : j.io.close(output))
        return j.errorstatus(e, msg::writing, j.in);
    if (error e = j.io.close(j.input))
        return j.errorstatus(e, msg::reading, j.in);
    summarize(j, totals, length);
    if (error e = j.held.close())
        return fail(e, msg::reading, j.in);
    return 0;
}

int runfile(const std::string& inputfilename, const options& o, const runsettings& s, fileio& io,
            runshare& r)
{
    scanstartfile(r.scan);
    job j(inputfilename, s, io, r);
    // A stop before the file's copy or patches are begun leaves it as it was.
    if (int status = j.stopped(msg::interrupted))
        return status;
    if (int status = openinput(j, o.autopid))
        return status;
    if (int status = j.stopped(msg::interrupted))
        return status;
    return o.inplace ? runinplace(j, r.list) : runcopy(j, o.savemode);
}
