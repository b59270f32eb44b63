// The PID `auto`, --help and --version, run end to end: each file's video
// PIDs from its own PAT and PMTs, a failure that leaves the file as it is
// where they give none, and the texts the tool prints about itself.
#include <algorithm>

#include "refscan.h"
#include "tool.h"

namespace {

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

const std::string notables =
    "Error in f.ts: no program association table (PAT) in its first 16 MiB; give the PID to patch\n";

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
                toolresult t = run(withflag(savemode ? "-s" : "", {"f.ts", word}));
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

// Several video PIDs, in one program or several: each is patched in the one
// pass, as the list of them given patches them, in every mode and from
// standard input, each PID's payload its own: a header cut across two of its
// packets with the other PIDs' packets between them is patched too.
TEST_F(e2e, AutoTakesEveryVideoPidOfEveryProgram)
{
    // Headers of 0x20, 0x300 and 0x1ffe each cut across two packets of its
    // PID, the packets of the others between.
    bytes three = programtables({{{0x02, 0x300}}, {{0x01, 0x20}, {0x03, 0x21}, {0x02, 0x1FFE}}});
    const bytes h = seqheader(1920, 1088);
    for (int round = 0; round < 3; round++) {
        for (int pid : {0x20, 0x300, 0x1FFE, 0x21}) {
            bytes first(184, 0xAA);
            std::copy(h.begin(), h.begin() + 3 + round, first.end() - 3 - round);
            add(three, {.pid = pid, .payload = first});
        }
        for (int pid : {0x1FFE, 0x21, 0x20, 0x300}) {
            bytes rest(h.begin() + 3 + round, h.end());
            add(three, {.pid = pid, .payload = rest});
        }
    }
    struct row {
        const char* what;
        bytes data;
        const char* list;        // the PIDs the tables list as video
        std::vector<int> pids;
        long long fixed;
    };
    const row rows[] = {
        {"two programs", fixture("twoprog.ts"), "0x100,0x200", {0x100, 0x200}, 6},
        {"three in two programs, headers cut", three, "0x20,0x300,0x1ffe", {0x20, 0x300, 0x1FFE}, 9},
    };
    for (const row& r : rows) {
        patched want = reference(r.data, r.pids);
        ASSERT_EQ(want.fixed, r.fixed) << r.what;
        for (const char* mode : {"", "-s", "-i"}) {
            SCOPED_TRACE(testing::Message() << r.what << " " << mode);
            auto args = [&](const char* pid) {
                std::vector<std::string> a = {"f.ts", pid};
                if (*mode)
                    a.insert(a.begin(), mode);
                return a;
            };
            put("f.ts", r.data);
            toolresult t = run(args("auto"));
            EXPECT_EQ(t.out, summary("f.ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            bool saved = std::string(mode) == "-s";
            EXPECT_TRUE(samebytes(get(saved ? "f.ts.out" : "f.ts"), want.data));
            std::optional<bytes> in = get("f.ts"), out = get("f.ts.out");
            clear();

            put("f.ts", r.data);
            toolresult given = run(args(r.list));
            EXPECT_EQ(given.out, t.out);
            EXPECT_EQ(given.err, t.err);
            EXPECT_EQ(given.status, 0);
            EXPECT_EQ(get("f.ts"), in);
            EXPECT_EQ(get("f.ts.out"), out);
            clear();
        }
        put("in.ts", r.data);
        toolresult s = run({"-", "auto"}, {.stdoutis = childsetup::output::file, .inputfile = "in.ts",
                                           .outputfile = "out.ts"});
        EXPECT_EQ(s.out, "");
        EXPECT_EQ(s.err, summary("-", want.fixed, want.packets));
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(samebytes(get("out.ts"), want.data));
        toolresult listed = run({"-", r.list}, {.stdoutis = childsetup::output::file, .inputfile = "in.ts",
                                                .outputfile = "listed.ts"});
        EXPECT_EQ(listed.err, s.err);
        EXPECT_EQ(listed.status, 0);
        EXPECT_TRUE(samebytes(get("listed.ts"), want.data));
        clear();
    }
}

// No PAT at all: the failure, status 1, the file as it was, no .out made
// (an old one is left alone), and the run ends there.
TEST_F(e2e, AutoFailsWithoutAPat)
{
    struct row {
        const char* what;
        bytes data;
        std::string out;
    };
    const row rows[] = {
        {"no tables", headerstream(3), notables},
        {"no tables, one packet cut short", bytes(100, 0x47), notables},
    };
    for (const row& r : rows) {
        for (bool savemode : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << " -s " << savemode);
            put("f.ts", r.data);
            put("z.ts", fixture("p1088.ts"));
            toolresult t = run(withflag(savemode ? "-s" : "", {"*.ts", "auto"}));
            EXPECT_EQ(t.out, r.out);
            EXPECT_EQ(t.err, tally(2, {.failed = 1, .notstarted = 1}));
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "z.ts"}));
            EXPECT_TRUE(samebytes(get("f.ts"), r.data));
            EXPECT_TRUE(samebytes(get("z.ts"), fixture("p1088.ts")));
            clear();
        }
    }

    // An old f.ts.out stays as it was.
    put("f.ts", headerstream(3));
    put("f.ts.out", {1, 2, 3});
    toolresult t = run({"-s", "f.ts", "auto"});
    EXPECT_EQ(t.out, notables);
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
    const patched ptwo = reference(two, {0x100, 0x200});
    const bytes bare = headerstream(2);

    put("a.ts", a);
    put("b.ts", b);
    put("c.ts", c);
    toolresult t = run({"a.ts", "b.ts", "missing.ts", "c.ts", "auto"});
    EXPECT_EQ(t.out, summary("a.ts", 2, pa.packets) + summary("b.ts", 3, pb.packets)
                         + "No files match \"missing.ts\"\n" + summary("c.ts", 1, pc.packets));
    EXPECT_EQ(t.err, "No files match \"missing.ts\": No such file or directory\n" + tally(3, {.fixed = 3}));
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts"), pa.data));
    EXPECT_TRUE(samebytes(get("b.ts"), pb.data));
    EXPECT_TRUE(samebytes(get("c.ts"), pc.data));
    clear();

    put("a.ts", a);
    put("t.ts", two);
    put("n.ts", bare);
    put("c.ts", c);
    t = run({"-s", "a.ts", "t.ts", "n.ts", "c.ts", "AUTO"});
    EXPECT_EQ(t.out, summary("a.ts", 2, pa.packets) + summary("t.ts", 6, ptwo.packets)
                         + "Error in n.ts: no program association table (PAT) in its first 16 MiB; give the "
                           "PID to patch\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out", "c.ts", "n.ts", "t.ts", "t.ts.out"}));
    EXPECT_TRUE(samebytes(get("a.ts.out"), pa.data));
    EXPECT_TRUE(samebytes(get("a.ts"), a));
    EXPECT_TRUE(samebytes(get("t.ts.out"), ptwo.data));
    EXPECT_TRUE(samebytes(get("t.ts"), two));
    EXPECT_TRUE(samebytes(get("n.ts"), bare));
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

