// The tool with the calls of a run made to fail or to change its input, on
// any file system and without root (tests/interpose.cpp): a file that
// another program changes between the checks of a run, an fsync or a close
// that reports a lost write, a read error part way through a later chunk,
// and outputs that share the input's extents as on XFS and btrfs.
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>

#include "interposed.h"
#include "refscan.h"
#include "scan/scan.h"
#include "tool.h"

namespace {

// With standard output and error apart, as `run` captures them: the lines
// `out`, which end in a failure's message with `reason` (its own line; ""
// for a message without one), as standard output has them, the message's
// line ended; and standard error's whole line, message and reason.
std::string apartlines(const std::string& out, const std::string& reason)
{
    return reason.empty() ? out : out + "\n";
}
std::string apartreason(const std::string& out, const std::string& reason)
{
    if (reason.empty())
        return "";
    size_t from = out.rfind('\n');
    return (from == std::string::npos ? out : out.substr(from + 1)) + ": " + reason;
}

const std::string changedmessage = "Error in a.ts: the file changed while it was read\n";


class interposede2e : public preloaded {
protected:
    void SetUp() override
    {
        preloaded::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(mkdir(path("new").c_str(), 0755), 0);
    }
    // The bytes the input is given by a change; the file is kept apart in
    // new/, where the run does not look.
    std::string changeto(const bytes& data)
    {
        put("new/a.ts", data);
        std::string what = "=";
        what += path("new/a.ts");  // (a + here trips GCC 12's -Wrestrict)
        return what;
    }
    std::vector<std::string> left() const { return entries(); }
};

/*-*************************************
*  The input changed by another program
***************************************/

// The input changes where a run checks it: right after the scan of -i
// (stale offsets must not go into the new bytes), right after the copy
// (no summary line for a copy of other bytes), and right after a survey's
// read (no counts of other bytes). Nothing is written to it,
// and its new bytes stay as they are.
TEST_F(interposede2e, AnInputChangedDuringItsRunIsLeftAsItIsNow)
{
    const bytes input = headerstream(3);
    const std::string eof = std::to_string(input.size());
    // Same size, other bytes: the video packets where the others were.
    bytes moved;
    for (size_t at = 0; at < input.size(); at += 2 * 188) {
        moved.insert(moved.end(), input.begin() + static_cast<long>(at) + 188,
                     input.begin() + static_cast<long>(at) + 376);
        moved.insert(moved.end(), input.begin() + static_cast<long>(at),
                     input.begin() + static_cast<long>(at) + 188);
    }
    ASSERT_EQ(moved.size(), input.size());
    bytes grown = input;
    add(grown, {.pid = 0x101});
    const patched copy = reference(input, 0x100, chunksize);

    struct row {
        const char* what;
        std::vector<std::string> flags;
        const bytes& now;   // what the input becomes
        bool copied;        // a.ts.out holds the patched copy of the input
    };
    const row rows[] = {
        {"-i: rewritten once scanned", {"-i"}, moved, false},
        {"-i: grown once scanned", {"-i"}, grown, false},
        {"replaced: grown once copied", {}, grown, false},  // the unfinished copy goes
        {"saved: rewritten once copied", {"-s"}, moved, true},
        {"surveyed: rewritten once read", {"-n"}, moved, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        put("a.ts", input);
        std::vector<std::string> argv;
        argv.insert(argv.end(), r.flags.begin(), r.flags.end());
        argv.insert(argv.end(), {"a.ts", "0x100"});
        toolresult t = run(argv, interposed("read:a.ts:" + eof + ":" + changeto(r.now)));
        EXPECT_EQ(t.out, changedmessage);
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(samebytes(get("a.ts"), r.now));
        if (r.copied) {
            EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "a.ts.out", "new"}));
            EXPECT_TRUE(samebytes(get("a.ts.out"), copy.data));
        } else {
            EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "new"}));
        }
        clear();
        ASSERT_EQ(mkdir(path("new").c_str(), 0755), 0);
    }
}

// -i with more patches than it lists: the second pass patches as it goes
// and must find what the first found. The input is changed as the second
// pass starts, to one with the same packets and one header fewer to patch:
// the run fails, though every header in the file now says 1080.
TEST_F(interposede2e, InPlaceSecondPassThatFindsFewerHeadersFails)
{
    constexpr int headers = (1 << 16) + 1;
    const bytes input = headerstream(headers);
    bytes fewer = input;
    fewer[10] = 0x38;
    put("a.ts", input);
    toolresult t = run({"-i", "a.ts", "0x100"}, interposed("lseek:a.ts:1:" + changeto(fewer)));
    EXPECT_EQ(t.out, changedmessage);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts"), headerstream(headers, true)));
}

