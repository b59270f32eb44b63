// One file of the run: opened and locked, read chunk by chunk into its copy
// or patched in place, then the summary line and the replacement of the
// input by its copy.
#include "filejob.h"

#include <cerrno>

#include "filepass.h"
#include "messages.h"
#include "platform/stops.h"
#include "progress.h"
#include "report.h"
#include "scan/scan.h"
#include "tables/choice.h"

using platform::error;

// One input on its way through a run: open, locked, and stamped as it was at
// its open; passed with the run's buffers. Its files, each with the name its
// messages give it, close themselves on every path out; the success paths
// close them on purpose and check it. Every message erases the progress line
// first (see report.h).
struct job : passinput {
    std::string target;  // the file the name leads to, which a copy replaces
    ownedfile held;      // a second handle of the input, which holds its lock
    platform::filestamp opened;
    platform::filemode mode = 0;
    tablefeed tables;  // read by `auto` before the first pass, else as it reads the input
    outcome summarized;  // done or nothing to fix, as its summary line says it

    job(const std::string& name, const runsettings& s, fileio& io, const runshare& r,
        const std::vector<int32_t>& pids)
        : passinput(name, s, io, r.buffers, pids), target(name), held(io, name)
    {
    }

    // A failure with `e`, its message `format` printed with `args`, the
    // names it gives.
    template <typename... names>
    outcome errorstatus(const error& e, const char* format, names... args)
    {
        return fail(bar, e, format, args...);
    }
    // A failure with the message `format`, printed.
    outcome messagestatus(const char* format)
    {
        say(bar, format, input.c_name());
        return outcome::failure();
    }

