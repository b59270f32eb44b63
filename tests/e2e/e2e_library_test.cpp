// A recordings library in one command: a folder of mixed files at several
// depths (MPEG-2 video, H.264 made by ffmpeg, an empty file, two programs, a
// file with a bad sync byte in its middle, folders below, a link to a folder
// that leads back up) taken by `rec/**/*.ts` with `auto`, in every mode,
// with and without -k and -n. Each run's exact standard output, standard
// error and status, and every entry left below the folder: its bytes, and
// its time where nothing may have been written to it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "mounts.h"
#include "muxed.h"
#include "refscan.h"
#include "tool.h"

namespace {

// An entry below the scratch folder as lstat sees it: a file's bytes and
// time of last change, a folder, or a link and where it leads.
struct entry {
    char kind = '?';  // 'f', 'd', 'l'
    bytes data;
    std::string target;
    struct timespec mtime {};
};

// Every entry below `root`, by its path from there; links are not followed.
void walk(const std::string& root, const std::string& sub, std::map<std::string, entry>& into)
{
    for (const std::string& name : listdir(sub.empty() ? root : root + "/" + sub)) {
        const std::string rel = sub.empty() ? name : sub + "/" + name;
        const std::string full = root + "/" + rel;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) {
            ADD_FAILURE() << full << ": " << std::strerror(errno);
            continue;
        }
        entry e;
        e.mtime = st.st_mtim;
        if (S_ISLNK(st.st_mode)) {
            e.kind = 'l';
            char to[4096];
            ssize_t n = readlink(full.c_str(), to, sizeof to);
            e.target = n < 0 ? "" : std::string(to, static_cast<size_t>(n));
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = 'd';
            walk(root, rel, into);
        } else {
            e.kind = 'f';
            e.data = readfile(full).value_or(bytes{});
        }
        into[rel] = e;
    }
}

std::map<std::string, entry> tree(const std::string& root)
{
    std::map<std::string, entry> t;
    walk(root, "", t);
    return t;
}

// What one file of the library makes of a run.
enum class fate {
    untouched,  // not reached, or left as it is: no byte, no time changed
    copied,     // -s: NAME.out beside it, patched; NAME untouched
    replaced,   // NAME has the patched bytes (its time may change)
    inplace,    // -i: NAME patched; its time kept where nothing was patched
};

struct libfile {
    std::string name;  // below the scratch folder
    bytes data;
    bytes patched;     // what a run makes of it
    std::string done;  // the line a run prints for it, in its words
    std::string would; // the line -n prints for it
    bool fails;        // the run ends there without -k
};

const std::string badsync = ": missing, bad, or mis-aligned sync\n";

// The tally line of a run over `files` that reached the first `reached` of
// them, a survey (-n) where `survey`.
std::string librarytally(const std::vector<libfile>& files, size_t reached, bool survey)
{
    tallied t{.survey = survey};
    for (size_t i = 0; i < files.size(); i++) {
        if (i >= reached)
            t.notstarted++;
        else if (files[i].fails)
            t.failed++;
        else if (files[i].patched != files[i].data)
            t.fixed++;
        else
            t.nothing++;
    }
    return tally(static_cast<int>(files.size()), t);
}

std::string nothing(const std::string& name)
{
    return name + ": holds no MPEG-2 video; left as it is\n";
}

std::string survey(const std::string& name, long long fixed, long long packets)
{
    return name + ": would fix " + std::to_string(fixed) + " sequence headers in " + std::to_string(packets)
           + " packets\n";
}

libfile video(const std::string& name, const bytes& data, std::initializer_list<int> pids)
{
    patched p{data};
    long long fixed = 0, packets = 0;
    for (int pid : pids) {
        p = reference(p.data, pid);
        fixed += p.fixed;
        packets += p.packets;
    }
    return {name, data, p.data, summary(name, fixed, packets), survey(name, fixed, packets), false};
}

libfile novideo(const std::string& name, const bytes& data)
{
    return {name, data, data, nothing(name), nothing(name), false};
}

