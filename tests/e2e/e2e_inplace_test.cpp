// -i, end to end: each file patched in place, keeping its inode, owner, mode,
// links and extended attributes, its time changed only when a byte was
// written, never a .out; the files that cannot be written, the failures
// that leave a file byte for byte as it was, the device that fails a write,
// a sync or a close (faultfs, tests/fault/), SIGKILL at every moment and the
// run again that completes the file, and a file system without a free byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "mounts.h"
#include "refscan.h"
#include "tool.h"

namespace {

constexpr uint8_t patchedvalue = 0x38;  // vertical_size_value 1080, low byte
constexpr int32_t packetbytes = 188;

// `input` with only its first `k` patches of `want` made.
bytes firstpatches(const bytes& input, const patched& want, size_t k)
{
    bytes b = input;
    for (size_t i = 0; i < k; i++)
        b[want.at[i]] = patchedvalue;
    return b;
}

// What a run stopped anywhere may leave: every byte the input's or the
// finished file's, so every header says 1088 or 1080. `made` receives how
// many patches are in.
testing::AssertionResult halfway(const std::optional<bytes>& got, const bytes& input,
                                 const bytes& finished, size_t& made)
{
    made = 0;
    if (!got)
        return testing::AssertionFailure() << "the file cannot be read";
    if (got->size() != input.size())
        return testing::AssertionFailure() << "size " << got->size() << ", was " << input.size();
    for (size_t i = 0; i < input.size(); i++) {
        uint8_t b = (*got)[i];
        if (b != input[i] && b != finished[i])
            return testing::AssertionFailure() << "byte " << i << " is " << int(b);
        made += b != input[i];
    }
    return testing::AssertionSuccess();
}

// headerstream(n, patched), made fast: its packets repeat.
bytes manyheaders(int n, bool patched = false)
{
    const bytes pair = headerstream(1, patched);
    bytes s;
    s.reserve(pair.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        s.insert(s.end(), pair.begin(), pair.end());
    return s;
}

// What -i must keep of a file, and its time of last change.
struct kept {
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    nlink_t links = 0;
    timespec mtime{};
    bool operator==(const kept& o) const
    {
        return inode == o.inode && mode == o.mode && uid == o.uid && gid == o.gid &&
               links == o.links;
    }
};
kept keptof(const std::string& path)
{
    struct stat st;
    kept k;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    k = {st.st_ino, st.st_mode, st.st_uid, st.st_gid, st.st_nlink, st.st_mtim};
    return k;
}
bool sametime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A time of last change long past, so that any write shows.
void agefile(const std::string& path)
{
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << std::strerror(errno);
}

constexpr char xattrname[] = "user.tsheight.test";
constexpr char xattrvalue[] = "kept";

// The test's extended attribute of a file; empty when it has none.
std::string xattrof(const std::string& path)
{
    char value[64];
    ssize_t n = getxattr(path.c_str(), xattrname, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

std::vector<std::string> inplaceargv(const std::vector<std::string>& operands)
{
    std::vector<std::string> argv = {"tsheight", "-i"};
    argv.insert(argv.end(), operands.begin(), operands.end());
    return argv;
}

const std::string notables =
    "Error in f.ts: no program association table (PAT) in its first 16 MiB; give the PID to patch\n";

}  // namespace

/*-*************************************
*  Files patched in place
***************************************/

// The file itself is patched: the same inode, mode, owner and links (a hard
// link sees the bytes), its extended attribute, no .out; its time changes
// when a byte was written and only then. The run again fixes nothing and
// writes nothing.
TEST_F(e2e, InPlacePatchesTheFileItself)
{
    struct row {
        const char* what;
        bytes data;
    };
    const row rows[] = {
        {"p1088.ts", fixture("p1088.ts")},
        {"i1088.ts", fixture("i1088.ts")},
        {"demo.ts", demostream()},
        {"c1080.ts", fixture("c1080.ts")},
        {"c720.ts", fixture("c720.ts")},
        {"headers", headerstream(5)},
        {"empty", bytes{}},
    };
    bool root = geteuid() == 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const patched want = reference(r.data);
        put("f.ts", r.data, 0640);
        ASSERT_EQ(link(path("f.ts").c_str(), path("g.ts").c_str()), 0) << std::strerror(errno);
        if (root) {
            ASSERT_EQ(chown(path("f.ts").c_str(), 1234, 5678), 0) << std::strerror(errno);
        }
        bool xattrs = setxattr(path("f.ts").c_str(), xattrname, xattrvalue, sizeof xattrvalue - 1, 0) == 0;
        agefile(path("f.ts"));
        const kept before = keptof(path("f.ts"));

        toolresult t = run({"-i", "f.ts", "0x100"});
        EXPECT_EQ(t.out, summary("f.ts", want.fixed, want.packets));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "g.ts"}));
        EXPECT_TRUE(samebytes(get("f.ts"), want.data));
        EXPECT_TRUE(samebytes(get("g.ts"), want.data));
        const kept after = keptof(path("f.ts"));
        EXPECT_TRUE(after == before);
        EXPECT_EQ(after.mode & 07777, 0640u);
        EXPECT_EQ(after.links, 2u);
        if (root) {
            EXPECT_EQ(after.uid, 1234u);
            EXPECT_EQ(after.gid, 5678u);
        }
        if (xattrs) {
            EXPECT_EQ(xattrof(path("f.ts")), xattrvalue);
        }
        EXPECT_EQ(sametime(after.mtime, before.mtime), want.fixed == 0);

