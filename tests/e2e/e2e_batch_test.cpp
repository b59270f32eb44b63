// Runs over many files, end to end: with `auto` a file that holds no MPEG-2
// video has nothing to patch and is left as it is, read only; -k goes on
// past a file that fails; -n surveys files, writing nothing and locking
// nothing. And a stream with nothing to patch, passed through unpatched.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "mounts.h"
#include "refscan.h"
#include "stream.h"
#include "tool.h"

namespace {

std::string nothingline(const std::string& name)
{
    return name + ": holds no MPEG-2 video; left as it is\n";
}

std::string surveyline(const std::string& name, long long fixed, long long packets)
{
    return name + ": would fix " + std::to_string(fixed) + " sequence headers in " + std::to_string(packets)
           + " packets\n";
}

std::string syncline(const std::string& name)
{
    return "Error in " + name + ": missing, bad, or mis-aligned sync\n";
}

std::string notablesline(const std::string& name)
{
    return "Error in " + name + ": no program association table (PAT) in its first 16 MiB; give the PID to patch\n";
}

// Tables that list `streams` in one program, then 1088-line headers in PID
// 0x100, which they do not list as MPEG-2 video.
bytes novideo(const std::vector<elementary>& streams)
{
    return concat({programtables({streams}), headerstream(3)});
}

// Files that hold no MPEG-1/2 video, by their tables, and an empty one.
struct nothingrow {
    const char* what;
    bytes data;
};
std::vector<nothingrow> nothingrows()
{
    return {
        {"H.264 and AAC", novideo({{0x1B, 0x100}, {0x0F, 0x101}})},
        {"HEVC", novideo({{0x24, 0x100}})},
        {"radio", novideo({{0x03, 0x101}, {0x04, 0x102}})},
        {"empty", {}},
    };
}

// A stream with a bad sync byte in its third packet: it fails in its first
// chunk.
bytes damaged()
{
    bytes b = headerstream(3);
    b[2 * 188] = 0x48;
    return b;
}

// Holds an exclusive lock on `path`, as another run of the tool does on the
// file in its hands, while it lives.
class heldlock {
public:
    explicit heldlock(const std::string& path) : fd(open(path.c_str(), O_RDONLY))
    {
        EXPECT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    }
    ~heldlock() { close(fd); }
    heldlock(const heldlock&) = delete;
    heldlock& operator=(const heldlock&) = delete;

private:
    int fd;
};

}  // namespace

// With auto, a file whose tables list no MPEG-1/2 video, and an empty file:
// its line on standard output, status 0, the file as it was, no .out made
// and an old one left alone, and the run goes on to the next, in each mode
// and in a survey. Another run's lock on it does not stop it: it is only
// read.
TEST_F(e2e, AutoLeavesAFileWithoutMpeg2VideoAsItIs)
{
    const bytes z = fixture("p1088.ts");
    const patched pz = reference(z, 0x100);
    for (const nothingrow& r : nothingrows()) {
        for (const char* mode : {"", "-s", "-i", "-n"}) {
            for (bool locked : {false, true}) {
                SCOPED_TRACE(testing::Message() << r.what << " '" << mode << "' locked " << locked);
                put("f.ts", r.data, 0444);
                put("f.ts.out", {1, 2, 3});
                put("z.ts", z);
                std::vector<std::string> args = {"*.ts", "auto"};
                if (*mode)
                    args.insert(args.begin(), mode);
                std::optional<heldlock> other;
                if (locked)
                    other.emplace(path("f.ts"));
                toolresult t = run(args);
                other.reset();
                bool survey = std::string(mode) == "-n", save = std::string(mode) == "-s";
                EXPECT_EQ(t.out, nothingline("f.ts")
                                     + (survey ? surveyline("z.ts", 3, pz.packets) : summary("z.ts", 3, pz.packets)));
                EXPECT_EQ(t.err, tally(2, {.fixed = 1, .nothing = 1, .survey = survey}));
                EXPECT_EQ(t.status, 0);
                std::vector<std::string> want = {"f.ts", "f.ts.out", "z.ts"};
                if (save)
                    want.push_back("z.ts.out");
                EXPECT_EQ(entries(), want);
                EXPECT_TRUE(samebytes(get("f.ts"), r.data));
                EXPECT_EQ(modeof(path("f.ts")), 0444);
                EXPECT_EQ(get("f.ts.out"), (bytes{1, 2, 3}));
                EXPECT_TRUE(samebytes(get("z.ts"), survey || save ? z : pz.data));
                clear();
            }
        }
    }
}

