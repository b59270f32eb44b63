// Faults of real machines, end to end: an output folder that is read-only, a
// file that is gone, a folder or a FIFO by its turn, the process killed in the
// middle of a file, a device that fails a read, a write, a flush or an fsync
// (through faultfs, tests/fault/), and a file system that fills up on the
// last chunk. Each ends with the contract's message and status; the input is
// never lost, never changed, and nothing is reported done that is not.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "mounts.h"
#include "refscan.h"
#include "tool.h"

namespace {

constexpr int32_t chunksize = 72351612;  // what one read of the tool asks for
constexpr int32_t chunkpackets = chunksize / 188;
static_assert(chunkpackets * 188 == chunksize);

// The real 1088-line fixture: 822,688 bytes, 3 headers in PID 0x100.
const bytes& smallstream()
{
    static const bytes b = fixture("p1088.ts");
    return b;
}

// Offsets in the second chunk of the big stream for a read and a write to
// fail at, well past its start: the kernel reads ahead of the tool in
// requests of up to 256 KiB, which must not reach the read's offset while
// the first chunk is read.
constexpr int64_t secondchunkread = chunksize + 800000;
constexpr int64_t secondchunkwrite = chunksize + 100000;

// argv of a run: the program's name, -s when saving, the operands.
std::vector<std::string> toolargv(bool save, const std::vector<std::string>& operands)
{
    std::vector<std::string> argv = {"tsheight"};
    if (save)
        argv.push_back("-s");
    argv.insert(argv.end(), operands.begin(), operands.end());
    return argv;
}

const char* modename(bool save)
{
    return save ? "-s" : "replace";
}

}  // namespace

// The tests that mount a tmpfs or a bind mount of their own.
class mounte2e : public e2e {};

// The folder of the inputs is mounted read-only: each input can be read,
// and the run ends before anything is written: with -s its .out cannot be
// made; without, the input may not be written, as -i finds, which is asked
// before the .out.
TEST_F(mounte2e, OutputFolderIsReadOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    ASSERT_EQ(mkdir(path("data").c_str(), 0755), 0);
    put("data/a.ts", smallstream(), 0640);
    put("data/b.ts", headerstream(1));
    readonlybind ro(path("data"), path("ro"));
    if (ro.error != 0)
        GTEST_SKIP() << "cannot bind-mount read-only here: " << std::strerror(ro.error);

    for (bool save : {false, true}) {
        SCOPED_TRACE(modename(save));
        toolresult t = runtool(toolargv(save, {"ro/*.ts", "0x100"}), dir);
        const std::string message = save ? "Error opening file \"ro/a.ts.out\" for writing"
                                         : "Error opening file \"ro/a.ts\" for writing";
        EXPECT_EQ(t.out, apartout(message));
        EXPECT_EQ(t.err, aparterr(message, "Read-only file system") + tally(2, {.failed = 1, .notstarted = 1}));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries("data"), (std::vector<std::string>{"a.ts", "b.ts"}));
        EXPECT_TRUE(samebytes(get("data/a.ts"), smallstream()));
        EXPECT_EQ(modeof(path("data/a.ts")), 0640);
        EXPECT_TRUE(samebytes(get("data/b.ts"), headerstream(1)));
    }
}


