// The built tool run in a scratch folder: the command line, the search for
// the pattern, the run over the matches, and what each leaves on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "refscan.h"
#include "tool.h"

namespace {

const std::string usagetext(const std::string& argv0)
{
    return "Usage: " + argv0 +
           " [-s] <input file/pattern> <0xPID>\n"
           "  -s: save input files instead of overwriting them\n";
}

// The line on standard error after the usage lines.
const std::string tryline(const std::string& argv0)
{
    return "Try '" + argv0 + " --help' for -i, auto, - and the other options.\n";
}

// On standard error, between the usage lines and the line on --help: an
// option that is a file's name too, and a PID operand that is no PID.
std::string optionfileline(const std::string& name)
{
    return "Error: \"" + name + "\" is a file as well as an option; give -- before the names, or ./" + name + "\n";
}

std::string notpidline(const std::string& arg)
{
    return "Error: \"" + arg + "\" is not a PID (hex 0x0 to 0x1FFF, a list such as 0x100,0x200, or auto)\n";
}

// The inode and the time of last modification of a file, to tell a file
// left alone from one rewritten with the same bytes.
std::pair<ino_t, long long> identity(const std::string& file)
{
    struct stat st = {};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// `data` as the plain reference scan patches it for `pid`, in one chunk.
bytes refpatched(bytes data, int pid, long long* fixed = nullptr, long long* packets = nullptr)
{
    patched p = reference(std::move(data), pid);
    if (fixed)
        *fixed = p.fixed;
    if (packets)
        *packets = p.packets;
    return p.data;
}

// A stream of PID 0x100 packets with no header the tool patches: a 1080-line
// sequence header, one of 0x540 lines (7th byte 0x40, 6th byte's height bits
// 5), and 1088 lines after an extension start code (B5); a 1088-line header
// in another PID. Three selected packets with payload: four packet searches.
bytes noheaderstream()
{
    bytes extension = seqheader(1920, 1088);
    extension[3] = 0xB5;
    bytes s;
    add(s, {.pid = 0x100, .payload = seqheader(1920, 1080)});
    add(s, {.pid = 0x101, .payload = seqheader(1920, 1088)});
    add(s, {.pid = 0x100, .aflength = 20, .payload = seqheader(1920, 0x540)});
    add(s, {.pid = 0x100, .payload = extension});
    return s;
}

}  // namespace

/*-*************************************
*  Command line
***************************************/

TEST_F(e2e, UsageWhenTheOperandsFallShort)
{
    put("a.ts", headerstream(1));
    struct row {
        std::string argv0;
        std::vector<std::string> args;
        std::string slip = "";  // the line between the usage lines and the last
    };
    const row rows[] = {
        {"tsheight", {}},
        {"/opt/bin/tsh", {"a.ts"}},
        {"./tsheight", {"-s"}},
        {"tsheight", {"-s", "a.ts"}},
        {"tsheight", {"-sx", "a.ts"}},
        {"x", {"a.ts", "zz"}, notpidline("zz")},
        {"tsheight", {"a.ts", ""}, notpidline("")},
        {"tsheight", {"-s", "a.ts", "zz"}, notpidline("zz")},
        {"tsheight", {"a.ts", "a.ts", "zz"}, notpidline("zz")},  // expanded names, no PID at the end
    };
    for (const row& r : rows) {
        std::vector<std::string> argv = r.args;
        argv.insert(argv.begin(), r.argv0);
        SCOPED_TRACE(testing::PrintToString(argv));
        toolresult t = runtool(argv, dir);
        EXPECT_EQ(t.out, usagetext(r.argv0));
        EXPECT_EQ(t.err, r.slip + tryline(r.argv0));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
        EXPECT_EQ(get("a.ts"), headerstream(1));
    }
}

// samples/demo.ts: 7430 packets, 7168 of them PID 0x100 and all with
// payload, so 7169 searches; 239 failed header tries, each begun at a 00 in
// the last payload bytes of a packet, read across its end and search once
// more: 7408. Six sequence headers say 1088 lines.
TEST_F(e2e, PidSpellingsSelectTheVideoOfDemo)
{
    const bytes& demo = demostream();
    ASSERT_EQ(demo.size(), 7430u * 188);
    long long fixed = 0, packets = 0;
    bytes expected = refpatched(demo, 0x100, &fixed, &packets);
    ASSERT_EQ(fixed, 6);
    ASSERT_EQ(packets, 7408);
    size_t differing = 0;
    for (size_t i = 0; i < demo.size(); i++) {
        if (demo[i] != expected[i]) {
            differing++;
            EXPECT_EQ(demo[i], 0x40) << i;
            EXPECT_EQ(expected[i], 0x38) << i;
        }
    }
    ASSERT_EQ(differing, 6u);

    for (const char* pid : {"0x100", "0X100", "100", "0x0100", "0X000100"}) {
        SCOPED_TRACE(pid);
        put("demo.ts", demo);
        toolresult t = run({"-s", "demo.ts", pid});
        EXPECT_EQ(t.out, "demo.ts: fixed 6 sequence headers in 7408 packets\n");
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(get("demo.ts"), demo);
        EXPECT_EQ(get("demo.ts.out"), expected);
    }
}

TEST_F(e2e, PidsThatSelectNothingCopyTheFile)
{
    const bytes& demo = demostream();
    // PIDs the sample does not carry, up to the last of 13 bits. One search
    // over the whole file.
    const struct {
        const char* pid;
        const char* named;
    } pids[] = {{"0x1FFF", "0x1fff (8191)"}, {"1ffe", "0x1ffe (8190)"}, {"0x1234", "0x1234 (4660)"}};
    for (const auto& p : pids) {
        SCOPED_TRACE(p.pid);
        put("demo.ts", demo);
        toolresult t = run({"demo.ts", p.pid});
        EXPECT_EQ(t.out, "demo.ts: fixed 0 sequence headers in 1 packets\n");
        EXPECT_EQ(t.err, std::string("warning: PID ") + p.named
                             + " is not in demo.ts; the file's video PIDs: 0x100 (256)\n");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), std::vector<std::string>{"demo.ts"});
        EXPECT_EQ(get("demo.ts"), demo);
    }
}

