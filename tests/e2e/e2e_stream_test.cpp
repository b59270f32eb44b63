// Standard input to standard output ("-"): the filter's output against what
// the file run leaves in NAME.out for the same bytes, fed at once and in
// uneven small writes by a slow writer; a stream over one chunk, a read
// short before its boundary; `auto` through a pipe; a bad sync byte, a
// reader that quits, a stop signal part way or ignored from the start, a
// terminal as standard output or as standard error only; the pipes' room;
// and the command lines around "-".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "scan/scan.h"
#include "stream.h"
#include "tool.h"

namespace {

// `text` with every `name` in it said as `by`.
std::string renamed(std::string text, const std::string& name, const std::string& by)
{
    for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += by.size())
        text.replace(at, name.size(), by);
    return text;
}

// A stream of `packets` packets of PID 0x100 without program tables, one
// 1088-line header in every fourth.
bytes plainstream(int packets)
{
    bytes s;
    for (int i = 0; i < packets; i++)
        add(s, {.pid = i % 3 == 2 ? 0x101 : 0x100, .payload = i % 4 == 0 ? seqheader(1920, 1088) : bytes{}});
    return s;
}

// Program tables for one video PID 0x100, then a plain stream.
bytes tabledstream(int packets)
{
    return concat({programtables({{{0x02, 0x100}, {0x04, 0x101}}}), plainstream(packets)});
}

class stream : public e2e {
protected:
    // The file run of `input` as "in.ts" with -s, and the filter fed by
    // `plan` with the same bytes: the same status, the filter's standard
    // output the bytes of in.ts.out (none where the file run made none),
    // and its standard error what the file run printed, named "-".
    void matchesfilerun(const bytes& input, const std::string& pid, feedplan plan)
    {
        clear();
        put("in.ts", input);
        toolresult file = run({"-s", "in.ts", pid});
        std::optional<bytes> copy = get("in.ts.out");
        plan.input = input;
        toolresult filter = runfilter({"tsheight", "-", pid}, dir, plan);
        EXPECT_EQ(filter.status, file.status);
        EXPECT_EQ(filter.err, renamed(file.out + file.err, "in.ts", "-"));
        if (file.status == 0)
            EXPECT_TRUE(samebytes(bytes(filter.out.begin(), filter.out.end()), *copy));
        else
            EXPECT_EQ(filter.out, "");
    }
};

// The ways a live source sends: all it has at once, uneven small writes
// (from one byte to a little over two packets, seldom whole packets), and
// a slow writer pausing after each write.
const feedplan feeds[] = {
    {},
    {.writes = {1, 187, 7, 189, 376, 2, 500, 61, 4096, 3}},
    {.writes = {1000, 37, 188}, .pausemicros = 300},
};

TEST_F(stream, SameBytesAndSummaryAsTheFileRun)
{
    struct row {
        const char* what;
        bytes input;
        const char* pid;
    };
    bytes cut = headerstream(40);
    cut.resize(cut.size() - 100);  // a last packet cut short, copied as a file run copies it
    const row rows[] = {
        {"headers", headerstream(60), "0x100"},
        {"a cut last packet", cut, "0x100"},
        {"not the PID", headerstream(20), "0x200"},
        {"nothing", {}, "0x100"},
        {"tables", tabledstream(3000), "auto"},
        {"no tables", plainstream(300), "auto"},
        {"the sample", demostream(), "0x100"},
        {"the sample, its tables", demostream(), "auto"},
        {"192-byte packets", resized(tabledstream(300), 4, 0), "auto"},
        {"204-byte packets", resized(tabledstream(300), 0, 16), "auto"},
    };
    for (const row& r : rows)
        for (const feedplan& f : feeds) {
            SCOPED_TRACE(std::string(r.what) + ", writes " + std::to_string(f.writes.size()));
            matchesfilerun(r.input, r.pid, f);
        }
}

TEST_F(stream, RealStreamsAsTheFileRun)
{
    for (const char* name : {"i1088.ts", "p1088.ts", "c1080.ts", "c720.ts", "twoprog.ts"})
        for (const char* pid : {"0x100", "auto"}) {
            SCOPED_TRACE(std::string(name) + " " + pid);
            matchesfilerun(fixture(name), pid, {});
            matchesfilerun(fixture(name), pid, feeds[1]);
        }
}