// The listing is taken before the first file; faultfs holds the first read
// of a.ts until the test has removed b.ts, or put a folder or a FIFO in its
// place, through the mount. Given by pattern, b.ts then cannot be opened as
// a regular file and the run ends; named on the command line (as a shell
// expands them), b.ts is no longer a regular file and is passed over with
// its reason, and the run fails after c.ts. A FIFO
// must not hold the tool: opened plainly, it would wait for a writer that
// never comes, where the tool means to refuse it as not a regular file
// (EINVAL); if the tool is still running 10 s after b.ts's turn came, the
// test says so and opens the FIFO's other end to let it go on.
TEST_F(faulte2e, FileGoneOrReplacedByItsTurn)
{
    enum class becomes { gone, folder, fifo };
    struct row {
        std::vector<std::string> args;
        becomes b;
        std::string out, err;
        int status;
    };
    const std::string a = summary("a.ts", 2, 3), c = summary("c.ts", 1, 2);
    const std::string message = "Error opening file \"b.ts\" for reading";
    const std::string opening = a + apartout(message);
    const std::vector<std::string> pattern = {"*.ts", "0x100"};
    const std::vector<std::string> names = {"a.ts", "b.ts", "c.ts", "0x100"};
    const std::string passed = a + "No files match \"b.ts\"\n" + c;
    // The pattern's run ends at b.ts; of the names, b.ts is no file by its
    // turn, and the two others are done.
    const std::string ended = tally(3, {.fixed = 1, .failed = 1, .notstarted = 1});
    const std::string nob = "No files match \"b.ts\": ", two = tally(2, {.fixed = 2});
    const row rows[] = {
        {pattern, becomes::gone, opening, aparterr(message, "No such file or directory") + ended, 1},
        {pattern, becomes::folder, opening, aparterr(message, "Is a directory") + ended, 1},
        {pattern, becomes::fifo, opening, aparterr(message, "Invalid argument") + ended, 1},
        {names, becomes::gone, passed, nob + "No such file or directory\n" + two, 1},
        {names, becomes::folder, passed,
         nob + "Is a directory; for the files in it and below, give \"b.ts/**/*.ts\"\n" + two, 1},
        {names, becomes::fifo, passed, nob + "Invalid argument\n" + two, 1},
    };
    const char* what[] = {"gone", "a folder", "a FIFO"};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.args[0] << ", " << what[int(r.b)]);
        put("src/a.ts", headerstream(2));
        put("src/b.ts", headerstream(3));
        put("src/c.ts", headerstream(1));
        toolresult t;
        {
            stallgate gate(path("gate"));
            ASSERT_EQ(gate.error(), 0) << std::strerror(gate.error());
            faultmount fs(src(), mnt(), {"read:a.ts:0:stall=" + gate.path()});
            if (!fs.error().empty())
                GTEST_SKIP() << fs.error();

            std::vector<std::string> argv = r.args;
            argv.insert(argv.begin(), "tsheight");
            std::atomic<bool> done = false;
            std::thread tool([&] {
                t = runtool(argv, mnt());
                done = true;
            });
            const std::string b = path("mnt/b.ts");
            bool stalled = gate.reached(30);
            EXPECT_TRUE(stalled) << "the tool never read a.ts";
            if (stalled) {
                EXPECT_EQ(unlink(b.c_str()), 0) << std::strerror(errno);
                if (r.b == becomes::folder) {
                    EXPECT_EQ(mkdir(b.c_str(), 0755), 0) << std::strerror(errno);
                }
                if (r.b == becomes::fifo) {
                    EXPECT_EQ(mkfifo(b.c_str(), 0644), 0) << std::strerror(errno);
                }
            }
            gate.release();
            if (r.b == becomes::fifo) {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!done && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!done) {
                    ADD_FAILURE() << "the tool waits in the open of b.ts, now a FIFO";
                    int w = open(b.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    EXPECT_GE(w, 0) << std::strerror(errno);
                    if (w >= 0) {
                        EXPECT_EQ(close(w), 0);
                    }
                }
            }
            tool.join();
            ASSERT_TRUE(fs.unmount());
        }
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        std::vector<std::string> left = {"a.ts", "c.ts"};
        if (r.b != becomes::gone)
            left.insert(left.begin() + 1, "b.ts");
        EXPECT_EQ(entries("src"), left);
        EXPECT_EQ(get("src/a.ts"), headerstream(2, true));
        EXPECT_EQ(get("src/c.ts"), headerstream(1, r.args == names));
        clear();
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
    }
}