// The library, in the order of its paths, which is the run's.
std::vector<libfile> libraryfiles(const bytes& h264)
{
    bytes damaged = fixture("p1088.ts");
    damaged[damaged.size() / 188 / 2 * 188] = 0x46;
    return {
        video("rec/a.ts", fixture("p1088.ts"), {0x100}),
        novideo("rec/b.ts", h264),
        novideo("rec/c.ts", {}),
        video("rec/d.ts", fixture("twoprog.ts"), {0x100, 0x200}),
        {"rec/m.ts", damaged, damaged, "Error in rec/m.ts" + badsync, "Error in rec/m.ts" + badsync, true},
        video("rec/sub/deeper/x.ts", fixture("c1080.ts"), {0x100}),
        video("rec/sub/inner.ts", fixture("i1088.ts"), {0x100}),
    };
}

class library : public e2e {
protected:
    // The library laid out, every file's time set back a day so that a write
    // shows; a note that no pattern takes, and the link rec/sub/up to rec.
    void lay(const std::vector<libfile>& files)
    {
        for (const char* folder : {"rec", "rec/sub", "rec/sub/deeper"})
            ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0) << std::strerror(errno);
        for (const libfile& f : files)
            put(f.name, f.data);
        put("rec/notes.txt", {'h', 'i', '\n'});
        ASSERT_EQ(symlink("..", path("rec/sub/up").c_str()), 0) << std::strerror(errno);
        struct timespec old[2];
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &old[0]), 0);
        old[0].tv_sec -= 86400;
        old[1] = old[0];
        for (const libfile& f : files)
            ASSERT_EQ(utimensat(AT_FDCWD, path(f.name).c_str(), old, 0), 0) << std::strerror(errno);
    }

    // Checks what the run left of each file against what it was, `reached`
    // the files the run got to.
    void expectleft(const std::map<std::string, entry>& before, const std::vector<libfile>& files,
                    fate what, size_t reached)
    {
        std::map<std::string, entry> after = tree(dir);
        std::map<std::string, entry> want = before;
        for (size_t i = 0; i < reached; i++) {
            const libfile& f = files[i];
            if (f.fails || f.done == nothing(f.name) || what == fate::untouched)
                continue;
            if (what == fate::copied)
                want[f.name + ".out"] = {'f', f.patched, "", {}};
            else
                want[f.name].data = f.patched;
        }
        std::vector<std::string> names, wantnames;
        for (const auto& [name, e] : after)
            names.push_back(name);
        for (const auto& [name, e] : want)
            wantnames.push_back(name);
        EXPECT_EQ(names, wantnames);
        for (const auto& [name, e] : want) {
            SCOPED_TRACE(name);
            auto got = after.find(name);
            if (got == after.end())
                continue;
            EXPECT_EQ(got->second.kind, e.kind);
            EXPECT_EQ(got->second.target, e.target);
            // A run that writes nothing leaves every folder's time too: no
            // file made and removed in it.
            if (e.kind != 'f') {
                if (what == fate::untouched) {
                    EXPECT_EQ(got->second.mtime.tv_sec, e.mtime.tv_sec);
                    EXPECT_EQ(got->second.mtime.tv_nsec, e.mtime.tv_nsec);
                }
                continue;
            }
            EXPECT_TRUE(samebytes(got->second.data, e.data));
            // Untouched: no write, so no new time. In place, only a file
            // with a header to patch is written; the rest keep their time.
            auto was = before.find(name);
            const bool written = was == before.end() || e.data != was->second.data ||
                                 (what == fate::replaced && !keeps(files, name, reached));
            if (!written) {
                EXPECT_EQ(got->second.mtime.tv_sec, was->second.mtime.tv_sec);
                EXPECT_EQ(got->second.mtime.tv_nsec, was->second.mtime.tv_nsec);
            }
        }
    }

    // A file a replacing run leaves as it is: not reached, failed, or no
    // MPEG-2 video in it.
    static bool keeps(const std::vector<libfile>& files, const std::string& name, size_t reached)
    {
        for (size_t i = 0; i < files.size(); i++)
            if (files[i].name == name)
                return i >= reached || files[i].fails || files[i].done == nothing(name);
        return true;
    }
};