/*-*************************************
*  Another file put under the name
***************************************/

// Another run replaced the input after this one opened it: when this run
// holds the lock the name names another file, or -i's open of the name to
// write opens another file. Either is another run's, so the run stops at
// once: no .out, and neither file written to.
TEST_F(interposede2e, AnotherFileUnderTheNameIsTakenAsBusy)
{
    const bytes input = headerstream(3), other = headerstream(2);
    struct row {
        std::vector<std::string> flags;
        std::string call;  // the call before which the other file takes the name
    };
    const row rows[] = {
        {{}, "flock:a.ts:1"},
        {{"-s"}, "flock:a.ts:1"},
        {{"-i"}, "flock:a.ts:1"},
        {{"-i"}, "open:a.ts:2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.flags.empty() ? "" : r.flags[0]) << " " << r.call);
        put("a.ts", input);
        put("new/a.ts", other);
        std::vector<std::string> argv;
        argv.insert(argv.end(), r.flags.begin(), r.flags.end());
        argv.insert(argv.end(), {"a.ts", "0x100"});
        toolresult t = run(argv, interposed(r.call + ":>" + path("new/a.ts")));
        EXPECT_EQ(t.out, "Error in a.ts: another run is processing the file\n");
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "new"}));
        EXPECT_EQ(entries("new"), std::vector<std::string>{});
        EXPECT_TRUE(samebytes(get("a.ts"), other));
        clear();
        ASSERT_EQ(mkdir(path("new").c_str(), 0755), 0);
    }
}

// A symbolic link given as the input that another run points elsewhere
// after this one opened the file it led to, before it reads the link to
// find the file to replace: the link leads to another file now, so the run
// stops at once, no copy made, and neither file written to.
TEST_F(interposede2e, LinkThatLeadsElsewhereNowIsTakenAsBusy)
{
    const bytes film = headerstream(3), other = headerstream(2);
    put("film.ts", film);
    put("other.ts", other);
    ASSERT_EQ(symlink("film.ts", path("l.ts").c_str()), 0);
    ASSERT_EQ(symlink("other.ts", path("new/l.ts").c_str()), 0);
    toolresult t = run({"l.ts", "0x100"}, interposed("readlink:l.ts:1:>" + path("new/l.ts")));
    EXPECT_EQ(t.out, "Error in l.ts: another run is processing the file\n");
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(left(), (std::vector<std::string>{"film.ts", "l.ts", "new", "other.ts"}));
    EXPECT_EQ(entries("new"), std::vector<std::string>{});
    EXPECT_TRUE(samebytes(get("film.ts"), film));
    EXPECT_TRUE(samebytes(get("other.ts"), other));
    char target[64] = {};
    EXPECT_EQ(readlink(path("l.ts").c_str(), target, sizeof target - 1), 8);
    EXPECT_STREQ(target, "other.ts");
}

/*-*************************************
*  A lost write reported at the end
***************************************/

