// Stop signals (SIGINT, SIGTERM, SIGHUP) at chosen moments of a run. A file
// run gets its signal from the preloaded interposer (tests/interpose.cpp),
// right after a chosen call: the .out just made, a read of the first or of
// a later chunk, the sync and the close of the copy, its rename, a patch
// written in place. A stream gets it from the test at a chosen point of
// its feeding (tests/support/stream.h). Each run says in one line on
// standard error that it was interrupted and ends with 128 plus the
// signal's number; a copy it had not finished is gone, a copy or a file it
// had finished stays, and a file patched in place in part is completed by
// the same command.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "interposed.h"
#include "refscan.h"
#include "scan/scan.h"
#include "stream.h"
#include "tool.h"

namespace {

const int stops[] = {SIGINT, SIGTERM, SIGHUP};

std::string signalname(int s)
{
    return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// The line of a run stopped while `name` was in hand and left as it was.
std::string leftasitwas(const std::string& name)
{
    return "Error in " + name + ": the run was interrupted; the file is left as it was\n";
}

const std::string atend = "Error: the run was interrupted at its end, with every file complete\n";

// A run of files stopped (or failed) in one mode, each file left as it was.
struct stopcase {
    const char* mode;                 // "", "-s" or "-i"
    std::vector<std::string> args;    // after the mode
    std::string rule;                 // the interposer's
    std::string out, err;
    int status;
};

class signale2e : public preloaded {
protected:
    // Runs each case of `cases` over a folder that holds `files` alone, in the
    // order of their names, and expects its output, its status, and every file
    // as it was, no other left.
    void expectcases(const std::vector<std::pair<std::string, bytes>>& files,
                     const std::vector<stopcase>& cases);
};

void signale2e::expectcases(const std::vector<std::pair<std::string, bytes>>& files,
                            const std::vector<stopcase>& cases)
{
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.first);
    for (const stopcase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.rule);
        clear();
        for (const auto& f : files)
            put(f.first, f.second);
        std::vector<std::string> args = c.args;
        if (*c.mode)
            args.insert(args.begin(), c.mode);
        toolresult r = run(args, interposed(c.rule));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(entries(), names);
        for (const auto& f : files)
            EXPECT_TRUE(samebytes(get(f.first), f.second)) << f.first;
    }
}

/*-*************************************
*  A copy
***************************************/

// A stop before a copy is complete, with or without -s: just after the
// .out is made, in the first chunk's reads, in the second chunk's (the
// first is in the copy then), in its last piece, and at the sync of the
// copy that would replace the input. The .out is gone, the input is byte
// for byte as it was, nothing is said on standard output.
TEST_F(signale2e, StopBeforeTheCopyIsCompleteRemovesIt)
{
    const bytes& big = bigstream();
    put("big.ts", big);
    const std::string second = std::to_string(chunksize + 1000);
    const std::string last = std::to_string(big.size() - 1);
    struct row {
        const char* mode;
        std::string at;
    };
    std::vector<row> rows;
    for (const char* mode : {"", "-s"}) {
        rows.push_back({mode, "open:big.ts.out:1"});
        rows.push_back({mode, "read:big.ts:1000"});
        rows.push_back({mode, "read:big.ts:" + second});
        rows.push_back({mode, "read:big.ts:" + last});
    }
    rows.push_back({"", "fsync:big.ts.out:1"});
    int turn = 0;
    for (const row& r : rows) {
        int s = stops[turn++ % 3];
        std::string rule = r.at + ":" + signalname(s);
        SCOPED_TRACE(std::string(r.mode) + " " + rule);
        std::vector<std::string> args = {"big.ts", "0x100"};
        if (*r.mode)
            args.insert(args.begin(), r.mode);
        toolresult t = run(args, interposed(rule));
        EXPECT_EQ(t.out, "");
        EXPECT_EQ(t.err, leftasitwas("big.ts"));
        EXPECT_EQ(t.status, 128 + s);
        EXPECT_EQ(entries(), std::vector<std::string>{"big.ts"});
        EXPECT_TRUE(samebytes(get("big.ts"), big));
    }
}

// Every signal in each mode: the same line and 128 plus its number.
TEST_F(signale2e, EachStopSignalInEachMode)
{
    std::vector<stopcase> cases;
    for (const char* mode : {"", "-s", "-i"})
        for (int s : stops)
            cases.push_back({mode, {"a.ts", "0x100"}, "read:a.ts:0:" + signalname(s), "", leftasitwas("a.ts"),
                             128 + s});
    expectcases({{"a.ts", headerstream(3000)}}, cases);
}

