// A file surveyed (-n): read and scanned whole, nothing written, and the
// checks of the real run it foretells asked without writing.
#include "job.h"

using platform::error;

// -n foretells the real run of its mode, `foretold`: what that run checks
// before it writes is asked here without writing, and without opening
// anything for writing; where it would refuse, the survey prints its line
// and gives its status. The checks the real run makes before its pass come first: the
// input may be written (the default mode's checkreplaced, -i's open to
// patch, root's as the system weighs it), the file a link leads to still
// the one open; -s's copy may be made beside the name given. Returns the
// outcome.
static outcome foretellstart(job& j, mode foretold)
{
    if (foretold == mode::keep) {
        std::string copy = j.input.name() + ".out";
        if (error e = j.io.maymake(copy))
            return j.errorstatus(e, msg::openwrite, copy.c_str());
        return {};
    }
    if (foretold != mode::inplace)
        if (outcome status = findtarget(j))
            return status;
    if (error e = j.io.maywrite(j.lock.f, j.target))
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
outcome runsurvey(job& j, mode foretold)
{
    if (outcome status = foretellstart(j, foretold))
        return status;
    surveysink counter;
    passresult r = passfile(j, counter, &j.tables);
    if (r.status)
        return r.status.stopped() ? j.saystop(r.status, msg::interrupted) : r.status;
    if (!j.unchanged(r.length))
        return j.messagestatus(msg::changed);
    if (foretold == mode::replace && r.fixed > 0)
        if (outcome status = foretellcopy(j))
            return status;
    return finish(j, r, msg::survey);
}