// The fsync or the close of the output, or a close of the input, reports an
// error after every write went through: the run fails with it, and the input
// stays, unless it was replaced before (the lock's handle closes last).
// Without -s the input's first close is that of the open that tells it may
// be written, before the copy: it fails as that open would.
TEST_F(interposede2e, AnFsyncOrACloseThatFailsFailsTheRun)
{
    const bytes input = headerstream(3);
    const patched done = reference(input, 0x100, chunksize);
    const std::string reading = "Error reading from file \"a.ts\"";
    const std::string writingout = "Error writing to file \"a.ts.out\"";
    const std::string writingin = "Error writing to file \"a.ts\"";
    const std::string eio = "Input/output error\n", enospc = "No space left on device\n";
    struct row {
        std::vector<std::string> flags;
        std::string rule;
        std::string out, err;
        std::vector<std::string> left;
        bool replaced;  // a.ts is the patched file, else the input
    };
    const std::vector<std::string> both = {"a.ts", "a.ts.out", "new"}, one = {"a.ts", "new"};
    const row rows[] = {
        // Without -s a copy that could not be finished goes.
        {{}, "fsync:a.ts.out:1:EIO", writingout, eio, one, false},
        {{}, "close:a.ts.out:1:ENOSPC", writingout, enospc, one, false},
        {{"-s"}, "close:a.ts.out:1:ENOSPC", writingout, enospc, both, false},
        {{}, "close:a.ts:1:EIO", "Error opening file \"a.ts\" for writing", eio, one, false},
        {{}, "close:a.ts:2:EIO", reading, eio, one, false},
        {{"-s"}, "close:a.ts:1:EIO", reading, eio, both, false},
        {{}, "close:a.ts:3:EIO", summary("a.ts", done.fixed, done.packets) + reading, eio, one, true},
        {{"-i"}, "fsync:a.ts:1:EIO", writingin, eio, one, true},
        {{"-i"}, "close:a.ts:1:ENOSPC", writingin, enospc, one, true},
        {{"-i"}, "close:a.ts:2:EIO", reading, eio, one, true},
        {{"-i"}, "close:a.ts:3:EIO", summary("a.ts", done.fixed, done.packets) + reading, eio, one, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.flags.empty() ? "" : r.flags[0]) << " " << r.rule);
        put("a.ts", input);
        std::vector<std::string> argv;
        argv.insert(argv.end(), r.flags.begin(), r.flags.end());
        argv.insert(argv.end(), {"a.ts", "0x100"});
        toolresult t = run(argv, interposed(r.rule));
        EXPECT_EQ(t.out, apartlines(r.out, r.err));
        EXPECT_EQ(t.err, apartreason(r.out, r.err));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(left(), r.left);
        EXPECT_TRUE(samebytes(get("a.ts"), r.replaced ? done.data : input));
        if (r.left == both) {
            EXPECT_TRUE(samebytes(get("a.ts.out"), done.data));
        }
        clear();
        ASSERT_EQ(mkdir(path("new").c_str(), 0755), 0);
    }
}

/*-*************************************
*  The replacement
***************************************/

// Killed at the calls that could replace the input (a power cut there does
// the same): at every moment the input's name holds the old file or the
// whole patched one, and the same command run again completes it.
TEST_F(interposede2e, KilledAtTheReplacementTheNameHoldsAWholeFile)
{
    const bytes input = headerstream(3);
    const bytes done = headerstream(3, true);
    for (const char* rule : {"unlink:a.ts:1:kill", "rename:a.ts.out:1:kill"}) {
        SCOPED_TRACE(rule);
        put("a.ts", input);
        toolresult t = run({"a.ts", "0x100"}, interposed(rule));
        if (t.status == 0) {
            // The call never came.
            EXPECT_EQ(t.out, summary("a.ts", 3, 4));
        } else {
            // The summary line was still in its buffer.
            EXPECT_EQ(t.status, 128 + SIGKILL);
            EXPECT_EQ(t.out, "");
        }
        EXPECT_EQ(t.err, "");
        std::optional<bytes> now = get("a.ts");
        ASSERT_TRUE(now);
        EXPECT_TRUE(*now == input || *now == done);

        t = run({"a.ts", "0x100"});
        EXPECT_EQ(t.out, summary("a.ts", *now == done ? 0 : 3, 4));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "new"}));
        EXPECT_TRUE(samebytes(get("a.ts"), done));
    }
}

// The rename refused (an immutable input, a sticky folder): the input is as
// it was, the complete copy beside it, and the run ends there.
TEST_F(interposede2e, RenameRefusedLeavesTheInputAndTheCopy)
{
    put("a.ts", headerstream(3));
    put("b.ts", headerstream(1));
    toolresult t = run({"*.ts", "0x100"}, interposed("rename:a.ts.out:1:EPERM"));
    EXPECT_EQ(t.out, summary("a.ts", 3, 4) + apartout("Error renaming file a.ts.out"));
    EXPECT_EQ(t.err, aparterr("Error renaming file a.ts.out", "Operation not permitted")
                         + tally(2, {.failed = 1, .notstarted = 1}));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "a.ts.out", "b.ts", "new"}));
    EXPECT_TRUE(samebytes(get("a.ts"), headerstream(3)));
    EXPECT_TRUE(samebytes(get("a.ts.out"), headerstream(3, true)));
    EXPECT_TRUE(samebytes(get("b.ts"), headerstream(1)));
}

/*-*************************************
*  A later chunk failing part way, and shared outputs
***************************************/

