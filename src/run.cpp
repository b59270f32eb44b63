// The run over the command line's names: the files a pattern matches, or
// the names a shell expanded, each handed to its job in turn with the run's
// buffers.
#include "run.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "filejob.h"
#include "messages.h"
#include "output.h"
#include "report.h"
#include "scan/scan.h"
#include "streamjob.h"

using platform::error;

// Frees what std::malloc gave.
struct freememory {
    void operator()(void* p) const { std::free(p); }
};

// An array from std::malloc, freed when its owner ends.
template <typename T>
using heldarray = std::unique_ptr<T[], freememory>;

// The run's buffers, held for the whole run: one piece, with room before it
// for what the piece before left (part of a packet, and scanned bytes short
// of a page boundary); the list of where a piece is patched (one header
// takes seven bytes, some of them in the piece before); patching in place,
// the offsets of a file's patches.
struct runbuffers {
    heldarray<uint8_t> piece;
    heldarray<position> patched;
    heldarray<int64_t> offsets;  // none when not patching in place
    size_t piececapacity = 0;
    size_t patchedcapacity = 0;
    size_t offsetscapacity = 0;

    // Allocates them for pieces of `s.piecebytes` and, with `inplace`, lists
    // of `s.patchbound` offsets; returns false, with errno set by the
    // allocation that failed, where the memory is not there.
    bool allocate(const runsettings& s, bool inplace)
    {
        piececapacity = static_cast<size_t>(s.piecebytes) + packetsize + platform::sharealign;
        patchedcapacity = piececapacity / headerlength + 2;
        offsetscapacity = inplace ? static_cast<size_t>(s.patchbound) : 0;
        return hold(piece, piececapacity) && hold(patched, patchedcapacity)
               && (offsetscapacity == 0 || hold(offsets, offsetscapacity));
    }

private:
    // Allocates `n` elements into `a`; returns false where the memory is not
    // there.
    template <typename T>
    static bool hold(heldarray<T>& a, size_t n)
    {
        a.reset(static_cast<T*>(std::malloc(n * sizeof(T))));
        return a != nullptr;
    }
};

// The identity of one of a run's matches, for the guard of the outputs:
// stamped when the guard first needs it, and again after the match's own
// run, which may have put a new file under its name.
struct matchstamp {
    bool taken = false;
    bool named = false;  // the name named a file when it was stamped
    platform::filestamp s;
};

// True when `out` names one of the files `names` names: spelled the same,
// or, in a folder that folds case (NTFS, FAT, exFAT, SMB, case-folded ext4),
// spelled otherwise, seen by its identity. No file of that name is none.
static bool namesamatch(const std::string& out, const std::vector<std::string>& names,
                        std::vector<matchstamp>& stamps)
{
    if (std::find(names.begin(), names.end(), out) != names.end())
        return true;
    platform::filestamp there;
    if (platform::stampentry(out, there))
        return false;
    for (size_t i = 0; i < names.size(); i++) {
        matchstamp& m = stamps[i];
        if (!m.taken) {
            m.named = !platform::stampentry(names[i], m.s);
            m.taken = true;
        }
        if (m.named && m.s.samefile(there))
            return true;
    }
    return false;
}

// Starts file `i` of the run's `names`, unless its output would be one of
// them, which making it would destroy; returns the exit status. A file whose
// summary line standard output did not take ends the run after it.
static int startfile(size_t i, const std::vector<std::string>& names, std::vector<matchstamp>& stamps,
                     const options& o, const runsettings& s, fileio& io, runshare& r)
{
    const std::string& name = names[i];
    std::string out = name + ".out";
    if (!o.inplace && namesamatch(out, names, stamps))
        return failbecause(msg::ownmatch, msg::openwrite, out.c_str());
    int status = runfile(name, o, s, io, r);
    stamps[i].taken = false;
    if (status)
        return status;
    if (error e = flushstdout())
        return failstdout(e);
    return 0;
}

// Says that `name` matches no file. A name without wildcards names one file,
// which is not there: its reason follows, and the run fails. A pattern that
// matches nothing, as in an empty folder, is no failure.
static int nomatch(const std::string& name)
{
    error why = platform::haswildcards(name) ? error{} : platform::whynotregular(name);
    if (!why) {
        say(msg::nomatch, name.c_str());
        return 0;
    }
    return fail(why, msg::nomatch, name.c_str());
}

// Runs every file that `pattern` matches, in byte order of their names;
// returns the exit status.
static int runsearch(const std::string& pattern, const options& o, const runsettings& s,
                     fileio& io, runshare& r)
{
    // The whole listing, for the outputs that would be matches.
    std::vector<std::string> names;
    error why;
    platform::searched end = platform::findfiles(pattern, names, why);
    if (end == platform::searched::failed)
        return fail(why, msg::nextfile);
    if (end == platform::searched::unlistable)
        return fail(why, msg::nomatch, pattern.c_str());
    if (names.empty())
        return nomatch(pattern);
    std::vector<matchstamp> stamps(names.size());
    for (size_t i = 0; i < names.size(); i++)
        if (int status = startfile(i, names, stamps, o, s, io, r))
            return status;
    // Said after the files, which were all listed.
    if (end == platform::searched::notclosed)
        return fail(why, msg::closesearch);
    return 0;
}

int run(const options& o, const runsettings& s, fileio& io)
{
    if (o.stream)
        return runstream(o, s);
    runbuffers buffers;
    if (!buffers.allocate(s, o.inplace))
        return fail(platform::lasterrno(), msg::allocating);
    // The one scan context of the run, and the buffers it lends each file.
    runshare r;
    r.list.at = buffers.offsets.get();
    r.list.cap = static_cast<int32_t>(buffers.offsetscapacity);
    r.buffers.patched = buffers.patched.get();
    r.buffers.patchcap = static_cast<int32_t>(buffers.patchedcapacity);
    r.buffers.piece = buffers.piece.get();
    r.scan.settings.pid = o.pid;

    if (!o.expanded)
        return runsearch(o.names[0], o, s, io, r);

    // Names a shell expanded: each is one file, no wildcards of ours. One
    // that is not there fails the run after the others.
    int status = 0;
    std::vector<matchstamp> stamps(o.names.size());
    for (size_t i = 0; i < o.names.size(); i++) {
        if (!platform::isregular(o.names[i])) {
            if (nomatch(o.names[i]))
                status = 1;
            if (error e = flushstdout())
                return failstdout(e);
            continue;
        }
        if (int failed = startfile(i, o.names, stamps, o, s, io, r))
            return failed;
    }
    return status;
}