// -k goes on past a file that failed, not past a stop: a.ts fails with a bad
// sync byte, the stop comes in b.ts's first read, and c.ts is never begun.
TEST_F(signale2e, StopEndsARunThatGoesOnPastFailures)
{
    bytes a = headerstream(3);
    a[188] = 0x48;
    const std::string failed = "Error in a.ts: missing, bad, or mis-aligned sync\n";
    const std::vector<std::string> args = {"-k", "?.ts", "0x100"};
    expectcases({{"a.ts", a}, {"b.ts", headerstream(3000)}, {"c.ts", headerstream(2)}},
                {{"", args, "read:b.ts:0:SIGINT", failed, leftasitwas("b.ts"), 128 + SIGINT},
                 {"-s", args, "read:b.ts:0:SIGTERM", failed, leftasitwas("b.ts"), 128 + SIGTERM},
                 {"-i", args, "read:b.ts:0:SIGHUP", failed, leftasitwas("b.ts"), 128 + SIGHUP}});
}

// Of two stop signals the first is the run's: SIGINT in a read, then
// SIGTERM as the unfinished copy is removed, ends it with 130; so do
// SIGINT at the input's open and SIGTERM at its lock, both before the job
// looks for a stop.
TEST_F(signale2e, FirstOfTwoStopSignalsWins)
{
    const std::string rule = "read:a.ts:0:SIGINT;unlink:a.ts.out:1:SIGTERM";
    const std::string atopen = "open:a.ts:1:SIGINT;flock:a.ts:1:SIGTERM";
    expectcases({{"a.ts", headerstream(3000)}},
                {{"", {"a.ts", "0x100"}, rule, "", leftasitwas("a.ts"), 128 + SIGINT},
                 {"-s", {"a.ts", "0x100"}, rule, "", leftasitwas("a.ts"), 128 + SIGINT},
                 {"", {"a.ts", "0x100"}, atopen, "", leftasitwas("a.ts"), 128 + SIGINT},
                 {"-s", {"a.ts", "0x100"}, atopen, "", leftasitwas("a.ts"), 128 + SIGINT},
                 {"-i", {"a.ts", "0x100"}, atopen, "", leftasitwas("a.ts"), 128 + SIGINT}});
}

// A failure that came first in the file is the file's outcome, though a
// stop signal came after it: a bad sync byte in a file that one read takes
// whole, SIGINT sent at that read. The sync error, status 1, and no line
// that the run was interrupted.
TEST_F(signale2e, FailureBeforeAStopIsTheOutcome)
{
    bytes a = headerstream(3);
    a[188] = 0x48;
    const std::string failed = "Error in a.ts: missing, bad, or mis-aligned sync\n";
    expectcases({{"a.ts", a}},
                {{"", {"a.ts", "0x100"}, "read:a.ts:0:SIGINT", failed, "", 1},
                 {"-s", {"a.ts", "0x100"}, "read:a.ts:0:SIGINT", failed, "", 1}});
}

// -k ends the run where standard output does not take a failure's message
// either: a.ts cannot be opened, its message is lost, and b.ts is never
// begun.
TEST_F(signale2e, KeepGoingEndsWhereAFailuresMessageIsLost)
{
    const bytes a = headerstream(2), b = headerstream(3);
    put("a.ts", a);
    put("b.ts", b);
    childsetup setup = interposed("open:a.ts:1:EPERM");
    setup.stdoutis = childsetup::output::full;
    toolresult t = run({"-k", "a.ts", "b.ts", "0x100"}, setup);
    EXPECT_EQ(t.err, "Error opening file \"a.ts\" for reading: Operation not permitted\n"
                     "Error writing to standard output: No space left on device\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts"), a));
    EXPECT_TRUE(samebytes(get("b.ts"), b));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts"}));
}