        t = run({"-i", "f.ts", "0x100"});
        EXPECT_EQ(t.out, summary("f.ts", 0, want.packets));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("f.ts"), want.data));
        EXPECT_TRUE(sametime(keptof(path("f.ts")).mtime, after.mtime));
        EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "g.ts"}));
        clear();
    }
}

// A symbolic link given as the input: the file it points to is patched,
// and the link stays a link.
TEST_F(e2e, InPlaceThroughASymbolicLink)
{
    const patched want = reference(headerstream(3));
    put("f.ts", headerstream(3));
    ASSERT_EQ(symlink("f.ts", path("l.ts").c_str()), 0) << std::strerror(errno);
    toolresult t = run({"-i", "l.ts", "0x100"});
    EXPECT_EQ(t.out, summary("l.ts", want.fixed, want.packets));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "l.ts"}));
    EXPECT_TRUE(samebytes(get("f.ts"), want.data));
    struct stat st;
    ASSERT_EQ(lstat(path("l.ts").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// More patches than the run lists (65,536): the file is read a second time
// and patched as it goes, with the same counts.
TEST_F(e2e, InPlaceWithMorePatchesThanItLists)
{
    for (int headers : {65536, 65537}) {
        SCOPED_TRACE(headers);
        const bytes input = manyheaders(headers);
        put("f.ts", input);
        toolresult t = run({"-i", "f.ts", "0x100"});
        EXPECT_EQ(t.out, summary("f.ts", headers, headers + 1));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("f.ts"), manyheaders(headers, true)));
        EXPECT_EQ(entries(), std::vector<std::string>{"f.ts"});
    }
}

// Patterns, names a shell expanded, `auto` and the option's spellings: each
// file patched in place in turn. A file and its name with ".out" are both
// inputs, and no .out is made of either.
TEST_F(e2e, InPlaceOverPatternsNamesAndAuto)
{
    const bytes a = concat({programtables({{{0x02, 0x100}}}), headerstream(2)});
    const bytes b = concat({programtables({{{0x02, 0x100}, {0x03, 0x101}}}), fixture("c1080.ts")});
    const bytes rec = headerstream(3), recout = headerstream(1);
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> done;  // the files patched, in order
    };
    const row rows[] = {
        {{"-i", "*.ts", "0x100"}, {"a.ts", "b.ts"}},
        {{"-i", "*.ts", "auto"}, {"a.ts", "b.ts"}},
        {{"-i", "b.ts", "a.ts", "AUTO"}, {"b.ts", "a.ts"}},
        {{"-i", "a.ts", "rec", "rec.out", "0x100"}, {"a.ts", "rec", "rec.out"}},
        {{"-i", "rec*", "0x100"}, {"rec", "rec.out"}},
        {{"-inplace", "a.ts", "0x100"}, {"a.ts"}},
        {{"-i", "b.ts", "rec*", "0x100"}, {"b.ts", "rec", "rec.out"}},
    };
    const std::map<std::string, bytes> inputs = {{"a.ts", a}, {"b.ts", b}, {"rec", rec}, {"rec.out", recout}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        for (const auto& [name, data] : inputs)
            put(name, data);
        toolresult t = run(r.args);
        std::string out;
        std::map<std::string, bytes> want = inputs;
        tallied counts;
        for (const std::string& name : r.done) {
            patched p = reference(inputs.at(name));
            out += summary(name, p.fixed, p.packets);
            (p.fixed > 0 ? counts.fixed : counts.nothing)++;
            want[name] = p.data;
        }
        EXPECT_EQ(t.out, out);
        int n = static_cast<int>(r.done.size());
        EXPECT_EQ(t.err, n > 1 ? tally(n, counts) : "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts", "rec", "rec.out"}));
        for (const auto& [name, data] : want) {
            EXPECT_TRUE(samebytes(get(name), data)) << name;
        }
        clear();
    }
}