// --help (or -h) and --version, each only alone; with anything after them
// they are read as a pattern, as before, and a name that is not there
// fails. --help names every option, spelling and operand.
TEST_F(e2e, HelpAndVersion)
{
    put("a.ts", headerstream(1));
    // The lines between the usage lines and the manual's, which the Windows
    // tests share.
    const bytes body = fixture("help.txt");
    ASSERT_FALSE(body.empty());
    const std::string help = usagetext("tsh") + std::string(body.begin(), body.end())
                             + "See the manual page tsheight(1).\n";
    const std::string notpid = "Error: \"zz\" is not a PID (hex 0x0 to 0x1FFF, a list such as 0x100,0x200, or auto)\n";
    struct row {
        std::vector<std::string> args;
        std::string out;
        int status;
        std::string err = "";
    };
    const row rows[] = {
        {{"--help"}, help, 0},
        {{"-h"}, help, 0},
        {{"--version"}, "tsheight " TSHEIGHT_VERSION "\n", 0},
        {{"--help", "zz"}, usagetext("tsh"), 1, notpid + tryline("tsh")},
        {{"-h", "a.ts", "0x100"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"-H"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"--version", "a.ts"}, usagetext("tsh"), 1, tryline("tsh")},  // a PID that names a file
        {{"--version", "0xa"}, "No files match \"--version\"\n", 1,
         "No files match \"--version\": No such file or directory\n"},
        {{"--help", "0x100"}, "No files match \"--help\"\n", 1, "No files match \"--help\": No such file or directory\n"},
        {{"-s", "--help"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"-help"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"--Help"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"-i"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"-i", "a.ts"}, usagetext("tsh"), 1, tryline("tsh")},
        {{"a.ts", "auto0"}, usagetext("tsh"), 1,  // not auto, and no PID
         "Error: \"auto0\" is not a PID (hex 0x0 to 0x1FFF, a list such as 0x100,0x200, or auto)\n" + tryline("tsh")},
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

namespace {

constexpr int pmtpid = 0x1000;

bytes patsection(const std::vector<patentry>& programs, sectionspec s = {})
{
    s.tableid = 0x00;
    s.body = patbody(programs);
    return section(s);
}

bytes pmtsection(int program, const std::vector<elementary>& streams, sectionspec s = {},
                 const bytes& info = {})
{
    s.tableid = 0x02;
    s.id = program;
    s.body = pmtbody(streams, info);
    return section(s);
}

// The PAT of one program on PMT PID 0x1000.
bytes onepat()
{
    return sectionpackets(0, {patsection({{1, pmtpid}})});
}

// `tables`, then packets of PIDs 0x100, 0x180, 0x200 and 0x101 that each
// begin with a 1920x1088 sequence header: 2, 1, 3 and 4 of them, so that
// each PID patches a count of its own.
bytes withvideo(std::initializer_list<bytes> tables)
{
    bytes s = concat(tables);
    for (int i = 0; i < 4; i++) {
        for (int pid : {0x100, 0x180, 0x200, 0x101}) {
            int headers = pid == 0x100 ? 2 : pid == 0x180 ? 1 : pid == 0x200 ? 3 : 4;
            if (i < headers)
                add(s, {.pid = pid, .payload = seqheader(1920, 1088)});
        }
    }
    return s;
}

// A PMT of program 1 over three packets: 200 bytes of program descriptors,
// an audio stream 0x101 with 150 bytes of its own, then the video 0x100.
// Read with the second packet in place of the third, its entries would list
// 0x180.
bytes longpmt()
{
    bytes info(200, 0xAA);
    const bytes fake = {0x02, 0xE1, 0x80, 0xF0, 0x00};
    std::copy(fake.begin(), fake.end(), info.begin() + (183 - 12));
    return pmtsection(1, {{0x03, 0x101, bytes(150, 0xBB)}, {0x02, 0x100}}, {}, info);
}

// The packets of `stream` from `first` on, `count` of them.
bytes packets(const bytes& stream, size_t first, size_t count)
{
    return bytes(stream.begin() + static_cast<long>(first * 188),
                 stream.begin() + static_cast<long>((first + count) * 188));
}

}  // namespace

// Program tables as ISO/IEC 13818-1 lets them be sent: each row's `auto`
// does what the PID the tables name does when given, or fails as `out`
// says, status 1, leaving the file as it was and no .out.
TEST_F(e2e, AutoReadsTheTablesAsTheStandardDefinesThem)
{
    const bytes lp = sectionpackets(pmtpid, {longpmt()});
    ASSERT_EQ(lp.size(), 3u * 188);
    const std::string sync = "Error in f.ts: missing, bad, or mis-aligned sync\n";
    struct row {
        const char* what;
        bytes data;
        std::vector<int> pids;  // the video PIDs; none when `out` is the failure
        std::string out;
        std::string err = "";  // beside the failure
    };
    const row rows[] = {
        {"two programs on one PMT PID",
         withvideo({sectionpackets(0, {patsection({{1, pmtpid}, {2, pmtpid}})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}}), pmtsection(2, {{0x02, 0x200}})})}),
         {0x100, 0x200}, ""},
        {"two programs on one PMT PID, the video in the second",
         withvideo({sectionpackets(0, {patsection({{1, pmtpid}, {2, pmtpid}})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x03, 0x101}}), pmtsection(2, {{0x02, 0x200}})})}),
         {0x200}, ""},
        {"a PAT in two sections",
         withvideo({sectionpackets(0, {patsection({{1, pmtpid}}, {.number = 0, .last = 1}),
                                       patsection({{2, pmtpid + 1}}, {.number = 1, .last = 1})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})}),
                    sectionpackets(pmtpid + 1, {pmtsection(2, {{0x02, 0x200}})})}),
         {0x100, 0x200}, ""},
        {"a PAT in two sections, the second first",
         withvideo({sectionpackets(0, {patsection({{2, pmtpid + 1}}, {.number = 1, .last = 1}),
                                       patsection({{1, pmtpid}}, {.number = 0, .last = 1})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})}),
                    sectionpackets(pmtpid + 1, {pmtsection(2, {{0x02, 0x200}})})}),
         {0x100, 0x200}, ""},
        {"a PAT in two sections, the video in the second",
         withvideo({sectionpackets(0, {patsection({{1, pmtpid}}, {.number = 0, .last = 1}),
                                       patsection({{2, pmtpid + 1}}, {.number = 1, .last = 1})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x03, 0x101}})}),
                    sectionpackets(pmtpid + 1, {pmtsection(2, {{0x02, 0x200}})})}),
         {0x200}, ""},
        {"a PMT with a bad CRC_32 first",
         withvideo({onepat(), sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x180}}, {.badcrc = true}),
                                                      pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"a PAT with a bad CRC_32 first",
         withvideo({sectionpackets(0, {patsection({{1, 0x1800}}, {.badcrc = true}), patsection({{1, pmtpid}})}),
                    sectionpackets(0x1800, {pmtsection(1, {{0x02, 0x180}})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"the next PMT (current_next_indicator 0) first",
         withvideo({onepat(), sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x180}}, {.version = 1, .current = false}),
                                                      pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"the next PAT first",
         withvideo({sectionpackets(0, {patsection({{1, 0x1800}}, {.version = 1, .current = false}),
                                       patsection({{1, pmtpid}})}),
                    sectionpackets(0x1800, {pmtsection(1, {{0x02, 0x180}})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"a PMT over three packets, the second of each copy sent twice",
         withvideo({onepat(), packets(lp, 0, 2), packets(lp, 1, 2),
                    packets(sectionpackets(pmtpid, {longpmt()}, false, 3), 0, 2),
                    packets(sectionpackets(pmtpid, {longpmt()}, false, 3), 1, 2)}),
         {0x100}, ""},
        {"a PMT over three packets, packets of the first copies lost",
         withvideo({onepat(), packets(lp, 0, 2), packets(sectionpackets(pmtpid, {longpmt()}, false, 3), 1, 2),
                    sectionpackets(pmtpid, {longpmt()}, false, 6)}),
         {0x100}, ""},
        {"PMTs over packets, back to back",
         withvideo({onepat(), sectionpackets(pmtpid, {longpmt(), longpmt(), longpmt(), longpmt(),
                                                      section({.tableid = 0xC0, .id = 1, .body = {1, 2, 3}})}, true)}),
         {0x100}, ""},
        {"a private section and the PMT in one packet",
         withvideo({onepat(), sectionpackets(pmtpid, {section({.tableid = 0xC0, .id = 1, .body = {1, 2, 3}}),
                                                      pmtsection(1, {{0x02, 0x100}})}, true)}),
         {0x100}, ""},
        {"a private section on the PMT PID first",
         withvideo({onepat(), sectionpackets(pmtpid, {section({.tableid = 0xC0, .id = 1, .body = {1, 2, 3}}),
                                                      pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"the PMT of another program on the PMT PID first",
         withvideo({onepat(), sectionpackets(pmtpid, {pmtsection(2, {{0x02, 0x180}}), pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"ES_info descriptors",
         withvideo({onepat(), sectionpackets(pmtpid, {pmtsection(1, {{0x03, 0x101, {0x0A, 0x04, 'e', 'n', 'g', 0x00}},
                                                                     {0x02, 0x100, {0x02, 0x01, 0x48}}})})}),
         {0x100}, ""},
        {"a network PID in the PAT",
         withvideo({sectionpackets(0, {patsection({{0, 0x10}, {1, pmtpid}})}),
                    sectionpackets(0x10, {section({.tableid = 0x40, .id = 1, .body = {0xF0, 0x00, 0xF0, 0x00}})}),
                    sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})})}),
         {0x100}, ""},
        {"192-byte packets, each with 4 bytes after it", resized(withvideo({onepat(), sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})})}), 0, 4),
         {}, sync, "hint: f.ts has 192-byte packets (M2TS); only 188-byte packets are read\n"},
        {"204-byte packets", resized(withvideo({onepat(), sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})})}), 0, 16),
         {}, sync, "hint: f.ts has 204-byte packets; only 188-byte packets are read\n"},
    };
    for (const row& r : rows) {
        for (bool savemode : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << " -s " << savemode);
            auto args = [&](const char* pid) {
                std::vector<std::string> a = {"f.ts", pid};
                if (savemode)
                    a.insert(a.begin(), "-s");
                return a;
            };
            // The PIDs that the tables name, given.
            std::string list;
            for (int pid : r.pids.empty() ? std::vector<int>{0x100} : r.pids) {
                char hex[16];
                snprintf(hex, sizeof hex, "%s0x%x", list.empty() ? "" : ",", pid);
                list += hex;
            }
            put("f.ts", r.data);
            toolresult given = run(args(list.c_str()));
            std::optional<bytes> givenin = get("f.ts"), givenout = get("f.ts.out");
            clear();

            put("f.ts", r.data);
            toolresult t = run(args("auto"));
            if (!r.pids.empty()) {
                patched want = reference(r.data, r.pids);
                EXPECT_GT(want.fixed, 0);
                EXPECT_EQ(given.out, summary("f.ts", want.fixed, want.packets));
                EXPECT_EQ(t.out, given.out);
                EXPECT_EQ(t.err, given.err);
                EXPECT_EQ(t.status, given.status);
                EXPECT_EQ(get("f.ts"), givenin);
                EXPECT_EQ(get("f.ts.out"), givenout);
            } else {
                EXPECT_EQ(t.out, r.out);
                EXPECT_EQ(t.err, r.err);
                EXPECT_EQ(t.status, 1);
                EXPECT_EQ(entries(), std::vector<std::string>{"f.ts"});
                EXPECT_TRUE(samebytes(get("f.ts"), r.data));
                // Given the PID, a file that is not of 188-byte packets fails
                // the same way.
                if (r.out.find("sync") != std::string::npos) {
                    EXPECT_EQ(given.out, r.out);
                    EXPECT_EQ(given.err, r.err);
                    EXPECT_EQ(given.status, 1);
                }
            }
            clear();
        }
    }
}