// A PID that has no packet in a file, or that its tables list as no video
// (audio, a PMT's own PID), is said after the file's summary line in one
// warning line on standard error, wherever that goes, with the file's video
// PIDs in hex and in the decimal of channel lists. The PID is read as hex
// ("a" is 0xA, "256" 0x256), and standard
// output, the copy and the status are as ever. In one file with standard
// output the warning comes after the summary line; the stream run (`-`)
// says the same of "-".
TEST_F(e2e, WarningNamesAPidThatSelectsNoVideo)
{
    // A multiplex whose PMT is on 0x100, its video on 0x1011.
    bytes multiplex = concat(
        {sectionpackets(0, {section({.tableid = 0x00, .id = 1, .body = patbody({{1, 0x100}})})}),
         sectionpackets(0x100, {section({.tableid = 0x02, .id = 1, .body = pmtbody({{0x02, 0x1011}})})})});
    for (int i = 0; i < 3; i++)
        add(multiplex, {.pid = 0x1011, .payload = seqheader(1920, 1088)});
    const bytes demo = demostream(), two = fixture("twoprog.ts");
    const bytes audioonly = concat({programtables({{{0x03, 0x101}}}), headerstream(2)});
    const bytes plain = headerstream(3), empty;
    const std::string demovideo = "the file's video PIDs: 0x100 (256)\n";
    const std::string twovideo = "the file's video PIDs: 0x100 (256), 0x200 (512)\n";
    const std::string novideo = "the file's tables list no MPEG-2 video PID\n";
    struct row {
        const bytes& data;
        const char* pid;
        std::vector<int> values;  // the PIDs as read
        std::string warning;
    };
    const row rows[] = {
        {demo, "a", {0xA}, "warning: PID 0xa (10) is not in f.ts; " + demovideo},
        {demo, "256", {0x256}, "warning: PID 0x256 (598) is not in f.ts; " + demovideo},
        {demo, "0x1", {0x1}, "warning: PID 0x1 (1) is not in f.ts; " + demovideo},
        {demo, "0x1FFE", {0x1FFE}, "warning: PID 0x1ffe (8190) is not in f.ts; " + demovideo},
        {demo, "0x1000", {0x1000}, "warning: PID 0x1000 (4096) in f.ts is not video; " + demovideo},
        {demo, "0x101", {0x101}, "warning: PID 0x101 (257) in f.ts is not video; " + demovideo},
        {demo, "0x100", {0x100}, ""},
        {two, "0XA", {0xA}, "warning: PID 0xa (10) is not in f.ts; " + twovideo},
        {two, "256", {0x256}, "warning: PID 0x256 (598) is not in f.ts; " + twovideo},
        {two, "0x1001", {0x1001}, "warning: PID 0x1001 (4097) in f.ts is not video; " + twovideo},
        {two, "0x200", {0x200}, ""},
        {multiplex, "0x100", {0x100},
         "warning: PID 0x100 (256) in f.ts is not video; the file's video PIDs: 0x1011 (4113)\n"},
        {multiplex, "0x1011", {0x1011}, ""},
        {audioonly, "0x101", {0x101}, "warning: PID 0x101 (257) in f.ts is not video; " + novideo},
        {audioonly, "0x100", {0x100}, ""},  // in the file, and not in its tables
        {plain, "0x200", {0x200}, "warning: PID 0x200 (512) is not in f.ts; " + novideo},
        {empty, "0x200", {0x200}, ""},
        // A list: one line for each PID of it that warns, in its order.
        {two, "0x100,0x200", {0x100, 0x200}, ""},
        {two, "0x200,a,0x100,0x1001", {0x200, 0xA, 0x100, 0x1001},
         "warning: PID 0xa (10) is not in f.ts; " + twovideo
             + "warning: PID 0x1001 (4097) in f.ts is not video; " + twovideo},
        {demo, "0x1ffe,0x101,0x100", {0x1FFE, 0x101, 0x100},
         "warning: PID 0x1ffe (8190) is not in f.ts; " + demovideo
             + "warning: PID 0x101 (257) in f.ts is not video; " + demovideo},
        {plain, "0x200,0x100,0x201", {0x200, 0x100, 0x201},
         "warning: PID 0x200 (512) is not in f.ts; " + novideo
             + "warning: PID 0x201 (513) is not in f.ts; " + novideo},
    };
    auto dashed = [](const std::string& text) {
        std::string named;
        for (size_t at = 0; at < text.size();)
            if (text.compare(at, 4, "f.ts") == 0) {
                named += '-';
                at += 4;
            } else {
                named += text[at++];
            }
        return named;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.pid << " in a file of " << r.data.size() << " bytes");
        clear();
        patched want = reference(r.data, r.values);
        const bytes& copy = want.data;
        std::string line = summary("f.ts", want.fixed, want.packets);
        put("f.ts", r.data);
        toolresult t = run({"-s", "f.ts", r.pid});
        EXPECT_EQ(t.out, line);
        EXPECT_EQ(t.err, r.warning);
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("f.ts.out"), copy));

        toolresult logged = run({"-s", "f.ts", r.pid},
                                {.stdoutis = childsetup::output::file, .outputfile = "log", .errortooutput = true});
        EXPECT_EQ(logged.status, 0);
        const std::string both = line + r.warning;
        EXPECT_EQ(get("log"), bytes(both.begin(), both.end()));

        toolresult streamed = run({"-", r.pid}, {.inputfile = "f.ts"});
        EXPECT_EQ(streamed.err, dashed(line + r.warning));
        EXPECT_EQ(streamed.status, 0);
        EXPECT_TRUE(samebytes(bytes(streamed.out.begin(), streamed.out.end()), copy));
    }
}

TEST_F(e2e, OptionSpellings)
{
    // As the first argument, "-s" followed by anything is save mode; "-S" is
    // a pattern.
    for (const char* option : {"-s", "-sx", "-save"}) {
        SCOPED_TRACE(option);
        put("a.ts", headerstream(2));
        toolresult t = run({option, "a.ts", "0x100"});
        EXPECT_EQ(t.out, summary("a.ts", 2, 3));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(get("a.ts"), headerstream(2));
        EXPECT_EQ(get("a.ts.out"), headerstream(2, true));
        ASSERT_EQ(unlink(path("a.ts.out").c_str()), 0);
    }
}

// A first argument like an option that is none of ours (-S for -s, --keep),
// when no file has its name: the usage lines, and nothing opened, so the
// names after it are not replaced. A file that has such a name is reached,
// as itself or as ./-S.
TEST_F(e2e, MistypedOptionIsAUsageError)
{
    const std::vector<std::vector<std::string>> typos = {
        {"-S", "k.ts", "0x100"}, {"-S", "k.ts", "l.ts", "0x100"}, {"--keep", "k.ts", "l.ts", "auto"},
        {"-I", "k.ts", "0x100"}, {"-S", "0x100"},
    };
    for (const auto& args : typos) {
        SCOPED_TRACE(testing::PrintToString(args));
        put("k.ts", headerstream(1));
        put("l.ts", headerstream(2));
        toolresult t = run(args);
        EXPECT_EQ(t.out, usagetext("tsheight"));
        EXPECT_EQ(t.err, tryline("tsheight"));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), (std::vector<std::string>{"k.ts", "l.ts"}));
        EXPECT_EQ(get("k.ts"), headerstream(1));
        EXPECT_EQ(get("l.ts"), headerstream(2));
    }
    clear();
    for (const char* name : {"-S", "./-S"}) {
        SCOPED_TRACE(name);
        put("-S", headerstream(2));
        toolresult t = run({name, "0x100"});
        EXPECT_EQ(t.out, summary(name, 2, 3));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), std::vector<std::string>{"-S"});
        EXPECT_EQ(get("-S"), headerstream(2, true));
    }
}