// SIGKILL in the middle of a file of two chunks, sent by faultfs to the
// tool as it reads or writes the second chunk: the input is whole,
// and a second run, on the folder itself, gives what an uninterrupted run
// gives.
TEST_F(faulte2e, KilledInTheMiddleOfAFileThenRunAgain)
{
    const bytes& input = bigstream();
    const patched want = reference(input, 0x100, chunksize);

    // The uninterrupted run, in a folder of its own.
    ASSERT_EQ(mkdir(path("whole").c_str(), 0755), 0);
    put("whole/big.ts", input, 0640);
    toolresult whole = runtool({"tsheight", "-s", "big.ts", "0x100"}, path("whole"));
    ASSERT_EQ(whole.out, summary("big.ts", want.fixed, want.packets));
    ASSERT_EQ(whole.status, 0);
    std::optional<bytes> uninterrupted = get("whole/big.ts.out");
    ASSERT_TRUE(samebytes(uninterrupted, want.data));
    ASSERT_EQ(unlink(path("whole/big.ts.out").c_str()), 0);
    ASSERT_EQ(unlink(path("whole/big.ts").c_str()), 0);

    // Where the tool dies, and what its .out then holds (see partialout):
    // by a read or a write in the second chunk, the first is written whole,
    // and of the second at most what lies before that offset.
    struct killpoint {
        std::string fault;
        size_t keep, upto;
    };
    const killpoint killpoints[] = {
        {"read:big.ts:" + std::to_string(secondchunkread) + ":kill", size_t(chunksize),
         size_t(secondchunkread)},
        {"write:big.ts.out:" + std::to_string(secondchunkwrite) + ":kill", size_t(chunksize),
         size_t(secondchunkwrite)},
    };
    for (const killpoint& k : killpoints) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.fault << ", " << modename(save));
            put("src/big.ts", input, 0640);
            {
                faultmount fs(src(), mnt(), {k.fault});
                if (!fs.error().empty())
                    GTEST_SKIP() << fs.error();
                toolresult t = runtool(toolargv(save, {"big.ts", "0x100"}), mnt());
                EXPECT_EQ(t.out, "");
                EXPECT_EQ(t.err, "");
                EXPECT_EQ(t.status, 128 + SIGKILL);
                ASSERT_TRUE(fs.unmount());
            }
            EXPECT_EQ(entries("src"), (std::vector<std::string>{"big.ts", "big.ts.out"}));
            EXPECT_TRUE(samebytes(get("src/big.ts"), input));
            EXPECT_EQ(modeof(path("src/big.ts")), 0640);
            EXPECT_TRUE(partialout(get("src/big.ts.out"), input, want.data, k.keep, k.upto));

            toolresult t = runtool(toolargv(save, {"big.ts", "0x100"}), src());
            EXPECT_EQ(t.out, whole.out);
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            if (save) {
                EXPECT_EQ(entries("src"), (std::vector<std::string>{"big.ts", "big.ts.out"}));
                EXPECT_TRUE(samebytes(get("src/big.ts"), input));
                EXPECT_TRUE(samebytes(get("src/big.ts.out"), *uninterrupted));
            } else {
                EXPECT_EQ(entries("src"), std::vector<std::string>{"big.ts"});
                EXPECT_TRUE(samebytes(get("src/big.ts"), *uninterrupted));
            }
            EXPECT_EQ(modeof(path(save ? "src/big.ts.out" : "src/big.ts")), 0640);
            clear();
            ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
        }
    }
}

