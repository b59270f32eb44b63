// A file patched in place (-i): scanned whole, then its patches written.
#include "job.h"
#include "scan/scan.h"

using platform::error;

// Writes the patches that `recorder` holds into `output`, the input open to
// be patched in place, in order, a stop signal looked at before each.
// Returns the outcome; on a failure or a stop the patches before it are
// written, every header saying 1088 or 1080.
static outcome writerecorded(job& j, ownedfile& output, const patchrecorder& recorder)
{
    for (int64_t at : recorder.offsets()) {
        if (outcome status = j.stopped(msg::interruptedinplace))
            return status;
        if (error e = writepatch(j.io, output.f, at))
            return j.errorstatus(e, msg::writing, j.input.c_name());
    }
    return {};
}

// A file patched in place: scanned whole first, writing nothing, so that a
// bad sync byte or a read error leaves it as it was; then each patched byte
// written at its offset, from the patches recorded in `room` or, when it
// could not hold them all, by a second pass that patches as it goes. Every header says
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
outcome runinplace(job& j, std::span<int64_t> room)
{
    ownedfile output(j.io, j.input.name());
    if (error e = j.io.openinplace(j.input.name(), output.f))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    platform::filestamp written;
    if (error e = j.io.stamp(output.f, written))
        return j.errorstatus(e, msg::openwrite, j.input.c_name());
    if (!written.samefile(j.opened))
        return j.messagestatus(msg::busy);  // another run put a new file under the name

    patchrecorder recorder(room);
    passresult r = passfile(j, recorder, &j.tables);
    if (r.status)
        return r.status.stopped() ? j.saystop(r.status, msg::interrupted) : r.status;
    if (!j.unchanged(r.length))
        return j.messagestatus(msg::changed);
    // Nothing written yet: a stop leaves the file as it was.
    if (outcome status = j.stopped(msg::interrupted))
        return status;

    if (!recorder.overflowed()) {
        if (outcome status = writerecorded(j, output, recorder))
            return status;
    } else {
        // The first pass found the file clean; the second patches as it goes.
        if (error e = j.io.rewind(j.input.f))
            return j.errorstatus(e, msg::reading, j.input.c_name());
        patchwriter patcher(j.io, output, j.bar);
        passresult again = passfile(j, patcher, nullptr);
        if (again.status)
            return again.status.stopped() ? j.saystop(again.status, msg::interruptedinplace)
                                          : again.status;
        if (again.fixed != r.fixed || again.searches != r.searches)
            return j.messagestatus(msg::changed);
        r = again;
    }

    // A file with nothing to patch is not written to at all.
    if (error e = r.fixed > 0 ? output.closedurable() : output.close())
        return j.errorstatus(e, msg::writing, j.input.c_name());
    return finish(j, r, msg::summary);
}