// A PID operand that names a file: the PID was forgotten and a shell's last
// match took its place (c.ts read as 0xC, 2024-05-02.ts as 0x2024). The
// usage lines, and nothing opened.
TEST_F(e2e, PidThatNamesAFileIsAUsageError)
{
    struct row {
        std::vector<std::string> files, args;
    };
    const row rows[] = {
        {{"a.ts", "b.ts", "c.ts"}, {"a.ts", "b.ts", "c.ts"}},
        {{"a.ts", "b.ts", "c.ts"}, {"-i", "a.ts", "b.ts", "c.ts"}},
        {{"a.ts", "b.ts"}, {"-s", "a.ts", "b.ts"}},
        {{"2024-05-01.ts", "2024-05-02.ts"}, {"2024-05-01.ts", "2024-05-02.ts"}},
        {{"0x100", "a.ts", "b.ts"}, {"a.ts", "b.ts", "0x100"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        for (size_t i = 0; i < r.files.size(); i++)
            put(r.files[i], headerstream(static_cast<int>(i) + 1));
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, usagetext("tsheight"));
        EXPECT_EQ(t.err, tryline("tsheight"));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), r.files);
        for (size_t i = 0; i < r.files.size(); i++)
            EXPECT_EQ(get(r.files[i]), headerstream(static_cast<int>(i) + 1)) << r.files[i];
        clear();
    }
}

// An operand after the first that begins with '-' and names no file: an
// option typed after the PID, which would not count (x.ts replaced where -s
// was meant to keep it), or "-", standard input, among names. The usage
// lines, and nothing opened; where it is the last, the PID, the line that
// says it is no PID; with "-" among the operands they go to
// standard error too, since standard output may be where a recording goes.
// A file that has such a name is reached.
TEST_F(e2e, OptionAfterTheFirstOperandIsAUsageError)
{
    struct row {
        std::vector<std::string> args;
        bool dash;         // "-" among the operands
        bool last = false;  // the last operand, the PID, is named as none
    };
    const row rows[] = {
        {{"x.ts", "0x100", "-s"}, false, true},
        {{"x.ts", "0x100", "-i"}, false, true},
        {{"-s", "x.ts", "0x100", "-i"}, false, true},
        {{"x.ts", "auto", "--keep"}, false, true},
        {{"x.ts", "y.ts", "0x100", "-s"}, false, true},
        {{"x.ts", "-s", "y.ts", "0x100"}, false},
        {{"-i", "x.ts", "-S", "0x100"}, false},
        {{"x.ts", "y.ts", "-1"}, false, true},
        {{"x.ts", "0x100", "-"}, true, true},
        {{"x.ts", "-", "0x100"}, true},
        {{"-", "x.ts", "0x100"}, true},
        {{"-", "0x100", "-s"}, true},
        {{"-", "0x100", "x.ts"}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        put("x.ts", headerstream(1));
        put("y.ts", headerstream(2));
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.dash ? "" : usagetext("tsheight"));
        EXPECT_EQ(t.err, (r.dash ? usagetext("tsheight") : "") + (r.last ? notpidline(r.args.back()) : "")
                             + tryline("tsheight"));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), (std::vector<std::string>{"x.ts", "y.ts"}));
        EXPECT_EQ(get("x.ts"), headerstream(1));
        EXPECT_EQ(get("y.ts"), headerstream(2));
    }
    put("-k.ts", headerstream(3));
    put("-", headerstream(4));
    toolresult t = run({"-s", "x.ts", "-k.ts", "-", "0x100"});
    EXPECT_EQ(t.out, summary("x.ts", 1, 2) + summary("-k.ts", 3, 4) + summary("-", 4, 5));
    EXPECT_EQ(t.err, tally(3, {.fixed = 3}));
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"-", "-.out", "-k.ts", "-k.ts.out", "x.ts",
                                                   "x.ts.out", "y.ts"}));
    EXPECT_EQ(get("-k.ts.out"), headerstream(3, true));
    EXPECT_EQ(get("-.out"), headerstream(4, true));
}

