// The default mode touches only what it changes: a file with nothing to fix
// is only read and left as it was (inode, time, links, bytes, its folder);
// the copy of one with something to fix begins at its first patch, with
// the bytes and counts of a copy made from the start; a copy that fails
// goes; a file with other hard links is refused where its copy would begin;
// and a name with no room for ".out" gets a temporary name of its own.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "interposed.h"
#include "packets.h"
#include "refscan.h"
#include "scan/scan.h"
#include "tool.h"

namespace {

// What a run may change of a file or a folder: its identity, its time of
// last modification to the nanosecond, its links, its size.
struct filestate {
    dev_t device = 0;
    ino_t inode = 0;
    long long modified = 0;
    nlink_t links = 0;
    off_t size = 0;
    bool operator==(const filestate&) const = default;
};

std::ostream& operator<<(std::ostream& o, const filestate& s)
{
    return o << "inode " << s.inode << ", modified " << s.modified << ", links " << s.links << ", size "
             << s.size;
}

filestate stateof(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_nlink,
            st.st_size};
}

// `total` packets: PID 0x101 without headers, and at each index of `at` a
// PID 0x100 packet that starts with a 1920x1088 sequence header.
bytes streamwith(size_t total, const std::vector<size_t>& at)
{
    const bytes filler = packet({.pid = 0x101});
    const bytes header = packet({.payload = seqheader(1920, 1088)});
    bytes b;
    b.reserve(total * 188);
    size_t next = 0;
    for (size_t i = 0; i < total; i++) {
        bool isheader = next < at.size() && at[next] == i;
        const bytes& p = isheader ? header : filler;
        b.insert(b.end(), p.begin(), p.end());
        next += isheader;
    }
    return b;
}

// The packets of a chunk, and of a piece (the last is cut).
constexpr size_t chunkpackets = chunksize / 188;
constexpr size_t piecepackets = (256 << 10) / 188;

const std::string badsync = "Error in a.ts: missing, bad, or mis-aligned sync\n";

class untouched : public e2e {
protected:
    // Sets a.ts's time of last modification to a day ago, so that a write
    // or a new file shows in it whatever the clock's grain.
    void age(const std::string& name)
    {
        struct timespec t[2];
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &t[0]), 0);
        t[0].tv_sec -= 86400;
        t[0].tv_nsec = 123456789;
        t[1] = t[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), t, 0), 0) << std::strerror(errno);
    }
};