// The device fails one call for a.ts or its .out. 0.ts, before it, is done
// and stays done; z.ts, after it, is never opened; a.ts is as it was. faultfs
// shares no extents, so the tool writes every piece from its buffer.
TEST_F(faulte2e, DeviceFailsAReadAWriteAFlushOrAnFsync)
{
    const bytes& small = smallstream();
    const bytes& big = bigstream();
    ASSERT_FALSE(small.empty());
    const patched smallwant = reference(small, 0x100, chunksize);
    const patched bigwant = reference(big, 0x100, chunksize);
    const size_t all = static_cast<size_t>(-1);

    struct row {
        std::string fault;  // on a.ts or a.ts.out
        bool big;           // a.ts is the stream of two chunks, else the fixture
        bool save;
        std::string out, err;
        size_t keep, upto;  // what a.ts.out holds (see partialout); all: the whole
    };
    const std::string reading = "Error reading from file \"a.ts\"";
    const std::string writing = "Error writing to file \"a.ts.out\"";
    const std::string eio = "Input/output error", enospc = "No space left on device";
    const std::string secondread = std::to_string(secondchunkread);
    const std::string secondwrite = std::to_string(secondchunkwrite);
    const size_t one = chunksize, secondupto = secondchunkwrite;
    const row rows[] = {
        // A read fails in the first chunk: nothing written; past it: the
        // first chunk stays written, patched.
        {"read:a.ts:300000:EIO", false, false, reading, eio, 0, 0},
        {"read:a.ts:" + secondread + ":EIO", true, true, reading, eio, one, one},
        {"read:a.ts:" + secondread + ":EIO", true, false, reading, eio, one, one},
        // A write fails: what is in the .out is a part of the copy.
        {"write:a.ts.out:0:EIO", false, true, writing, eio, 0, 0},
        {"write:a.ts.out:300000:ENOSPC", false, false, writing, enospc, 0, 300000},
        {"write:a.ts.out:300000:ENOSPC", false, true, writing, enospc, 0, 300000},
        {"write:a.ts.out:" + secondwrite + ":EIO", true, false, writing, eio, one, secondupto},
        {"write:a.ts.out:" + secondwrite + ":ENOSPC", true, true, writing, enospc, one,
         secondupto},
        // Every write went through, then the device says no.
        {"fsync:a.ts.out:0:ENOSPC", false, false, writing, enospc, all, all},
        {"fsync:a.ts.out:0:EIO", false, false, writing, eio, all, all},
        {"flush:a.ts.out:0:ENOSPC", false, false, writing, enospc, all, all},
        {"flush:a.ts.out:0:ENOSPC", false, true, writing, enospc, all, all},
        // The input's first close: without -s that of the open that tells
        // it may be written, before the copy; with -s, after the copy.
        {"flush:a.ts:0:EIO", false, false, "Error opening file \"a.ts\" for writing", eio, 0, 0},
        {"flush:a.ts:0:EIO", false, true, reading, eio, all, all},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fault << ", " << modename(r.save));
        const bytes& input = r.big ? big : small;
        const bytes& finished = r.big ? bigwant.data : smallwant.data;
        std::vector<std::string> faults = {r.fault};
        put("src/0.ts", small);
        put("src/a.ts", input, 0640);
        put("src/z.ts", small);
        toolresult t;
        {
            faultmount fs(src(), mnt(), faults);
            if (!fs.error().empty())
                GTEST_SKIP() << fs.error();
            t = runtool(toolargv(r.save, {"*.ts", "0x100"}), mnt());
            ASSERT_TRUE(fs.unmount());
        }
        EXPECT_EQ(t.out, summary("0.ts", smallwant.fixed, smallwant.packets) + apartout(r.out));
        EXPECT_EQ(t.err, aparterr(r.out, r.err) + tally(3, {.fixed = 1, .failed = 1, .notstarted = 1}));
        EXPECT_EQ(t.status, 1);

        // A copy that failed in its first chunk holds no byte, and goes;
        // without -s every copy that failed goes.
        const size_t keep = r.save ? r.keep : 0;
        std::vector<std::string> left = {"0.ts", "a.ts", "z.ts"};
        if (keep > 0)
            left.insert(left.begin() + 2, "a.ts.out");
        if (r.save)
            left.insert(left.begin() + 1, "0.ts.out");
        EXPECT_EQ(entries("src"), left);
        EXPECT_TRUE(samebytes(get(r.save ? "src/0.ts.out" : "src/0.ts"), smallwant.data));
        if (r.save) {
            EXPECT_TRUE(samebytes(get("src/0.ts"), small));
        }
        EXPECT_TRUE(samebytes(get("src/a.ts"), input));
        EXPECT_EQ(modeof(path("src/a.ts")), 0640);
        if (keep == all) {
            EXPECT_TRUE(samebytes(get("src/a.ts.out"), finished));
        } else if (keep > 0) {
            EXPECT_TRUE(partialout(get("src/a.ts.out"), input, finished, r.keep, r.upto));
        }
        EXPECT_TRUE(samebytes(get("src/z.ts"), small));
        clear();
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
    }
}