// The stories of the issue: a.ts (MPEG-2), b.ts (H.264), c.ts (MPEG-2) in
// one folder, patched in place in one run; a recorder's hook on the H.264
// one alone is status 0.
TEST_F(e2e, AutoRunsThroughAMixedFolder)
{
    const bytes a = fixture("p1088.ts"), b = novideo({{0x1B, 0x100}, {0x0F, 0x101}}), c = fixture("i1088.ts");
    const patched pa = reference(a, 0x100), pc = reference(c, 0x100);
    put("a.ts", a);
    put("b.ts", b);
    put("c.ts", c);
    toolresult t = run({"-i", "*.ts", "auto"});
    EXPECT_EQ(t.out, summary("a.ts", 3, pa.packets) + nothingline("b.ts") + summary("c.ts", 3, pc.packets));
    EXPECT_EQ(t.err, tally(3, {.fixed = 2, .nothing = 1}));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("a.ts"), pa.data));
    EXPECT_TRUE(samebytes(get("b.ts"), b));
    EXPECT_TRUE(samebytes(get("c.ts"), pc.data));

    t = run({"-i", "b.ts", "auto"});
    EXPECT_EQ(t.out, nothingline("b.ts"));
    EXPECT_EQ(t.status, 0);
}

// What stays a failure with auto: no PAT in the first 16 MiB, and a bad
// sync byte met while the tables are read, even where the tables before it
// list no video (one after them is not read). With a PID given, a file without MPEG-2 video is scanned
// and copied as ever.
TEST_F(e2e, AutoFailuresThatStay)
{
    bytes h264 = novideo({{0x1B, 0x100}});
    // Between the PAT and the PMT; and after both, where the tables are read
    // and the rest of a file with nothing to patch is not.
    bytes badbetween(h264.begin(), h264.begin() + 188);
    add(badbetween, {.sync = 0x48});
    badbetween.insert(badbetween.end(), h264.begin() + 188, h264.end());
    bytes badafter = h264;
    add(badafter, {.sync = 0x48});
    struct row {
        const char* what;
        bytes data;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const row rows[] = {
        {"no PAT", headerstream(2), {"f.ts", "auto"}, notablesline("f.ts"), "", 1},
        {"a bad sync byte first", bytes(188, 0x00), {"f.ts", "auto"}, syncline("f.ts"), "", 1},
        {"a bad sync byte among tables without video", badbetween, {"f.ts", "auto"}, syncline("f.ts"), "", 1},
        {"a bad sync byte after tables without video", badafter, {"f.ts", "auto"}, nothingline("f.ts"), "", 0},
        {"the PID given", h264, {"-s", "f.ts", "0x100"}, summary("f.ts", 3, reference(h264, 0x100).packets),
         "warning: PID 0x100 (256) in f.ts is not video; the file's tables list no MPEG-2 video PID\n", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        put("f.ts", r.data);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        EXPECT_TRUE(samebytes(get("f.ts"), r.data));
        clear();
    }
}

// -k: a damaged file in the middle (a bad sync byte), one without a PAT and
// a name that is not there fail, each left as its failure leaves it, with
// its message as without -k; the files after them are done; the run ends
// with status 1. Without -k the first failure ends the run.
TEST_F(e2e, KeepGoingPastFailedFiles)
{
    const bytes a = fixture("p1088.ts"), b = damaged(), d = headerstream(2), e = fixture("i1088.ts");
    const patched pa = reference(a, 0x100), pe = reference(e, 0x100);
    for (const char* mode : {"", "-s", "-i"}) {
        for (bool keepgoing : {false, true}) {
            SCOPED_TRACE(testing::Message() << "'" << mode << "' -k " << keepgoing);
            put("a.ts", a);
            put("b.ts", b);
            put("d.ts", d);
            put("e.ts", e);
            std::vector<std::string> args = {"a.ts", "b.ts", "c.ts", "d.ts", "e.ts", "auto"};
            if (*mode)
                args.insert(args.begin(), mode);
            if (keepgoing)
                args.insert(args.begin(), "-k");
            toolresult t = run(args);
            bool save = std::string(mode) == "-s";
            std::string out = summary("a.ts", 3, pa.packets) + syncline("b.ts");
            if (keepgoing)
                out += "No files match \"c.ts\"\n" + notablesline("d.ts") + summary("e.ts", 3, pe.packets);
            EXPECT_EQ(t.out, out);
            // c.ts names no file: four files.
            EXPECT_EQ(t.err, keepgoing ? "No files match \"c.ts\": No such file or directory\n"
                                             + tally(4, {.fixed = 2, .failed = 2})
                                       : tally(4, {.fixed = 1, .failed = 1, .notstarted = 2}));
            EXPECT_EQ(t.status, 1);
            std::vector<std::string> want = {"a.ts", "b.ts", "d.ts", "e.ts"};
            if (save)
                want = keepgoing ? std::vector<std::string>{"a.ts", "a.ts.out", "b.ts", "d.ts", "e.ts", "e.ts.out"}
                                 : std::vector<std::string>{"a.ts", "a.ts.out", "b.ts", "d.ts", "e.ts"};
            EXPECT_EQ(entries(), want);
            EXPECT_TRUE(samebytes(get(save ? "a.ts.out" : "a.ts"), pa.data));
            EXPECT_TRUE(samebytes(get("b.ts"), b));
            EXPECT_TRUE(samebytes(get("d.ts"), d));
            EXPECT_TRUE(samebytes(get(save && keepgoing ? "e.ts.out" : "e.ts"), keepgoing ? pe.data : e));
            if (save) {
                EXPECT_TRUE(samebytes(get("e.ts"), e));
            }
            clear();
        }
    }
}

// -k does not go on where standard output cannot take the lines: the run
// could not say what it did. The first file is done, the second never begun.
TEST_F(e2e, KeepGoingEndsWhenStandardOutputFails)
{
    const bytes a = headerstream(2), b = headerstream(3);
    for (const char* mode : {"", "-i"}) {
        SCOPED_TRACE(mode);
        put("a.ts", a);
        put("b.ts", b);
        std::vector<std::string> args = {"-k", "a.ts", "b.ts", "0x100"};
        if (*mode)
            args.insert(args.begin(), mode);
        childsetup full;
        full.stdoutis = childsetup::output::full;
        toolresult t = run(args, full);
        EXPECT_EQ(t.err, "Error writing to standard output: No space left on device\n");
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2, true)));
        EXPECT_TRUE(samebytes(get("b.ts"), b));
        clear();
    }
}