// Past the first 72,351,612-byte chunk the count and the boundary's rule
// are a file's: the chunks are counted, not waited for.
TEST_F(stream, OverOneChunk)
{
    matchesfilerun(crowdedstream(), "0x100", {});
    matchesfilerun(crowdedstream(), "0x100", {.writes = {65536, 1000, 7}});
}

// A read that comes short just before the chunk boundary: the next asks
// for what is left of the chunk only, so that the header the boundary cuts
// is counted as a file's. The writes pause 1,000 bytes before it until the
// tool has read them all.
TEST_F(stream, ReadThatComesShortBeforeTheChunkBoundary)
{
    // The header's first three bytes end the first chunk.
    const bytes input = patchedat({int64_t{chunksize} + 7}, 400000);
    const size_t pause = chunksize - 1000;
    matchesfilerun(input, "0x100", {.pauseat = pause, .resumeafter = pause / 188 * 188});
}

// `auto` reads the tables from the stream's start, keeping what it read;
// tables later than its first 16 MiB are none, and fail as in a file,
// before any byte.
TEST_F(stream, AutoTablesPastSixteenMebibytesFail)
{
    bytes late = concat({plainstream((16 << 20) / 188 + 10), programtables({{{0x02, 0x100}}})});
    matchesfilerun(late, "auto", {});
    toolresult r = runfilter({"tsheight", "-", "auto"}, dir, {.input = late});
    EXPECT_EQ(r.err, "Error in -: no program association table (PAT) in its first 16 MiB; give the PID to patch\n");
    EXPECT_EQ(r.out, "");
}

// The tables of a stream with a PID given are read, for the warning, from
// its first 16 MiB only, as a file's: a PAT just past them is none, also
// when a read of the stream runs across that bound (the writes pause short
// of it until the tool has passed on what it read).
TEST_F(stream, TablesForTheWarningEndAtSixteenMebibytes)
{
    const size_t nulls = (16 << 20) / 188;  // 89,240: the PAT starts just past the bound
    bytes input;
    for (size_t i = 0; i < nulls; i++)
        add(input, {.pid = 0x1FFF});
    input = concat({input, programtables({{{0x02, 0x100}}}), headerstream(50)});
    const size_t pause = 16777000, passed = pause / 188 * 188;
    toolresult r = runfilter({"tsheight", "-", "0x200"}, dir,
                             {.input = input, .pauseat = pause, .resumeafter = passed});
    EXPECT_EQ(r.err, summary("-", 0, 1)
                         + "warning: PID 0x200 (512) is not in -; the file's tables list no MPEG-2 video PID\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(samebytes(bytes(r.out.begin(), r.out.end()), input));
}

// A bad sync byte: what was written stays, up to the failing packet.
TEST_F(stream, BadSyncEndsTheOutputBeforeTheFailingPacket)
{
    bytes good = headerstream(200);
    bytes bad = good;
    add(bad, {.sync = 0x48});
    bad.insert(bad.end(), good.begin(), good.end());
    put("good.ts", good);
    ASSERT_EQ(run({"-s", "good.ts", "0x100"}).status, 0);
    for (const feedplan& f : feeds) {
        feedplan plan = f;
        plan.input = bad;
        toolresult r = runfilter({"tsheight", "-", "0x100"}, dir, plan);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error in -: missing, bad, or mis-aligned sync\n");
        EXPECT_TRUE(samebytes(bytes(r.out.begin(), r.out.end()), *get("good.ts.out")));
    }
}

// A reader that quits (a player closed): the reason, status 1, no summary.
TEST_F(stream, ReaderThatQuitsFailsTheRun)
{
    toolresult r = runfilter({"tsheight", "-", "0x100"}, dir,
                             {.input = plainstream(100000), .quitafter = 65536});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error writing to standard output: Broken pipe\n");
}

// SIGINT, SIGTERM, SIGHUP while the source is quiet: the bytes read go out
// as a file of them would (the part of a packet last read too), then the
// summary of what passed, and 128 plus the signal's number.
TEST_F(stream, StopSignalEndsTheRunAfterWhatWasRead)
{
    bytes input = headerstream(300);
    input.resize(input.size() - 150);
    put("read.ts", input);
    toolresult file = run({"-s", "read.ts", "0x100"});
    ASSERT_EQ(file.status, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(s);
        toolresult r = runfilter({"tsheight", "-", "0x100"}, dir,
                                 {.input = input, .keepopen = true, .signal = s,
                                  .signalafter = input.size() / 188 * 188});
        EXPECT_EQ(r.status, 128 + s);
        EXPECT_EQ(r.err, renamed(file.out, "read.ts", "-"));
        EXPECT_TRUE(samebytes(bytes(r.out.begin(), r.out.end()), *get("read.ts.out")));
    }
}

// A stop signal that the parent blocked is let in while the stream waits
// for input all the same: SIGTERM, blocked by the thread that starts the
// tool, ends the run at once with 143, not at its deadline.
TEST_F(stream, StopSignalBlockedByTheParentEndsTheRun)
{
    const bytes input = headerstream(30);
    sigset_t term, old;
    ASSERT_EQ(sigemptyset(&term), 0);
    ASSERT_EQ(sigaddset(&term, SIGTERM), 0);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    toolresult r = runfilter({"tsheight", "-", "0x100"}, dir,
                             {.input = input, .keepopen = true, .signal = SIGTERM,
                              .signalafter = input.size(), .deadline = 10});
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.err, summary("-", 30, 31));
    EXPECT_TRUE(samebytes(bytes(r.out.begin(), r.out.end()), headerstream(30, true)));
}

