// A recording still being written: a writer process that holds the input
// open, as a recorder does between its bursts, at the start of a run and
// during it (the run held by tests/interpose.cpp just before its checks),
// under the name given or another hard link. The default mode refuses such
// a file and leaves it to the writer; -s and -i are as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "interposed.h"
#include "refscan.h"
#include "tool.h"

namespace {

std::string writersline(const std::string& name)
{
    return "Error in " + name
           + ": another program has the file open for writing; run it again once that program has "
             "closed it\n";
}

// Another process that opens `path` to append, as a recorder does, and
// holds it open until `finish`, which appends `rest` and closes it: the
// burst after the pause.
class writer {
public:
    writer(const std::string& path, const bytes& rest) : rest(rest)
    {
        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        child = fork();
        if (child == 0) {
            // Nothing of the test's but its own two pipes: a FIFO that holds
            // a run, or another child's pipe, must close when the test closes it.
            for (int d = 3; d < 1024; d++)
                if (d != ready[1] && d != go[0])
                    close(d);
            int d = open(path.c_str(), O_WRONLY | O_APPEND);
            char c = d >= 0 ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1)
                _exit(2);
            close(ready[1]);
            while (read(go[0], &c, 1) > 0) {
            }
            size_t done = 0;
            while (d >= 0 && done < this->rest.size()) {
                ssize_t w = write(d, this->rest.data() + done, this->rest.size() - done);
                if (w <= 0)
                    _exit(3);
                done += static_cast<size_t>(w);
            }
            _exit(d >= 0 && close(d) == 0 ? 0 : 4);
        }
        close(ready[1]);
        close(go[0]);
        release = go[1];
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y') << "the writer could not open " << path;
        close(ready[0]);
    }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;
    ~writer() { finish(); }

    // Lets the writer append the rest and close; waits for it.
    void finish()
    {
        if (child <= 0)
            return;
        close(release);
        EXPECT_EQ(reap(child), 0);
        child = -1;
    }

private:
    bytes rest;
    pid_t child = -1;
    int release = -1;
};