namespace {

// The failure of a file whose PAT names a program whose PMT did not come.
std::string nopmt(const std::string& name, int program, const char* pid)
{
    return "Error in " + name + ": the PMT of program " + std::to_string(program) + " (PID " + pid
           + ") is not in its first 16 MiB; give the PIDs to patch\n";
}

// `tables` (PID 0 and 0x1000 up, each table in packets of its own) with
// packets of 0x100 and 0x200 around them that each begin with a 1920x1088
// sequence header: 3 of each before, 2 after.
bytes aroundvideo(const bytes& tables)
{
    bytes s;
    for (int i = 0; i < 3; i++)
        for (int pid : {0x100, 0x200})
            add(s, {.pid = pid, .cc = static_cast<uint8_t>(i), .payload = seqheader(1920, 1088)});
    s.insert(s.end(), tables.begin(), tables.end());
    for (int i = 3; i < 5; i++)
        for (int pid : {0x100, 0x200})
            add(s, {.pid = pid, .cc = static_cast<uint8_t>(i), .payload = seqheader(1920, 1088)});
    return s;
}

// A PAT of one program on 0x1000 first, its PMT (MPEG-2 video on 0x100)
// at packet `pmtat`, null packets between, `total` packets in all; 1088
// headers of 0x100 in packets 1 to 4 and in the four after the PMT.
bytes latepmt(int32_t pmtat, int32_t total)
{
    const bytes null = packet({.pid = 0x1FFF});
    bytes s = onepat();
    s.reserve(static_cast<size_t>(total) * 188);
    for (int32_t i = 1; i < total; i++) {
        if (i == pmtat) {
            bytes p = sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})});
            s.insert(s.end(), p.begin(), p.end());
        } else if ((i >= 1 && i <= 4) || (i > pmtat && i <= pmtat + 4)) {
            add(s, {.pid = 0x100, .cc = static_cast<uint8_t>(i), .payload = seqheader(1920, 1088)});
        } else {
            s.insert(s.end(), null.begin(), null.end());
        }
    }
    return s;
}

}  // namespace

