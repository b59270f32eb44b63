// The built tool run in a scratch folder: the basic run of each mode, the
// copy beside the input and the replacement, over a file with headers to
// fix, one without and an empty one. The other subjects have files of their
// own (e2e_cmdline_test.cpp, e2e_pids_test.cpp, e2e_search_test.cpp,
// e2e_sync_test.cpp, ...).
#include "tool.h"

namespace {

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
*  Files
***************************************/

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
        toolresult t = run(withflag(save ? "-s" : "", {"*.ts", "0x100"}));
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
