// The copy's making: created with the input's owner, group and mode, under
// NAME.out or a temporary name beside the file it replaces, and begun where
// the copy that replaces its input begins.
#include <cerrno>

#include "job.h"

using platform::error;

// A copy made and not of use: closed and removed. A failure here is not
// said; the one that made it of no use is.
void discardcopy(job& j, ownedfile& output)
{
    (void)output.close();
    (void)j.io.removefile(output.name());
}

// Creates the copy `output` (named already) with the input's owner, group
// and mode, in that order (see giveowner): with `fresh` only where no file
// has its name (`taken` then set where one has, and nothing made), else
// in the place of an old one. A copy that is to replace the
// input and cannot take its owner and group is not made: the input's owner
// would lose it. A copy kept (`how` keep) takes them where the system lets
// it and is the runner's own file where it does not, as any file the runner
// makes. Returns the outcome; on a failure no copy is there, or one the
// creation failed to remove (said with the failure's message only).
outcome createcopy(job& j, mode how, ownedfile& output, bool fresh, bool* taken)
{
    platform::fileowner owner;
    if (error e = j.io.ownerof(j.input.f, owner))
        return j.errorstatus(e, msg::openread, j.input.c_name());
    if (error e = fresh ? j.io.createnew(output.name(), output.f, *taken)
                        : j.io.createwrite(output.name(), output.f))
        return j.errorstatus(e, msg::openwrite, output.c_name());
    if (fresh && *taken)
        return {};
    if (error e = j.io.giveowner(output.f, owner); e && how != mode::keep) {
        discardcopy(j, output);
        return j.errorstatus(e, msg::owner, output.c_name(), j.input.c_name());
    }
    if (error e = j.io.setmode(output.f, j.bits)) {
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
std::string temporaryname(const job& j, int n)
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
        return createcopy(j, mode::replace, output);
    for (int n = 1;; n++) {
        output.rename(temporaryname(j, n));
        bool taken = false;
        if (outcome status = createcopy(j, mode::replace, output, true, &taken))
            return status;
        if (!taken)
            return {};
        if (n == temporaries)
            return j.errorstatus(error{EEXIST}, msg::openwrite, output.c_name());
    }
}

// Where a copy that replaces its input begins: at the first patch, once
// the pieces before it were only read and scanned. A file with other hard
// links is refused here (a replacement would leave the old bytes under its
// other names), so that one with nothing to patch is only read. Then the
// copy is made with the input's owner, group and mode, and says whether it
// can share the input's blocks. Returns the outcome; on a failure no
// copy is there (or one its removal failed to remove), the input untouched.
outcome begincopy(job& j, ownedfile& output, bool& share)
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