ino_t inodeof(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Built without read leases (the POSIX calls only), the tool cannot tell
// that another program writes a file: only its stamps show a writer that
// wrote during the run.
constexpr const char* noleases = "built without read leases: a writer that pauses is not seen";

class writerse2e : public e2e {
protected:
    void SetUp() override
    {
        e2e::SetUp();
        if (!TSHEIGHT_ASKSWRITERS)
            GTEST_SKIP() << noleases;
    }
};

// The recorder's first burst is in the file when the run starts, its rest
// comes after the run: every byte of it must be in the file. The default
// mode refuses the file while the writer holds it, opened by its name or by
// another that has gone since (a file with other names is refused for them
// already); once the writer has closed it, the run patches it. -s and -i do
// not replace the input and go on as before.
TEST_F(writerse2e, AFileOpenForWritingIsNotReplaced)
{
    const bytes first = headerstream(3), rest = headerstream(2);
    const bytes whole = concat({first, rest});
    const patched fixedfirst = reference(first), fixedwhole = reference(whole);
    struct row {
        const char* what;
        std::vector<std::string> flags;
        const char* held;  // the name the writer opens; none: it closed before the run
        std::string out;
        int status;
        bytes after;       // a.ts once the writer has finished
        bool saved;        // a.ts.out holds the patched first burst
    };
    const row rows[] = {
        {"replaced, the name held", {}, "a.ts", writersline("a.ts"), 1, whole, false},
        {"replaced, a name gone since held", {}, "b.ts", writersline("a.ts"), 1, whole, false},
        {"replaced, the writer closed before", {}, nullptr,
         summary("a.ts", fixedwhole.fixed, fixedwhole.packets), 0, fixedwhole.data, false},
        {"saved, the name held", {"-s"}, "a.ts", summary("a.ts", fixedfirst.fixed, fixedfirst.packets), 0,
         whole, true},
        {"in place, the name held", {"-i"}, "a.ts", summary("a.ts", fixedfirst.fixed, fixedfirst.packets), 0,
         concat({fixedfirst.data, rest}), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        put("a.ts", r.held ? first : whole);
        const bool othername = r.held && std::string(r.held) != "a.ts";
        if (othername) {
            ASSERT_EQ(link(path("a.ts").c_str(), path(r.held).c_str()), 0);
        }
        const ino_t inode = inodeof(path("a.ts"));
        std::vector<std::string> argv = r.flags;
        argv.insert(argv.end(), {"a.ts", "0x100"});
        toolresult t;
        {
            std::optional<writer> w;
            if (r.held)
                w.emplace(path(r.held), rest);
            if (othername) {
                ASSERT_EQ(unlink(path(r.held).c_str()), 0);
            }
            t = run(argv);
        }
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, r.status);
        EXPECT_TRUE(samebytes(get("a.ts"), r.after));
        std::vector<std::string> names = {"a.ts"};
        if (r.saved) {
            names.push_back("a.ts.out");
            EXPECT_TRUE(samebytes(get("a.ts.out"), fixedfirst.data));
        }
        EXPECT_EQ(entries(), names);
        // Refused, saved or patched in place: the file the writer wrote.
        if (r.held) {
            EXPECT_EQ(inodeof(path("a.ts")), inode);
        }
        clear();
    }
}

// With -k the run goes on past the file that a writer holds.
TEST_F(writerse2e, KeepGoingPastAFileOpenForWriting)
{
    const bytes a = headerstream(3), b = headerstream(2);
    const patched pb = reference(b);
    put("a.ts", a);
    put("b.ts", b);
    toolresult t;
    {
        writer w(path("a.ts"), {});
        t = run({"-k", "a.ts", "b.ts", "0x100"});
    }
    EXPECT_EQ(t.out, writersline("a.ts") + summary("b.ts", pb.fixed, pb.packets));
    EXPECT_EQ(t.err, tally(2, {.fixed = 1, .failed = 1}));
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts"), a));
    EXPECT_TRUE(samebytes(get("b.ts"), pb.data));
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts"}));
}

// -n foretells the real run: a survey of the default mode refuses the file
// a writer holds, with the real run's line and status; -s and -i, which
// patch it, are surveyed as ever.
TEST_F(writerse2e, SurveyForetellsTheRefusal)
{
    const bytes a = headerstream(3);
    const patched pa = reference(a);
    struct row {
        const char* mode;
        std::string out;  // the real run's
        int status;
    };
    const row rows[] = {
        {"", writersline("a.ts"), 1},
        {"-s", summary("a.ts", pa.fixed, pa.packets), 0},
        {"-i", summary("a.ts", pa.fixed, pa.packets), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        put("a.ts", a);
        std::vector<std::string> args = {"a.ts", "0x100"};
        if (*r.mode)
            args.insert(args.begin(), r.mode);
        std::vector<std::string> survey = args;
        survey.insert(survey.begin(), "-n");
        writer w(path("a.ts"), {});
        toolresult t = run(survey);
        EXPECT_TRUE(samebytes(get("a.ts"), a));
        EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
        toolresult real = run(args);
        EXPECT_EQ(real.out, r.out);
        EXPECT_EQ(real.err, "");
        EXPECT_EQ(real.status, r.status);
        EXPECT_EQ(t.out, r.status ? r.out : "a.ts: would fix " + std::to_string(pa.fixed) + " sequence headers in "
                                                 + std::to_string(pa.packets) + " packets\n");
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, r.status);
        w.finish();
        clear();
    }
}

class writersinterposed : public e2e {
protected:
    void SetUp() override
    {
        e2e::SetUp();
        if (!TSHEIGHT_ASKSWRITERS)
            GTEST_SKIP() << noleases;
        std::string missing = interposermissing(dir);
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_EQ(mkdir(path("hold").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo(path("hold/fifo").c_str(), 0600), 0);
    }
};

// A recorder that opens the file while the run copies it, and writes
// nothing until the copy is made: no stamp shows it. The run is held once
// its copy is on the device (after its fsync, or its close), the writer
// opens the file, and the run goes on: refused, the copy removed, and the
// writer's later bytes in the file.
TEST_F(writersinterposed, AWriterThatOpensDuringTheRunIsSeen)
{
    const bytes first = headerstream(3), rest = headerstream(2);
    for (const char* call : {"fsync:a.ts.out:1", "close:a.ts.out:1"}) {
        SCOPED_TRACE(call);
        put("a.ts", first);
        const ino_t inode = inodeof(path("a.ts"));
        toolresult t;
        std::thread tool([&] { t = run({"a.ts", "0x100"}, interposed(std::string(call) + ":@" + path("hold/fifo"))); });
        // Opened once the run is held there; closed, the run goes on.
        int hold = open(path("hold/fifo").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(hold, 0);
        {
            writer w(path("a.ts"), rest);
            if (hold >= 0)
                close(hold);
            tool.join();
        }
        EXPECT_EQ(t.out, writersline("a.ts"));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(samebytes(get("a.ts"), concat({first, rest})));
        EXPECT_EQ(inodeof(path("a.ts")), inode);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "hold"}));
        ASSERT_EQ(unlink(path("a.ts").c_str()), 0);
    }
}

}  // namespace
