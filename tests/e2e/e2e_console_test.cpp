// On a console: the progress line on standard error, erased before the
// summary line, and the warning with the video PIDs when the PID is not in
// a file, after it, none after an empty one. Run in a pseudo-terminal with
// script(1); off a console (a pipe) there is no progress line, and the
// warning is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tool.h"

namespace {

// Runs `tsheight ARGS` in `cwd` with standard output and error on one
// pseudo-terminal, `columns` wide when not 0; what the terminal got.
std::string toolonterminal(const std::string& cwd, const std::string& args, int columns = 0)
{
    std::string size = columns ? "stty cols " + std::to_string(columns) + "; " : "";
    return onterminal(cwd, size + toolcommand() + " " + args);
}

// "\rNAME  p% d of t MB r MB/s" lines, and what is left without them.
const std::regex progress("\\r[^\\r\\n]* +[0-9]+% [0-9.]+ of [0-9.]+ MB [0-9.]+ MB/s");
const std::regex erase("\\r +\\r");

TEST_F(e2e, ProgressLineOnATerminalIsErasedBeforeTheSummary)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    put("a.ts", demostream());
    std::string got = toolonterminal(dir, "-s a.ts 0x100");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(got, m, progress)) << got;
    EXPECT_EQ(m.str().substr(0, 6), "\ra.ts ");
    // The line, erased, then the summary line intact (the terminal turns
    // the line feed into CR LF).
    std::string plain = std::regex_replace(got, progress, "");
    EXPECT_TRUE(std::regex_search(plain, erase)) << plain;
    plain = std::regex_replace(plain, erase, "");
    EXPECT_EQ(plain, "a.ts: fixed 6 sequence headers in 7408 packets\r\n");
    EXPECT_EQ(get("a.ts.out")->size(), demostream().size());
}

// On a narrow terminal every drawing of the line stays within its width
// (one column to spare, so it never wraps), and a long name is cut at the
// front, at a character boundary of its UTF-8. The figures always show. A
// wide character (CJK, kana, most emoji) takes two columns.
TEST_F(e2e, ProgressLineFitsTheTerminal)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac";  // two bytes, three
    const struct {
        std::string name;
        bool wide;  // every character beyond ASCII two columns wide
    } names[] = {
        {"r" + e + "cit " + euro + " 2024 " + e + "t" + e + " caf" + e + " " + e + e + e + e + e + e
             + " final.ts",
         false},
        // ニュース 深夜特集 第一回 and the clapper board, twice.
        {"\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb9 \xe6\xb7\xb1\xe5\xa4\x9c"
         "\xe7\x89\xb9\xe9\x9b\x86 \xe7\xac\xac\xe4\xb8\x80\xe5\x9b\x9e "
         "\xf0\x9f\x8e\xac\xf0\x9f\x8e\xac 2026-12-01.ts",
         true},
    };
    for (const auto& n : names) {
        clear();
        put(n.name, demostream());
        auto columns = [&](const std::string& s) {
            int c = 0;
            for (char b : s)
                c += (b & 0x80) == 0 ? 1 : (b & 0xC0) == 0xC0 ? (n.wide ? 2 : 1) : 0;
            return c;
        };
        for (int width : {60, 40, 30}) {
            SCOPED_TRACE(testing::Message() << n.name << " " << width);
            std::string got = toolonterminal(dir, "-s '" + n.name + "' 0x100", width);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(got, m, progress)) << got;
            // Each drawing: what lies between two carriage returns.
            size_t lines = 0;
            std::string drawn;
            std::istringstream segments(got);
            while (std::getline(segments, drawn, '\r')) {
                if (drawn.find(" MB/s") == std::string::npos)
                    continue;
                lines++;
                EXPECT_LE(columns(drawn), width - 1) << drawn;
                // Cut at the front after dots, never inside a character: no
                // UTF-8 tail byte after the dots.
                EXPECT_EQ(drawn[0], '.') << drawn;
                size_t first = drawn.find_first_not_of('.');
                EXPECT_NE(drawn[first] & 0xC0, 0x80) << drawn;
            }
            EXPECT_GE(lines, 1u);
            std::string plain = std::regex_replace(std::regex_replace(got, progress, ""), erase, "");
            EXPECT_EQ(plain, n.name + ": fixed 6 sequence headers in 7408 packets\r\n");
        }
    }
}

TEST_F(e2e, WarningOnATerminalListsTheVideoPids)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    struct {
        const char* file;
        const char* pid;
        std::string after;  // what follows the summary line
    } cases[] = {
        {"twoprog.ts", "0x300",
         "warning: PID 0x300 (768) is not in f.ts; the file's video PIDs: 0x100 (256), 0x200 (512)\r\n"},
        {"p1088.ts", "0x1011", "warning: PID 0x1011 (4113) is not in f.ts; the file's video PIDs: 0x100 (256)\r\n"},
        {"p1088.ts", "0x100", ""},   // found: no warning
        // The audio PID: in the file, and listed as audio; the PMT's PID.
        {"p1088.ts", "0x101", "warning: PID 0x101 (257) in f.ts is not video; the file's video PIDs: 0x100 (256)\r\n"},
        {"p1088.ts", "0x1000", "warning: PID 0x1000 (4096) in f.ts is not video; the file's video PIDs: 0x100 (256)\r\n"},
    };
    for (const auto& c : cases) {
        clear();
        bytes b = fixture(c.file);
        put("f.ts", b);
        std::string got = toolonterminal(dir, std::string("-s f.ts ") + c.pid);
        std::string plain = std::regex_replace(std::regex_replace(got, progress, ""), erase, "");
        std::string line = plain.substr(0, plain.find('\n') + 1);
        EXPECT_EQ(plain.substr(line.size()), c.after) << c.file << " " << c.pid;
        EXPECT_EQ(line.substr(0, 12), "f.ts: fixed ") << plain;
    }

    // Tables that list the PID given as audio, and no video; a PID that the
    // file has and its tables do not list.
    for (const char* pid : {"0x101", "0x100"}) {
        clear();
        put("a.ts", concat({programtables({{{0x03, 0x101}}}), headerstream(1)}));
        std::string got = toolonterminal(dir, std::string("-s a.ts ") + pid);
        std::string plain = std::regex_replace(std::regex_replace(got, progress, ""), erase, "");
        std::string hint = pid == std::string("0x101")
                               ? "warning: PID 0x101 (257) in a.ts is not video; the file's tables list no MPEG-2 video PID\r\n"
                               : "";
        EXPECT_EQ(plain, "a.ts: fixed 1 sequence headers in 2 packets\r\n" + hint) << pid;
    }

    // A stream without program tables.
    clear();
    put("x.ts", headerstream(3));
    std::string got = toolonterminal(dir, "x.ts 0x200");
    std::string plain = std::regex_replace(std::regex_replace(got, progress, ""), erase, "");
    EXPECT_EQ(plain, "x.ts: fixed 0 sequence headers in 1 packets\r\n"
                     "warning: PID 0x200 (512) is not in x.ts; the file's tables list no MPEG-2 video PID\r\n");
}

