// Failures that the system gives the tool for real: a name too long, a full
// file system, an input that cannot be deleted or read, too little memory.
// Each ends the run with its message, the error text and status 1, and
// leaves the input as it was.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mounts.h"
#include "refscan.h"
#include "scan/scan.h"
#include "tool.h"

namespace {

// True when uid/gid 65534 can reach `path` with `amode` (asked in a child
// that drops to them).
bool nobodycan(const std::string& path, int amode)
{
    pid_t pid = fork();
    if (pid == 0) {
        bool ok = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                  access(path.c_str(), amode) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Clears the immutable flag it was given at the end of the test.
struct immutable {
    std::string path;
    int error = 0;

    explicit immutable(std::string p) : path(std::move(p)) { error = set(true); }
    ~immutable()
    {
        if (error == 0) {
            EXPECT_EQ(set(false), 0) << "could not clear the immutable flag of " << path;
        }
    }
    int set(bool on) const
    {
        int d = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (d < 0)
            return errno;
        int flags = 0;
        int e = 0;
        if (ioctl(d, FS_IOC_GETFLAGS, &flags) != 0) {
            e = errno;
        } else {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            if (ioctl(d, FS_IOC_SETFLAGS, &flags) != 0)
                e = errno;
        }
        if (close(d) != 0 && e == 0)
            e = errno;
        return e;
    }
};

}  // namespace

// NAME_MAX is 255: a 251-byte name leaves room for ".out", a 252-byte one
// and a 255-byte one do not. Without -s the copy then has a shorter name
// of its own in the same folder, which goes with the rename: the file is
// patched and nothing is left. With -s NAME.out is asked for, and the
// create fails where the file system says so.
TEST_F(e2e, NameTooLongForItsOut)
{
    const std::string fits = std::string(248, 'f') + ".ts";
    ASSERT_EQ(fits.size(), 251u);

    put(fits, headerstream(1));
    toolresult t = run({"f*.ts", "0x100"});
    EXPECT_EQ(t.out, summary(fits, 1, 2));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{fits});
    EXPECT_EQ(get(fits), headerstream(1, true));

    for (size_t length : {252u, 255u}) {
        const std::string toolong = std::string(length - 3, 'n') + ".ts";
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << length << (save ? " -s" : " replace"));
            put(toolong, headerstream(1));
            std::vector<std::string> args = {"n*.ts", "0x100"};
            if (save)
                args.insert(args.begin(), "-s");
            struct stat before;
            ASSERT_EQ(stat(path(toolong).c_str(), &before), 0);
            t = run(args);
            EXPECT_EQ(entries(), (std::vector<std::string>{fits, toolong}));
            if (save) {
                EXPECT_EQ(t.out, "Error opening file \"" + toolong + ".out\" for writing\n");
                EXPECT_EQ(t.err, "Error opening file \"" + toolong + ".out\" for writing: File name too long\n");
                EXPECT_EQ(t.status, 1);
                EXPECT_EQ(get(toolong), headerstream(1));
            } else {
                EXPECT_EQ(t.out, summary(toolong, 1, 2));
                EXPECT_EQ(t.err, "");
                EXPECT_EQ(t.status, 0);
                EXPECT_EQ(get(toolong), headerstream(1, true));
                struct stat after;
                ASSERT_EQ(stat(path(toolong).c_str(), &after), 0);
                EXPECT_NE(after.st_ino, before.st_ino);  // replaced, as any patched file is
                EXPECT_EQ(after.st_mode, before.st_mode);
            }
            ASSERT_EQ(unlink(path(toolong).c_str()), 0);
        }
    }
}