// -n foretells what the default mode checks where its copy begins, for a
// file it would fix a header in: its other hard links, and the folder
// taking the copy under the temporary name of a name too long for ".out"
// (as uid 65534 in a folder it may not write). The survey writes nothing,
// and its line, reason and status are the real run's; where the real run
// patches, it says what it would fix.
TEST_F(untouched, SurveyForetellsTheLinksAndTheTemporaryName)
{
    const std::string longname = std::string(252, 'n') + ".ts";
    const std::string denied = "Error opening file \".tsheight-1.out\" for writing";
    struct row {
        const char* what;
        std::string name;
        bool fix, linked, readonlyfolder;
        std::string out, err;  // the real run's
        int status;
    };
    const row rows[] = {
        {"other hard link, to fix", "a.ts", true, true, false,
         "Error in a.ts: the file has 1 other hard link; -i patches it for every name\n", "", 1},
        {"other hard link, nothing to fix", "a.ts", false, true, false, summary("a.ts", 0, 3), "", 0},
        {"long name", longname, true, false, false, summary(longname, 2, 3), "", 0},
        {"long name, folder read-only, uid 65534", longname, true, false, true, apartout(denied),
         aparterr(denied, "Permission denied"), 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        clear();
        put(r.name, headerstream(2, !r.fix));
        std::vector<std::string> names = {r.name};
        if (r.linked) {
            ASSERT_EQ(link(path(r.name).c_str(), path("b.ts").c_str()), 0);
            names.push_back("b.ts");
        }
        if (r.readonlyfolder) {
            if (geteuid() != 0)
                GTEST_SKIP() << "dropping to uid 65534 needs root";
            ASSERT_EQ(chown(path(r.name).c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        }
        const filestate before = stateof(path(r.name));
        toolresult survey = run({"-n", r.name, "0x100"}, {.asnobody = r.readonlyfolder});
        if (r.readonlyfolder && survey.status == 126)
            GTEST_SKIP() << "uid 65534 cannot run the tool here";
        EXPECT_EQ(stateof(path(r.name)), before);
        EXPECT_EQ(entries(), names);
        toolresult real = run({r.name, "0x100"}, {.asnobody = r.readonlyfolder});
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        EXPECT_EQ(real.out, r.out);
        EXPECT_EQ(real.err, r.err);
        EXPECT_EQ(real.status, r.status);
        EXPECT_EQ(entries(), names);
        std::string would = r.out;
        if (r.status == 0)
            would.replace(would.find(": fixed "), 8, ": would fix ");
        EXPECT_EQ(survey.out, would);
        EXPECT_EQ(survey.err, real.err);
        EXPECT_EQ(survey.status, real.status);
    }
}

}  // namespace

// Files with nothing to fix (patched already, the PID not in them, a
// second name of the file) give their summary line as before
// and are left as they were: the same inode, time, links, bytes and
// extended attribute, no .out, the folder not written to.
TEST_F(untouched, NothingToFixIsLeftAsItWas)
{
    struct row {
        const char* what;
        bytes data;
        std::string pid;
        bool linked;  // a.ts has a second name, b.ts
        std::string out, err;
    };
    const std::string absent =
        "warning: PID 0x100 (256) is not in a.ts; the file's tables list no MPEG-2 video PID\n";
    const row rows[] = {
        {"patched already", headerstream(3, true), "0x100", false, summary("a.ts", 0, 4), ""},
        {"the PID not in it", streamwith(4000, {}), "0x100", false, summary("a.ts", 0, 1), absent},
        {"a second name", headerstream(3, true), "0x100", true, summary("a.ts", 0, 4), ""},
        {"past the first chunk", streamwith(chunkpackets + 3000, {}), "0x100", false,
         summary("a.ts", 0, 2), absent},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        put("a.ts", r.data, 0640);
        if (r.linked) {
            ASSERT_EQ(link(path("a.ts").c_str(), path("b.ts").c_str()), 0);
        }
        age("a.ts");
        // Where the file system takes user attributes, one that a new file
        // would not have.
        bool xattr = setxattr(path("a.ts").c_str(), "user.tsheight", "kept", 4, 0) == 0;
        std::vector<std::string> names = entries();
        filestate before = stateof(path("a.ts")), folder = stateof(dir);
        toolresult t = run({"a.ts", r.pid});
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(stateof(path("a.ts")), before);
        EXPECT_EQ(stateof(dir), folder);
        EXPECT_EQ(entries(), names);
        EXPECT_TRUE(samebytes(get("a.ts"), r.data));
        if (xattr) {
            char value[8] = {};
            EXPECT_EQ(getxattr(path("a.ts").c_str(), "user.tsheight", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
        clear();
    }
}

// The first header deep in the file, past the first chunk and past its
// first piece, or in a later piece of the first chunk: the pieces before
// are only scanned, then copied; the file ends with the bytes and counts
// of a copy made from the start (-s), written or sharing the input's
// blocks, and the packet counts of the chunk boundary as before.
TEST_F(untouched, FirstHeaderDeepInTheFile)
{
    struct row {
        const char* what;
        size_t total;
        std::vector<size_t> at;
    };
    const row rows[] = {
        {"the first packet of the second chunk", chunkpackets + 3000, {chunkpackets, chunkpackets + 2500}},
        {"the second piece of the second chunk", chunkpackets + 4000,
         {chunkpackets + piecepackets + 7, chunkpackets + 3999}},
        {"the third piece of the first chunk", chunkpackets + 200, {2 * piecepackets + 11, chunkpackets + 100}},
        {"the last packet of the first chunk", chunkpackets + 200, {chunkpackets - 1}},
    };
    for (bool share : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << (share ? ", shared" : ", written"));
            if (share && !interposermissing(dir).empty())
                GTEST_SKIP() << interposermissing(dir);
            clear();
            const bytes data = streamwith(r.total, r.at);
            const patched want = reference(data, 0x100, chunksize);
            ASSERT_EQ(want.fixed, static_cast<long long>(r.at.size()));
            put("a.ts", data);
            put("b.ts", data);
            childsetup setup = share ? interposed("", true) : childsetup{};
            toolresult t = run({"a.ts", "0x100"}, setup);
            toolresult s = run({"-s", "b.ts", "0x100"}, setup);
            EXPECT_EQ(t.out, summary("a.ts", want.fixed, want.packets));
            EXPECT_EQ(s.out, summary("b.ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("a.ts"), want.data));
            EXPECT_TRUE(samebytes(get("b.ts.out"), want.data));
            EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts", "b.ts.out"}));
        }
    }
}

// A bad sync byte after the first fix, in the second chunk: the copy that
// was to replace the input goes; -s keeps its whole first chunk.
TEST_F(untouched, BadSyncAfterTheFirstFix)
{
    bytes data = streamwith(chunkpackets + 3000, {0, chunkpackets + 10});
    data[(chunkpackets + 1500) * 188] = 0;
    bytes firstchunk(data.begin(), data.begin() + chunksize);
    firstchunk[10] = 0x38;
    for (bool share : {false, true}) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << (save ? "-s" : "replace") << (share ? ", shared" : ""));
            if (share && !interposermissing(dir).empty())
                GTEST_SKIP() << interposermissing(dir);
            clear();
            put("a.ts", data);
            toolresult t = run(save ? std::vector<std::string>{"-s", "a.ts", "0x100"}
                                    : std::vector<std::string>{"a.ts", "0x100"},
                               share ? interposed("", true) : childsetup{});
            EXPECT_EQ(t.out, badsync);
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 1);
            EXPECT_TRUE(samebytes(get("a.ts"), data));
            if (save) {
                EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out"}));
                EXPECT_TRUE(samebytes(get("a.ts.out"), firstchunk));
            } else {
                EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
            }
        }
    }
}

// A file with other hard links: with something to fix it is refused where
// its copy would begin, every name left as it was and nothing made, and -k
// goes on to the next file; with nothing to fix it only gives its summary
// line. -s makes its copy, -i patches it for every name.
TEST_F(untouched, HardLinkedFileIsRefused)
{
    const bytes input = headerstream(2), done = headerstream(2, true);
    const std::string next = summary("z.ts", 1, 2);
    struct row {
        int others;
        bool fix;
        std::string flag;
        std::string out;
        int status;
    };
    const row rows[] = {
        {1, true, "", "Error in a.ts: the file has 1 other hard link; -i patches it for every name\n", 1},
        {2, true, "", "Error in a.ts: the file has 2 other hard links; -i patches it for every name\n", 1},
        {1, false, "", summary("a.ts", 0, 3), 0},
        {2, false, "", summary("a.ts", 0, 3), 0},
        {1, true, "-s", summary("a.ts", 2, 3), 0},
        {2, true, "-i", summary("a.ts", 2, 3), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.others << " others, " << (r.fix ? "to fix" : "nothing to fix")
                                        << " " << r.flag);
        clear();
        const bytes& data = r.fix ? input : done;
        put("a.ts", data);
        put("z.ts", headerstream(1));
        std::vector<std::string> names = {"a.ts", "z.ts"};
        for (int i = 0; i < r.others; i++) {
            std::string other = "link" + std::to_string(i) + ".ts";
            ASSERT_EQ(link(path("a.ts").c_str(), path(other).c_str()), 0);
            names.insert(names.end() - 1, other);
        }
        filestate before = stateof(path("a.ts"));
        std::vector<std::string> argv = {"-k", "a.ts", "z.ts", "0x100"};
        if (!r.flag.empty())
            argv.insert(argv.begin(), r.flag);
        toolresult t = run(argv);
        EXPECT_EQ(t.out, r.out + next);
        tallied counts{.fixed = 1};
        (r.status ? counts.failed : r.fix ? counts.fixed : counts.nothing)++;
        EXPECT_EQ(t.err, tally(2, counts));
        EXPECT_EQ(t.status, r.status);
        if (r.flag == "-s") {
            names = {"a.ts", "a.ts.out", "link0.ts", "z.ts", "z.ts.out"};
            EXPECT_TRUE(samebytes(get("a.ts.out"), done));
        }
        EXPECT_EQ(entries(), names);
        if (r.flag == "-i") {
            EXPECT_TRUE(samebytes(get("link1.ts"), done));
            EXPECT_EQ(stateof(path("a.ts")).inode, before.inode);
        } else {
            EXPECT_EQ(stateof(path("a.ts")), before);
            EXPECT_TRUE(samebytes(get("a.ts"), data));
            EXPECT_TRUE(samebytes(get("link0.ts"), data));
        }
        EXPECT_TRUE(samebytes(get(r.flag == "-s" ? "z.ts.out" : "z.ts"), headerstream(1, true)));
    }
}

// A name with no room for ".out": the copy is .tsheight-N.out, the first
// N no file has (an old one is left as it is), and it goes with the rename,
// or, when the run fails after the copy began, with the failure.
TEST_F(untouched, TemporaryNameForALongName)
{
    const std::string name = std::string(252, 'n') + ".ts";
    const bytes old = {'o', 'l', 'd'};
    put(".tsheight-1.out", old);
    put(name, headerstream(2));
    toolresult t = run({name, "0x100"});
    EXPECT_EQ(t.out, summary(name, 2, 3));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{".tsheight-1.out", name}));
    EXPECT_TRUE(samebytes(get(name), headerstream(2, true)));
    EXPECT_TRUE(samebytes(get(".tsheight-1.out"), old));

    // Failing after its copy began: nothing of it left.
    clear();
    bytes bad = streamwith(chunkpackets + 3000, {0, chunkpackets + 10});
    bad[(chunkpackets + 1500) * 188] = 0;
    put(name, bad);
    t = run({name, "0x100"});
    EXPECT_EQ(t.out, "Error in " + name + ": missing, bad, or mis-aligned sync\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), std::vector<std::string>{name});
    EXPECT_TRUE(samebytes(get(name), bad));
}