// -k with a pattern: the guard of the outputs refuses a file whose .out is
// another match, and the run goes on with the next.
TEST_F(e2e, KeepGoingPastTheGuardOfTheOutputs)
{
    const bytes a = headerstream(2);
    put("a.ts", a);
    put("a.ts.out", headerstream(1));
    put("b.ts", a);
    toolresult t = run({"-k", "-s", "*", "0x100"});
    const std::string refused = "Error opening file \"a.ts.out\" for writing";
    EXPECT_EQ(t.out, apartout(refused) + summary("a.ts.out", 1, 2) + summary("b.ts", 2, 3));
    EXPECT_EQ(t.err, aparterr(refused, "File exists, and is one of this run's own matches")
                         + tally(3, {.fixed = 2, .failed = 1}));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(get("a.ts"), a);
    EXPECT_TRUE(samebytes(get("b.ts.out"), headerstream(2, true)));
}

// -n: each file read and scanned whole, its survey line with the counts a
// real run prints, nothing written in any mode; -n -k goes on past a
// damaged file, and without -k that file ends the run as it would a real
// one.
TEST_F(e2e, SurveyWritesNothing)
{
    const bytes a = fixture("p1088.ts"), b = damaged(), c = fixture("c1080.ts");
    const bytes h = novideo({{0x1B, 0x100}});
    const patched pa = reference(a, 0x100), pc = reference(c, 0x100);
    for (const char* mode : {"", "-s", "-i"}) {
        for (bool keepgoing : {false, true}) {
            SCOPED_TRACE(testing::Message() << "'" << mode << "' -k " << keepgoing);
            put("a.ts", a);
            put("b.ts", b);
            put("c.ts", c);
            put("h.ts", h);
            std::vector<std::string> args = {"-n", "*.ts", "auto"};
            if (*mode)
                args.insert(args.begin() + 1, mode);
            if (keepgoing)
                args.insert(args.begin(), "-k");
            toolresult t = run(args);
            std::string out = surveyline("a.ts", 3, pa.packets) + syncline("b.ts");
            if (keepgoing)
                out += surveyline("c.ts", 0, pc.packets) + nothingline("h.ts");
            EXPECT_EQ(t.out, out);
            EXPECT_EQ(t.err, keepgoing ? tally(4, {.fixed = 1, .nothing = 2, .failed = 1, .survey = true})
                                       : tally(4, {.fixed = 1, .failed = 1, .notstarted = 2, .survey = true}));
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts", "c.ts", "h.ts"}));
            EXPECT_TRUE(samebytes(get("a.ts"), a));
            EXPECT_TRUE(samebytes(get("b.ts"), b));
            EXPECT_TRUE(samebytes(get("c.ts"), c));
            clear();
        }
    }

    // The PID given, with its warning; the counts of a file patched before.
    put("a.ts", pa.data);
    put("h.ts", h);
    toolresult t = run({"-n", "a.ts", "h.ts", "0x100"});
    EXPECT_EQ(t.out, surveyline("a.ts", 0, pa.packets) + surveyline("h.ts", 3, reference(h, 0x100).packets));
    EXPECT_EQ(t.err, "warning: PID 0x100 (256) in h.ts is not video; the file's tables list no MPEG-2 video PID\n"
                         + tally(2, {.fixed = 1, .nothing = 1, .survey = true}));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("a.ts"), pa.data));
}