namespace {

// What a run leaves of one file of a table's row.
enum class left { untouched, patched, saved };

// A file of a row: its name, its headers (headerstream), what becomes of
// it; a name ending in '/' is a folder.
struct rowfile {
    std::string name;
    int headers;
    left becomes = left::untouched;
};

// A row of a table of runs: its files, the arguments, what the run says and
// its status.
struct filerow {
    std::vector<rowfile> files;
    std::vector<std::string> args;
    std::string out, err = "";
    int status = 0;
};

// Puts each row's files in the scratch folder `dir`, runs the tool there
// with the row's arguments (`run`), and expects its output, its status and
// what becomes of each file, no other file left; `clear` empties the folder
// for the next row.
template <class runfn, class clearfn>
void expectrows(const std::string& dir, const std::vector<filerow>& rows, runfn run, clearfn clear)
{
    for (const filerow& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        std::vector<std::string> names;
        for (const rowfile& f : r.files) {
            if (f.name.back() == '/') {
                names.push_back(f.name.substr(0, f.name.size() - 1));
                ASSERT_EQ(mkdir((dir + "/" + names.back()).c_str(), 0755), 0);
            } else {
                names.push_back(f.name);
                ASSERT_TRUE(writefile(dir + "/" + f.name, headerstream(f.headers)));
            }
        }
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        for (const rowfile& f : r.files) {
            if (f.name.back() == '/')
                continue;
            EXPECT_EQ(readfile(dir + "/" + f.name), headerstream(f.headers, f.becomes == left::patched)) << f.name;
            if (f.becomes == left::saved) {
                names.push_back(f.name + ".out");
                EXPECT_EQ(readfile(dir + "/" + f.name + ".out"), headerstream(f.headers, true)) << f.name;
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listdir(dir), names);
        clear();
    }
}

}  // namespace

// Options written together after one '-', as getopt reads them: each letter
// an option, so -in surveys, and writes nothing; -s with -i, in one
// argument or two, is a usage error with nothing opened.
TEST_F(e2e, OptionsWrittenTogether)
{
    auto would = [](const std::string& name, long long fixed, long long packets) {
        return name + ": would fix " + std::to_string(fixed) + " sequence headers in " + std::to_string(packets)
               + " packets\n";
    };
    struct row {
        std::vector<std::string> args;
        std::string out;
        left a, b;       // what becomes of a.ts and b.ts
        bool usage = false;
    };
    const row rows[] = {
        {{"-in", "a.ts", "0x100"}, would("a.ts", 1, 2), left::untouched, left::untouched},
        {{"-ni", "a.ts", "b.ts", "0x100"}, would("a.ts", 1, 2) + would("b.ts", 2, 3), left::untouched,
         left::untouched},
        {{"-sn", "a.ts", "0x100"}, would("a.ts", 1, 2), left::untouched, left::untouched},
        {{"-kn", "a.ts", "b.ts", "0x100"}, would("a.ts", 1, 2) + would("b.ts", 2, 3), left::untouched,
         left::untouched},
        {{"-nk", "b.ts", "0x100"}, would("b.ts", 2, 3), left::untouched, left::untouched},
        {{"-k", "-in", "a.ts", "0x100"}, would("a.ts", 1, 2), left::untouched, left::untouched},
        {{"-sk", "a.ts", "b.ts", "0x100"}, summary("a.ts", 1, 2) + summary("b.ts", 2, 3), left::saved,
         left::saved},
        {{"-ik", "a.ts", "0x100"}, summary("a.ts", 1, 2), left::patched, left::untouched},
        {{"-kk", "b.ts", "0x100"}, summary("b.ts", 2, 3), left::untouched, left::patched},
        {{"-save", "-kn", "a.ts", "0x100"}, would("a.ts", 1, 2), left::untouched, left::untouched},
        // -s and -i at once: no mode means both.
        {{"-s", "-i", "a.ts", "0x100"}, usagetext("tsheight"), left::untouched, left::untouched, true},
        {{"-i", "-s", "a.ts", "b.ts", "0x100"}, usagetext("tsheight"), left::untouched, left::untouched, true},
        {{"-si", "a.ts", "0x100"}, usagetext("tsheight"), left::untouched, left::untouched, true},
        {{"-is", "a.ts", "0x100"}, usagetext("tsheight"), left::untouched, left::untouched, true},
        {{"-k", "-sin", "a.ts", "0x100"}, usagetext("tsheight"), left::untouched, left::untouched, true},
        {{"-save", "-i", "a.ts", "0x100"}, usagetext("tsheight"), left::untouched, left::untouched, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        clear();
        put("a.ts", headerstream(1));
        put("b.ts", headerstream(2));
        const auto a = identity(path("a.ts")), b = identity(path("b.ts"));
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        // Two files end in their tally.
        bool survey = r.out.find("would fix") != std::string::npos;
        std::string err = r.usage ? tryline("tsheight") : "";
        if (!r.usage && r.args[r.args.size() - 2] == "b.ts" && r.args[r.args.size() - 3] == "a.ts")
            err = tally(2, {.fixed = 2, .survey = survey});
        EXPECT_EQ(t.err, err);
        EXPECT_EQ(t.status, r.usage ? 1 : 0);
        std::vector<std::string> names = {"a.ts"};
        if (r.a == left::saved)
            names.push_back("a.ts.out");
        names.push_back("b.ts");
        if (r.b == left::saved)
            names.push_back("b.ts.out");
        EXPECT_EQ(entries(), names);
        EXPECT_EQ(get("a.ts"), headerstream(1, r.a == left::patched));
        EXPECT_EQ(get("b.ts"), headerstream(2, r.b == left::patched));
        if (r.a == left::untouched) {
            EXPECT_EQ(identity(path("a.ts")), a);
        }
        if (r.b == left::untouched) {
            EXPECT_EQ(identity(path("b.ts")), b);
        }
        if (r.a == left::saved) {
            EXPECT_EQ(get("a.ts.out"), headerstream(1, true));
        }
        if (r.b == left::saved) {
            EXPECT_EQ(get("b.ts.out"), headerstream(2, true));
        }
    }
}

// A name that a shell puts first and that reads as an option
// ("-sport 2024.ts" as -s): the usage error, a line that names the file and
// the two safe spellings, and nothing opened. After --, every argument is
// an operand: the name is done as a name; so is ./-sport 2024.ts.
TEST_F(e2e, NameThatReadsAsAnOption)
{
    const std::string sport = "-sport 2024.ts";
    struct row {
        std::vector<std::string> files;  // headerstream(1), (2), ... each
        std::vector<std::string> args;
        std::string out, err;
        std::vector<bool> patched;  // each file replaced by its patched copy
        int status;
    };
    const row rows[] = {
        {{sport, "news.ts"}, {sport, "news.ts", "0x100"}, usagetext("tsheight"),
         optionfileline(sport) + tryline("tsheight"), {false, false}, 1},
        {{sport, "news.ts"}, {"--", sport, "news.ts", "0x100"}, summary(sport, 1, 2) + summary("news.ts", 2, 3),
         tally(2, {.fixed = 2}), {true, true}, 0},
        {{sport, "news.ts"}, {"./" + sport, "news.ts", "0x100"},
         summary("./" + sport, 1, 2) + summary("news.ts", 2, 3), tally(2, {.fixed = 2}), {true, true}, 0},
        {{sport, "news.ts"}, {"-k", "--", sport, "0x100"}, summary(sport, 1, 2), "", {true, false}, 0},
        // Any argument read as an option, the first or not, one letter or
        // several.
        {{"-s", "a.ts"}, {"-s", "a.ts", "0x100"}, usagetext("tsheight"), optionfileline("-s") + tryline("tsheight"),
         {false, false}, 1},
        {{"-s", "a.ts"}, {"-k", "-s", "a.ts", "0x100"}, usagetext("tsheight"),
         optionfileline("-s") + tryline("tsheight"), {false, false}, 1},
        {{"-s", "a.ts"}, {"-k", "--", "-s", "a.ts", "0x100"}, summary("-s", 1, 2) + summary("a.ts", 2, 3),
         tally(2, {.fixed = 2}), {true, true}, 0},
        {{"-in", "a.ts"}, {"-in", "a.ts", "0x100"}, usagetext("tsheight"),
         optionfileline("-in") + tryline("tsheight"), {false, false}, 1},
        {{"-in", "a.ts"}, {"-i", "--", "-in", "0x100"}, summary("-in", 1, 2), "", {true, false}, 0},
        // After --, a name that is not there is a name that is not there.
        {{"a.ts"}, {"--", "-k", "a.ts", "0x100"}, "No files match \"-k\"\n" + summary("a.ts", 1, 2),
         "No files match \"-k\": No such file or directory\n", {true}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        clear();
        std::vector<std::pair<ino_t, long long>> before;
        for (size_t i = 0; i < r.files.size(); i++) {
            put(r.files[i], headerstream(static_cast<int>(i) + 1));
            before.push_back(identity(path(r.files[i])));
        }
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        std::vector<std::string> names = r.files;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries(), names);
        for (size_t i = 0; i < r.files.size(); i++) {
            EXPECT_EQ(get(r.files[i]), headerstream(static_cast<int>(i) + 1, r.patched[i])) << r.files[i];
            if (!r.patched[i]) {
                EXPECT_EQ(identity(path(r.files[i])), before[i]) << r.files[i];
            }
        }
    }
}

// The whole PID operand is a PID from 0x0 to 0x1FFF, a list of them, or
// auto: anything else is a usage error that names it, with nothing opened,
// however many names come before it; with "-" all on standard error.
TEST_F(e2e, PidOperandThatIsNoPidIsAUsageError)
{
    for (const char* pid : {"atuo", "0x1OO", "0x10000", "0x2000", "auto,0x100", "0x11zz", " 0x11", "-1", "0x100zz",
                            "+0x100", "0x", "0x100,", "", "aut"}) {
        for (const auto& names : std::vector<std::vector<std::string>>{{"a.ts"}, {"-s", "a.ts", "b.ts"}, {"-"}}) {
            std::vector<std::string> args = names;
            args.push_back(pid);
            SCOPED_TRACE(testing::PrintToString(args));
            clear();
            put("a.ts", headerstream(1));
            put("b.ts", headerstream(2));
            const auto a = identity(path("a.ts"));
            toolresult t = run(args);
            bool dash = names[0] == "-";
            EXPECT_EQ(t.out, dash ? "" : usagetext("tsheight"));
            EXPECT_EQ(t.err, (dash ? usagetext("tsheight") : "") + notpidline(pid) + tryline("tsheight"));
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts"}));
            EXPECT_EQ(get("a.ts"), headerstream(1));
            EXPECT_EQ(get("b.ts"), headerstream(2));
            EXPECT_EQ(identity(path("a.ts")), a);
        }
    }
}

// Several operands and then the PID, as a shell or a user lists them: the
// last is the PID, every other a name or a pattern of the tool's. A name
// that is not there gets its line and reason where it stands, the others
// are done, and the run fails; the guard of the outputs covers the files of
// every operand.
TEST_F(e2e, EveryOperandButTheLastIsANameOrPattern)
{
    auto nomatch = [](const std::string& name) { return "No files match \"" + name + "\"\n"; };
    auto enoent = [](const std::string& name) {
        return aparterr("No files match \"" + name + "\"", "No such file or directory");
    };
    const std::string ownmatch = aparterr("Error opening file \"rec.out\" for writing",
                                          "File exists, and is one of this run's own matches");
    const std::vector<filerow> rows = {
        {{{"2024-05-01.ts", 1, left::patched}, {"2024-05-03.ts", 3, left::patched}},
         {"-i", "2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts", "0x100"},
         summary("2024-05-01.ts", 1, 2) + nomatch("2024-05-02.ts") + summary("2024-05-03.ts", 3, 4),
         enoent("2024-05-02.ts") + tally(2, {.fixed = 2}), 1},
        {{{"a.ts", 1, left::patched}, {"c.ts", 3, left::patched}},
         {"a.ts", "b.ts", "c.ts", "0x100"},
         summary("a.ts", 1, 2) + nomatch("b.ts") + summary("c.ts", 3, 4),
         enoent("b.ts") + tally(2, {.fixed = 2}), 1},
        {{{"a.ts", 1, left::saved}, {"c.ts", 3, left::saved}},
         {"-s", "b.ts", "d.ts", "a.ts", "c.ts", "0x100"},
         nomatch("b.ts") + nomatch("d.ts") + summary("a.ts", 1, 2) + summary("c.ts", 3, 4),
         enoent("b.ts") + enoent("d.ts") + tally(2, {.fixed = 2}), 1},
        // A pattern among names is expanded; one that matches nothing is
        // no failure.
        {{{"a.ts", 1, left::saved}, {"c1.ts", 2, left::saved}, {"c2.ts", 3, left::saved}},
         {"-s", "c*.ts", "a.ts", "0x100"},
         summary("c1.ts", 2, 3) + summary("c2.ts", 3, 4) + summary("a.ts", 1, 2), tally(3, {.fixed = 3}), 0},
        {{{"a.ts", 1, left::patched}},
         {"x*.ts", "a.ts", "0x100"}, nomatch("x*.ts") + summary("a.ts", 1, 2), "", 0},
        // rec's copy would destroy rec.out, which the pattern matches.
        {{{"rec", 1}, {"rec.out", 2}},
         {"rec", "re?.out", "0x100"}, "Error opening file \"rec.out\" for writing\n",
         ownmatch + tally(2, {.failed = 1, .notstarted = 1}), 1},
        {{{"rec", 1}, {"rec.out", 2}},
         {"-s", "r*c", "x.ts", "rec.out", "0x100"}, "Error opening file \"rec.out\" for writing\n",
         ownmatch + tally(2, {.failed = 1, .notstarted = 1}), 1},
    };
    expectrows(dir, rows, [this](const std::vector<std::string>& args) { return run(args); },
               [this] { clear(); });
}

/*-*************************************
*  Search
***************************************/

// A pattern with wildcards that matches nothing, as in an empty folder, is
// no failure; a name without wildcards names one file, and when that is not
// there, or no regular file, the line is followed by the reason and the run
// fails, in every mode.
TEST_F(e2e, NoMatchCreatesNothing)
{
    put("a.ts", headerstream(1));
    put(".b.ts", headerstream(1));
    ASSERT_EQ(mkdir(path("d.ts").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("f.ts").c_str(), 0644), 0);
    const std::vector<std::string> before = entries();
    const std::string enoent = "No such file or directory\n";
    struct row {
        std::string pattern, err;
    };
    const row rows[] = {
        {"x*", ""}, {"*.TS", ""}, {"?a.ts", ""}, {"a.ts?", ""}, {"d*", ""}, {"*b.ts", ""},
        {"nodir/*.ts", ""}, {"a.ts/*", ""}, {"nodir*/a.ts", ""},
        {"A.ts", enoent}, {"[a].ts", enoent}, {"a\\.ts", enoent}, {"", enoent},
        {"nodir/a.ts", enoent}, {"d.ts", "Is a directory; for the files in it and below, give \"d.ts/**/*.ts\"\n"},
        {"f.ts", "Invalid argument\n"},
        {"a.ts/b.ts", "Not a directory\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        for (const char* option : {"", "-s", "-i"}) {
            std::vector<std::string> args = {r.pattern, "auto"};
            if (*option)
                args.insert(args.begin(), option);
            toolresult t = run(args);
            EXPECT_EQ(t.out, "No files match \"" + r.pattern + "\"\n");
            EXPECT_EQ(t.err, r.err.empty() ? "" : "No files match \"" + r.pattern + "\": " + r.err);
            EXPECT_EQ(t.status, r.err.empty() ? 0 : 1);
            EXPECT_EQ(entries(), before);
            EXPECT_EQ(entries("d.ts"), std::vector<std::string>{});
            EXPECT_EQ(get("a.ts"), headerstream(1));
        }
    }
}

// A name may hold * and ?: an operand that names a file is that file
// alone, however a shell's quoting handed it over (Quiz\?.ts); only one
// that names no file is a pattern. A folder of such a name is no file to
// do, as any folder named.
TEST_F(e2e, NameWithWildcardsThatNamesAFileIsThatFile)
{
    const std::vector<filerow> rows = {
        {{{"Quiz?.ts", 1, left::saved}, {"Quiz1.ts", 2}}, {"-s", "Quiz?.ts", "0x100"},
         summary("Quiz?.ts", 1, 2)},
        {{{"a*.ts", 1, left::patched}, {"ab.ts", 2}}, {"a*.ts", "0x100"}, summary("a*.ts", 1, 2)},
        {{{"a*.ts", 1, left::patched}, {"ab.ts", 2}}, {"-i", "a*.ts", "0x100"}, summary("a*.ts", 1, 2)},
        {{{"Quiz?.ts", 1, left::saved}, {"Quiz1.ts", 2}, {"b.ts", 3, left::saved}},
         {"-s", "b.ts", "Quiz?.ts", "0x100"}, summary("b.ts", 3, 4) + summary("Quiz?.ts", 1, 2),
         tally(2, {.fixed = 2})},
        {{{"Quiz?.ts", 1, left::saved}, {"Quiz1.ts", 2}, {"b.ts", 3, left::saved}},
         {"-s", "Quiz?.ts", "b.ts", "0x100"}, summary("Quiz?.ts", 1, 2) + summary("b.ts", 3, 4),
         tally(2, {.fixed = 2})},
        // No file has the name: a pattern.
        {{{"Quiz1.ts", 2, left::saved}, {"Quiz2.ts", 3, left::saved}}, {"-s", "Quiz?.ts", "0x100"},
         summary("Quiz1.ts", 2, 3) + summary("Quiz2.ts", 3, 4), tally(2, {.fixed = 2})},
        {{{"d?/", 0}, {"d1", 2}}, {"d?", "0x100"}, "No files match \"d?\"\n",
         "No files match \"d?\": Is a directory; for the files in it and below, give \"d?/**/*.ts\"\n", 1},
    };
    expectrows(dir, rows, [this](const std::vector<std::string>& args) { return run(args); },
               [this] { clear(); });
}

// Each file has its own number of headers, so a .out made from the wrong
// input shows.
TEST_F(e2e, WildcardsMatchInByteOrder)
{
    const std::vector<std::pair<std::string, int>> files = {
        {"a.ts", 1}, {"b.ts", 2},   {"B.ts", 3},       {"ab.ts", 4},
        {"[a].ts", 5}, {"a.TS", 6}, {".hidden.ts", 7}, {"target.bin", 8},
    };
    struct row {
        std::string pattern;
        std::vector<std::string> matches;  // in the order processed
    };
    const row rows[] = {
        {"*.ts", {"B.ts", "[a].ts", "a.ts", "ab.ts", "b.ts", "link.ts"}},
        {"?.ts", {"B.ts", "a.ts", "b.ts"}},
        {"[a].ts", {"[a].ts"}},
        {"a*", {"a.TS", "a.ts", "ab.ts"}},
        {"*a*.t?", {"[a].ts", "a.ts", "ab.ts"}},
        {".*", {".hidden.ts"}},
        {"*", {"B.ts", "[a].ts", "a.TS", "a.ts", "ab.ts", "b.ts", "link.ts", "target.bin"}},
        {"l*k.ts", {"link.ts"}},
        {"**.bin", {"target.bin"}},
    };
    auto headersof = [&](const std::string& name) {
        std::string target = name == "link.ts" ? "target.bin" : name;
        for (const auto& [n, h] : files)
            if (n == target)
                return h;
        return -1;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        for (const auto& [name, headers] : files)
            put(name, headerstream(headers));
        ASSERT_EQ(symlink("target.bin", path("link.ts").c_str()), 0);
        ASSERT_EQ(mkdir(path("d.ts").c_str(), 0755), 0);

        toolresult t = run({"-s", r.pattern, "0x100"});
        std::string out;
        std::vector<std::string> left = {"d.ts", "link.ts"};
        for (const std::string& m : r.matches) {
            out += summary(m, headersof(m), headersof(m) + 1);
            left.push_back(m + ".out");
            EXPECT_EQ(get(m + ".out"), headerstream(headersof(m), true)) << m;
            EXPECT_EQ(modeof(path(m + ".out")), 0644) << m;
        }
        EXPECT_EQ(t.out, out);
        int n = static_cast<int>(r.matches.size());
        EXPECT_EQ(t.err, n > 1 ? tally(n, {.fixed = n}) : "");
        EXPECT_EQ(t.status, 0);
        for (const auto& [name, headers] : files) {
            left.push_back(name);
            EXPECT_EQ(get(name), headerstream(headers)) << name;
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(), left);
        char target[64] = {};
        EXPECT_EQ(readlink(path("link.ts").c_str(), target, sizeof target - 1), 10);
        EXPECT_STREQ(target, "target.bin");

        clear();
    }
}

// The files that a run makes, its .out files and the replaced inputs, match
// the pattern too, and are not processed: the list is taken before the first.
TEST_F(e2e, FilesMadeDuringTheRunAreNotProcessed)
{
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "-s" : "replace");
        put("a", headerstream(1));
        put("b", headerstream(2));
        std::vector<std::string> args = {"*", "0x100"};
        if (save)
            args.insert(args.begin(), "-s");
        toolresult t = run(args);
        EXPECT_EQ(t.out, summary("a", 1, 2) + summary("b", 2, 3));
        EXPECT_EQ(t.err, tally(2, {.fixed = 2}));
        EXPECT_EQ(t.status, 0);
        if (save) {
            EXPECT_EQ(entries(), (std::vector<std::string>{"a", "a.out", "b", "b.out"}));
            EXPECT_EQ(get("a.out"), headerstream(1, true));
            EXPECT_EQ(get("b.out"), headerstream(2, true));
        } else {
            EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(get("a"), headerstream(1, true));
            EXPECT_EQ(get("b"), headerstream(2, true));
        }
        clear();
    }
}

