// One file's job, inside: the input on its way through a run, the steps its
// modes share, and each mode's run (the copy in copyjob.cpp and
// copymake.cpp, in place in inplacejob.cpp, the survey in surveyjob.cpp;
// its start and its end in filejob.cpp, the checks before a write in
// jobchecks.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cmdline.h"
#include "filejob.h"
#include "filepass.h"
#include "messages.h"
#include "platform/stops.h"
#include "report.h"
#include "tables/choice.h"

// One input on its way through a run: open, locked, and stamped as it was at
// its open; passed with the run's buffers. Its files, each with the name its
// messages give it, close themselves on every path out; the success paths
// close them on purpose and check it. Every message erases the progress line
// first (see report.h).
struct job : passinput {
    std::string target;  // the file the name leads to, which a copy replaces
    ownedfile lock;      // a second handle of the input, which holds its lock
    platform::filestamp opened;
    platform::filemode bits = 0;  // its permission bits, which a copy takes
    tablefeed tables;  // read by `auto` before the first pass, else as it reads the input
    outcome summarized;  // done or nothing to fix, as its summary line says it

    job(const std::string& name, const runsettings& s, fileio& io, const runshare& r,
        const std::vector<int32_t>& pids)
        : passinput(name, s, io, r.buffers, pids), target(name), lock(io, name)
    {
    }

    // A failure with `e`, its message `format` printed with `args`, the
    // names it gives.
    template <typename... names>
    outcome errorstatus(const platform::error& e, const char* format, names... args)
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
        return opened.size == length && !io.stamp(lock.f, now) && now == opened
               && !io.stampname(target, byname) && byname == opened;
    }
};

// A step of a mode at its job's end, which gives the outcome; none where
// it is empty.
using jobstep = std::function<outcome()>;

// The end of a job whose pass `r` went through, the same in every mode:
// the input closed, the mode's `checks` (those it makes once the input is
// closed: the copy's close, `unchanged`, the writers), the summary line of
// `r` in `format` (a real run's or a survey's) with the warning for each PID
// that was not in the file or is not video, the mode's `last` step (the
// replacement of the input by its copy), and the lock closed. A mode's
// checks that come before the input's close are its own (a survey's, and
// -i's before its writes). A failure of the input's close goes through
// `failed` where it is given (a copy that is to replace the input goes);
// the checks and the last step say their own failures. Returns the outcome.
outcome finish(job& j, const passresult& r, const char* format, const jobstep& checks = {},
               const jobstep& last = {},
               const std::function<outcome(outcome)>& failed = {});

// The checks before a write, which the copy makes and a survey foretells
// (jobchecks.cpp).
outcome findtarget(job& j);
outcome checkreplaced(job& j);
outcome checkwriters(job& j);
outcome checklinks(job& j);

// The temporary name `n` of a copy that replaces the input, in the folder
// of the file it replaces (copymake.cpp).
std::string temporaryname(const job& j, int n);
// The copy's making (copymake.cpp).
void discardcopy(job& j, ownedfile& output);
outcome createcopy(job& j, mode how, ownedfile& output, bool fresh = false,
                   bool* taken = nullptr);
outcome begincopy(job& j, ownedfile& output, bool& share);

// Each mode's run of the job, once its input is open (and, but for a
// survey, locked): the copy in the mode `how`, replace or keep; in place,
// with `room` for the offsets of its patches; the survey that foretells the
// mode `foretold`.
outcome runcopy(job& j, mode how);
outcome runinplace(job& j, std::span<int64_t> room);
outcome runsurvey(job& j, mode foretold);