// Input and output on one small tmpfs: the input fits, its copy does not.
// An old NAME.out that is not a regular file is not written to, and the
// run does not wait on a FIFO without a reader.
TEST_F(e2e, OutputNameTakenByAFifoOrADirectory)
{
    struct {
        const char* what;
        const char* err;
    } cases[] = {
        {"fifo", "Error opening file \"a.ts.out\" for writing: No such device or address\n"},
        {"directory", "Error opening file \"a.ts.out\" for writing: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        put("a.ts", headerstream(2), 0640);
        if (std::string(c.what) == "fifo")
            ASSERT_EQ(mkfifo(path("a.ts.out").c_str(), 0644), 0);
        else
            ASSERT_EQ(mkdir(path("a.ts.out").c_str(), 0755), 0);
        toolresult t = run({"a.ts", "0x100"});
        EXPECT_EQ(t.out, "Error opening file \"a.ts.out\" for writing\n");
        EXPECT_EQ(t.err, c.err);
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(get("a.ts"), headerstream(2));
        EXPECT_EQ(modeof(path("a.ts")), 0640);
    }
}

// Standard output and standard error in one file (`>log 2>&1`, or
// `>>log 2>>log`) or one pipe (`2>&1 | less`): a reason is parted from a
// message without a line feed of its own by ": ", as on a terminal, after
// the lines before. Apart (two pipes, two files, either thrown away), every
// line on standard output ends, and standard error has the whole line that
// names what failed: either log read alone is complete.
TEST_F(e2e, ReasonWhereStandardOutputAndErrorMeet)
{
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::string out, err, together;
    };
    const std::string done = summary("a.ts", 2, 3);
    const std::string open = "Error opening file \"b.ts.out\" for writing";
    const std::string match = "Error opening file \"rec.out\" for writing";
    const std::string own = "File exists, and is one of this run's own matches\n";
    const std::string copies = tally(3, {.fixed = 1, .failed = 1, .notstarted = 1});
    const std::string owns = tally(2, {.failed = 1, .notstarted = 1});
    const std::string kept = tally(3, {.fixed = 2, .failed = 1});
    const row rows[] = {
        {"a copy that cannot be made", {"*.ts", "0x100"}, done + open + "\n",
         open + ": Is a directory\n" + copies, done + open + ": Is a directory\n" + copies},
        {"a copy that cannot be made, -k", {"-k", "*.ts", "0x100"},
         done + open + "\n" + summary("c.ts", 3, 4), open + ": Is a directory\n" + kept,
         done + open + ": Is a directory\n" + summary("c.ts", 3, 4) + kept},
        {"an own match", {"-s", "rec*", "0x100"}, match + "\n", match + ": " + own + owns,
         match + ": " + own + owns},
        // A message that ends its line: the reason on a line of its own
        // where they meet.
        {"a name that is not there", {"m.ts", "0x100"}, "No files match \"m.ts\"\n",
         "No files match \"m.ts\": No such file or directory\n",
         "No files match \"m.ts\"\nNo such file or directory\n"},
    };
    using output = childsetup::output;
    enum class seen { pipes, together, files, outonly, erronly };
    const struct {
        const char* what;
        childsetup setup;
        seen logs;
    } ways[] = {
        {"apart", {}, seen::pipes},
        {"one pipe", {.errortooutput = true}, seen::together},
        {"one file", {.stdoutis = output::file, .outputfile = "log", .errortooutput = true}, seen::together},
        {"one file opened twice",
         {.stdoutis = output::file, .outputfile = "log", .outputflags = O_WRONLY | O_CREAT | O_APPEND,
          .errorfile = "log"},
         seen::together},
        {"two files", {.stdoutis = output::file, .outputfile = "out.log", .errorfile = "err.log"}, seen::files},
        {"standard error thrown away", {.errorfile = "/dev/null"}, seen::outonly},
        {"standard output thrown away", {.stdoutis = output::file, .outputfile = "/dev/null"}, seen::erronly},
    };
    for (const row& r : rows) {
        for (const auto& w : ways) {
            SCOPED_TRACE(testing::Message() << r.what << ", " << w.what);
            clear();
            put("a.ts", headerstream(2));
            put("b.ts", headerstream(1));
            ASSERT_EQ(mkdir(path("b.ts.out").c_str(), 0755), 0);
            put("c.ts", headerstream(3));
            put("rec", headerstream(1));
            put("rec.out", headerstream(1));
            toolresult t = run(r.args, w.setup);
            EXPECT_EQ(t.status, 1);
            switch (w.logs) {
            case seen::pipes:
                EXPECT_EQ(t.out, r.out);
                EXPECT_EQ(t.err, r.err);
                break;
            case seen::together:
                if (w.setup.stdoutis == output::file) {
                    EXPECT_EQ(get("log"), bytes(r.together.begin(), r.together.end()));
                    EXPECT_EQ(t.out, "");
                } else {
                    EXPECT_EQ(t.out, r.together);
                }
                EXPECT_EQ(t.err, "");
                break;
            case seen::files:
                EXPECT_EQ(get("out.log"), bytes(r.out.begin(), r.out.end()));
                EXPECT_EQ(get("err.log"), bytes(r.err.begin(), r.err.end()));
                EXPECT_EQ(t.out + t.err, "");
                break;
            case seen::outonly:
                EXPECT_EQ(t.out, r.out);
                EXPECT_EQ(t.err, "");
                break;
            case seen::erronly:
                EXPECT_EQ(t.out, "");
                EXPECT_EQ(t.err, r.err);
                break;
            }
        }
    }
}

