// The command line, end to end: the usage lines where the operands fall
// short or an option is mistyped, options written together, --, names that
// read as options or PIDs, a PID operand that is no PID, and several names
// and patterns before the PID as a shell or a user lists them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "rows.h"
#include "tool.h"

namespace {

// The inode and the time of last modification of a file, to tell a file
// left alone from one rewritten with the same bytes.
std::pair<ino_t, long long> identity(const std::string& file)
{
    struct stat st = {};
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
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