// Shared with the input: every patch is in the output, the one on the
// second chunk's first block boundary too, where the chunk's shared range
// starts: when the chunk has more than the blocks kept at a time, and when
// it is the only patch in its block.
TEST_F(interposede2e, SharedOutputHoldsEveryPatch)
{
    constexpr int64_t block = 4096;
    const int64_t boundary = (chunksize + block - 1) / block * block;
    const bytes lone = patchedat({100, boundary, boundary + 3 * block + 50}, chunksize / 188 + 100);
    struct {
        const char* what;
        const bytes& input;
        long long fixed;
    } streams[] = {
        {"crowded", crowdedstream(), 1201},
        {"alone in its block", lone, 3},
    };
    for (const auto& s : streams) {
        const patched want = reference(s.input, 0x100, chunksize);
        ASSERT_EQ(want.fixed, s.fixed) << s.what;
        put("a.ts", s.input);
        for (bool share : {true, false}) {
            SCOPED_TRACE(testing::Message() << s.what << (share ? ", shared" : ", written"));
            toolresult t = run({"-s", "a.ts", "0x100"}, interposed("", share));
            EXPECT_EQ(t.out, summary("a.ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("a.ts.out"), want.data));
            ASSERT_EQ(std::remove(path("a.ts.out").c_str()), 0);
        }
    }
}

// A read error or a bad sync byte past the first piece of the second
// chunk, or the second chunk's last share failing: the copy is cut back to
// the first chunk, written or shared; a file patched in place is not
// written at all.
TEST_F(interposede2e, LaterPieceOfALaterChunkFailingCutsTheCopyBack)
{
    const bytes& crowded = crowdedstream();
    const patched want = reference(crowded, 0x100, chunksize);
    const bytes firstchunk(want.data.begin(), want.data.begin() + chunksize);
    const std::string secondpiece = std::to_string(chunksize + 300000);
    // The same stream with the sync byte of a packet there bad.
    bytes badsync = crowded;
    badsync[(chunksize + 300000) / 188 * 188] = 0x48;
    const std::string reading = "Error reading from file \"a.ts\"";
    const std::string writing = "Error writing to file \"a.ts.out\"";
    const std::string sync = "Error in a.ts: missing, bad, or mis-aligned sync\n";
    const std::string eio = "Input/output error\n";
    struct row {
        std::vector<std::string> flags;
        bool share;
        std::string rule, out, err;
        const bytes& input;
    };
    const row rows[] = {
        {{}, false, "read:a.ts:" + secondpiece + ":EIO", reading, eio, crowded},
        {{"-s"}, false, "read:a.ts:" + secondpiece + ":EIO", reading, eio, crowded},
        {{"-s"}, true, "read:a.ts:" + secondpiece + ":EIO", reading, eio, crowded},
        {{}, true, "read:a.ts:" + secondpiece + ":EIO", reading, eio, crowded},
        // The probe, the first chunk, the second chunk's whole blocks.
        {{"-s"}, true, "clone:a.ts.out:3:EIO", writing, eio, crowded},
        {{"-i"}, false, "read:a.ts:" + secondpiece + ":EIO", reading, eio, crowded},
        {{}, false, "", sync, "", badsync},
        {{"-s"}, false, "", sync, "", badsync},
        {{"-s"}, true, "", sync, "", badsync},
        {{}, true, "", sync, "", badsync},
        {{"-i"}, false, "", sync, "", badsync},
    };
    for (const row& r : rows) {
        const bytes& input = r.input;
        put("a.ts", input);
        // A tool built without sharing makes no clone to fail.
        if (!TSHEIGHT_SHARES && r.rule.rfind("clone:", 0) == 0)
            continue;
        SCOPED_TRACE(testing::Message() << (r.flags.empty() ? "" : r.flags[0]) << " " << r.share << " "
                                        << (r.rule.empty() ? "a bad sync byte" : r.rule));
        std::vector<std::string> argv;
        argv.insert(argv.end(), r.flags.begin(), r.flags.end());
        argv.insert(argv.end(), {"a.ts", "0x100"});
        toolresult t = run(argv, interposed(r.rule, r.share));
        EXPECT_EQ(t.out, apartlines(r.out, r.err));
        EXPECT_EQ(t.err, apartreason(r.out, r.err));
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(samebytes(get("a.ts"), input));
        // -s keeps the whole chunks before the failure; a copy that was to
        // replace the input goes.
        if (!r.flags.empty() && r.flags[0] == "-s") {
            EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "a.ts.out", "new"}));
            EXPECT_TRUE(samebytes(get("a.ts.out"), firstchunk));
            ASSERT_EQ(std::remove(path("a.ts.out").c_str()), 0);
        } else {
            EXPECT_EQ(left(), (std::vector<std::string>{"a.ts", "new"}));
        }
    }
}

}  // namespace