// -n makes no .out, so a match whose .out is another match is surveyed,
// where the real run refuses it.
TEST_F(e2e, SurveyIsNotRefusedByTheGuardOfTheOutputs)
{
    put("a.ts", headerstream(2));
    put("a.ts.out", headerstream(2, true));
    toolresult t = run({"-n", "-s", "*", "0x100"});
    EXPECT_EQ(t.out, surveyline("a.ts", 2, 3) + surveyline("a.ts.out", 0, 3));
    EXPECT_EQ(t.err, tally(2, {.fixed = 1, .nothing = 1, .survey = true}));
    EXPECT_EQ(t.status, 0);
    t = run({"-s", "*", "0x100"});
    EXPECT_EQ(t.out, "Error opening file \"a.ts.out\" for writing\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out"}));
    EXPECT_EQ(get("a.ts"), headerstream(2));
}

// -n takes no lock: it surveys a file that another run holds.
TEST_F(e2e, SurveyBesideAnotherRunsLock)
{
    const bytes a = headerstream(4);
    put("a.ts", a);
    heldlock other(path("a.ts"));
    toolresult t = run({"-n", "a.ts", "0x100"});
    EXPECT_EQ(t.out, surveyline("a.ts", 4, 5));
    EXPECT_EQ(t.status, 0);
    t = run({"-i", "a.ts", "0x100"});
    EXPECT_EQ(t.out, "Error in a.ts: another run is processing the file\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(get("a.ts"), a);
}

// -n foretells the real run of its mode, writing nothing: where that run
// refuses the file (a read-only file or folder, as uid 65534; an immutable
// or append-only file, root's too), the survey prints the same line and reason and gives
// the same status; where it patches, the survey says what it would fix.
// The survey leaves the file and the folder as they were.
TEST_F(e2e, SurveyOnReadOnlyFilesAndFolders)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to uid 65534 and chattr +i need root";
    const bytes a = headerstream(3);
    const patched pa = reference(a);
    put("a.ts", a);
    if (run({"--version"}, {.asnobody = true}).status != 0)
        GTEST_SKIP() << "uid 65534 cannot run " << TSHEIGHT_BINARY << " here";
    const std::string chattr = findprogram("chattr");
    const std::string denied = "Permission denied\n", notpermitted = "Operation not permitted\n";
    const std::string openin = "Error opening file \"a.ts\" for writing";
    const std::string openout = "Error opening file \"a.ts.out\" for writing";
    struct refusal {
        std::string out, err;  // empty: the real run patches
    };
    struct row {
        const char* what;
        mode_t filemode;
        bool asnobody;
        const char* flag;  // given with chattr, where not null
        refusal replaced, saved, inplace;
    };
    const row rows[] = {
        {"read-only file and folder, uid 65534", 0444, true, nullptr, {openin, denied}, {openout, denied},
         {openin, denied}},
        {"writable file in a read-only folder, uid 65534", 0666, true, nullptr, {openout, denied},
         {openout, denied}, {}},
        {"immutable file, root", 0644, false, "i", {openin, notpermitted}, {}, {openin, notpermitted}},
        {"append-only file, root", 0644, false, "a", {openin, notpermitted}, {}, {openin, notpermitted}},
    };
    for (const row& r : rows) {
        if (r.flag && chattr.empty()) {
            std::printf("chattr is not installed: %s not tried\n", r.what);
            continue;
        }
        // Built without FS_IOC_GETFLAGS, -n cannot see the flags.
        if (r.flag && !TSHEIGHT_READSFLAGS) {
            std::printf("built without the flags' call: %s not tried\n", r.what);
            continue;
        }
        for (const char* mode : {"", "-s", "-i"}) {
            SCOPED_TRACE(testing::Message() << r.what << " '" << mode << "'");
            put("a.ts", a, r.filemode);
            ASSERT_EQ(chmod(path("a.ts").c_str(), r.filemode), 0);
            if (r.flag && runcommand({chattr, std::string("+") + r.flag, path("a.ts")}).status != 0) {
                std::printf("chattr +%s is refused here: %s not tried\n", r.flag, r.what);
                break;
            }
            ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
            std::vector<std::string> args = {"a.ts", "0x100"};
            if (*mode)
                args.insert(args.begin(), mode);
            std::vector<std::string> survey = args;
            survey.insert(survey.begin(), "-n");
            toolresult t = run(survey, {.asnobody = r.asnobody});
            EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
            EXPECT_TRUE(samebytes(get("a.ts"), a));
            toolresult real = run(args, {.asnobody = r.asnobody});
            if (r.flag) {
                EXPECT_EQ(runcommand({chattr, std::string("-") + r.flag, path("a.ts")}).status, 0);
            }
            ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
            const refusal& want = *mode == 0 ? r.replaced : mode[1] == 's' ? r.saved : r.inplace;
            if (!want.out.empty()) {
                EXPECT_EQ(real.out, apartout(want.out));
                EXPECT_EQ(real.err, aparterr(want.out, want.err.substr(0, want.err.size() - 1)));
                EXPECT_EQ(real.status, 1);
                EXPECT_TRUE(samebytes(get("a.ts"), a));
            } else {
                EXPECT_EQ(real.out, summary("a.ts", pa.fixed, pa.packets));
                EXPECT_EQ(real.status, 0);
            }
            EXPECT_EQ(t.out, want.out.empty() ? surveyline("a.ts", pa.fixed, pa.packets) : real.out);
            EXPECT_EQ(t.err, real.err);
            EXPECT_EQ(t.status, real.status);
            clear();
        }
    }
}