// A stop signal ignored when the run starts (nohup, a shell's background
// job) stays ignored: sent part way, while the tool waits for more, the run
// goes on to the input's end. One that is not ignored ends it there.
TEST_F(stream, StopSignalIgnoredAtTheStartStaysIgnored)
{
    const bytes input = headerstream(300), half(input.begin(), input.begin() + 300 * 188);
    put("all.ts", input);
    put("half.ts", half);
    toolresult all = run({"-s", "all.ts", "0x100"}), first = run({"-s", "half.ts", "0x100"});
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(first.status, 0);
    struct row {
        int signal;
        std::vector<int> ignored;
        int status;
        const char* file;  // what the filter's output and summary match
    };
    const row rows[] = {
        {SIGHUP, {SIGHUP}, 0, "all.ts"},
        {SIGINT, {SIGINT, SIGHUP}, 0, "all.ts"},
        {SIGHUP, {SIGINT}, 128 + SIGHUP, "half.ts"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.signal);
        toolresult t = runfilter({"tsheight", "-", "0x100"}, dir,
                                 {.input = input, .signal = r.signal, .pauseat = half.size(),
                                  .resumeafter = half.size(), .signalatpause = true, .ignored = r.ignored});
        EXPECT_EQ(t.status, r.status);
        EXPECT_EQ(t.err, renamed((r.status == 0 ? all : first).out, r.file, "-"));
        EXPECT_TRUE(samebytes(bytes(t.out.begin(), t.out.end()), *get(std::string(r.file) + ".out")));
    }
}

// Pipes at standard input and output that hold less than 1 MiB, four
// pieces, are asked to hold that much, so that the stream moves a piece a
// read and a write; a pipe that holds more keeps its room. Where the system
// has no such call, the pipes keep theirs.
TEST_F(stream, PipesThatHoldLessAreWidened)
{
    constexpr int kib = 1024, widened = TSHEIGHT_WIDENS_PIPES ? 1024 * kib : 0;
    struct row {
        int input, output;
    };
    std::vector<row> rows = {{64 * kib, 64 * kib}, {4 * kib, 512 * kib}};
    // A pipe of more than pipe-max-size (1 MiB) needs CAP_SYS_RESOURCE.
    int probe[2];
    ASSERT_EQ(pipe(probe), 0);
    if (fcntl(probe[0], F_SETPIPE_SZ, 4096 * kib) >= 0)
        rows.push_back({4096 * kib, 2048 * kib});
    else
        std::printf("no pipe of 4 MiB here (%s): the row of larger pipes is left out\n",
                    std::strerror(errno));
    close(probe[0]);
    close(probe[1]);
    for (row r : rows) {
        SCOPED_TRACE(std::to_string(r.input) + " " + std::to_string(r.output));
        piperooms rooms{.input = r.input, .output = r.output};
        const bytes input = plainstream(200);
        toolresult t = runfilter({"tsheight", "-", "0x100"}, dir, {.input = input, .rooms = &rooms});
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.out.size(), input.size());
        EXPECT_EQ(rooms.inputafter, std::max(r.input, widened));
        EXPECT_EQ(rooms.outputafter, std::max(r.output, widened));
    }
}