// On a terminal the reason of a failed call is parted from a message that
// has no line feed of its own by ": "; after one that ends its line it
// comes on a line of its own, as off a terminal.
TEST_F(e2e, ReasonOnATerminalIsPartedFromItsMessage)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    put("a.ts", headerstream(1));
    ASSERT_EQ(mkdir(path("a.ts.out").c_str(), 0755), 0);
    // The copy is begun at the first patch, with the progress line shown:
    // it is erased before the message.
    std::string got = toolonterminal(dir, "a.ts 0x100");
    EXPECT_EQ(std::regex_replace(std::regex_replace(got, progress, ""), erase, ""),
              "Error opening file \"a.ts.out\" for writing: Is a directory\r\n");
    EXPECT_EQ(toolonterminal(dir, "-i m.ts auto"),
              "No files match \"m.ts\"\r\nNo such file or directory\r\n");
    EXPECT_EQ(get("a.ts"), headerstream(1));

    // Several files with -k: the lines as they were, and the tally last.
    put("b.ts", headerstream(2));
    got = toolonterminal(dir, "-k '*.ts' 0x100");
    EXPECT_EQ(std::regex_replace(std::regex_replace(got, progress, ""), erase, ""),
              "Error opening file \"a.ts.out\" for writing: Is a directory\r\n"
              "b.ts: fixed 2 sequence headers in 3 packets\r\n"
              "2 files: 1 fixed, 1 failed\r\n");
    EXPECT_EQ(get("a.ts"), headerstream(1));
}

// Standard output a file and standard error a terminal are apart: the file
// gets the message as a whole line, and the terminal the whole line with
// its reason, each complete read alone.
TEST_F(e2e, ReasonOnATerminalWithStandardOutputInAFile)
{
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    put("a.ts", headerstream(1));
    ASSERT_EQ(mkdir(path("a.ts.out").c_str(), 0755), 0);
    EXPECT_EQ(toolonterminal(dir, "-s a.ts 0x100 > out.txt"),
              "Error opening file \"a.ts.out\" for writing: Is a directory\r\n");
    const std::string line = "Error opening file \"a.ts.out\" for writing\n";
    EXPECT_EQ(get("out.txt"), bytes(line.begin(), line.end()));
    EXPECT_EQ(toolonterminal(dir, "-i m.ts auto > out.txt"),
              "No files match \"m.ts\": No such file or directory\r\n");
    EXPECT_EQ(get("a.ts"), headerstream(1));
}

// An empty file has no tables to hint from: after its summary line
// standard error holds nothing, off a terminal and on one (but for the
// progress line, drawn and erased), in every mode. A packet without the PID
// does get the warning there: the terminal shows standard error.
TEST_F(e2e, NothingOnStandardErrorAfterAnEmptyFile)
{
    const char* modes[] = {"", "-s ", "-i "};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        clear();
        put("e.ts", {});
        std::vector<std::string> args = {"e.ts", "0x100"};
        if (*mode)
            args.insert(args.begin(), std::string(mode, 2));
        toolresult t = run(args);
        EXPECT_EQ(t.out, summary("e.ts", 0, 0));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
    }
    if (!havescript())
        GTEST_SKIP() << "script(1) from util-linux is not installed";
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        clear();
        put("e.ts", {});
        std::string got = toolonterminal(dir, std::string(mode) + "e.ts 0x100 > out.txt");
        EXPECT_EQ(std::regex_replace(std::regex_replace(got, progress, ""), erase, ""), "");
        std::string line = summary("e.ts", 0, 0);
        EXPECT_EQ(get("out.txt"), bytes(line.begin(), line.end()));
    }
    clear();
    put("a.ts", headerstream(1));
    std::string got = toolonterminal(dir, "-s a.ts 0x200 > out.txt");
    EXPECT_NE(std::regex_replace(std::regex_replace(got, progress, ""), erase, ""), "");
}

// Off a terminal no progress line is drawn; the warning is as on one.
TEST_F(e2e, NoProgressOffATerminal)
{
    put("f.ts", fixture("twoprog.ts"));
    toolresult t = run({"-s", "f.ts", "0x300"});
    EXPECT_EQ(t.out, summary("f.ts", 0, 1));
    EXPECT_EQ(t.err, "warning: PID 0x300 (768) is not in f.ts; the file's video PIDs: 0x100 (256), 0x200 (512)\n");
    EXPECT_EQ(t.status, 0);
}

}  // namespace