// A stream with nothing to patch under auto: its line on standard error,
// every byte through to standard output unpatched, status 0; an empty one
// too. -n has no stream to survey: the usage error.
TEST_F(e2e, StreamWithNothingToPatchPassesThrough)
{
    std::vector<nothingrow> rows = nothingrows();
    // Past the 16 MiB kept while the tables are looked for; the 1088-line
    // headers of its PID 0x100, listed as H.264, are not patched.
    rows.push_back({"H.264, 19 MB", concat({programtables({{{0x1B, 0x100}}}), headerstream(52000)})});
    for (const nothingrow& r : rows) {
        SCOPED_TRACE(r.what);
        toolresult s = runfilter({"tsheight", "-", "auto"}, dir, {.input = r.data});
        EXPECT_TRUE(samebytes(bytes(s.out.begin(), s.out.end()), r.data));
        EXPECT_EQ(s.err, nothingline("-"));
        EXPECT_EQ(s.status, 0);
    }
    toolresult t = run({"-n", "-", "auto"});
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, "Usage: tsheight [-s] <input file/pattern> <0xPID>\n"
                     "  -s: save input files instead of overwriting them\n"
                     "Try 'tsheight --help' for -i, auto, - and the other options.\n");
    EXPECT_EQ(t.status, 1);
}