TEST_F(e2e, PatternWithADirectory)
{
    struct row {
        std::string pattern;
        bool save;
        std::string name;  // as printed
    };
    const row rows[] = {
        {"rec/*.ts", false, "rec/a.ts"},
        {"rec/*.ts", true, "rec/a.ts"},
        {"./rec/?.t?", false, "./rec/a.ts"},
        {"rec/a.ts", true, "rec/a.ts"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern + (r.save ? " -s" : ""));
        ASSERT_EQ(mkdir(path("rec").c_str(), 0755), 0);
        put("rec/a.ts", headerstream(2), 0640);
        put("rec/b.bin", headerstream(1));
        put("a.ts", headerstream(3));
        std::vector<std::string> args = {r.pattern, "0x100"};
        if (r.save)
            args.insert(args.begin(), "-s");
        toolresult t = run(args);
        EXPECT_EQ(t.out, summary(r.name, 2, 3));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "rec"}));
        EXPECT_EQ(get("a.ts"), headerstream(3));
        EXPECT_EQ(get("rec/b.bin"), headerstream(1));
        if (r.save) {
            EXPECT_EQ(entries("rec"), (std::vector<std::string>{"a.ts", "a.ts.out", "b.bin"}));
            EXPECT_EQ(get("rec/a.ts"), headerstream(2));
            EXPECT_EQ(get("rec/a.ts.out"), headerstream(2, true));
            EXPECT_EQ(modeof(path("rec/a.ts.out")), 0640);
        } else {
            EXPECT_EQ(entries("rec"), (std::vector<std::string>{"a.ts", "b.bin"}));
            EXPECT_EQ(get("rec/a.ts"), headerstream(2, true));
            EXPECT_EQ(modeof(path("rec/a.ts")), 0640);
        }
        clear();
    }
}