// A PAT read, and not every PMT it names whole and current within the first
// 16 MiB, or before the end of a shorter file: the file is not done at all,
// in any mode, and the line names the first program, by its number, whose
// PMT did not come; the file as it was, no .out, status 1. The stream says
// so on standard error and writes nothing. One packet sooner, the same PMT
// is read, and the file is done.
TEST_F(e2e, AutoFailsWhereAPmtDoesNotCome)
{
    const int32_t within = (16 << 20) / 188;  // whole packets in 16 MiB
    const bytes lp = sectionpackets(pmtpid, {longpmt()});
    const bytes pat2 = sectionpackets(0, {patsection({{1, pmtpid}, {2, pmtpid + 1}})});
    const bytes pmt1 = sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})});
    struct row {
        const char* what;
        bytes data;
        std::string line;          // the failure, for f.ts; empty: done
        std::vector<int> pids = {};  // done: with these
    };
    const row rows[] = {
        {"the PMT in the last packet of 16 MiB", latepmt(within - 1, within + 20), "", {0x100}},
        {"the PMT in the first packet past 16 MiB", latepmt(within, within + 20), nopmt("f.ts", 1, "0x1000")},
        {"the file ends inside its PMT, after a whole packet of it",
         aroundvideo(concat({onepat(), packets(lp, 0, 2)})), nopmt("f.ts", 1, "0x1000")},
        {"the file ends inside its PMT, in the middle of a packet",
         [&] {
             bytes b = concat({aroundvideo(concat({onepat(), packets(lp, 0, 1)})), packets(lp, 1, 2)});
             b.resize(b.size() - 100);
             return b;
         }(),
         nopmt("f.ts", 1, "0x1000")},
        {"two programs, the second's PMT never comes", aroundvideo(concat({pat2, pmt1})),
         nopmt("f.ts", 2, "0x1001")},
        {"two programs, the first's PMT never comes",
         aroundvideo(concat({pat2, sectionpackets(pmtpid + 1, {pmtsection(2, {{0x02, 0x200}})})})),
         nopmt("f.ts", 1, "0x1000")},
        {"three programs listed 3, 2, 1, only the first's PMT",
         aroundvideo(concat({sectionpackets(0, {patsection({{3, pmtpid + 2}, {2, pmtpid + 1}, {1, pmtpid}})}),
                             pmt1})),
         nopmt("f.ts", 2, "0x1001")},
        {"the PMT only with a bad CRC_32, and as the next one",
         aroundvideo(concat({onepat(), sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}}, {.badcrc = true}),
                                                               pmtsection(1, {{0x02, 0x100}}, {.current = false})})})),
         nopmt("f.ts", 1, "0x1000")},
        {"the PAT names a network PID that never comes: no program",
         aroundvideo(concat({sectionpackets(0, {patsection({{0, 0x10}, {1, pmtpid}})}), pmt1})), "", {0x100}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        patched want;
        if (r.line.empty()) {
            want = reference(r.data, r.pids);
            ASSERT_GT(want.fixed, 0);
        }
        for (const char* mode : {"", "-s", "-i", "-n"}) {
            SCOPED_TRACE(mode);
            std::vector<std::string> args = {"f.ts", "auto"};
            if (*mode)
                args.insert(args.begin(), mode);
            put("f.ts", r.data);
            toolresult t = run(args);
            EXPECT_EQ(t.err, "");
            if (r.line.empty()) {
                EXPECT_EQ(t.out, std::string(mode) == "-n"
                                     ? "f.ts: would fix " + std::to_string(want.fixed) + " sequence headers in "
                                           + std::to_string(want.packets) + " packets\n"
                                     : summary("f.ts", want.fixed, want.packets));
                EXPECT_EQ(t.status, 0);
            } else {
                EXPECT_EQ(t.out, r.line);
                EXPECT_EQ(t.status, 1);
                EXPECT_EQ(entries(), std::vector<std::string>{"f.ts"});
                EXPECT_TRUE(samebytes(get("f.ts"), r.data));
            }
            clear();
        }
        put("in.ts", r.data);
        toolresult s = run({"-", "auto"}, {.stdoutis = childsetup::output::file, .inputfile = "in.ts",
                                           .outputfile = "out.ts"});
        EXPECT_EQ(s.out, "");
        if (r.line.empty()) {
            EXPECT_EQ(s.err, summary("-", want.fixed, want.packets));
            EXPECT_EQ(s.status, 0);
            EXPECT_TRUE(samebytes(get("out.ts"), want.data));
        } else {
            EXPECT_EQ(s.err, "Error in -" + r.line.substr(std::string("Error in f.ts").size()));
            EXPECT_EQ(s.status, 1);
            EXPECT_TRUE(samebytes(get("out.ts"), {}));
        }
        EXPECT_TRUE(samebytes(get("in.ts"), r.data));
        clear();
    }
}