// Options may come in any order, each its own argument.
std::vector<std::string> withoptions(std::vector<std::string> options, const std::string& pattern)
{
    options.push_back(pattern);
    options.push_back("auto");
    return options;
}

}  // namespace

// Every mode over the whole library: without -k the run ends at the damaged
// file, those after it untouched; with -k everything else is done and the
// status is 1. -n writes nothing and prints, for each file, what a real run
// would do; with -k it surveys the whole library.
TEST_F(library, EveryModeOverAMixedFolder)
{
    const muxedstream& h264 = h264stream();
    if (h264.missing)
        GTEST_SKIP() << h264.why;
    ASSERT_EQ(h264.why, "");
    const std::vector<libfile> files = libraryfiles(h264.data);
    size_t failsat = 0;
    while (!files[failsat].fails)
        failsat++;

    struct runcase {
        std::vector<std::string> options;
        fate what;
        bool survey;
        bool keepgoing;
    };
    const runcase runs[] = {
        {{}, fate::replaced, false, false},
        {{"-k"}, fate::replaced, false, true},
        {{"-s"}, fate::copied, false, false},
        {{"-s", "-k"}, fate::copied, false, true},
        {{"-k", "-s"}, fate::copied, false, true},
        {{"-i"}, fate::inplace, false, false},
        {{"-k", "-i"}, fate::inplace, false, true},
        {{"-n"}, fate::untouched, true, false},
        {{"-n", "-k"}, fate::untouched, true, true},
        {{"-k", "-n"}, fate::untouched, true, true},
        {{"-n", "-i", "-k"}, fate::untouched, true, true},
        {{"-s", "-n"}, fate::untouched, true, false},
    };
    for (const runcase& r : runs) {
        std::string options;
        for (const std::string& o : r.options)
            options += o + " ";
        SCOPED_TRACE(options + "'rec/**/*.ts' auto");
        lay(files);
        const std::map<std::string, entry> before = tree(dir);
        toolresult t = run(withoptions(r.options, "rec/**/*.ts"));
        const size_t reached = r.keepgoing ? files.size() : failsat + 1;
        std::string out;
        for (size_t i = 0; i < reached; i++)
            out += r.survey ? files[i].would : files[i].done;
        EXPECT_EQ(t.out, out);
        EXPECT_EQ(t.err, librarytally(files, reached, r.survey));
        EXPECT_EQ(t.status, 1);
        expectleft(before, files, r.what, reached);
        clear();
    }
}

// Without the damaged file every run ends with status 0, -k or not: a file
// with nothing to patch is no failure. -n then says what the real run does.
TEST_F(library, NothingToPatchIsNoFailure)
{
    const muxedstream& h264 = h264stream();
    if (h264.missing)
        GTEST_SKIP() << h264.why;
    std::vector<libfile> files;
    for (const libfile& f : libraryfiles(h264.data))
        if (!f.fails)
            files.push_back(f);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-n"}, {"-i"}, {"-k", "-s"}, {}}) {
        SCOPED_TRACE(options.empty() ? "replace" : options[0]);
        lay(files);
        const std::map<std::string, entry> before = tree(dir);
        const bool survey = !options.empty() && options[0] == "-n";
        toolresult t = run(withoptions(options, "rec/**/*.ts"));
        std::string out;
        for (const libfile& f : files)
            out += survey ? f.would : f.done;
        EXPECT_EQ(t.out, out);
        EXPECT_EQ(t.err, librarytally(files, files.size(), survey));
        EXPECT_EQ(t.status, 0);
        fate what = survey                ? fate::untouched
                    : options.empty()     ? fate::replaced
                    : options[0] == "-i"  ? fate::inplace
                                          : fate::copied;
        expectleft(before, files, what, files.size());
        clear();
    }
}