// tsheight *.ts 0x100 as a shell hands it over: names taken literally, in
// the order given, and the last operand the PID.
TEST_F(e2e, ShellExpandedNames)
{
    enum state { untouched, replaced, saved };
    struct row {
        std::vector<std::string> args;
        std::string out;
        state a, b;  // what becomes of a.ts (1 header) and b.ts (2 headers)
        int status = 0;
        std::string err = "";
    };
    auto enoent = [](const std::string& name) {
        return aparterr("No files match \"" + name + "\"", "No such file or directory");
    };
    const std::string nomatch = "No files match \"";
    const std::string two = tally(2, {.fixed = 2});
    const row rows[] = {
        {{"a.ts", "b.ts", "0x100"}, summary("a.ts", 1, 2) + summary("b.ts", 2, 3), replaced,
         replaced, 0, two},
        {{"b.ts", "a.ts", "0x100"}, summary("b.ts", 2, 3) + summary("a.ts", 1, 2), replaced,
         replaced, 0, two},
        {{"-s", "a.ts", "b.ts", "0x100"}, summary("a.ts", 1, 2) + summary("b.ts", 2, 3), saved,
         saved, 0, two},
        // A name that is not there, or no regular file: the others are done,
        // and the run fails.
        {{"a.ts", "b.ts", "missing.ts", "0x100"},
         summary("a.ts", 1, 2) + summary("b.ts", 2, 3) + nomatch + "missing.ts\"\n", replaced,
         replaced, 1, enoent("missing.ts") + two},
        {{"a.ts", "d.ts", "b.ts", "0x100"},
         summary("a.ts", 1, 2) + nomatch + "d.ts\"\n" + summary("b.ts", 2, 3), replaced, replaced,
         1, "No files match \"d.ts\": Is a directory; for the files in it and below, give \"d.ts/**/*.ts\"\n" + two},
        {{"-i", "missing.ts", "a.ts", "0x100"}, nomatch + "missing.ts\"\n" + summary("a.ts", 1, 2),
         replaced, untouched, 1, enoent("missing.ts")},
        // A pattern among them is the tool's, listed before the first file.
        {{"*.ts", "a.ts", "0x100"}, summary("a.ts", 1, 2) + summary("b.ts", 2, 3) + summary("a.ts", 0, 2),
         replaced, replaced, 0, tally(3, {.fixed = 2, .nothing = 1})},
        {{"b.ts", "b.ts", "0X100"}, summary("b.ts", 2, 3) + summary("b.ts", 0, 3), untouched,
         replaced, 0, tally(2, {.fixed = 1, .nothing = 1})},
        // The last operand is the PID, whatever the second is: a missing
        // name is no PID ("cafe.ts" would read as 0xCAFE).
        {{"a.ts", "missing.ts", "b.ts", "0x100"},
         summary("a.ts", 1, 2) + nomatch + "missing.ts\"\n" + summary("b.ts", 2, 3), replaced,
         replaced, 1, enoent("missing.ts") + two},
        {{"a.ts", "cafe.ts", "b.ts", "0x100"},
         summary("a.ts", 1, 2) + nomatch + "cafe.ts\"\n" + summary("b.ts", 2, 3), replaced, replaced,
         1, enoent("cafe.ts") + two},
        // So a PID before the last operand is a name, and the last is no
        // PID: "b.ts" names a file, "more" and "ignored" are no PIDs.
        {{"a.ts", "0x100", "b.ts"}, usagetext("tsheight"), untouched, untouched, 1,
         tryline("tsheight")},
        {{"-s", "a.ts", "0x100", "extra", "more"}, usagetext("tsheight"), untouched, untouched, 1,
         notpidline("more") + tryline("tsheight")},
        {{"-i", "a.ts", "0x100", "ignored"}, usagetext("tsheight"), untouched, untouched, 1,
         notpidline("ignored") + tryline("tsheight")},
        // Two operands: "b.ts" names a file, so it is no PID.
        {{"a.ts", "b.ts"}, usagetext("tsheight"), untouched, untouched, 1, tryline("tsheight")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        put("a.ts", headerstream(1));
        put("b.ts", headerstream(2));
        ASSERT_EQ(mkdir(path("d.ts").c_str(), 0755), 0);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        std::vector<std::string> left = {"a.ts", "b.ts", "d.ts"};
        const std::pair<std::string, state> results[] = {{"a.ts", r.a}, {"b.ts", r.b}};
        for (const auto& [name, st] : results) {
            int headers = name == "a.ts" ? 1 : 2;
            EXPECT_EQ(get(name), headerstream(headers, st == replaced)) << name;
            if (st == saved) {
                EXPECT_EQ(get(name + ".out"), headerstream(headers, true)) << name;
                left.push_back(name + ".out");
            }
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(), left);
        clear();
    }
}

/*-*************************************
*  Files
***************************************/

// The output takes the input's permission bits whatever the umask (022
// here), in place of the input or beside it. Mode 0444 is replaced only
// where the user may write it all the same (root), as -i patches it.
TEST_F(e2e, ReplacementKeepsThePermissionBits)
{
    for (bool save : {false, true}) {
        for (mode_t mode : {0600, 0640, 0664, 0755, 0444}) {
            if (!save && mode == 0444 && geteuid() != 0)
                continue;  // refused: e2e_replace_test.cpp
            SCOPED_TRACE(testing::Message() << (save ? "-s " : "") << std::oct << mode);
            put("a.ts", headerstream(3), mode);
            std::vector<std::string> args = {"a.ts", "0x100"};
            if (save)
                args.insert(args.begin(), "-s");
            toolresult t = run(args);
            EXPECT_EQ(t.out, summary("a.ts", 3, 4));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            if (save) {
                EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out"}));
                EXPECT_EQ(get("a.ts"), headerstream(3));
                EXPECT_EQ(modeof(path("a.ts")), static_cast<int>(mode));
                EXPECT_EQ(get("a.ts.out"), headerstream(3, true));
                EXPECT_EQ(modeof(path("a.ts.out")), static_cast<int>(mode));
                ASSERT_EQ(unlink(path("a.ts.out").c_str()), 0);
            } else {
                EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
                EXPECT_EQ(get("a.ts"), headerstream(3, true));
                EXPECT_EQ(modeof(path("a.ts")), static_cast<int>(mode));
            }
            ASSERT_EQ(unlink(path("a.ts").c_str()), 0);
        }
    }
}

TEST_F(e2e, SaveModeOverwritesAnExistingOut)
{
    put("a.ts", headerstream(2), 0640);
    put("a.ts.out", bytes(100000, 0x47), 0644);
    toolresult t = run({"-s", "a.ts", "0x100"});
    EXPECT_EQ(t.out, summary("a.ts", 2, 3));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out"}));
    EXPECT_EQ(get("a.ts"), headerstream(2));
    EXPECT_EQ(modeof(path("a.ts")), 0640);
    EXPECT_EQ(get("a.ts.out"), headerstream(2, true));
    EXPECT_EQ(modeof(path("a.ts.out")), 0640);
}

TEST_F(e2e, ReplacingAnExistingOutInDefaultMode)
{
    put("a.ts", headerstream(2));
    put("a.ts.out", bytes(100000, 0x47));
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_EQ(t.out, summary("a.ts", 2, 3));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
    EXPECT_EQ(get("a.ts"), headerstream(2, true));
}

TEST_F(e2e, FileWithoutHeadersIsReplacedByAnIdenticalCopy)
{
    put("n.ts", noheaderstream(), 0600);
    toolresult t = run({"n.ts", "0x100"});
    EXPECT_EQ(t.out, summary("n.ts", 0, 4));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"n.ts"});
    EXPECT_EQ(get("n.ts"), noheaderstream());
    EXPECT_EQ(modeof(path("n.ts")), 0600);
}