// A terminal as standard output is refused before anything is read.
TEST_F(stream, TerminalAsStandardOutputIsRefused)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    put("in.ts", headerstream(5));
    int status = -1;
    std::string got = onterminal(dir, toolcommand() + " - 0x100 < in.ts; echo status \\$?", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, "Error: standard output is a terminal; redirect the patched stream to a file or a pipe\r\n"
                   "status 1\r\n");
}

// The refusal looks at standard output only: with standard error on a
// terminal and standard output a pipe, the stream runs.
TEST_F(stream, TerminalAsStandardErrorOnlyIsNoRefusal)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    put("in.ts", headerstream(5));
    int status = -1;
    // The tool's standard error on the terminal, its output through cat.
    std::string command = "(";
    command += toolcommand();
    command += " - 0x100 < in.ts; echo status \\$? >&2) | cat > out.ts";
    std::string got = onterminal(dir, command, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, "-: fixed 5 sequence headers in 6 packets\r\nstatus 0\r\n");
    EXPECT_TRUE(samebytes(get("out.ts"), headerstream(5, true)));
}

// Standard input and standard output one regular file, by one name or two
// (`<s.ts >>s.ts`, `<s.ts 1<>s.ts`, a hard link): refused before a byte is
// read or written, as cat(1) refuses it, and the file left as it was;
// another file as standard output is the filter's as ever. A limit on the
// file size ends a run that would read its own output, before the disk.
TEST_F(stream, OutputThatIsTheInputIsRefused)
{
    const bytes input = headerstream(50);
    const std::string refused =
        "Error: standard input and standard output are the same file; write the patched stream to another file\n";
    struct row {
        const char* what;
        const char* output;
        int flags;
        std::string err;
    };
    const row rows[] = {
        {">>", "s.ts", O_WRONLY | O_APPEND, refused},
        {"1<>", "s.ts", O_RDWR, refused},
        {">> its other name", "link.ts", O_WRONLY | O_APPEND, refused},
        {"> another file", "o.ts", O_WRONLY | O_CREAT | O_TRUNC, summary("-", 50, 51)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        clear();
        put("s.ts", input);
        ASSERT_EQ(link(path("s.ts").c_str(), path("link.ts").c_str()), 0) << std::strerror(errno);
        toolresult t = run({"-", "0x100"}, {.filelimit = 8 * input.size(),
                                             .stdoutis = childsetup::output::file,
                                             .inputfile = "s.ts",
                                             .outputfile = r.output,
                                             .outputflags = r.flags});
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.err == refused ? 1 : 0);
        EXPECT_TRUE(samebytes(get("s.ts"), input));
        if (r.err == refused) {
            EXPECT_EQ(entries(), (std::vector<std::string>{"link.ts", "s.ts"}));
        } else {
            EXPECT_TRUE(samebytes(get("o.ts"), headerstream(50, true)));
        }
    }
}

// Standard input and output one file that is no regular file: the null
// device, or one socket as both (as inetd starts a service). Neither grows
// by what is read from it, and the stream runs.
TEST_F(stream, OneDeviceAsInputAndOutputIsNoRefusal)
{
    ASSERT_EQ(symlink("/dev/null", path("null").c_str()), 0) << std::strerror(errno);
    toolresult t = run({"-", "0x100"}, {.stdoutis = childsetup::output::file,
                                         .inputfile = "null",
                                         .outputfile = "null",
                                         .outputflags = O_WRONLY});
    EXPECT_EQ(t.err, summary("-", 0, 0));
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"null"});
#ifdef TSHEIGHT_QEMU
    GTEST_SKIP() << "the socket's run is started without the emulator";