    // The stop `stop`, its message `format` printed on standard error.
    outcome saystop(const outcome& stop, const char* format)
    {
        printerror(bar, format, input.c_name());
        return stop;
    }
    // The stop of a stop signal that came, its message `format` printed on
    // standard error; done while none came.
    outcome stopped(const char* format)
    {
        if (outcome stop = stopnow())
            return saystop(stop, format);
        return {};
    }
    // The stop of a stop signal that came, nothing printed; done while none
    // came.
    static outcome stopnow()
    {
        int signal = platform::stopsignal();
        return signal != 0 ? outcome::stop(signal) : outcome{};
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

// Opens the input, with `o.autopid` takes its PIDs, and locks it; returns
// the outcome, done when the input is open and locked. Its tables are read
// before the lock, which is a writer's: where they give it nothing to
// patch (`nothing`), it is open and read only. A survey (`o.survey`) takes
// no lock: it writes nothing, and reads a file that another run holds, or
// one on a read-only share or disc, as any reader may.
static outcome openinput(job& j, const options& o, bool& nothing)
{
    nothing = false;
    if (error e = j.io.openread(j.input.name(), j.input.f, j.mode))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (o.autopid) {
        if (outcome status = takepid(j.tables, j.input.f, j.input.name(), j.settings, j.io,
                                     j.buffers.piece.data(), j.pids, nothing))
            return status;
        j.tables.taken = true;
        if (nothing)
            return {};
    }
    if (o.survey) {
        if (error e = j.io.stamp(j.input.f, j.opened))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        if (error e = j.io.duplicate(j.input.f, j.held.f))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        return {};
    }
    // Locked, and still the file of that name: a run that replaced it after
    // this one opened it holds the new one, or is about to. A second handle
    // keeps the lock until the input is replaced, after the one read from
    // is closed.
    bool busy = false;
    platform::filestamp named;
    if (error e = j.io.lockfile(j.input.f, busy))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (!busy) {
        if (error e = j.io.stamp(j.input.f, j.opened))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        if (error e = j.io.stampname(j.input.name(), named))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        busy = !named.samefile(j.opened);
    }
    if (busy)
        return j.messagestatus(msg::busy);
    if (error e = j.io.duplicate(j.input.f, j.held.f))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    return {};
}

// After the stop `stop`: the copy `output`, which this run made and did not
// finish, removed (closed first, where it is still open); returns the stop
// after its message.
static outcome dropcopy(job& j, ownedfile& output, const outcome& stop)
{
    (void)output.close();  // the stop is what counts
    if (error e = j.io.removefile(output.name())) {
        printerror(j.bar, msg::interruptedcopy, j.input.c_name(), output.c_name(),
                   platform::errortext(e).c_str());
        return stop;
    }
    return j.saystop(stop, msg::interrupted);
}

// Prints the summary line of the pass `r` (`format`: a real run's or a
// survey's), and the warning for each PID that was not in the file or is
// not video.
static void summarize(job& j, const passresult& r, const char* format = msg::summary)
{
    say(j.bar, format, j.input.c_name(), r.fixed, static_cast<long long>(r.packets));
    j.summarized = r.fixed > 0 ? outcome{} : outcome::nothingtofix();
    if (r.length > 0)
        warnpid(j.tables, j.input.c_name(), j.pids, r.pidfound);
}

// The file the input's name leads to through symbolic links, into
// `j.target`: it must still be the file open. Returns the outcome.
static outcome findtarget(job& j)
{
    if (error e = j.io.linktarget(j.input.name(), j.target))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (j.target != j.input.name()) {
        platform::filestamp there;
        if (error e = j.io.stampname(j.target, there))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        if (!there.samefile(j.opened))
            return j.messagestatus(msg::busy);  // the link leads elsewhere now
    }
    return {};
}

// Before a copy that is to replace the input: the file its name leads to
// through symbolic links is the one replaced, so that a link stays a link
// and its target is patched, as -i patches it; it must still be the file
// open, and its user must be allowed to write it, by the same open as -i's,
// with its refusal and reason: a read-only mode protects a recording from
// both modes (root may write any file on POSIX, as its -i does). Returns the
// outcome.
static outcome checkreplaced(job& j)
{
    if (outcome status = findtarget(j))
        return status;
    ownedfile writable(j.io, j.target);
    if (error e = j.io.openinplace(j.target, writable.f))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    if (error e = writable.close())
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    return {};
}

// Before the copy that is to replace the input begins, and again before
// the replacement: no other program may have the input open for writing.
// A recorder that pauses between its bursts keeps the file open: its later
// bytes would go into the old file, which no name reaches once replaced,
// and a pause shows in no stamp. None of this run's own descriptors of the
// input writes at either moment (checkreplaced closed its own; the copy is
// another file). Where the system cannot tell, the stamps are what is left
// (see unchanged). Returns the outcome.
static outcome checkwriters(job& j)
{
    bool writing = false;
    if (error e = j.io.otherwriters(j.held.f, j.target, writing))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (writing)
        return j.messagestatus(msg::writers);
    return {};
}

// A copy made and not of use: closed and removed. A failure here is not
// said; the one that made it of no use is.
static void discardcopy(job& j, ownedfile& output)
{
    (void)output.close();
    (void)j.io.removefile(output.name());
}

// Creates the copy `output` (named already) with the input's owner, group
// and mode, in that order (see giveowner): with `fresh` only where no file
// has its name (`taken` then set where one has, and nothing made), else
// in the place of an old one. A copy that is to replace the
// input and cannot take its owner and group is not made: the input's owner
// would lose it. A copy kept takes them where the system lets it and is the
// runner's own file where it does not, as any file the runner makes.
// Returns the outcome; on a failure no copy is there, or one the
// creation failed to remove (said with the failure's message only).
static outcome createcopy(job& j, bool savemode, ownedfile& output, bool fresh = false,
                          bool* taken = nullptr)
{
    platform::fileowner owner;
    if (error e = j.io.ownerof(j.input.f, owner))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (error e = fresh ? j.io.createnew(output.name(), output.f, *taken)
                        : j.io.createwrite(output.name(), output.f))
        return j.errorstatus(e, msg::openwrite, output.c_name());
    if (fresh && *taken)
        return {};
    if (error e = j.io.giveowner(output.f, owner); e && !savemode) {
        discardcopy(j, output);
        return j.errorstatus(e, msg::owner, output.c_name(), j.input.c_name());
    }
    if (error e = j.io.setmode(output.f, j.mode)) {
        discardcopy(j, output);
        return j.errorstatus(e, msg::openwrite, output.c_name());
    }
    return {};
}

// How many names of the form .tsheight-N.out a copy tries where its own
// name is too long, before it takes the last one's refusal.
static constexpr int temporaries = 1000;

// The temporary name `n` of a copy that replaces the input, in the folder
// of the file it replaces.
static std::string temporaryname(const job& j, int n)
{
#ifdef _WIN32
    size_t cut = j.target.find_last_of("\\/");
#else
    size_t cut = j.target.rfind('/');
#endif
    std::string folder = cut == std::string::npos ? std::string() : j.target.substr(0, cut + 1);
    return folder + ".tsheight-" + std::to_string(n) + ".out";
}

// The copy that replaces the input, named NAME.out or, where that is longer
// than its folder takes, by a shorter name in the same folder that no file
// has (made exclusively, so never another file, a match of the run
// included). Returns the outcome, as createcopy's.
static outcome createreplacement(job& j, ownedfile& output)
{
    if (j.io.namefits(output.name()))
        return createcopy(j, false, output);
    for (int n = 1;; n++) {
        output.rename(temporaryname(j, n));
        bool taken = false;
        if (outcome status = createcopy(j, false, output, true, &taken))
            return status;
        if (!taken)
            return {};
        if (n == temporaries)
            return j.errorstatus(error{EEXIST}, msg::openwrite, output.c_name());
    }
}

// A file with other hard links, by its names as its open found them, is not
// replaced: its other names would keep the old bytes. Returns the
// outcome.
static outcome checklinks(job& j)
{
    if (j.opened.links <= 1)
        return {};
    unsigned long long others = j.opened.links - 1;
    say(j.bar, msg::hardlinks, j.input.c_name(), others, others == 1 ? "" : "s");
    return outcome::failure();
}

// Where a copy that replaces its input begins: at the first patch, once
// the pieces before it were only read and scanned. A file with other hard
// links is refused here (a replacement would leave the old bytes under its
// other names), so that one with nothing to patch is only read. Then the
// copy is made with the input's owner, group and mode, and says whether it
// can share the input's blocks. Returns the outcome; on a failure no
// copy is there (or one its removal failed to remove), the input untouched.
static outcome begincopy(job& j, ownedfile& output, bool& share)
{
    if (outcome status = checklinks(j))
        return status;
    // A recording still being written: its writer's later bytes would go
    // to a file no name reaches any more.
    if (outcome status = checkwriters(j))
        return status;
    if (outcome status = createreplacement(j, output))
        return status;
    share = j.settings.share && j.io.canshare(j.input.f, output.f);
    return {};
}

// The copy's beginning as the output of the pass asks for it.
struct replacementstart final : copystart {
    job& j;
    ownedfile& output;
    bool begun = false;  // the copy is made: a failure from here on removes it

    replacementstart(job& j, ownedfile& output) : j(j), output(output) {}
    outcome begin(bool& share) override
    {
        outcome status = begincopy(j, output, share);
        begun = !status;
        return status;
    }
};

// A file whose pass found nothing to patch, in the default mode: no copy
// was begun, and the file is left as it was, only its summary line said.
// Returns the outcome.
static outcome leftalone(job& j, const passresult& r)
{
    if (outcome status = j.stopped(msg::interrupted))
        return status;
    if (error e = j.input.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    if (!j.unchanged(r.length))
        return j.messagestatus(msg::changed);
    summarize(j, r);
    if (error e = j.held.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    return {};
}

// A file copied to NAME.out, which then replaces it unless `savemode`;
// returns the outcome. A copy kept is made beside the name given, and
// at once; one that replaces the input, beside the file the name leads to,
// and only at the first patch (see begincopy): a file with nothing to
// patch is only read, as -n reads it, and left as it was. Where NAME.out
// is too long for its folder, the copy that replaces the input has a
// shorter name of its own (see createreplacement).
//
// OUT, on a failure return (every file the job opened is closed on the way
// out, its close unchecked):
// - before the copy is created, or when it could not be made whole (owner,
//   mode), or a file with other hard links: no copy, or one its removal
//   failed to remove; the input as it was.
// - a stop signal: the copy removed, or said to be left where it cannot be.
// - without -s, any failure after the copy was begun (a bad sync byte, a
//   read or write error, a full disk, a failed close or sync, the input
//   changed, the lock's close): the copy removed (where it can be); the
//   input as it was.
// - with -s, the pass failed in its first chunk: the copy removed (where it
//   can be); later: the copy stays, holding exactly the whole chunks before
//   the failing one. Closing the input or the copy failed, or the input
//   changed: the copy stays.
// - another program has the input open for writing: found where the copy
//   would begin, no copy; after it, the copy removed (where it can be); the
//   input as it was.
// - the rename failed: the whole copy stays, named in the error, and the
//   input is as it was. The lock's close after it: the input replaced.
// On success the input, its copy and its lock are closed; the copy is kept
// (-s), or holds the input's name, or was never begun (nothing patched)
// and the input is as it was.
static outcome runcopy(job& j, bool savemode)
{
    if (!savemode)
        if (outcome status = checkreplaced(j))
            return status;
    ownedfile output(j.io, j.target + ".out");
    replacementstart starter(j, output);
    chunkoutput::how way = chunkoutput::how::deferred;
    if (savemode) {
        if (outcome status = createcopy(j, savemode, output))
            return status;
        way = j.settings.share && j.io.canshare(j.input.f, output.f) ? chunkoutput::how::shared
                                                                      : chunkoutput::how::written;
    }
    chunkoutput writer(j.io, j.input.f, output.f, way, nullptr, &starter);
    passresult r = passfile(j, writer, output.name(), &j.tables);
    bool made = savemode || starter.begun;
    // Without -s, a copy begun and not finished goes on every failure.
    auto failed = [&](outcome status) {
        if (!savemode)
            discardcopy(j, output);
        return status;
    };
    if (r.status) {
        if (r.status.stopped())
            return made ? dropcopy(j, output, r.status) : j.saystop(r.status, msg::interrupted);
        // Failed in its first chunk (a file that is no transport stream): a
        // copy without a byte is of no use, and goes. Should it stay, the
        // failure is said already.
        if (made && (!savemode || writer.wholechunks() == 0))
            discardcopy(j, output);
        return r.status;
    }
    if (!made)
        return leftalone(j, r);

    if (outcome stop = j.stopnow())
        return dropcopy(j, output, stop);
    // The copy is complete and on the device before it replaces the input.
    if (error e = j.input.close())
        return failed(j.errorstatus(e, msg::reading, j.input.c_name()));
    if (error e = savemode ? output.close() : output.closedurable())
        return failed(j.errorstatus(e, msg::writing, output.c_name()));
    // A copy kept with -s is complete once closed, and stays; one that is
    // to replace the input, only once it has.
    if (!savemode)
        if (outcome stop = j.stopnow())
            return dropcopy(j, output, stop);
    // Else the copy may be short, and the input is kept.
    if (!j.unchanged(r.length))
        return failed(j.messagestatus(msg::changed));
    // A writer that opened the input during the copy; the copy goes.
    if (!savemode)
        if (outcome status = checkwriters(j))
            return failed(status);
    summarize(j, r);

    if (!savemode) {
        // Once more just before the replacement: the summary line may have
        // waited on standard output for a while.
        if (!j.unchanged(r.length))
            return failed(j.messagestatus(msg::changed));
        if (outcome status = checkwriters(j))
            return failed(status);
        if (outcome stop = j.stopnow())
            return dropcopy(j, output, stop);
        // Where an open file cannot be replaced, the lock ends here.
        if (!j.io.deletesopenfiles()) {
            if (error e = j.held.close())
                return failed(j.errorstatus(e, msg::reading, j.input.c_name()));
        }
        // One rename over the input: at every moment its name holds the old
        // file or the whole copy, a crash or a power cut between included.
        if (error e = j.io.renamefile(output.name(), j.target))
            return j.errorstatus(e, msg::renaming, output.c_name());
    }
    if (error e = j.held.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    return {};
}

// A file patched in place: scanned whole first, writing nothing, so that a
// bad sync byte or a read error leaves it as it was; then each patched byte
// written at its offset, from the list or, when the list could not hold
// them all, by a second pass that patches as it goes. Every header says
// 1088 or 1080 at every moment, so a run stopped anywhere is completed by
// the next. Returns the outcome.
//
// OUT, on a failure return (every file the job opened is closed on the way
// out, its close unchecked):
// - up to the end of the first pass, and after it when the file changed or
//   a stop came: the file as it was, not a byte written.
// - a stop or a failed write among the patches, a failure of the second
//   pass, or counts of the second pass that differ from the first's: the
//   patches before it written, every header saying 1088 or 1080.
// - closing the file after its patches failed: all of them written, their
//   durability unknown.
// - closing the input or the lock failed: the file patched.
// On success every patch is written and on the device (a file without one
// is not written at all), and the input and its lock are closed.
static outcome runinplace(job& j, patchlist& list)
{
    ownedfile output(j.io, j.input.name());
    if (error e = j.io.openinplace(j.input.name(), output.f))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    platform::filestamp written;
    if (error e = j.io.stamp(output.f, written))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    if (!written.samefile(j.opened))
        return j.messagestatus(msg::busy);  // another run put a new file under the name

    list.n = 0;
    list.over = false;
    chunkoutput lister(j.io, j.input.f, output.f, chunkoutput::how::listed, &list);
    passresult r = passfile(j, lister, j.input.name(), &j.tables);
    if (r.status)
        return r.status.stopped() ? j.saystop(r.status, msg::interrupted) : r.status;
    if (!j.unchanged(r.length))
        return j.messagestatus(msg::changed);
    // Nothing written yet: a stop leaves the file as it was.
    if (outcome status = j.stopped(msg::interrupted))
        return status;

    if (!list.over) {
        static constexpr uint8_t value = vertical1080;
        for (int32_t i = 0; i < list.n; i++) {
            if (outcome status = j.stopped(msg::interruptedinplace))
                return status;
            if (error e = j.io.writeat(output.f, &value, 1, list.at[i]))
                return j.errorstatus(e, msg::writing, j.input.c_name());
        }
    } else {
        // The first pass found the file clean; the second patches as it goes.
        if (error e = j.io.rewind(j.input.f))
            return j.errorstatus(e, msg::reading, j.input.c_name());
        chunkoutput patcher(j.io, j.input.f, output.f, chunkoutput::how::patched);
        passresult again = passfile(j, patcher, j.input.name(), nullptr);
        if (again.status)
            return again.status.stopped() ? j.saystop(again.status, msg::interruptedinplace)
                                          : again.status;
        if (again.fixed != r.fixed || again.packets != r.packets)
            return j.messagestatus(msg::changed);
        r = again;
    }

    // A file with nothing to patch is not written to at all.
    if (error e = r.fixed > 0 ? output.closedurable() : output.close())
        return j.errorstatus(e, msg::writing, j.input.c_name());
    if (error e = j.input.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    summarize(j, r);
    if (error e = j.held.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    return {};
}

// -n foretells the real run of its mode: what that run checks before it
// writes is asked here without writing, and without opening anything for
// writing; where it would refuse, the survey prints its line and gives its
// status. The checks the real run makes before its pass come first: the
// input may be written (the default mode's checkreplaced, -i's open to
// patch, root's as the system weighs it), the file a link leads to still
// the one open; -s's copy may be made beside the name given. Returns the
// outcome.
static outcome foretellstart(job& j, const options& o)
{
    if (o.savemode) {
        std::string copy = j.input.name() + ".out";
        if (error e = j.io.maymake(copy))
            return j.errorstatus(e, msg::openwrite, copy.c_str());
        return {};
    }
    if (!o.inplace)
        if (outcome status = findtarget(j))
            return status;
    if (error e = j.io.maywrite(j.held.f, j.target))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    return {};
}

// Then, for the default mode, what it checks where its copy begins, which
// it does only for a file with a header to fix, in the real run's order
// (see begincopy): the file has no other hard links, no other program
// writes it, and its copy, under NAME.out or the temporary name that
// takes its place where NAME.out is too long, may be made beside the file
// it is to replace. Returns the outcome.
static outcome foretellcopy(job& j)
{
    if (outcome status = checklinks(j))
        return status;
    if (outcome status = checkwriters(j))
        return status;
    std::string copy = j.target + ".out";
    if (!j.io.namefits(copy))
        copy = temporaryname(j, 1);
    if (error e = j.io.maymake(copy))
        return j.errorstatus(e, msg::openwrite, copy.c_str());
    return {};
}

// A file surveyed (-n): read and scanned whole, as the first pass of a file
// patched in place is, and nothing written; the survey line gives the
// counts a real run would give, or the real run's refusal (see
// foretellstart). Returns the outcome.
//
// OUT: the file as it was, on every path. On success the input and its
// second handle are closed.
static outcome runsurvey(job& j, const options& o)
{
    if (outcome status = foretellstart(j, o))
        return status;
    patchlist none;  // holds no offset: the patches are counted, not kept
    platform::file nowhere;
    chunkoutput counter(j.io, j.input.f, nowhere, chunkoutput::how::listed, &none);
    passresult r = passfile(j, counter, j.input.name(), &j.tables);
    if (r.status)
        return r.status.stopped() ? j.saystop(r.status, msg::interrupted) : r.status;
    if (!j.unchanged(r.length))
        return j.messagestatus(msg::changed);
    if (!o.savemode && !o.inplace && r.fixed > 0)
        if (outcome status = foretellcopy(j))
            return status;
    if (error e = j.input.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    summarize(j, r, msg::survey);
    if (error e = j.held.close())
        return j.errorstatus(e, msg::reading, j.input.c_name());
    return {};
}

// The job `j` from its start to its end; returns the outcome.
static outcome runjob(job& j, const options& o, runshare& r)
{
    // A stop before the file's copy or patches are begun leaves it as it was.
    if (outcome status = j.stopped(msg::interrupted))
        return status;
    bool nothing = false;
    if (outcome status = openinput(j, o, nothing))
        return status;
    // Read only, and left as it is.
    if (nothing) {
        if (error e = j.input.close())
            return j.errorstatus(e, msg::reading, j.input.c_name());
        say(j.bar, msg::nothingtopatch, j.input.c_name());
        return outcome::nothingtofix();
    }
    if (outcome status = j.stopped(msg::interrupted))
        return status;
    if (o.survey)
        return runsurvey(j, o);
    return o.inplace ? runinplace(j, r.list) : runcopy(j, o.savemode);
}

outcome runfile(const std::string& inputfilename, const options& o, const runsettings& s,
                fileio& io, runshare& r)
{
    job j(inputfilename, s, io, r, o.pids);
    outcome status = runjob(j, o, r);
    return status.what() == outcome::kind::done ? j.summarized : status;
}
