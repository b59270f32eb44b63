// One file of the run: opened and locked, handed to the run of its mode (the
// copy, in place, the survey: see job.h), and the end every mode shares.
#include "filejob.h"

#include "job.h"

using platform::error;

// Opens the input, with `o.autopid` takes its PIDs, and locks it; returns
// the outcome, done when the input is open and locked. Its tables are read
// before the lock, which is a writer's: where they give it nothing to
// patch (`nothing`), it is open and read only. A survey (-n) takes
// no lock: it writes nothing, and reads a file that another run holds, or
// one on a read-only share or disc, as any reader may.
static outcome openinput(job& j, const options& o, bool& nothing)
{
    nothing = false;
    if (error e = j.io.openread(j.input.name(), j.input.f, j.bits))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (o.autopid) {
        if (outcome status = takepid(j.tables, j.input.f, j.input.name(), j.settings, j.io,
                                     j.buffers.piece.data(), j.pids, nothing))
            return status;
        j.tables.taken = true;
        if (nothing)
            return {};
    }
    if (o.how == mode::survey) {
        if (error e = j.io.stamp(j.input.f, j.opened))
            return j.errorstatus(e, msg::openread, j.input.c_name());
        if (error e = j.io.duplicate(j.input.f, j.lock.f))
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
    if (error e = j.io.duplicate(j.input.f, j.lock.f))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    return {};
}

// Prints the summary line of the pass `r` (`format`: a real run's or a
// survey's), with -d the warning of the damage met, and the warning for
// each PID that was not in the file or is not video.
static void summarize(job& j, const passresult& r, const char* format)
{
    say(j.bar, format, j.input.c_name(), r.fixed, static_cast<long long>(r.searches));
    j.summarized = r.fixed > 0 ? outcome{} : outcome::nothingtofix();
    warndamage(j.input.c_name(), r.stretches, r.damagedbytes, r.firstdamage);
    if (r.length > 0)
        warnpid(j.tables, j.input.c_name(), j.pids, r.pidfound);
}

outcome finish(job& j, const passresult& r, const char* format, const jobstep& checks,
               const jobstep& last, const std::function<outcome(outcome)>& failed)
{
    if (error e = j.input.close()) {
        outcome status = j.errorstatus(e, msg::reading, j.input.c_name());
        return failed ? failed(status) : status;
    }
    if (checks)
        if (outcome status = checks())
            return status;
    summarize(j, r, format);
    if (last)
        if (outcome status = last())
            return status;
    if (error e = j.lock.close())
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
    if (o.how == mode::survey)
        return runsurvey(j, o.foretold);
    if (o.how == mode::inplace)
        return runinplace(j, r.offsets);
    return runcopy(j, o.how);
}

outcome runfile(const std::string& inputfilename, const options& o, const runsettings& s,
                fileio& io, runshare& r)
{
    job j(inputfilename, s, io, r, o.pids);
    if (s.damaged)
        j.tables.readpastdamage();
    outcome status = runjob(j, o, r);
    return status.what() == outcome::kind::done ? j.summarized : status;
}