/*-*************************************
*  Failures that leave the file as it was
***************************************/

// A bad sync byte anywhere, even after the last header, and `auto` without
// exactly one video PID: the message, status 1, the file byte for byte as it
// was, its time too, and the run ends there. A name that is a folder or a
// FIFO is no file to patch.
TEST_F(e2e, InPlaceFailuresLeaveTheFileAsItWas)
{
    bytes early = headerstream(4), late = headerstream(4), two = fixture("twoprog.ts");
    early[3 * packetbytes] = 0x48;
    late[late.size() - packetbytes] = 0x00;
    two[two.size() - packetbytes] = 0x00;
    const std::string sync = "Error in f.ts: missing, bad, or mis-aligned sync\n";
    struct row {
        const char* what;
        bytes data;
        std::string pid, out;
    };
    const row rows[] = {
        {"a bad sync byte among the headers", early, "0x100", sync},
        {"a bad sync byte after the last header", late, "0x100", sync},
        {"auto with two programs, a bad sync byte after the last header", two, "auto", sync},
        {"auto without tables", headerstream(3), "auto", notables},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        put("f.ts", r.data);
        put("z.ts", headerstream(1));
        agefile(path("f.ts"));
        const kept before = keptof(path("f.ts"));
        toolresult t = run({"-i", "*.ts", r.pid});
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, tally(2, {.failed = 1, .notstarted = 1}));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "z.ts"}));
        EXPECT_TRUE(samebytes(get("f.ts"), r.data));
        EXPECT_TRUE(sametime(keptof(path("f.ts")).mtime, before.mtime));
        EXPECT_TRUE(samebytes(get("z.ts"), headerstream(1)));
        clear();
    }

    ASSERT_EQ(mkdir(path("d.ts").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("p.ts").c_str(), 0644), 0);
    put("z.ts", headerstream(1));
    const std::string folder =
        "No files match \"d.ts\": Is a directory; for the files in it and below, give \"d.ts/**/*.ts\"\n";
    const std::string fifo = "No files match \"p.ts\": Invalid argument\n";
    struct {
        std::vector<std::string> args;
        std::string out, err;
    } named[] = {
        {{"-i", "d.ts", "0x100"}, "No files match \"d.ts\"\n", folder},
        {{"-i", "p.ts", "0x100"}, "No files match \"p.ts\"\n", fifo},
        {{"-i", "d.ts", "p.ts", "0x100"}, "No files match \"d.ts\"\nNo files match \"p.ts\"\n", folder + fifo},
        {{"-i", "*.ts", "0x100"}, summary("z.ts", 1, 2), ""},
    };
    for (const auto& r : named) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.err.empty() ? 0 : 1);
        EXPECT_EQ(entries(), (std::vector<std::string>{"d.ts", "p.ts", "z.ts"}));
    }
    EXPECT_TRUE(samebytes(get("z.ts"), headerstream(1, true)));
}

