// A missing, bad or mis-aligned sync byte, end to end: the input kept and no
// empty .out, the hint at packets of 192 or 204 bytes, and the end of the
// run over several files.
#include "tool.h"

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
            toolresult t = run(withflag(save ? "-s" : "", {"s.ts", "0x100"}));
            EXPECT_EQ(t.out, "Error in s.ts: missing, bad, or mis-aligned sync\n");
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), std::vector<std::string>{"s.ts"});
            EXPECT_EQ(get("s.ts"), r.stream);
        }
    }
}

// A file of 192-byte packets that is no M2TS (4 bytes after each packet) or
// of 204-byte ones (parity after each): the sync error as ever, then a hint
// on standard error that names the size and says that only 188-byte packets
// are read; given the PID, with `auto`, in place, and as a stream. 188-byte
// packets with a bad one, M2TS (a time stamp before each, read as such)
// with a bad one past its first, or one packet that shows no spacing, get
// no hint.
TEST_F(e2e, SyncErrorHintsAtPacketsOfAnotherSize)
{
    bytes bad = headerstream(3);
    bad[2 * 188] = 0x46;
    // M2TS is read: a bad sync byte past its first packets gets no hint.
    bytes badlater = headerstream(3);
    badlater[5 * 188] = 0x46;
    const struct {
        const char* name;
        bytes data;
        std::string hint;
    } rows[] = {
        {"tail.ts", resized(demostream(), 0, 4),
         "hint: tail.ts has 192-byte packets (M2TS); only 188-byte packets are read\n"},
        {"cam.m2ts", resized(badlater, 4, 0), ""},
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