// Over three files, the middle one's second program without its PMT: the
// run ends there, the first file done, the last untouched; with -k the
// last is done too, and the status is 1. Given its PIDs, the file is done.
// A complete file of two programs, one of H.264 only and an empty one stay
// as they were: done, and nothing to patch.
TEST_F(e2e, AutoWithAMissingPmtAmongOtherFiles)
{
    const bytes a = tablestream(0x1E1, 2), c = fixture("twoprog.ts");
    const bytes b = aroundvideo(concat({sectionpackets(0, {patsection({{1, pmtpid}, {2, pmtpid + 1}})}),
                                        sectionpackets(pmtpid, {pmtsection(1, {{0x02, 0x100}})})}));
    const patched pa = reference(a, 0x1E1), pb = reference(b, {0x100, 0x200}), pc = reference(c, {0x100, 0x200});
    ASSERT_EQ(pb.fixed, 10);
    const std::string refused = nopmt("b.ts", 2, "0x1001");
    for (bool keepgoing : {false, true}) {
        for (const char* mode : {"", "-s", "-i"}) {
            SCOPED_TRACE(testing::Message() << "-k " << keepgoing << " " << mode);
            put("a.ts", a);
            put("b.ts", b);
            put("c.ts", c);
            std::vector<std::string> args = {"*.ts", "auto"};
            if (*mode)
                args.insert(args.begin(), mode);
            if (keepgoing)
                args.insert(args.begin(), "-k");
            toolresult t = run(args);
            EXPECT_EQ(t.out, summary("a.ts", pa.fixed, pa.packets) + refused
                                 + (keepgoing ? summary("c.ts", pc.fixed, pc.packets) : ""));
            EXPECT_EQ(t.err, keepgoing ? tally(3, {.fixed = 2, .failed = 1})
                                       : tally(3, {.fixed = 1, .failed = 1, .notstarted = 1}));
            EXPECT_EQ(t.status, 1);
            bool saved = std::string(mode) == "-s";
            std::vector<std::string> names = {"a.ts", "b.ts", "c.ts"};
            if (saved)
                names = keepgoing ? std::vector<std::string>{"a.ts", "a.ts.out", "b.ts", "c.ts", "c.ts.out"}
                                  : std::vector<std::string>{"a.ts", "a.ts.out", "b.ts", "c.ts"};
            EXPECT_EQ(entries(), names);
            EXPECT_TRUE(samebytes(get(saved ? "a.ts.out" : "a.ts"), pa.data));
            EXPECT_TRUE(samebytes(get("b.ts"), b));
            EXPECT_TRUE(samebytes(get(saved && keepgoing ? "c.ts.out" : "c.ts"), keepgoing ? pc.data : c));
            if (saved) {
                EXPECT_TRUE(samebytes(get("a.ts"), a));
                EXPECT_TRUE(samebytes(get("c.ts"), c));
            }
            clear();
        }
    }

    // The PIDs given, as the line says.
    put("b.ts", b);
    toolresult t = run({"b.ts", "0x100,0x200"});
    EXPECT_EQ(t.out, summary("b.ts", pb.fixed, pb.packets));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("b.ts"), pb.data));
    clear();

    bytes h264 = programtables({{{0x1B, 0x100}, {0x0F, 0x101}}});
    add(h264, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    put("a.ts", c);
    put("h.ts", h264);
    put("z.ts", {});
    t = run({"-k", "*.ts", "auto"});
    EXPECT_EQ(t.out, summary("a.ts", pc.fixed, pc.packets) + "h.ts: holds no MPEG-2 video; left as it is\n"
                         + "z.ts: holds no MPEG-2 video; left as it is\n");
    EXPECT_EQ(t.err, tally(3, {.fixed = 1, .nothing = 2}));
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "h.ts", "z.ts"}));
    EXPECT_TRUE(samebytes(get("a.ts"), pc.data));
    EXPECT_TRUE(samebytes(get("h.ts"), h264));
    EXPECT_TRUE(samebytes(get("z.ts"), {}));
}

