// The PID `auto`, --help and --version, run end to end: each file's PID from
// its own PAT and PMT, a failure that leaves the file as it is where they
// give none or several, and the texts the tool prints about itself.
#include <algorithm>

#include "refscan.h"
#include "tool.h"

namespace {

std::string usagelines(const std::string& argv0)
{
    return "Usage: " + argv0 +
           " [-s] <input file/pattern> <0xPID>\n"
           "  -s: save input files instead of overwriting them\n";
}

// Tables naming one video PID of `type` and an audio PID 0x100, then
// `headers` packets of the video that each begin with a 1920x1088 sequence
// header, each followed by a packet of PID 0x100 with one too.
bytes tablestream(int pid, int headers, uint8_t type = 0x02)
{
    bytes s = programtables({{{type, pid}, {0x03, 0x100}}});
    for (int i = 0; i < headers; i++) {
        add(s, {.pid = pid, .payload = seqheader(1920, 1088)});
        add(s, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    }
    return s;
}

// `stream` with the PAT and the PMT of programtables() (PIDs 0 and 0x1000,
// one packet each) carried behind an adaptation field of `aflength` bytes
// (-1: none) and, with `fill`, after as many stuffing bytes (pointer_field)
// as end each section on its packet's last byte.
bytes recarried(bytes stream, int aflength, bool fill)
{
    for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
        int pid = ((stream[at + 1] & 0x1F) << 8) | stream[at + 2];
        if (pid != 0 && pid != 0x1000)
            continue;
        const uint8_t* section = &stream[at + 5];  // behind a pointer_field of 0
        size_t length = 3 + static_cast<size_t>(((section[1] & 0x0F) << 8) | section[2]);
        size_t room = static_cast<size_t>(188 - (aflength < 0 ? 4 : 5 + aflength));
        size_t pointer = fill ? room - 1 - length : 0;
        bytes payload(1 + pointer, 0xFF);
        payload[0] = static_cast<uint8_t>(pointer);
        payload.insert(payload.end(), section, section + length);
        bytes p = packet({.pid = pid, .aflength = aflength, .flags = 0x40, .payload = payload});
        if (aflength > 0)
            p[5] = 0x00;  // no flags; the rest is stuffing
        std::copy(p.begin(), p.end(), stream.begin() + static_cast<long>(at));
    }
    return stream;
}

const std::string several = "Error in f.ts: several MPEG-2 video PIDs in its program tables: ";
const std::string none = "Error in f.ts: no MPEG-2 video PID in its program tables\n";

}  // namespace

// Exactly one video PID in the tables: the file is done with it, as with the
// PID given, in both modes and in any letter case. The 1080 and 720 controls
// get their PID and keep every byte.
TEST_F(e2e, AutoTakesTheOneVideoPidOfTheTables)
{
    struct row {
        const char* what;
        bytes data;
        int pid;          // the PID the tables name
        long long fixed;  // headers it patches there
    };
    const row rows[] = {
        {"p1088.ts", fixture("p1088.ts"), 0x100, 3},
        {"i1088.ts", fixture("i1088.ts"), 0x100, 3},
        {"c1080.ts", fixture("c1080.ts"), 0x100, 0},
        {"c720.ts", fixture("c720.ts"), 0x100, 0},
        {"MPEG-2 video on 0x1e1", tablestream(0x1E1, 4), 0x1E1, 4},
        {"MPEG-1 video on 0x42", tablestream(0x42, 2, 0x01), 0x42, 2},
        {"sections ending on their packets' last byte", recarried(tablestream(0x1E1, 2), -1, true), 0x1E1, 2},
        {"sections behind an adaptation field", recarried(tablestream(0x1E1, 2), 20, false), 0x1E1, 2},
        {"sections behind an adaptation field, ending on the last byte",
         recarried(tablestream(0x1E1, 2), 7, true), 0x1E1, 2},
    };
    for (const row& r : rows) {
        patched want = reference(r.data, r.pid);
        ASSERT_EQ(want.fixed, r.fixed) << r.what;
        for (const char* word : {"auto", "AUTO", "Auto"}) {
            for (bool savemode : {false, true}) {
                SCOPED_TRACE(testing::Message() << r.what << " " << word << " -s " << savemode);
                put("f.ts", r.data);
                std::vector<std::string> args = {"f.ts", word};
                if (savemode)
                    args.insert(args.begin(), "-s");
                toolresult t = run(args);
                EXPECT_EQ(t.out, summary("f.ts", want.fixed, want.packets));
                EXPECT_EQ(t.err, "");
                EXPECT_EQ(t.status, 0);
                if (savemode) {
                    EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "f.ts.out"}));
                    EXPECT_TRUE(samebytes(get("f.ts"), r.data));
                    EXPECT_TRUE(samebytes(get("f.ts.out"), want.data));
                } else {
                    EXPECT_EQ(entries(), std::vector<std::string>{"f.ts"});
                    EXPECT_TRUE(samebytes(get("f.ts"), want.data));
                }
                clear();
            }
        }
    }
}