// Ctrl-C on a terminal: the progress line is erased, then the line of the
// stop is the last thing shown.
TEST_F(signale2e, StopOnATerminalErasesTheProgressLineFirst)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    put("big.ts", bigstream());
    const std::string rule = "read:big.ts:" + std::to_string(chunksize + 1000) + ":SIGINT";
    int status = -1;
    std::string got = onterminal(dir, interposedcommand(rule) + " -s big.ts 0x100; echo status \\$?", &status);
    EXPECT_EQ(status, 0);
    const std::regex progress("\\r[^\\r\\n]* +[0-9]+% [0-9.]+ of [0-9.]+ MB [0-9.]+ MB/s");
    const std::regex erase("\\r +\\r");
    ASSERT_TRUE(std::regex_search(got, progress)) << got;
    std::string plain = std::regex_replace(got, progress, "");
    ASSERT_TRUE(std::regex_search(plain, erase)) << plain;
    plain = std::regex_replace(plain, erase, "");
    EXPECT_EQ(plain, "Error in big.ts: the run was interrupted; the file is left as it was\r\nstatus 130\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"big.ts"});
}

// A copy that cannot be removed after a stop is said to be unfinished,
// with the reason.
TEST_F(signale2e, UnfinishedCopyThatCannotBeRemovedIsSaid)
{
    const bytes input = headerstream(3000);
    put("a.ts", input);
    toolresult t = run({"-s", "a.ts", "0x100"}, interposed("read:a.ts:0:SIGTERM;unlink:a.ts.out:1:EPERM"));
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, "Error in a.ts: the run was interrupted; its unfinished copy a.ts.out could not be removed: "
                     "Operation not permitted\n");
    EXPECT_EQ(t.status, 128 + SIGTERM);
    EXPECT_TRUE(samebytes(get("a.ts"), input));
}

// A copy that is complete stays: with -s once closed, else once it has
// replaced the input. The next file is not begun, and the line names it;
// after the last file the line says that every file is complete.
TEST_F(signale2e, StopOnceTheCopyIsCompleteKeepsIt)
{
    const bytes a = headerstream(4), b = headerstream(5);
    struct row {
        const char* mode;
        std::string at;
        int signal;
        std::vector<std::string> left;
    };
    const row rows[] = {
        {"", "rename:a.ts.out:1", SIGINT, {"a.ts", "b.ts"}},
        {"-s", "close:a.ts.out:1", SIGTERM, {"a.ts", "a.ts.out", "b.ts"}},
    };
    for (const row& r : rows) {
        const std::string rule = r.at + ":" + signalname(r.signal);
        const int s = r.signal;
        SCOPED_TRACE(rule);
        clear();
        put("a.ts", a);
        put("b.ts", b);
        std::vector<std::string> args = {"?.ts", "0x100"};
        if (*r.mode)
            args.insert(args.begin(), r.mode);
        toolresult t = run(args, interposed(rule));
        EXPECT_EQ(t.out, summary("a.ts", 4, 5));
        EXPECT_EQ(t.err, leftasitwas("b.ts"));
        EXPECT_EQ(t.status, 128 + s);
        EXPECT_EQ(entries(), r.left);
        EXPECT_TRUE(samebytes(get(*r.mode ? "a.ts.out" : "a.ts"), headerstream(4, true)));
        EXPECT_TRUE(samebytes(get("b.ts"), b));

        // The last file of the run.
        clear();
        put("a.ts", a);
        args.end()[-2] = "a.ts";
        t = run(args, interposed(rule));
        EXPECT_EQ(t.out, summary("a.ts", 4, 5));
        EXPECT_EQ(t.err, atend);
        EXPECT_EQ(t.status, 128 + s);
        EXPECT_TRUE(samebytes(get(*r.mode ? "a.ts.out" : "a.ts"), headerstream(4, true)));
    }
}

// A signal ignored when the run started (nohup) stays ignored: the run
// goes on as if none had come.
TEST_F(signale2e, IgnoredStopSignalStaysIgnored)
{
    const bytes input = headerstream(3000);
    for (const char* mode : {"", "-s", "-i"}) {
        for (int s : stops) {
            SCOPED_TRACE(std::string(mode) + " " + signalname(s));
            clear();
            put("a.ts", input);
            std::vector<std::string> args = {"a.ts", "0x100"};
            if (*mode)
                args.insert(args.begin(), mode);
            childsetup setup = interposed("read:a.ts:0:" + signalname(s));
            setup.ignored = {s};
            toolresult t = run(args, setup);
            EXPECT_EQ(t.out, summary("a.ts", 3000, 3001));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get(std::string(mode) == "-s" ? "a.ts.out" : "a.ts"),
                                  headerstream(3000, true)));
        }
    }
}

/*-*************************************
*  In place
***************************************/

