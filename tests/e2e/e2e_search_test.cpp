// The search for the pattern, end to end: no match, a name with wildcards
// that names a file, the order of the matches, and the files a run makes,
// which are not its matches.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "rows.h"
#include "tool.h"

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
            toolresult t = run(withflag(option, {r.pattern, "auto"}));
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
        toolresult t = run(withflag(save ? "-s" : "", {"*", "0x100"}));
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
