// A file copied: to NAME.out, which then replaces it (the default) or stays
// beside it (-s).
#include "job.h"

using platform::error;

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

// A failure after the copy that is to replace the input was begun: the
// copy goes; returns `status`.
static outcome dropfailed(job& j, ownedfile& output, const outcome& status)
{
    discardcopy(j, output);
    return status;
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
    return finish(j, r, msg::summary, [&]() -> outcome {
        if (!j.unchanged(r.length))
            return j.messagestatus(msg::changed);
        return {};
    });
}

// The copy, whole and on the device, put in place of the input after its
// summary line (the default mode); returns the outcome, the copy removed
// on a failure before the rename.
static outcome replaceinput(job& j, ownedfile& output, const passresult& r)
{
    // Once more just before the replacement: the summary line may have
    // waited on standard output for a while.
    if (!j.unchanged(r.length))
        return dropfailed(j, output, j.messagestatus(msg::changed));
    if (outcome status = checkwriters(j))
        return dropfailed(j, output, status);
    if (outcome stop = j.stopnow())
        return dropcopy(j, output, stop);
    // Where an open file cannot be replaced, the lock ends here.
    if (!j.io.deletesopenfiles()) {
        if (error e = j.lock.close())
            return dropfailed(j, output, j.errorstatus(e, msg::reading, j.input.c_name()));
    }
    // One rename over the input: at every moment its name holds the old
    // file or the whole copy, a crash or a power cut between included.
    if (error e = j.io.renamefile(output.name(), j.target))
        return j.errorstatus(e, msg::renaming, output.c_name());
    return {};
}

// The end of a copy made, once its pass went through (see finish); `kept`
// with -s. Returns the outcome.
static outcome endcopy(job& j, ownedfile& output, const passresult& r, bool kept)
{
    // Without -s, a copy begun and not finished goes on every failure.
    auto failed = [&](const outcome& status) {
        return kept ? status : dropfailed(j, output, status);
    };
    if (outcome stop = j.stopnow())
        return dropcopy(j, output, stop);
    // The copy is complete and on the device before it replaces the input:
    // the input is closed first (see finish), then the copy.
    auto checks = [&]() -> outcome {
        if (error e = kept ? output.close() : output.closedurable())
            return failed(j.errorstatus(e, msg::writing, output.c_name()));
        // A copy kept with -s is complete once closed, and stays; one that is
        // to replace the input, only once it has.
        if (!kept)
            if (outcome stop = j.stopnow())
                return dropcopy(j, output, stop);
        // Else the copy may be short, and the input is kept.
        if (!j.unchanged(r.length))
            return failed(j.messagestatus(msg::changed));
        // A writer that opened the input during the copy; the copy goes.
        if (!kept)
            if (outcome status = checkwriters(j))
                return failed(status);
        return {};
    };
    jobstep replace;
    if (!kept)
        replace = [&] { return replaceinput(j, output, r); };
    return finish(j, r, msg::summary, checks, replace, failed);
}

// A file copied to NAME.out, which then replaces it unless `how` is keep (-s);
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
outcome runcopy(job& j, mode how)
{
    bool kept = how == mode::keep;
    if (!kept)
        if (outcome status = checkreplaced(j))
            return status;
    ownedfile output(j.io, j.target + ".out");
    replacementstart starter(j, output);
    if (kept)
        if (outcome status = createcopy(j, how, output))
            return status;
    // A copy kept is made at once; one that replaces the input at its first
    // patch.
    copywriter writer = kept ? copywriter(j.io, j.input.f, output, j.bar,
                                          j.settings.share && j.io.canshare(j.input.f, output.f))
                             : copywriter(j.io, j.input.f, output, j.bar, starter);
    passresult r = passfile(j, writer, &j.tables);
    bool made = kept || starter.begun;
    if (r.status) {
        if (r.status.stopped())
            return made ? dropcopy(j, output, r.status) : j.saystop(r.status, msg::interrupted);
        // Failed in its first chunk (a file that is no transport stream): a
        // copy without a byte is of no use, and goes. Should it stay, the
        // failure is said already.
        if (made && (!kept || writer.wholechunks() == 0))
            discardcopy(j, output);
        return r.status;
    }
    if (!made)
        return leftalone(j, r);
    return endcopy(j, output, r, kept);
}