#else
    // The socket: the input written and its side shut, the output read to
    // its end; standard error into a file. The input fits the socket's room.
    const bytes input = headerstream(5);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0) << std::strerror(errno);
    const std::string err = path("err");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (e < 0 || dup2(ends[1], 0) < 0 || dup2(ends[1], 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        alarm(10);
        execl(TSHEIGHT_BINARY, "tsheight", "-", "0x100", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GE(pid, 0) << std::strerror(errno);
    close(ends[1]);
    EXPECT_EQ(write(ends[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    EXPECT_EQ(shutdown(ends[0], SHUT_WR), 0) << std::strerror(errno);
    bytes out;
    uint8_t buf[4096];
    for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;)
        out.insert(out.end(), buf, buf + n);
    close(ends[0]);
    EXPECT_EQ(reap(pid), 0);
    std::optional<bytes> said = get("err");
    EXPECT_EQ(said ? std::string(said->begin(), said->end()) : "", summary("-", 5, 6));
    EXPECT_TRUE(samebytes(out, headerstream(5, true)));
#endif
}

// A message and its reason both go to standard error: parted by ": ", also
// in a file or a pipe (a directory as standard input reads as EISDIR).
TEST_F(stream, ReasonIsPartedFromItsMessage)
{
    ASSERT_EQ(mkdir(path("in").c_str(), 0755), 0);
    toolresult t = run({"-", "0x100"}, {.inputfile = "in"});
    EXPECT_EQ(t.err, "Error reading from file \"-\": Is a directory\n");
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.status, 1);
}

// "-" is standard input only as the one input of a plain run: with -s or -i,
// among names or with anything after its PID it is a usage error, whose
// lines go to standard error, standard output being where the recording
// goes. A file of that name is "./-", and among names "-" that names a
// file is that file.
TEST_F(stream, DashOnTheCommandLine)
{
    auto usagefor = [](const std::string& argv0) {
        return "Usage: " + argv0 + " [-s] <input file/pattern> <0xPID>\n"
               "  -s: save input files instead of overwriting them\n"
               "Try '" + argv0 + " --help' for -i, auto, - and the other options.\n";
    };
    const std::string usage = usagefor("tsheight");
    const std::vector<std::vector<std::string>> slips = {
        {"-s", "-", "0x100"}, {"-i", "-", "auto"}, {"-"},
        {"-", "0x100", "x"}, {"-", "auto", "-s"}, {"-sx", "-", "auto"},
    };
    for (const auto& args : slips) {
        SCOPED_TRACE(testing::PrintToString(args));
        toolresult r = run(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(entries(), std::vector<std::string>{});
    }
    // A PID operand that is no PID is named between the usage lines and the
    // line after them.
    toolresult z = run({"-", "zz"});
    EXPECT_EQ(z.out, "");
    EXPECT_EQ(z.err, usagefor("tsheight").insert(usagefor("tsheight").find("Try"),
                                                "Error: \"zz\" is not a PID (hex 0x0 to 0x1FFF, a list such as "
                                                "0x100,0x200, or auto)\n"));
    EXPECT_EQ(z.status, 1);
    // A recording piped in, its copy meant for standard output. The filter
    // is started by the binary's path.
    toolresult f = runfilter({"tsheight", "-s", "-", "auto"}, dir, {.input = tabledstream(40)});
    const std::string lead = "Usage: ";
    size_t cut = f.err.find(" [-s]");
    std::string argv0 = f.err.starts_with(lead) && cut != std::string::npos
                            ? f.err.substr(lead.size(), cut - lead.size())
                            : "";
    EXPECT_TRUE(argv0.ends_with("tsheight")) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, usagefor(argv0));
    EXPECT_EQ(f.status, 1);
    put("-", headerstream(3));
    toolresult r = run({"-s", "./-", "0x100"});
    EXPECT_EQ(r.out, summary("./-", 3, 4));
    EXPECT_TRUE(samebytes(get("-.out"), headerstream(3, true)));
    put("a.ts", headerstream(2));
    r = run({"-s", "a.ts", "-", "0x100"});
    EXPECT_EQ(r.out, summary("a.ts", 2, 3) + summary("-", 3, 4));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