// An empty input is finished like any other: its summary line, its
// replacement, and the run goes on with the next match.
TEST_F(e2e, EmptyFileIsFinishedAndTheRunGoesOn)
{
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "-s" : "replace");
        put("e.ts", {}, 0640);
        put("f.ts", headerstream(1));
        std::vector<std::string> args = {"*.ts", "0x100"};
        if (save)
            args.insert(args.begin(), "-s");
        toolresult t = run(args);
        EXPECT_EQ(t.out, "e.ts: fixed 0 sequence headers in 0 packets\n" + summary("f.ts", 1, 2));
        EXPECT_EQ(t.err, tally(2, {.fixed = 1, .nothing = 1}));
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(get("e.ts"), bytes{});
        EXPECT_EQ(modeof(path("e.ts")), 0640);
        if (save) {
            EXPECT_EQ(entries(),
                      (std::vector<std::string>{"e.ts", "e.ts.out", "f.ts", "f.ts.out"}));
            EXPECT_EQ(get("e.ts.out"), bytes{});
            EXPECT_EQ(modeof(path("e.ts.out")), 0640);
            EXPECT_EQ(get("f.ts.out"), headerstream(1, true));
        } else {
            EXPECT_EQ(entries(), (std::vector<std::string>{"e.ts", "f.ts"}));
            EXPECT_EQ(get("f.ts"), headerstream(1, true));
        }
        clear();
    }
}