// A file that may be read and not written: "for writing" with its own name
// and the reason, nothing written to it, and the run ends there; the file
// before it is done. Without root's privileges (uid 65534) a file of root's
// with mode 0644; with them, the immutable flag.
TEST_F(e2e, InPlaceNeedsAFileItMayWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to uid 65534 and chattr +i need root";
    const std::string chattr = findprogram("chattr");
    struct row {
        const char* what;
        mode_t mode;
        bool immutable;
        std::string out, err;
    };
    const row rows[] = {
        {"uid 65534, mode 0644", 0644, false, "Error opening file \"b.ts\" for writing", "Permission denied"},
        {"uid 65534, mode 0600", 0600, false, "Error opening file \"b.ts\" for reading", "Permission denied"},
        {"chattr +i", 0644, true, "Error opening file \"b.ts\" for writing", "Operation not permitted"},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    if (run({"--version"}, {.asnobody = true}).status != 0)
        GTEST_SKIP() << "uid 65534 cannot run " << TSHEIGHT_BINARY << " here";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.immutable && chattr.empty())
            GTEST_SKIP() << "chattr is not installed";
        put("a.ts", headerstream(2));
        put("b.ts", headerstream(3), r.mode);
        put("c.ts", headerstream(1));
        for (const char* name : {"a.ts", "c.ts"})
            ASSERT_EQ(chown(path(name).c_str(), 65534, 65534), 0) << std::strerror(errno);
        if (r.immutable) {
            commandresult c = runcommand({chattr, "+i", path("b.ts")});
            if (c.status != 0)
                GTEST_SKIP() << "chattr +i is refused here: " << c.err;
        }
        toolresult t = run({"-i", "*.ts", "0x100"}, {.asnobody = !r.immutable});
        if (r.immutable) {
            EXPECT_EQ(runcommand({chattr, "-i", path("b.ts")}).status, 0);
        }
        EXPECT_EQ(t.out, summary("a.ts", 2, 3) + apartout(r.out));
        EXPECT_EQ(t.err, aparterr(r.out, r.err) + tally(3, {.fixed = 1, .failed = 1, .notstarted = 1}));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts", "c.ts"}));
        EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2, true)));
        EXPECT_TRUE(samebytes(get("b.ts"), headerstream(3)));
        EXPECT_EQ(modeof(path("b.ts")), static_cast<int>(r.mode));
        EXPECT_TRUE(samebytes(get("c.ts"), headerstream(1)));
        clear();
    }
}

/*-*************************************
*  The device fails, the process dies
***************************************/

// The inputs lie in src/ and are reached through faultfs at mnt/.
class inplacefault : public faulte2e {
protected:
    // Runs -i with `operands` in mnt/ with `faults`; false when faultfs
    // cannot be mounted.
    bool runfaulty(const std::vector<std::string>& faults, const std::vector<std::string>& operands,
                   toolresult& t)
    {
        faultmount fs(src(), mnt(), faults);
        if (!fs.error().empty()) {
            why = fs.error();
            return false;
        }
        t = runtool(inplaceargv(operands), mnt());
        EXPECT_TRUE(fs.unmount());
        return true;
    }
    std::string why;
};

// A read that fails: the file as it was. A write that fails: the patches
// before it in, none after. A sync or a close that fails after every write:
// all of them in. Each with the message naming the file itself and its
// reason; 0.ts before it is done, z.ts after it never opened.
TEST_F(inplacefault, DeviceFailsAReadAWriteASyncOrAClose)
{
    const bytes input = spreadstream(6, 400);
    const patched want = reference(input);
    ASSERT_EQ(want.fixed, 6);
    const bytes first = headerstream(1);
    const std::string reading = "Error reading from file \"a.ts\"";
    const std::string writing = "Error writing to file \"a.ts\"";
    const std::string eio = "Input/output error", enospc = "No space left on device";
    auto patch = [&](size_t k) { return std::to_string(want.at[k]); };
    struct row {
        std::string fault;
        std::string out, err;
        size_t made;  // patches in the file after
    };
    const row rows[] = {
        {"read:a.ts:0:EIO", reading, eio, 0},
        {"read:a.ts:300000:EIO", reading, eio, 0},
        {"write:a.ts:" + patch(0) + ":EIO", writing, eio, 0},
        {"write:a.ts:" + patch(3) + ":ENOSPC", writing, enospc, 3},
        {"write:a.ts:" + patch(5) + ":EIO", writing, eio, 5},
        {"fsync:a.ts:0:EIO", writing, eio, 6},
        {"fsync:a.ts:0:ENOSPC", writing, enospc, 6},
        {"flush:a.ts:0:EIO", writing, eio, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.fault);
        put("src/0.ts", first);
        put("src/a.ts", input, 0640);
        put("src/z.ts", first);
        toolresult t;
        if (!runfaulty({r.fault}, {"*.ts", "0x100"}, t))
            GTEST_SKIP() << why;
        EXPECT_EQ(t.out, summary("0.ts", 1, 2) + apartout(r.out));
        EXPECT_EQ(t.err, aparterr(r.out, r.err) + tally(3, {.fixed = 1, .failed = 1, .notstarted = 1}));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries("src"), (std::vector<std::string>{"0.ts", "a.ts", "z.ts"}));
        EXPECT_TRUE(samebytes(get("src/0.ts"), headerstream(1, true)));
        EXPECT_TRUE(samebytes(get("src/a.ts"), firstpatches(input, want, r.made)));
        EXPECT_EQ(modeof(path("src/a.ts")), 0640);
        EXPECT_TRUE(samebytes(get("src/z.ts"), first));
        clear();
        ASSERT_EQ(mkdir(src().c_str(), 0755), 0);
    }
}