// Failures in one chunk settle as if the chunk had been read whole, then
// scanned, then written, though it comes in pieces: a read error anywhere in
// it comes before a bad sync byte in it, a bad sync byte before a write
// error in it, and a failure in an earlier chunk before either. The .out
// then holds exactly the chunks before the failing one.
TEST_F(faulte2e, FailuresInAChunkSettleAsIfItWereReadWhole)
{
    const std::string reading = "Error reading from file \"a.ts\"";
    const std::string writing = "Error writing to file \"a.ts.out\"";
    const std::string sync = "Error in a.ts: missing, bad, or mis-aligned sync\n";
    const std::string eio = "Input/output error";
    auto packetat = [](int64_t k) { return std::to_string(k * 188); };
    struct row {
        const char* what;
        int64_t badpacket;       // the packet whose sync byte is bad
        std::string fault;
        std::string out, err;
        size_t outsize;
    };
    const patched want = reference(bigstream(), 0x100, chunksize);
    const row rows[] = {
        {"a bad sync byte early, a read error late in the same chunk", 100,
         "read:a.ts:" + packetat(chunkpackets - 3000) + ":EIO", reading, eio, 0},
        {"a bad sync byte late in a chunk whose writes fail from its start", chunkpackets - 10,
         "write:a.ts.out:0:EIO", sync, "", 0},
        {"a bad sync byte in the second chunk, writes failing in the first", chunkpackets + 100,
         "write:a.ts.out:" + packetat(1000) + ":EIO", writing, eio, 0},
        {"a read error in the second chunk after a write error there", chunkpackets + 4000,
         "read:a.ts:" + packetat(chunkpackets + 4500) + ":EIO", reading, eio, size_t(chunksize)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bytes input = bigstream();
        input[static_cast<size_t>(r.badpacket) * 188] = 0x48;
        put("src/a.ts", input, 0640);
        toolresult t;
        {
            std::vector<std::string> faults = {r.fault};
            if (std::string(r.what).find("after a write error") != std::string::npos)
                faults.push_back("write:a.ts.out:" + packetat(chunkpackets + 10) + ":EIO");
            faultmount fs(src(), mnt(), faults);
            if (!fs.error().empty())
                GTEST_SKIP() << fs.error();
            t = runtool({"tsheight", "-s", "a.ts", "0x100"}, mnt());
            ASSERT_TRUE(fs.unmount());
        }
        // A failure with a reason (not the sync error): the message ends its
        // line, and standard error has it whole.
        EXPECT_EQ(t.out, r.err.empty() ? r.out : apartout(r.out));
        EXPECT_EQ(t.err, r.err.empty() ? "" : aparterr(r.out, r.err));
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(samebytes(get("src/a.ts"), input));
        std::optional<bytes> out = get("src/a.ts.out");
        // A copy without a byte goes.
        ASSERT_EQ(out.has_value(), r.outsize > 0);
        if (r.outsize > 0) {
            EXPECT_EQ(out->size(), r.outsize);
            const bytes& finished = want.data;
            EXPECT_TRUE(samebytes(out, bytes(finished.begin(), finished.begin() + static_cast<long>(r.outsize))));
        }
        clear();
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
    }
}

// On a file system that shares extents (XFS, loop-mounted), the copy shares
// the input's blocks: the same bytes as the plain copy, in every mode, and
// only the patched blocks and those at the chunks' ends take room of their
// own, also where patches fall on and around block boundaries.
TEST_F(mounte2e, OutputSharesTheInputsBlocksOnXfs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an XFS image needs root";
    std::string mkfs = findprogram("mkfs.xfs"), mount = findprogram("mount"), umount = findprogram("umount");
    if (mkfs.empty() || mount.empty() || umount.empty())
        GTEST_SKIP() << "needs mkfs.xfs (xfsprogs), mount and umount";
    const std::string image = path("xfs.img"), at = path("x");
    ASSERT_TRUE(writefile(image, {}));
    ASSERT_EQ(truncate(image.c_str(), 512l << 20), 0);
    ASSERT_EQ(runcommand({mkfs, "-q", "-m", "reflink=1", image}).status, 0);
    ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
    commandresult m = runcommand({mount, "-o", "loop", image, at});
    if (m.status != 0)
        GTEST_SKIP() << "cannot loop-mount here: " << m.err;
    struct unmount {
        std::string umount, at;
        ~unmount() { runcommand({umount, at}); }
    } undo{umount, at};

    auto usedblocks = [&] {
        struct statvfs v;
        EXPECT_EQ(statvfs(at.c_str(), &v), 0);
        return static_cast<int64_t>(v.f_blocks - v.f_bfree) * static_cast<int64_t>(v.f_frsize);
    };
    // The big stream, patched a few times in each chunk; patches on, before
    // and after block boundaries, some blocks with two, which take one block
    // each and the last part-block one more; and a chunk with more patches
    // than are kept at a time, one of them on the block boundary where the
    // chunk's shared range starts.
    constexpr int64_t block = 4096;
    constexpr int32_t edgepackets = 16000;
    const std::vector<int64_t> edges = blockedges(block, int64_t{edgepackets} * 188, 16 * block);
    std::set<int64_t> edgeblocks;
    for (int64_t p : edges)
        edgeblocks.insert(p / block);
    const bytes edgestream = patchedat(edges, edgepackets);
    // The tool asks XFS to reserve one block for each copy-on-write, not its
    // default 32; qemu-user does not pass that request (FS_IOC_FSSETXATTR)
    // on, and then patches every 16 blocks reserve the whole copy.
#ifdef TSHEIGHT_QEMU
    const int64_t edgeroom = int64_t{edgepackets} * 188 + 16 * block;
#else
    const int64_t edgeroom = (static_cast<int64_t>(edgeblocks.size()) + 1 + 16) * block;
#endif
    struct {
        const char* name;
        const bytes& input;
        int64_t room;  // the most it may take of its own, in bytes
    } streams[] = {
        {"big", bigstream(), static_cast<int64_t>(bigstream().size()) / 50},
        {"edges", edgestream, edgeroom},
        {"crowded", crowdedstream(), static_cast<int64_t>(crowdedstream().size()) / 50},
    };
    for (const auto& c : streams) {
        const patched want = reference(c.input, 0x100, chunksize);
        for (const char* mode : {"-s", "replace", "-i"}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << mode);
            put("x/big.ts", c.input, 0640);
            sync();
            int64_t before = usedblocks();
            std::vector<std::string> argv = {"tsheight", "big.ts", "0x100"};
            if (mode[0] == '-')
                argv.insert(argv.begin() + 1, mode);
            toolresult t = runtool(argv, at);
            EXPECT_EQ(t.out, summary("big.ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            std::string result = std::string(mode) == "-s" ? "x/big.ts.out" : "x/big.ts";
            EXPECT_TRUE(samebytes(get(result), want.data));
            EXPECT_EQ(modeof(path(result)), 0640);
            sync();
            // Each patched block, and each chunk's two end blocks, a block
            // of its own; nothing like a second copy. A tool built without
            // sharing (POSIX only) writes the copy whole.
            int64_t extra = usedblocks() - before;
            if (TSHEIGHT_SHARES) {
                EXPECT_LE(extra, c.room) << extra;
            }
            for (const std::string& name : listdir(at))
                ASSERT_EQ(unlink((at + "/" + name).c_str()), 0);
        }
    }
}

// In a folder that folds case, "rec.out" names REC.OUT, a match done before
// rec in byte order: rec is not started, and REC.OUT keeps its patched
// bytes. On a FAT image, or where the kernel has no FAT, a case-folded
// folder of ext4 (casefold, chattr +F).
TEST_F(mounte2e, OutputThatIsAMatchSpelledOtherwiseOnACaseFoldingFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    std::string folder = path("f");
    std::string skipped;
    std::unique_ptr<imagemount> fs;
    std::string vfat = findprogram("mkfs.vfat");
    if (!vfat.empty()) {
        // quiet: the mode of the copy is set as FAT can keep it, no EPERM.
        fs = std::make_unique<imagemount>(path("fat.img"), std::vector<std::string>{vfat},
                                          64ll << 20, folder, "loop,quiet");
        skipped = fs->why.empty() ? "" : "FAT: " + fs->why;
    } else {
        skipped = "FAT: needs mkfs.vfat (dosfstools)";
    }
    if (!skipped.empty()) {
        fs.reset();
        fs = std::make_unique<imagemount>(path("ext4.img"),
                                          std::vector<std::string>{findprogram("mkfs.ext4"), "-q",
                                                                   "-O", "casefold"},
                                          64ll << 20, path("e"));
        if (!fs->why.empty())
            GTEST_SKIP() << skipped << "; case-folded ext4: " << fs->why;
        folder = path("e/d");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
        commandresult c = runcommand({findprogram("chattr"), "+F", folder});
        if (c.status != 0)
            GTEST_SKIP() << skipped << "; case-folded ext4: chattr +F: " << c.err;
    }
    const std::string at = folder.substr(dir.size() + 1);
    put(at + "/REC.OUT", headerstream(1));
    struct stat st;
    if (stat((folder + "/rec.out").c_str(), &st) != 0)
        GTEST_SKIP() << folder << " does not fold case";
    ASSERT_EQ(unlink((folder + "/REC.OUT").c_str()), 0);

    const bytes r = headerstream(1), o = headerstream(2);
    const patched p = reference(o, 0x100, chunksize);
    for (bool save : {false, true}) {
        for (bool expanded : {false, true}) {
            SCOPED_TRACE(testing::Message() << modename(save) << (expanded ? " expanded" : " '*'"));
            put(at + "/rec", r, 0640);
            put(at + "/REC.OUT", o, 0640);
            std::vector<std::string> names = {"*"};
            if (expanded)
                names = {"REC.OUT", "rec"};
            names.push_back("0x100");
            toolresult t = runtool(toolargv(save, names), folder);
            const std::string refused = "Error opening file \"rec.out\" for writing";
            EXPECT_EQ(t.out, summary("REC.OUT", p.fixed, p.packets) + apartout(refused));
            EXPECT_EQ(t.err, aparterr(refused, "File exists, and is one of this run's own matches")
                                 + tally(2, {.fixed = 1, .failed = 1}));
            EXPECT_EQ(t.status, 1);
            std::vector<std::string> want = {"REC.OUT", "rec"};
            if (save)
                want = {"REC.OUT", "REC.OUT.out", "rec"};
            EXPECT_EQ(listdir(folder), want);
            EXPECT_TRUE(samebytes(get(at + "/REC.OUT"), save ? o : p.data));
            EXPECT_TRUE(samebytes(get(at + "/rec"), r));
            for (const std::string& name : listdir(folder))
                ASSERT_EQ(unlink((folder + "/" + name).c_str()), 0);
        }
    }
}

// A recording still being written: faultfs holds the tool's first read of
// rec.ts (the input is open) or its first write of rec.ts.out (the input is
// read to its end) while the test appends packets to rec.ts. The tool must
// not take the copy of what it read for the whole: the input is kept as the
// writer left it, and the run says so; with -s NAME.out stays as the
// patched copy, without it the unfinished copy goes.
TEST_F(faulte2e, FileThatChangedWhileItWasReadIsKept)
{
    const bytes start = headerstream(2);
    const bytes more = headerstream(1);
    bytes grown = start;
    grown.insert(grown.end(), more.begin(), more.end());
    const std::string message = "Error in rec.ts: the file changed while it was read\n";
    for (const char* stall : {"read:rec.ts:0", "write:rec.ts.out:0"}) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << stall << ", " << modename(save));
            put("src/rec.ts", start, 0640);
            put("src/later.ts", headerstream(1));
            toolresult t;
            {
                stallgate gate(path("gate"));
                ASSERT_EQ(gate.error(), 0) << std::strerror(gate.error());
                faultmount fs(src(), mnt(), {std::string(stall) + ":stall=" + gate.path()});
                if (!fs.error().empty())
                    GTEST_SKIP() << fs.error();
                std::thread tool([&] { t = runtool(toolargv(save, {"*.ts", "0x100"}), mnt()); });
                bool stalled = gate.reached(30);
                EXPECT_TRUE(stalled) << "the tool never got to " << stall;
                if (stalled) {
                    int w = open(path("src/rec.ts").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    EXPECT_GE(w, 0) << std::strerror(errno);
                    EXPECT_EQ(write(w, more.data(), more.size()), ssize_t(more.size()));
                    EXPECT_EQ(close(w), 0);
                }
                gate.release();
                tool.join();
                ASSERT_TRUE(fs.unmount());
            }
            EXPECT_EQ(t.out, summary("later.ts", 1, 2) + message);
            EXPECT_EQ(t.err, tally(2, {.fixed = 1, .failed = 1}));
            EXPECT_EQ(t.status, 1);
            // Without -s the copy goes; with -s it stays.
            std::vector<std::string> left = {"later.ts", "rec.ts"};
            if (save)
                left = {"later.ts", "later.ts.out", "rec.ts", "rec.ts.out"};
            EXPECT_EQ(entries("src"), left);
            EXPECT_TRUE(samebytes(get("src/rec.ts"), grown));
            EXPECT_EQ(modeof(path("src/rec.ts")), 0640);
            // The copy of what was read: all of it where the read was held,
            // the start where the tool had read to the end already.
            bool readall = std::string(stall).rfind("read", 0) == 0;
            bytes patched = headerstream(2, true);
            if (readall) {
                bytes morepatched = headerstream(1, true);
                patched.insert(patched.end(), morepatched.begin(), morepatched.end());
            }
            if (save) {
                EXPECT_TRUE(samebytes(get("src/rec.ts.out"), patched));
            }
            clear();
            ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
        }
    }
}

