// The PID operand, end to end: its spellings, PIDs that select nothing in a
// file, and the warning that names a PID that selects no video, with the
// file's video PIDs, in a file, a log and a stream.
#include "refscan.h"
#include "tool.h"

namespace {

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

}  // namespace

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
