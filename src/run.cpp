// The run over the command line's operands: the file each names, or the
// files its pattern matches, each handed to its job in turn with the run's
// buffers.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "buffers.h"
#include "filejob.h"
#include "messages.h"
#include "output.h"
#include "platform/stops.h"
#include "report.h"
#include "scan/scan.h"
#include "streamjob.h"
#include "tally.h"

using platform::error;

// The run's buffers, held for the whole run: one piece, with room before it
// for what the piece before left (part of a packet, and scanned bytes short
// of a page boundary); the list of where a piece is patched (one header
// takes seven bytes, some of them in the piece before); patching in place,
// the offsets of a file's patches.
struct runbuffers {
    heldarray<uint8_t> piece;
    heldarray<position> patched;
    heldarray<int64_t> offsets;  // none when not patching in place

    // Allocates them for pieces of `s.piecebytes` and, with `inplace`, lists
    // of `s.patchbound` offsets; returns false, with errno set by the
    // allocation that failed, where the memory is not there.
    bool allocate(const runsettings& s, bool inplace)
    {
        size_t piececapacity = passbufferbytes(s.piecebytes);
        size_t offsetscapacity = inplace ? static_cast<size_t>(s.patchbound) : 0;
        return piece.hold(piececapacity) && patched.hold(piececapacity / headerlength + 2)
               && (offsetscapacity == 0 || offsets.hold(offsetscapacity));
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
// them, which making it would destroy (a survey makes none); returns what
// it came to, with the stop signal that came while it failed (see
// outcome::signal), and goes into `tally`.
static outcome startfile(size_t i, const std::vector<std::string>& names,
                         std::vector<matchstamp>& stamps, const options& o, const runsettings& s,
                         fileio& io, runshare& r, runtally& tally)
{
    const std::string& name = names[i];
    std::string out = name + ".out";
    outcome status;
    bool copies = o.how == mode::replace || o.how == mode::keep;
    if (copies && namesamatch(out, names, stamps)) {
        status = failbecause(msg::ownmatch, msg::openwrite, out.c_str());
    } else {
        status = runfile(name, o, s, io, r);
        stamps[i].taken = false;
    }
    status = status.withstop(platform::stopsignal());
    tally.add(status);
    if (error e = flushstdout())
        return failstdout(e).withstop(status.signal());
    return status;
}

// True when the run ends after a file that came to `status`, with -k too:
// a file that failed as a stop signal came (the stop ends the run at once),
// or lines, its failure's message included, that standard output did not
// take (the run could not say what it did). Any other failure is the
// file's own, and leaves the next file as it is.
static bool endsrun(const outcome& status)
{
    return status.lost() || status.signal() != 0;
}

// The files a folder named as an operand holds, as the pattern that takes
// them in it and below names them.
static constexpr char recordings[] = "*.ts";

// Says that `name` matches no file. A name that names one file, which is not
// there or no regular file, is followed by its reason, and the run fails;
// a folder's reason says the pattern that takes the files in it and below.
// A pattern that matches nothing, as in an empty folder, is no failure.
static outcome nomatch(const std::string& name)
{
    error why = platform::ispattern(name) ? error{} : platform::whynotregular(name);
    if (!why) {
        say(msg::nomatch, name.c_str());
        return {};
    }
    if (!why.native && why.code == EISDIR) {
        std::string below = platform::patternbelow(name, recordings);
        std::string reason = platform::errortext(why);
        int n = std::snprintf(nullptr, 0, msg::folderoperand, reason.c_str(), below.c_str());
        std::string text(static_cast<size_t>(std::max(n, 0)), '\0');
        std::snprintf(text.data(), text.size() + 1, msg::folderoperand, reason.c_str(), below.c_str());
        return failbecause(text.c_str(), msg::nomatch, name.c_str());
    }
    return fail(why, msg::nomatch, name.c_str());
}

// One step of the run, in the order of the operands: a file to start, or
// what an operand gave in place of files.
struct runstep {
    enum class kind {
        match,       // files[file], found by the operand's search
        name,        // files[file], the operand itself, which named a file
        nomatch,     // the operand gave no file
        unlistable,  // its own folder is there and cannot be listed: `why`
        skipped,     // a folder below its own, `folder`, cannot be listed: `why`
        failed,      // listing its folder went wrong part way: `why`
        notclosed,   // after its matches, its folder could not be closed: `why`
    };
    kind what;
    size_t operand;  // in the options' names
    size_t file = 0;
    error why = {};
    std::string folder = {};
};

// Adds the steps of operand `k` and its files. With `literal`, an operand
// that names something is that alone, as a shell's expansion gives it
// (looked at again when its turn comes); otherwise, and for one that names
// nothing, the files that its search lists, in byte order of their names,
// each folder its walk skipped where that folder's files would have come.
static void listoperand(const options& o, size_t k, bool literal, std::vector<std::string>& files,
                        std::vector<runstep>& steps)
{
    using kind = runstep::kind;
    const std::string& operand = o.names[k];
    if (literal && platform::exists(operand)) {
        steps.push_back({kind::name, k, files.size()});
        files.push_back(operand);
        return;
    }
    std::vector<std::string> names;
    error why;
    std::vector<platform::unlistedfolder> skipped;
    platform::searched end = platform::findfiles(operand, names, why, skipped);
    if (end == platform::searched::unlistable) {
        steps.push_back({kind::unlistable, k, 0, why});
        return;
    }
    auto skip = skipped.begin();
    auto skipsupto = [&](size_t matches) {
        for (; skip != skipped.end() && skip->namesbefore <= matches; ++skip)
            steps.push_back({kind::skipped, k, 0, skip->why, std::move(skip->path)});
    };
    if (end == platform::searched::failed) {
        skipsupto(0);
        steps.push_back({kind::failed, k, 0, why});
        return;
    }
    for (size_t i = 0; i < names.size(); i++) {
        skipsupto(i);
        steps.push_back({kind::match, k, files.size()});
        files.push_back(std::move(names[i]));
    }
    skipsupto(names.size());
    if (names.empty())
        steps.push_back({kind::nomatch, k});
    if (end == platform::searched::notclosed)
        steps.push_back({kind::notclosed, k, 0, why});
}

// Runs every file the operands name or match, in their order; returns what
// the run came to. Every operand is listed before the first file is started,
// so the files the run makes are never picked up and the guard of the
// outputs sees the files of them all. An operand that gives no file gets
// its "No files match" line, and the run goes on; it fails at the end where
// that line had a reason. Any other failure ends the run; with -k
// (`o.keepgoing`) only a stop signal and standard output's failure do (see
// startfile), and the run goes on past a file that failed, and past an
// operand whose listing failed part way or could not be closed, each said
// as it comes: the files it gave, or the next operand's, are none the
// worse for it. The run then fails at its end. A folder below an
// operand's own that cannot be listed is said, skipped and the run goes
// on, with -k or without, as find does; it fails at the end. The files go
// into `tally`. Standard output's failure ends the run as lost.
static outcome runoperands(const options& o, const runsettings& s, fileio& io, runshare& r,
                           runtally& tally)
{
    using kind = runstep::kind;
    // One operand is a pattern, or a name looked up as one (on Windows the
    // system's search then gives the file's own spelling). Of several, as
    // a shell hands them over, each that names a file is taken as given.
    bool literal = o.names.size() > 1;
    std::vector<std::string> files;
    std::vector<runstep> steps;
    for (size_t k = 0; k < o.names.size(); k++)
        listoperand(o, k, literal, files, steps);
    tally.files = files.size();

    outcome status;
    std::vector<matchstamp> stamps(files.size());
    for (const runstep& t : steps) {
        const std::string& operand = o.names[t.operand];
        outcome said;
        switch (t.what) {
        case kind::name:
            if (!platform::isregular(operand)) {
                tally.files--;  // no file of the run
                said = nomatch(operand);
                break;
            }
            [[fallthrough]];
        case kind::match: {
            outcome file = startfile(t.file, files, stamps, o, s, io, r, tally);
            if (file && (endsrun(file) || !o.keepgoing))
                return file;
            if (file)
                status = file;
            continue;
        }
        case kind::nomatch:
            said = nomatch(operand);
            break;
        case kind::unlistable:
            said = fail(t.why, msg::nomatch, operand.c_str());
            break;
        case kind::skipped:
            warn(msg::unlistedfolder, t.folder.c_str(), platform::errortext(t.why).c_str());
            said = outcome::failure();
            break;
        case kind::failed:
            said = fail(t.why, msg::nextfile);
            if (!o.keepgoing)
                return said;
            break;
        case kind::notclosed:
            // Said after the operand's files, which were all listed.
            said = fail(t.why, msg::closesearch);
            if (!o.keepgoing)
                return said;
            break;
        }
        if (said.lost())
            return said;
        if (said)
            status = said;
        if (error e = flushstdout())
            return failstdout(e);
    }
    return status;
}

int run(const options& o, const runsettings& s, fileio& io)
{
    if (o.stream)
        return exitstatus(runstream(o, s));
    // A stop then ends the run where it leaves no copy that looks whole.
    if (error e = platform::catchstops()) {
        platform::print(stderr, msg::catchingrunstops, platform::errortext(e).c_str());
        return 1;
    }
    runbuffers buffers;
    // A survey takes the buffers of the run it foretells.
    if (!buffers.allocate(s, o.how == mode::inplace || o.foretold == mode::inplace))
        return exitstatus(fail(platform::lasterrno(), msg::allocating));
    // The buffers the run lends each file.
    runshare r;
    r.buffers = {buffers.piece.span(), buffers.patched.span()};
    r.offsets = buffers.offsets.span();
    runtally tally;
    outcome status = runoperands(o, s, io, r, tally);
    // A stop that came once the last file was complete left nothing
    // undone; the run was stopped all the same. One that came after a
    // failure leaves the failure's status.
    int signal = platform::stopsignal();
    if (!status && signal != 0) {
        platform::print(stderr, msg::interruptedatend);
        status = outcome::stop(signal);
    }
    status = status.withstop(signal);
    // The stop's line, or standard output's failure, is the run's last.
    if (!status.lost() && status.signal() == 0)
        tally.say(o.how);
    return exitstatus(status);
}