// Two runs on one file: the first is held in its first read of rec.ts by
// faultfs, and the second, started then, finds the file locked: it ends at
// once with status 1 and writes nothing; the first then finishes. In every
// pairing of modes the recording is whole.
TEST_F(faulte2e, SecondRunOnAFileInProcessLeavesIt)
{
    const bytes input = headerstream(3);
    const std::string busy = "Error in rec.ts: another run is processing the file\n";
    for (auto [first, second] : {std::pair{false, false}, {false, true}, {true, false}}) {
        SCOPED_TRACE(testing::Message() << modename(first) << " then " << modename(second));
        put("src/rec.ts", input, 0640);
        toolresult one, two;
        {
            stallgate gate(path("gate"));
            ASSERT_EQ(gate.error(), 0) << std::strerror(gate.error());
            faultmount fs(src(), mnt(), {"read:rec.ts:0:stall=" + gate.path()});
            if (!fs.error().empty())
                GTEST_SKIP() << fs.error();
            std::thread tool([&] { one = runtool(toolargv(first, {"rec.ts", "0x100"}), mnt()); });
            bool stalled = gate.reached(30);
            EXPECT_TRUE(stalled) << "the first run never read rec.ts";
            if (stalled) {
                two = runtool(toolargv(second, {"rec.ts", "0x100"}), mnt());
                // The second run wrote nothing: the first's .out is empty
                // still, or, where it is to replace the input, not begun.
                if (first)
                    EXPECT_EQ(get("src/rec.ts.out"), bytes{});
                else
                    EXPECT_FALSE(get("src/rec.ts.out"));
            }
            gate.release();
            tool.join();
            ASSERT_TRUE(fs.unmount());
        }
        EXPECT_EQ(two.out, busy);
        EXPECT_EQ(two.err, "");
        EXPECT_EQ(two.status, 1);
        EXPECT_EQ(one.out, summary("rec.ts", 3, 4));
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(one.status, 0);
        if (first) {
            EXPECT_EQ(entries("src"), (std::vector<std::string>{"rec.ts", "rec.ts.out"}));
            EXPECT_TRUE(samebytes(get("src/rec.ts"), input));
        } else {
            EXPECT_EQ(entries("src"), std::vector<std::string>{"rec.ts"});
        }
        EXPECT_TRUE(samebytes(get(first ? "src/rec.ts.out" : "src/rec.ts"), headerstream(3, true)));
        EXPECT_EQ(modeof(path(first ? "src/rec.ts.out" : "src/rec.ts")), 0640);
        clear();
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
    }
}