/*-*************************************
*  Sync error
***************************************/

// A file that fails in its first chunk leaves no empty .out behind.
TEST_F(e2e, SyncErrorKeepsTheInputAndNoEmptyOut)
{
    auto badsync = [](int which) {
        bytes s = headerstream(1);  // packets 0 (0x100) and 1 (0x101)
        add(s, {.pid = 0x100, .payload = seqheader(1920, 1088)});
        add(s, {.pid = 0x101});
        add(s, {.pid = 0x100, .payload = seqheader(1920, 1088)});
        add(s, {.pid = 0x101});
        s[static_cast<size_t>(which) * 188] = 0x46;
        return s;
    };
    bytes misaligned = headerstream(3);
    misaligned.insert(misaligned.begin() + 376, 0x47);  // a stray byte after packet 1
    struct row {
        std::string what;
        bytes stream;
    };
    const row rows[] = {
        {"third packet, selected", badsync(2)},
        {"fourth packet, other PID", badsync(3)},
        {"last packet, other PID", badsync(5)},
        {"first packet", badsync(0)},
        {"mis-aligned", misaligned},
    };
    for (const row& r : rows) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(r.what + (save ? " -s" : ""));
            put("s.ts", r.stream, 0640);
            std::vector<std::string> args = {"s.ts", "0x100"};
            if (save)
                args.insert(args.begin(), "-s");
            toolresult t = run(args);
            EXPECT_EQ(t.out, "Error in s.ts: missing, bad, or mis-aligned sync\n");
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), std::vector<std::string>{"s.ts"});
            EXPECT_EQ(get("s.ts"), r.stream);
        }
    }
}

// A file of 192-byte packets (M2TS: a time stamp before each) or of 204-byte
// ones (parity after each): the sync error as ever, then a hint on standard
// error that names the size and says that only 188-byte packets are read;
// given the PID, with `auto`, in place, and as a stream. 188-byte packets
// with a bad one, or one packet that shows no spacing, get no hint.
TEST_F(e2e, SyncErrorHintsAtPacketsOfAnotherSize)
{
    bytes bad = headerstream(3);
    bad[2 * 188] = 0x46;
    const struct {
        const char* name;
        bytes data;
        std::string hint;
    } rows[] = {
        {"cam.m2ts", resized(demostream(), 4, 0),
         "hint: cam.m2ts has 192-byte packets (M2TS); only 188-byte packets are read\n"},
        {"p.ts", resized(demostream(), 0, 16), "hint: p.ts has 204-byte packets; only 188-byte packets are read\n"},
        {"b.ts", bad, ""},
        {"one.m2ts", resized(packet({.payload = seqheader(1920, 1088)}), 4, 0), ""},
    };
    for (const auto& r : rows) {
        const std::string name = r.name;
        const std::string sync = "Error in " + name + ": missing, bad, or mis-aligned sync\n";
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {name, "0x100"}, {"-s", name, "auto"}, {"-i", name, "0x100"}}) {
            SCOPED_TRACE(testing::Message() << args[0] << " " << args[1]);
            clear();
            put(name, r.data);
            toolresult t = run(args);
            EXPECT_EQ(t.out, sync);
            EXPECT_EQ(t.err, r.hint);
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), std::vector<std::string>{name});
            EXPECT_TRUE(samebytes(get(name), r.data));
        }
        SCOPED_TRACE(name + " as a stream");
        toolresult t = run({"-", "0x100"}, {.inputfile = name});
        std::string hint = r.hint.empty() ? "" : "hint: -" + r.hint.substr(6 + name.size());
        EXPECT_EQ(t.err, "Error in -: missing, bad, or mis-aligned sync\n" + hint);
        EXPECT_EQ(t.status, 1);
    }
}

// A failure ends the run at once: files done before stay done, later
// matches are not touched.
TEST_F(e2e, SyncErrorEndsTheRun)
{
    bytes bad = headerstream(2);
    bad[2 * 188] = 0x00;
    put("a.ts", headerstream(1));
    put("b.ts", bad);
    put("c.ts", headerstream(3));
    toolresult t = run({"*.ts", "0x100"});
    EXPECT_EQ(t.out, summary("a.ts", 1, 2) + "Error in b.ts: missing, bad, or mis-aligned sync\n");
    EXPECT_EQ(t.err, tally(3, {.fixed = 1, .failed = 1, .notstarted = 1}));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts", "c.ts"}));
    EXPECT_EQ(get("a.ts"), headerstream(1, true));
    EXPECT_EQ(get("b.ts"), bad);
    EXPECT_EQ(get("c.ts"), headerstream(3));
}