// None or several: the failure, status 1, the file as it was, no .out made
// (an old one is left alone), and the run ends there.
TEST_F(e2e, AutoFailsWithoutExactlyOneVideoPid)
{
    struct row {
        const char* what;
        bytes data;
        std::string out;
    };
    const row rows[] = {
        {"two programs", fixture("twoprog.ts"), several + "0x100, 0x200\n"},
        {"no tables", headerstream(3), none},
        {"audio and H.264 only", concat({programtables({{{0x03, 0x101}, {0x1B, 0x102}}}), headerstream(2)}), none},
        {"three in two programs", programtables({{{0x02, 0x300}}, {{0x01, 0x20}, {0x02, 0x1FFE}}}),
         several + "0x20, 0x300, 0x1ffe\n"},
        {"empty", {}, none},
    };
    for (const row& r : rows) {
        for (bool savemode : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << " -s " << savemode);
            put("f.ts", r.data);
            put("z.ts", fixture("p1088.ts"));
            std::vector<std::string> args = {"*.ts", "auto"};
            if (savemode)
                args.insert(args.begin(), "-s");
            toolresult t = run(args);
            EXPECT_EQ(t.out, r.out);
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "z.ts"}));
            EXPECT_TRUE(samebytes(get("f.ts"), r.data));
            EXPECT_TRUE(samebytes(get("z.ts"), fixture("p1088.ts")));
            clear();
        }
    }

    // An old f.ts.out stays as it was.
    put("f.ts", fixture("twoprog.ts"));
    put("f.ts.out", {1, 2, 3});
    toolresult t = run({"-s", "f.ts", "auto"});
    EXPECT_EQ(t.out, several + "0x100, 0x200\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(get("f.ts.out"), (bytes{1, 2, 3}));
}

// Names a shell expanded, `auto` last: each file with its own PID; a name
// that is not there fails the run after the others; the first file that
// fails ends the run, the ones before it done, the rest untouched.
TEST_F(e2e, AutoWithNamesAShellExpanded)
{
    const bytes a = tablestream(0x1E1, 2), b = fixture("p1088.ts"), c = tablestream(0x31, 1);
    const patched pa = reference(a, 0x1E1), pb = reference(b, 0x100), pc = reference(c, 0x31);
    const bytes two = fixture("twoprog.ts");

    put("a.ts", a);
    put("b.ts", b);
    put("c.ts", c);
    toolresult t = run({"a.ts", "b.ts", "missing.ts", "c.ts", "auto"});
    EXPECT_EQ(t.out, summary("a.ts", 2, pa.packets) + summary("b.ts", 3, pb.packets)
                         + "No files match \"missing.ts\"\n" + summary("c.ts", 1, pc.packets));
    EXPECT_EQ(t.err, "No such file or directory\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts"), pa.data));
    EXPECT_TRUE(samebytes(get("b.ts"), pb.data));
    EXPECT_TRUE(samebytes(get("c.ts"), pc.data));
    clear();

    put("a.ts", a);
    put("t.ts", two);
    put("c.ts", c);
    t = run({"-s", "a.ts", "t.ts", "c.ts", "AUTO"});
    EXPECT_EQ(t.out, summary("a.ts", 2, pa.packets)
                         + "Error in t.ts: several MPEG-2 video PIDs in its program tables: 0x100, 0x200\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out", "c.ts", "t.ts"}));
    EXPECT_TRUE(samebytes(get("a.ts.out"), pa.data));
    EXPECT_TRUE(samebytes(get("a.ts"), a));
    EXPECT_TRUE(samebytes(get("t.ts"), two));
    EXPECT_TRUE(samebytes(get("c.ts"), c));
}

// The tables far into the file, past the first pieces read: the whole file
// is then scanned from its first byte, the headers before the tables too.
TEST_F(e2e, AutoScansTheWholeFileFromItsStart)
{
    bytes data;
    for (int i = 0; i < 1500; i++)
        add(data, {.pid = i % 500 == 0 ? 0x1E1 : 0x1FFF, .payload = seqheader(1920, 1088)});
    bytes tables = programtables({{{0x02, 0x1E1}}});
    std::copy(tables.begin(), tables.end(), data.begin() + 1200 * 188);
    patched want = reference(data, 0x1E1);
    ASSERT_EQ(want.fixed, 3);

    put("f.ts", data);
    toolresult t = run({"-s", "f.ts", "auto"});
    EXPECT_EQ(t.out, summary("f.ts", want.fixed, want.packets));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("f.ts.out"), want.data));
}

// --help and --version, each only alone; with anything after them they are
// read as a pattern, as before, and a name that is not there fails.
TEST_F(e2e, HelpAndVersion)
{
    put("a.ts", headerstream(1));
    const std::string help = usagelines("tsh")
                             + "  without -s or -i: each input is replaced by its patched copy\n"
                               "  -i: patch input files in place instead of writing copies\n"
                               "  auto: as <0xPID>, take each file's video PID from its program tables\n"
                               "See the manual page tsheight(1).\n";
    struct row {
        std::vector<std::string> args;
        std::string out;
        int status;
        std::string err = "";
    };
    const row rows[] = {
        {{"--help"}, help, 0},
        {{"--version"}, "tsheight " TSHEIGHT_VERSION "\n", 0},
        {{"--help", "zz"}, usagelines("tsh"), 1},
        {{"--version", "a.ts"}, usagelines("tsh"), 1},  // a PID that names a file
        {{"--version", "0xa"}, "No files match \"--version\"\n", 1, "No such file or directory\n"},
        {{"--help", "0x100"}, "No files match \"--help\"\n", 1, "No such file or directory\n"},
        {{"-s", "--help"}, usagelines("tsh"), 1},
        {{"-help"}, usagelines("tsh"), 1},
        {{"--Help"}, usagelines("tsh"), 1},
        {{"-i"}, usagelines("tsh"), 1},
        {{"-i", "a.ts"}, usagelines("tsh"), 1},
        {{"a.ts", "auto0"}, summary("a.ts", 0, 1), 0},  // not auto: PID 0xA
    };
    for (const row& r : rows) {
        std::vector<std::string> argv = r.args;
        argv.insert(argv.begin(), "tsh");
        SCOPED_TRACE(testing::PrintToString(argv));
        toolresult t = runtool(argv, dir);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
        EXPECT_EQ(get("a.ts"), headerstream(1));
    }
}