// -i stopped while it writes its patches, from its list or in the second
// pass of a file with more than it lists: the patches written stay, every
// header says 1088 or 1080, the line says so, and the same command
// completes the file, counting what was left.
TEST_F(signale2e, StopInPlaceLeavesAFileTheSameCommandCompletes)
{
    struct row {
        const char* what;
        bytes input;
        std::string at;
        int signal;
        size_t made;  // patches in the file after the stop; 0: some, not all
    };
    const row rows[] = {
        {"from the list", spreadstream(10, 30), "pwrite:a.ts:3", SIGHUP, 3},
        {"in the second pass", headerstream(65536 + 3000), "pwrite:a.ts:1000", SIGINT, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        clear();
        put("a.ts", r.input);
        const patched want = reference(r.input);
        toolresult t = run({"-i", "a.ts", "0x100"}, interposed(r.at + ":" + signalname(r.signal)));
        const int s = r.signal;
        EXPECT_EQ(t.out, "");
        EXPECT_EQ(t.err, "Error in a.ts: the run was interrupted; the headers patched so far stay, and the "
                         "same command completes the file\n");
        EXPECT_EQ(t.status, 128 + s);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
        std::optional<bytes> left = get("a.ts");
        ASSERT_TRUE(left);
        ASSERT_EQ(left->size(), r.input.size());
        size_t made = 0;
        for (size_t i = 0; i < r.input.size(); i++) {
            ASSERT_TRUE((*left)[i] == r.input[i] || (*left)[i] == want.data[i]) << "byte " << i;
            made += (*left)[i] != r.input[i];
        }
        if (r.made != 0) {
            EXPECT_EQ(made, r.made);
        }
        EXPECT_GT(made, 0u);
        EXPECT_LT(made, want.at.size());

        t = run({"-i", "a.ts", "0x100"});
        EXPECT_EQ(t.out, summary("a.ts", want.fixed - static_cast<long long>(made), want.packets));
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("a.ts"), want.data));
    }
}

/*-*************************************
*  A stream
***************************************/

// A stop that comes after the writer closed its end, while the tool is
// held in a write (its output not read), so that the end of the input is
// ready before the signal is let in: the whole stream goes out, then its
// summary, and the status is the signal's.
TEST_F(e2e, StreamStopBeforeItsEndIsNotLost)
{
    constexpr int mib = 1 << 20;
    bytes input;
    for (int i = 0; i < 3 * mib / 2 / 188; i++)
        add(input, {.pid = 0x100, .payload = i % 4 == 0 ? seqheader(1920, 1088) : bytes{}});
    const patched want = reference(input);
    for (int s : stops) {
        SCOPED_TRACE(signalname(s));
        piperooms rooms{.input = mib, .output = mib};
        toolresult r = runfilter({"tsheight", "-", "0x100"}, dir,
                                 {.input = input, .signal = s, .holdoutput = true, .rooms = &rooms});
        EXPECT_EQ(r.status, 128 + s);
        EXPECT_EQ(r.err, summary("-", want.fixed, want.packets));
        EXPECT_TRUE(samebytes(bytes(r.out.begin(), r.out.end()), want.data));
    }
}

// `auto` stopped before the stream's program tables are read: the run
// says it was interrupted, not what tables it lacks, and writes nothing.
TEST_F(e2e, StreamStopBeforeItsTablesIsSaid)
{
#ifdef TSHEIGHT_QEMU
    GTEST_SKIP() << "under qemu the emulator catches every signal before the tool does";
#endif
    bytes input;
    for (int i = 0; i < 20; i++)
        add(input, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    for (int s : stops) {
        SCOPED_TRACE(signalname(s));
        toolresult r = runfilter({"tsheight", "-", "auto"}, dir, {.input = input, .keepopen = true, .signal = s});
        EXPECT_EQ(r.status, 128 + s);
        EXPECT_EQ(r.err, "Error in -: the run was interrupted before its program tables were read\n");
        EXPECT_EQ(r.out, "");
    }
}

// A terminal as standard input is refused before anything is read, as one
// as standard output is.
TEST_F(e2e, TerminalAsStandardInputIsRefused)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    int status = -1;
    std::string got = onterminal(dir, toolcommand() + " - auto > live.ts; echo status \\$?", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, "Error: standard input is a terminal; give the stream to patch from a file or a pipe\r\n"
                   "status 1\r\n");
    EXPECT_TRUE(samebytes(get("live.ts"), {}));
}

}  // namespace