// The user's own case: `-k 'rec/*.ts' auto >out.log 2>err.log` over a
// folder where one copy cannot be made. Each log holds whole lines; the
// error log names the file with its reason, and ends with the tally.
TEST_F(e2e, SplitLogsOfAKeptGoingRunAreWhole)
{
    ASSERT_EQ(mkdir(path("rec").c_str(), 0755), 0);
    bytes tables = programtables({{{0x02, 0x100}}});
    for (const char* name : {"rec/a.ts", "rec/b.ts", "rec/c.ts"}) {
        bytes b = tables;
        bytes h = headerstream(2);
        b.insert(b.end(), h.begin(), h.end());
        put(name, b);
    }
    ASSERT_EQ(mkdir(path("rec/b.ts.out").c_str(), 0755), 0);
    toolresult t = run({"-k", "rec/*.ts", "auto"},
                       {.stdoutis = childsetup::output::file, .outputfile = "out.log", .errorfile = "err.log"});
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.out + t.err, "");
    const std::string out = summary("rec/a.ts", 2, 3) + "Error opening file \"rec/b.ts.out\" for writing\n"
                            + summary("rec/c.ts", 2, 3);
    const std::string err = "Error opening file \"rec/b.ts.out\" for writing: Is a directory\n"
                            + tally(3, {.fixed = 2, .failed = 1});
    bytes outlog = get("out.log").value_or(bytes{}), errlog = get("err.log").value_or(bytes{});
    EXPECT_EQ(std::string(outlog.begin(), outlog.end()), out);
    EXPECT_EQ(std::string(errlog.begin(), errlog.end()), err);
    EXPECT_EQ(entries("rec"), (std::vector<std::string>{"a.ts", "b.ts", "b.ts.out", "c.ts"}));
}