// A library that may not be written at all (a read-only mount, as a share
// or a disc): -n -k reads all of it and foretells the real run, which
// refuses every file it would patch or replace, with the same lines,
// reasons and status, and goes on past each; the files without MPEG-2
// video get their line as ever. Nothing is written by either.
TEST_F(library, SurveyOfAReadOnlyLibrary)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    const muxedstream& h264 = h264stream();
    if (h264.missing)
        GTEST_SKIP() << h264.why;
    const std::vector<libfile> files = libraryfiles(h264.data);
    lay(files);
    const std::map<std::string, entry> before = tree(dir);
    {
        readonlybind ro(path("rec"), path("rec"));
        if (ro.error != 0)
            GTEST_SKIP() << "cannot bind-mount read-only here: " << std::strerror(ro.error);
        toolresult t = run({"-n", "-k", "rec/**/*.ts", "auto"});
        toolresult real = run({"-k", "rec/**/*.ts", "auto"});
        std::string out, err;
        tallied counts;
        for (const libfile& f : files) {
            bool left = f.would.find(": holds no MPEG-2 video; left as it is\n") != std::string::npos;
            std::string refusal = "Error opening file \"" + f.name + "\" for writing";
            out += left ? f.would : apartout(refusal);
            if (!left)
                err += aparterr(refusal, "Read-only file system");
            (left ? counts.nothing : counts.failed)++;
        }
        EXPECT_EQ(real.out, out);
        EXPECT_EQ(real.err, err + tally(static_cast<int>(files.size()), counts));
        EXPECT_EQ(real.status, 1);
        EXPECT_EQ(t.out, real.out);
        counts.survey = true;
        EXPECT_EQ(t.err, err + tally(static_cast<int>(files.size()), counts));
        EXPECT_EQ(t.status, real.status);
    }
    expectleft(before, files, fate::untouched, files.size());
}

// Patterns over the library's folders: a wildcard in a folder's component,
// `**` matching no folder at all, and the folder itself given, which fails
// with the pattern that takes the files in it and below.
TEST_F(library, PatternsOverTheFolders)
{
    const muxedstream& h264 = h264stream();
    if (h264.missing)
        GTEST_SKIP() << h264.why;
    const std::vector<libfile> files = libraryfiles(h264.data);
    auto named = [&](std::initializer_list<const char*> names) {
        std::string out;
        for (const char* n : names)
            for (const libfile& f : files)
                if (f.name == n)
                    out += f.would;
        return out;
    };
    auto counted = [&](std::initializer_list<const char*> names) {
        std::vector<libfile> some;
        for (const char* n : names)
            for (const libfile& f : files)
                if (f.name == n)
                    some.push_back(f);
        return librarytally(some, some.size(), true);
    };
    struct row {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const row rows[] = {
        {{"-n", "rec/*/*.ts", "auto"}, named({"rec/sub/inner.ts"}), "", 0},
        {{"-n", "rec/s*/d*/*.ts", "auto"}, named({"rec/sub/deeper/x.ts"}), "", 0},
        {{"-n", "rec/sub/**/*.ts", "auto"}, named({"rec/sub/deeper/x.ts", "rec/sub/inner.ts"}),
         counted({"rec/sub/deeper/x.ts", "rec/sub/inner.ts"}), 0},
        {{"-n", "rec", "auto"}, "No files match \"rec\"\n",
         "No files match \"rec\": Is a directory; for the files in it and below, give \"rec/**/*.ts\"\n", 1},
        {{"rec/", "auto"}, "No files match \"rec/\"\n",
         "No files match \"rec/\": Is a directory; for the files in it and below, give \"rec/**/*.ts\"\n", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        lay(files);
        const std::map<std::string, entry> before = tree(dir);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        expectleft(before, files, fate::untouched, 0);
        clear();
    }
}

// A channel without MPEG-2 video as a stream (`curl ... | tsheight - auto |
// mpv -`): its bytes pass through as they are, the line on standard error
// names "-", and the status is 0.
TEST_F(library, StreamWithoutMpeg2VideoPassesThrough)
{
    const muxedstream& h264 = h264stream();
    if (h264.missing)
        GTEST_SKIP() << h264.why;
    ASSERT_EQ(h264.why, "");
    put("h.ts", h264.data);
    toolresult t = run({"-", "auto"},
                       {.stdoutis = childsetup::output::file, .inputfile = "h.ts", .outputfile = "o.ts"});
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, nothing("-"));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("o.ts"), h264.data));
    EXPECT_TRUE(samebytes(get("h.ts"), h264.data));
}