// SIGKILL at every moment of a run: in its reads, at each patch's write, at
// writes of the second pass of a file with more patches than it lists, in
// the sync and the close. After each, every header says 1088 or 1080 and every other
// byte is as it was; the same command run again completes the file and
// counts what was still left.
TEST_F(inplacefault, KilledAtAnyMomentThenRunAgain)
{
    struct stream {
        const char* what;
        bytes input;
        std::vector<std::string> faults;
    };
    std::vector<stream> streams;
    {
        bytes input = spreadstream(10, 300);
        patched want = reference(input);
        std::vector<std::string> faults = {"read:a.ts:0:kill", "read:a.ts:300000:kill",
                                           "read:a.ts:" + std::to_string(input.size() - 1) + ":kill",
                                           "fsync:a.ts:0:kill", "flush:a.ts:0:kill"};
        for (size_t at : want.at)
            faults.push_back("write:a.ts:" + std::to_string(at) + ":kill");
        streams.push_back({"ten headers", input, faults});
    }
    {
        // The second pass: its reads and a write in it.
        constexpr int many = 65536 + 300;
        bytes input = manyheaders(many);
        const size_t pair = 2 * packetbytes;
        streams.push_back({"more headers than listed", input,
                           {"write:a.ts:" + std::to_string(pair * 1000 + 10) + ":kill"}});
    }
    for (const stream& s : streams) {
        const patched want = reference(s.input);
        for (const std::string& fault : s.faults) {
            SCOPED_TRACE(testing::Message() << s.what << ", " << fault);
            put("src/a.ts", s.input, 0640);
            toolresult t;
            if (!runfaulty({fault}, {"a.ts", "0x100"}, t))
                GTEST_SKIP() << why;
            EXPECT_EQ(t.out, "");
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 128 + SIGKILL);
            std::optional<bytes> left = get("src/a.ts");
            size_t made = 0;
            ASSERT_TRUE(halfway(left, s.input, want.data, made));
            EXPECT_EQ(entries("src"), std::vector<std::string>{"a.ts"});

            const patched rest = reference(*left);
            EXPECT_EQ(rest.fixed, want.fixed - static_cast<long long>(made));
            t = runtool(inplaceargv({"a.ts", "0x100"}), src());
            EXPECT_EQ(t.out, summary("a.ts", rest.fixed, rest.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("src/a.ts"), want.data));
            EXPECT_EQ(modeof(path("src/a.ts")), 0640);
        }
    }
}

// A run held in the middle of its writes: the file has the patches before
// the held one and no other; a second run then finds it locked and writes
// nothing; the first, let go, completes it.
TEST_F(inplacefault, SecondRunWhileTheWritesAreHeld)
{
    const bytes input = spreadstream(6, 200);
    const patched want = reference(input);
    put("src/a.ts", input, 0640);
    toolresult one, two;
    {
        stallgate gate(path("gate"));
        ASSERT_EQ(gate.error(), 0) << std::strerror(gate.error());
        faultmount fs(src(), mnt(), {"write:a.ts:" + std::to_string(want.at[4]) + ":stall=" + gate.path()});
        if (!fs.error().empty())
            GTEST_SKIP() << fs.error();
        std::thread tool([&] { one = runtool(inplaceargv({"a.ts", "0x100"}), mnt()); });
        bool stalled = gate.reached(30);
        EXPECT_TRUE(stalled) << "the tool never wrote the fifth patch";
        if (stalled) {
            EXPECT_TRUE(samebytes(get("src/a.ts"), firstpatches(input, want, 4)));
            two = runtool(inplaceargv({"a.ts", "0x100"}), mnt());
            EXPECT_TRUE(samebytes(get("src/a.ts"), firstpatches(input, want, 4)));
        }
        gate.release();
        tool.join();
        ASSERT_TRUE(fs.unmount());
    }
    EXPECT_EQ(two.out, "Error in a.ts: another run is processing the file\n");
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(one.out, summary("a.ts", want.fixed, want.packets));
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(samebytes(get("src/a.ts"), want.data));
}