// Input and output on one tmpfs that runs out of room. A copy needs room
// for itself: where a chunk's writes do not fit, the run ends with the
// write's error, the input as it was, and the copy holds exactly the chunks
// before that one, finished (none, or the first). Patching in place needs
// no free byte.
TEST_F(e2e, FullFileSystem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";

    // 3,700 packets: 695,600 bytes, two of them do not fit in 1 MiB.
    bytes small = headerstream(2);
    const bytes filler = packet({.pid = 0x101});
    while (small.size() < 3700 * 188)
        small.insert(small.end(), filler.begin(), filler.end());
    // Room for the big stream and all but half of its last chunk's copy.
    const bytes& big = bigstream();
    const size_t page = 4096;
    auto pages = [&](size_t n) { return (n + page - 1) / page; };
    const size_t last = big.size() - chunksize;
    const size_t bigroom = (pages(big.size()) + pages(chunksize) + pages(last) / 2) * page;
    // Reads of -i come in many requests.
    const bytes spread = spreadstream(20, 100);

    struct row {
        const char* what;
        std::vector<std::string> flags;
        const bytes& input;
        std::string size;  // the tmpfs's
        bool filled;       // the rest of the room taken, to the last byte
        size_t keep;       // the bytes a failed copy holds, as finished
    };
    const row rows[] = {
        {"the first chunk does not fit", {}, small, "size=1m", false, 0},
        {"the first chunk does not fit", {"-s"}, small, "size=1m", false, 0},
        {"the last chunk does not fit", {}, big, "size=" + std::to_string(bigroom), false, 0},
        {"the last chunk does not fit", {"-s"}, big, "size=" + std::to_string(bigroom), false,
         size_t(chunksize)},
        {"no free byte", {"-i"}, spread, "size=1m", true, 0},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.what << ", " << (r.flags.empty() ? "replace" : r.flags[0]));
        const bool inplace = !r.flags.empty() && r.flags[0] == "-i";
        std::string m = "m";
        m += std::to_string(n++);  // (a + here trips GCC 12's -Wrestrict)
        tmpfsmount fs(path(m), r.size);
        if (fs.error != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(fs.error);
        put(m + "/a.ts", r.input, 0640);
        if (r.filled) {
            int d = open(path(m + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(d, 0) << std::strerror(errno);
            const bytes block(4096, 0);
            while (write(d, block.data(), block.size()) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC);
            while (write(d, block.data(), 1) > 0) {
            }
            EXPECT_EQ(close(d), 0);
            struct statvfs vfs;
            ASSERT_EQ(statvfs(path(m).c_str(), &vfs), 0);
            ASSERT_EQ(vfs.f_bavail, 0u);
        }
        const patched want = reference(r.input, 0x100, chunksize);

        std::vector<std::string> argv = {"tsheight"};
        argv.insert(argv.end(), r.flags.begin(), r.flags.end());
        argv.insert(argv.end(), {"a.ts", "0x100"});
        toolresult t = runtool(argv, path(m));
        if (inplace) {
            EXPECT_EQ(t.out, summary("a.ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_EQ(entries(m), (std::vector<std::string>{"a.ts", "filler"}));
            EXPECT_TRUE(samebytes(get(m + "/a.ts"), want.data));
        } else {
            EXPECT_EQ(t.out, "Error writing to file \"a.ts.out\"\n");
            EXPECT_EQ(t.err, "Error writing to file \"a.ts.out\": No space left on device\n");
            EXPECT_EQ(t.status, 1);
            EXPECT_TRUE(samebytes(get(m + "/a.ts"), r.input));
            // A copy that would hold no finished chunk, or that was to
            // replace the input, is gone.
            if (r.keep == 0) {
                EXPECT_EQ(entries(m), std::vector<std::string>{"a.ts"});
            } else {
                EXPECT_EQ(entries(m), (std::vector<std::string>{"a.ts", "a.ts.out"}));
                EXPECT_TRUE(samebytes(get(m + "/a.ts.out"),
                                      bytes(want.data.begin(), want.data.begin() + static_cast<long>(r.keep))));
            }
        }
        EXPECT_EQ(modeof(path(m + "/a.ts")), 0640);
    }
}

// An input that will not go (an immutable file cannot be renamed over, nor
// written) is refused before its copy is made, as -i refuses it: the input
// stays as it was, nothing beside it, and the run ends there.
TEST_F(e2e, UndeletableInput)
{
    put("a.ts", headerstream(2), 0640);
    put("b.ts", headerstream(1));
    immutable flag(path("a.ts"));
    if (flag.error != 0)
        GTEST_SKIP() << "chattr +i is refused here: " << std::strerror(flag.error);

    toolresult t = run({"*.ts", "0x100"});
    EXPECT_EQ(t.out, "Error opening file \"a.ts\" for writing\n");
    EXPECT_EQ(t.err, "Error opening file \"a.ts\" for writing: Operation not permitted\n"
                         + tally(2, {.failed = 1, .notstarted = 1}));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts"}));
    EXPECT_EQ(get("a.ts"), headerstream(2));
    EXPECT_EQ(modeof(path("a.ts")), 0640);
    EXPECT_EQ(get("b.ts"), headerstream(1));
}

// Without root's privileges: an input nobody may read; one it may read and
// not write, refused before its .out; and a folder nobody may write the
// .out in, beside an input it may write.
TEST_F(e2e, PermissionDenied)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to uid 65534 needs root";
    struct row {
        mode_t dirmode, filemode;
        std::string out;
    };
    const row rows[] = {
        {0777, 0000, "Error opening file \"a.ts\" for reading"},
        {0777, 0600, "Error opening file \"a.ts\" for reading"},
        {0755, 0644, "Error opening file \"a.ts\" for writing"},
        {0755, 0666, "Error opening file \"a.ts.out\" for writing"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::oct << r.dirmode << " " << r.filemode);
        ASSERT_EQ(chmod(dir.c_str(), r.dirmode), 0);
        if (!nobodycan(dir, X_OK))
            GTEST_SKIP() << "uid 65534 cannot reach " << dir;
        put("a.ts", headerstream(1), r.filemode);
        toolresult t = run({"a.ts", "0x100"}, {.asnobody = true});
        EXPECT_EQ(t.out, r.out + "\n");
        EXPECT_EQ(t.err, r.out + ": Permission denied\n");
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
        EXPECT_EQ(get("a.ts"), headerstream(1));
        EXPECT_EQ(modeof(path("a.ts")), static_cast<int>(r.filemode));
        ASSERT_EQ(unlink(path("a.ts").c_str()), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
}

// The piece buffer is the tool's one large allocation, and the first. Step
// the address space up from where the tool cannot even load: below some
// limit the program does not start, then comes a band where it starts but
// cannot take its buffer, then it runs through; nothing in between, and the
// file untouched until it runs.
TEST_F(e2e, AllocationFailure)
{
    put("a.ts", headerstream(1));
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "-s" : "replace");
        std::vector<std::string> args = {"a.ts", "0x100"};
        if (save)
            args.insert(args.begin(), "-s");
        enum { nostart, nomemory, ran } stage = nostart;
        int failed = 0;
        for (unsigned long limit = 2ul << 20; limit <= 64ul << 20 && stage != ran; limit += 32ul << 10) {
            SCOPED_TRACE(limit);
            toolresult t = run(args, {.addresslimit = limit});
            if (t.status == 0) {
                EXPECT_EQ(t.out, summary("a.ts", 1, 2));
                stage = ran;
                continue;
            }
            EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
            ASSERT_EQ(get("a.ts"), headerstream(1));
            if (t.out == "Error allocating memory\n") {
                EXPECT_NE(stage, ran);
                EXPECT_EQ(t.err, "Error allocating memory: Cannot allocate memory\n");
                EXPECT_EQ(t.status, 1);
                stage = nomemory;
                failed++;
            } else {
                EXPECT_EQ(stage, nostart) << t.out << t.err;  // the loader or the C++ runtime
                EXPECT_EQ(t.out, "");
            }
        }
        EXPECT_GT(failed, 0);
        EXPECT_EQ(stage, ran);
        clear();
        put("a.ts", headerstream(1));
    }
    toolresult t = run({"a.ts", "0x100"}, {.addresslimit = 200ul << 20});
    EXPECT_EQ(t.out, summary("a.ts", 1, 2));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(get("a.ts"), headerstream(1, true));
}