// A video PID that the tables list and that has no packet in the file:
// with `auto` the warning says so, in every mode and from standard input,
// one line for each such PID, ascending; with the PIDs given, the warning
// names the PID given and the file's video PIDs, as it did.
TEST_F(e2e, AutoWarnsOfAListedVideoPidWithoutPackets)
{
    // Program 1: video on 0x100, which has packets; program 2: video on
    // 0x21; program 3: video on 0x22, audio on 0x23. Only 0x100 and 0x23
    // have packets.
    bytes data = programtables({{{0x02, 0x100}}, {{0x02, 0x21}}, {{0x01, 0x22}, {0x03, 0x23}}});
    for (int i = 0; i < 3; i++) {
        add(data, {.pid = 0x100, .cc = static_cast<uint8_t>(i), .payload = seqheader(1920, 1088)});
        add(data, {.pid = 0x23, .cc = static_cast<uint8_t>(i), .payload = seqheader(1920, 1088)});
    }
    const patched want = reference(data, {0x21, 0x22, 0x100});
    ASSERT_EQ(want.fixed, 3);
    auto listed = [](const std::string& name) {
        return "warning: the tables of " + name + " list video PID 0x21 (33), and no packet of it is in the file\n"
               + "warning: the tables of " + name + " list video PID 0x22 (34), and no packet of it is in the file\n";
    };
    for (const char* mode : {"", "-s", "-i", "-n"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"f.ts", "auto"};
        if (*mode)
            args.insert(args.begin(), mode);
        put("f.ts", data);
        toolresult t = run(args);
        EXPECT_EQ(t.out, std::string(mode) == "-n"
                             ? "f.ts: would fix 3 sequence headers in " + std::to_string(want.packets) + " packets\n"
                             : summary("f.ts", want.fixed, want.packets));
        EXPECT_EQ(t.err, listed("f.ts"));
        EXPECT_EQ(t.status, 0);
        bool saved = std::string(mode) == "-s", surveyed = std::string(mode) == "-n";
        EXPECT_TRUE(samebytes(get(saved ? "f.ts.out" : "f.ts"), surveyed ? data : want.data));
        clear();
    }
    put("in.ts", data);
    toolresult s = run({"-", "auto"}, {.stdoutis = childsetup::output::file, .inputfile = "in.ts",
                                       .outputfile = "out.ts"});
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, summary("-", want.fixed, want.packets) + listed("-"));
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(samebytes(get("out.ts"), want.data));
    clear();

    // Given, the same PIDs: the warning as it was.
    const std::string video = "the file's video PIDs: 0x21 (33), 0x22 (34), 0x100 (256)\n";
    struct row {
        const char* pids;
        std::string err;
    };
    const row rows[] = {
        {"0x21,0x22,0x100", "warning: PID 0x21 (33) is not in f.ts; " + video
                                + "warning: PID 0x22 (34) is not in f.ts; " + video},
        {"0x22", "warning: PID 0x22 (34) is not in f.ts; " + video},
        {"0x23", "warning: PID 0x23 (35) in f.ts is not video; " + video},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pids);
        put("f.ts", data);
        toolresult t = run({"-n", "f.ts", r.pids});
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, 0);
        clear();
        put("in.ts", data);
        t = run({"-", r.pids}, {.stdoutis = childsetup::output::file, .inputfile = "in.ts", .outputfile = "out.ts"});
        std::string err = r.err;
        for (size_t at; (at = err.find(" f.ts")) != std::string::npos;)
            err.replace(at, 5, " -");
        EXPECT_EQ(t.err.substr(t.err.find('\n') + 1), err);
        EXPECT_EQ(t.status, 0);
        clear();
    }
}
