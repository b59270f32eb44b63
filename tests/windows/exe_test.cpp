// tsheight.exe run in a scratch folder: the command line, the search for the
// pattern as Windows matches it, the run over the matches, and what each
// leaves on disk.
//
// Standard output and standard error are in text mode on Windows: every line
// feed the tool prints reaches the file as CR LF. The expected texts are
// written with "\n" and go through crlf(). After a failed Windows call the
// error text is the system's message for its code, which wine words its own
// way ("Access denied." where Windows says "Access is denied."); those cases
// ask the system for it.
#include <algorithm>
#include <filesystem>
#include <map>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "damage.h"
#include "lines.h"
#include "refscan.h"
#include "scan/scan.h"
#include "winrun.h"

namespace {

const std::string& exe()
{
    static const std::string path = fullpath(TSHEIGHT_EXE);
    return path;
}

// `headers` packets of PID 0x100 that each begin with a 1920x1088 sequence
// header, each followed by one of PID 0x101 that carries one too. `tag`
// makes streams of the same shape differ.
bytes headerstream(int headers, uint8_t tag = 0)
{
    bytes s;
    for (int i = 0; i < headers; i++) {
        bytes payload = seqheader(1920, 1088);
        payload.push_back(tag);
        add(s, {.pid = 0x100, .payload = payload});
        add(s, {.pid = 0x101, .payload = seqheader(1920, 1088)});
    }
    return s;
}

const bytes& demostream()
{
    static const bytes demo = readfile(fullpath(TSHEIGHT_SOURCE "/samples/demo.ts")).value_or(bytes{});
    return demo;
}

class exe : public scratch {
protected:
    toolresult run(const std::vector<std::string>& args, const std::string& argv0 = "tsheight")
    {
        return runexe(::exe(), argv0, args, dir);
    }
    // The folder holds exactly `files`, with these bytes ("name/" a folder).
    void expectfiles(const std::map<std::string, bytes>& files)
    {
        std::vector<std::string> names;
        for (const auto& [name, data] : files)
            names.push_back(name);
        EXPECT_EQ(entries(), names);
        for (const auto& [name, data] : files) {
            if (name.back() != '/') {
                EXPECT_TRUE(samebytes(get(name), data)) << name;
            }
        }
    }
};

/*-*************************************
*  Command line
***************************************/

TEST_F(exe, UsageWhenTheOperandsFallShort)
{
    bytes a = headerstream(1);
    put("a.ts", a);
    struct row {
        std::string argv0;
        std::vector<std::string> args;
        std::string slip = "";  // the line that names what is no PID
    } rows[] = {
        {"tsheight", {}},
        {"C:\\bin\\TSH.EXE", {"a.ts"}},
        {"tsheight.exe", {"-s"}},
        {"tsheight", {"-s", "a.ts"}},
        {"tsheight", {"a.ts", "zz"}, crlf(notpidline("zz"))},
        {"tsheight", {"a.ts", ""}, crlf(notpidline(""))},
        {"tsheight", {"-s", "a.ts", "zz"}, crlf(notpidline("zz"))},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argv0 + " " + testing::PrintToString(r.args));
        toolresult t = run(r.args, r.argv0);
        EXPECT_EQ(t.out, crlf(usagetext(r.argv0)));
        EXPECT_EQ(t.err, r.slip + crlf(tryline(r.argv0)));
        EXPECT_EQ(t.status, 1);
        expectfiles({{"a.ts", a}});
    }
}

// samples/demo.ts: six sequence headers say 1088 lines; 7408 packet
// searches (7168 packets of PID 0x100, all with payload, 7169 searches, and
// 239 failed header tries that read across a packet end).
TEST_F(exe, PidSpellingsSelectTheVideoOfDemo)
{
    const bytes& demo = demostream();
    ASSERT_EQ(demo.size(), 7430u * 188);
    patched want = reference(demo);
    ASSERT_EQ(want.fixed, 6);
    ASSERT_EQ(want.packets, 7408);
    for (const char* pid : {"0x100", "0X100", "100", "0x0100"}) {
        SCOPED_TRACE(pid);
        put("demo.ts", demo);
        toolresult t = run({"-s", "demo.ts", pid});
        EXPECT_EQ(t.out, crlf(summary("demo.ts", 6, 7408)));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}});
    }
}

/*-*************************************
*  Operands after the first: options typed late, several names
***************************************/

// An operand after the first that begins with '-' and names no file (an
// option typed after the PID, "-" among names): the usage lines, the line
// on --help after them, and nothing opened; with "-" among the operands,
// all on standard error. The line names the program as it was started.
TEST_F(exe, OptionAfterTheFirstOperandIsAUsageError)
{
    bytes x = headerstream(1), y = headerstream(2);
    struct row {
        std::string argv0;
        std::vector<std::string> args;
        bool dash;          // "-" among the operands
        bool last = false;  // the last operand, the PID, named as none
    } rows[] = {
        {"tsheight", {"x.ts", "0x100", "-s"}, false, true},
        {"C:\\bin\\TSH.EXE", {"-s", "x.ts", "0x100", "-i"}, false, true},
        {"tsheight.exe", {"x.ts", "y.ts", "0x100", "-s"}, false, true},
        {"tsheight", {"x.ts", "-s", "y.ts", "auto"}, false},
        {"tsheight", {"x.ts", "-", "0x100"}, true},
        {"tsheight.exe", {"-s", "-", "0x100"}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argv0 + " " + testing::PrintToString(r.args));
        put("x.ts", x);
        put("y.ts", y);
        toolresult t = run(r.args, r.argv0);
        EXPECT_EQ(t.out, r.dash ? "" : crlf(usagetext(r.argv0)));
        EXPECT_EQ(t.err, (r.dash ? crlf(usagetext(r.argv0)) : "") + (r.last ? crlf(notpidline(r.args.back())) : "")
                             + crlf(tryline(r.argv0)));
        EXPECT_EQ(t.status, 1);
        expectfiles({{"x.ts", x}, {"y.ts", y}});
    }
}

// Several operands: the last is the PID, every other a name or a pattern. A
// name that is not there gets its line and the system's reason where it
// stands, the others are done, and the run fails.
TEST_F(exe, EveryOperandButTheLastIsANameOrPattern)
{
    bytes one = headerstream(1, 1), three = headerstream(3, 3);
    patched p1 = reference(one), p3 = reference(three);
    const std::string missing = systemtext(ERROR_FILE_NOT_FOUND) + "\n";
    struct row {
        std::vector<std::string> args;
        std::string first, second, third;  // the files, the second not there
        std::string out, err;
        bool save;
    } rows[] = {
        {{"-i", "2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts", "0x100"},
         "2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts",
         summary("2024-05-01.ts", p1.fixed, p1.packets) + "No files match \"2024-05-02.ts\"\n"
             + summary("2024-05-03.ts", p3.fixed, p3.packets),
         missing, false},
        {{"a.ts", "b.ts", "c.ts", "0x100"}, "a.ts", "b.ts", "c.ts",
         summary("a.ts", p1.fixed, p1.packets) + "No files match \"b.ts\"\n"
             + summary("c.ts", p3.fixed, p3.packets),
         missing, false},
        // A pattern among names is expanded; one that matches nothing is no
        // failure.
        {{"-s", "a.ts", "x*.ts", "c*", "0x100"}, "a.ts", "x*.ts", "c.ts",
         summary("a.ts", p1.fixed, p1.packets) + "No files match \"x*.ts\"\n"
             + summary("c.ts", p3.fixed, p3.packets),
         "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        put(r.first, one);
        put(r.third, three);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, crlf(r.out));
        // The missing name's line whole with its reason, and the tally of
        // the two files.
        EXPECT_EQ(t.err, crlf((r.err.empty() ? "" : "No files match \"" + r.second + "\": " + r.err)
                              + tally(2, {.fixed = 2})));
        EXPECT_EQ(t.status, r.err.empty() ? 0 : 1);
        if (r.save)
            expectfiles({{r.first, one}, {r.first + ".out", p1.data}, {r.third, three},
                         {r.third + ".out", p3.data}});
        else
            expectfiles({{r.first, p1.data}, {r.third, p3.data}});
        for (const std::string& name : {r.first, r.first + ".out", r.third, r.third + ".out"})
            DeleteFileA(path(name).c_str());
    }
}

/*-*************************************
*  The search
***************************************/

// A pattern with wildcards that matches nothing is no failure; a name
// without them that is not there, or a folder, is said with its reason and
// fails the run, and among names a shell gave the others are done first.
TEST_F(exe, NothingMatches)
{
    bytes a = headerstream(1);
    put("a.ts", a);
    makedir("d.mpg");
    struct row {
        std::vector<std::string> args;
        std::string out, err;
        bool done;  // a.ts patched in place
    } rows[] = {
        {{"*.mpg", "0x100"}, "", "", false},
        {{"nodir\\*.ts", "0x100"}, "", "", false},
        {{"a.ts\\*", "0x100"}, "", "", false},
        {{"-i", "b.ts", "auto"}, "", systemtext(ERROR_FILE_NOT_FOUND) + "\n", false},
        {{"nodir\\b.ts", "0x100"}, "", systemtext(ERROR_PATH_NOT_FOUND) + "\n", false},
        {{"d.mpg", "0x100"}, "", "Is a directory; for the files in it and below, give \"d.mpg\\**\\*.ts\"\n",
         false},
        {{"-i", "b.ts", "a.ts", "0x100"}, summary("a.ts", 1, 2), systemtext(ERROR_FILE_NOT_FOUND) + "\n",
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        put("a.ts", a);
        toolresult t = run(r.args);
        const std::string& name = r.args[r.args[0] == "-i" ? 1 : 0];
        EXPECT_EQ(t.out, crlf("No files match \"" + name + "\"\n" + r.out));
        EXPECT_EQ(t.err, crlf(r.err.empty() ? "" : "No files match \"" + name + "\": " + r.err));
        EXPECT_EQ(t.status, r.err.empty() ? 0 : 1);
        expectfiles({{"a.ts", r.done ? reference(a).data : a}, {"d.mpg/", {}}});
    }
}

// A first argument like an option that is none of ours, when no file has
// its name, and a PID operand that names a file (the PID forgotten): the
// usage lines, and nothing opened.
TEST_F(exe, TypingSlipsAreUsageErrors)
{
    bytes k = headerstream(1), l = headerstream(2), c = headerstream(3);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-S", "k.ts", "0x100"}, {"--keep", "k.ts", "l.ts", "0x100"},
             {"k.ts", "l.ts", "c.ts"}, {"-s", "k.ts", "l.ts"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        put("k.ts", k);
        put("l.ts", l);
        put("c.ts", c);
        toolresult t = run(args);
        EXPECT_EQ(t.out, crlf(usagetext("tsheight")));
        EXPECT_EQ(t.err, crlf(tryline("tsheight")));
        EXPECT_EQ(t.status, 1);
        expectfiles({{"c.ts", c}, {"k.ts", k}, {"l.ts", l}});
    }
}

// Options written together after one '-' are read letter by letter: -in
// surveys and writes nothing, -sk keeps going and saves; -s with -i, in one
// argument or two, is a usage error with nothing opened.
TEST_F(exe, OptionsWrittenTogether)
{
    bytes a = headerstream(1, 1), b = headerstream(2, 2);
    patched pa = reference(a), pb = reference(b);
    auto would = [](const std::string& name, long long fixed, long long packets) {
        return name + ": would fix " + std::to_string(fixed) + " sequence headers in " + std::to_string(packets)
               + " packets\n";
    };
    struct row {
        std::vector<std::string> args;
        std::string out, err;
        std::map<std::string, bytes> files;
    } rows[] = {
        {{"-in", "a.ts", "0x100"}, crlf(would("a.ts", pa.fixed, pa.packets)), "", {{"a.ts", a}, {"b.ts", b}}},
        {{"-kn", "a.ts", "b.ts", "0x100"},
         crlf(would("a.ts", pa.fixed, pa.packets) + would("b.ts", pb.fixed, pb.packets)),
         crlf(tally(2, {.fixed = 2, .survey = true})), {{"a.ts", a}, {"b.ts", b}}},
        {{"-sk", "a.ts", "0x100"}, crlf(summary("a.ts", pa.fixed, pa.packets)), "",
         {{"a.ts", a}, {"a.ts.out", pa.data}, {"b.ts", b}}},
        {{"-ik", "b.ts", "0x100"}, crlf(summary("b.ts", pb.fixed, pb.packets)), "", {{"a.ts", a}, {"b.ts", pb.data}}},
        {{"-s", "-i", "a.ts", "0x100"}, crlf(usagetext("tsheight")), crlf(tryline("tsheight")),
         {{"a.ts", a}, {"b.ts", b}}},
        {{"-si", "a.ts", "0x100"}, crlf(usagetext("tsheight")), crlf(tryline("tsheight")),
         {{"a.ts", a}, {"b.ts", b}}},
        {{"-k", "-is", "a.ts", "0x100"}, crlf(usagetext("tsheight")), crlf(tryline("tsheight")),
         {{"a.ts", a}, {"b.ts", b}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        DeleteFileA(path("a.ts.out").c_str());
        put("a.ts", a);
        put("b.ts", b);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.out == crlf(usagetext("tsheight")) ? 1 : 0);
        expectfiles(r.files);
    }
}

// A name read as an option ("-sport 2024.ts" as -s, where a shell or the
// user puts it first) is refused with a line that names it and the safe
// spellings, and nothing is opened; after -- it is a name, and so is
// ./-sport 2024.ts.
TEST_F(exe, NameThatReadsAsAnOption)
{
    const std::string sport = "-sport 2024.ts";
    bytes one = headerstream(1, 1), two = headerstream(2, 2);
    patched p1 = reference(one), p2 = reference(two);
    struct row {
        std::vector<std::string> args;
        std::string out, err;
        bool patched;
    } rows[] = {
        {{sport, "news.ts", "0x100"}, crlf(usagetext("tsheight")), crlf(optionfileline(sport) + tryline("tsheight")),
         false},
        {{"--", sport, "news.ts", "0x100"},
         crlf(summary(sport, p1.fixed, p1.packets) + summary("news.ts", p2.fixed, p2.packets)),
         crlf(tally(2, {.fixed = 2})), true},
        {{"./" + sport, "news.ts", "0x100"},
         crlf(summary("./" + sport, p1.fixed, p1.packets) + summary("news.ts", p2.fixed, p2.packets)),
         crlf(tally(2, {.fixed = 2})), true},
        {{"-k", "--", sport, "news.ts", "0x100"},
         crlf(summary(sport, p1.fixed, p1.packets) + summary("news.ts", p2.fixed, p2.packets)),
         crlf(tally(2, {.fixed = 2})), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        put(sport, one);
        put("news.ts", two);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.patched ? 0 : 1);
        expectfiles({{sport, r.patched ? p1.data : one}, {"news.ts", r.patched ? p2.data : two}});
    }
    DeleteFileA(path(sport).c_str());
    DeleteFileA(path("news.ts").c_str());
    put("-s", one);
    put("a.ts", two);
    toolresult t = run({"-k", "-s", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(usagetext("tsheight")));
    EXPECT_EQ(t.err, crlf(optionfileline("-s") + tryline("tsheight")));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"-s", one}, {"a.ts", two}});
}

// The whole PID operand is a PID from 0x0 to 0x1FFF, a list of them, or
// auto; anything else is named in a usage error, and nothing is opened.
TEST_F(exe, PidOperandThatIsNoPidIsAUsageError)
{
    bytes a = headerstream(1);
    put("a.ts", a);
    for (const char* pid : {"atuo", "0x1OO", "0x10000", "auto,0x100", "0x11zz", " 0x11", "-1"}) {
        SCOPED_TRACE(pid);
        toolresult t = run({"a.ts", pid});
        EXPECT_EQ(t.out, crlf(usagetext("tsheight")));
        EXPECT_EQ(t.err, crlf(notpidline(pid) + tryline("tsheight")));
        EXPECT_EQ(t.status, 1);
        expectfiles({{"a.ts", a}});
    }
}

// A folder the system refuses to list (access denied, a network path gone):
// no match, the system's reason, and a failed run. Under wine as root, a
// folder of /proc that only its own process may list; where it can be
// listed, the test cannot run.
TEST_F(exe, SearchThatFailsSaysWhy)
{
    const std::string pattern = "Z:\\proc\\1\\fdinfo\\*.x";
    WIN32_FIND_DATAW entry;
    HANDLE h = FindFirstFileW(wide(pattern).c_str(), &entry);
    DWORD why = GetLastError();
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    if (h != INVALID_HANDLE_VALUE || why != ERROR_ACCESS_DENIED)
        GTEST_SKIP() << pattern << " can be listed here";
    toolresult t = run({pattern, "0x100"});
    EXPECT_EQ(t.out, crlf("No files match \"" + pattern + "\"\n"));
    EXPECT_EQ(t.err, crlf("No files match \"" + pattern + "\": " + systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({});
}

// '*' and '?' as Windows matches them, the folder "x.ts" skipped, the files
// in byte order of their names.
TEST_F(exe, WildcardsInByteOrder)
{
    struct row {
        const char* pattern;
        std::vector<std::string> matches;
    } rows[] = {
        {"*.ts", {"a.ts", "ab.ts", "b.ts"}},
        {"?.ts", {"a.ts", "b.ts"}},
        {"a*", {"a.ts", "ab.ts"}},
        {"*b*", {"ab.ts", "b.ts"}},
        {"*", {"a.ts", "ab.ts", "b.ts", "c.mpg"}},
    };
    const std::map<std::string, bytes> inputs = {
        {"b.ts", headerstream(1, 1)}, {"a.ts", headerstream(2, 2)},
        {"ab.ts", headerstream(3, 3)}, {"c.mpg", headerstream(1, 4)}};
    makedir("x.ts");
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        std::map<std::string, bytes> want = {{"x.ts/", {}}};
        for (const auto& [name, data] : inputs) {
            put(name, data);
            want[name] = data;
        }
        std::string out;
        tallied counts;
        for (const std::string& name : r.matches) {
            patched p = reference(inputs.at(name));
            out += summary(name, p.fixed, p.packets);
            (p.fixed > 0 ? counts.fixed : counts.nothing)++;
            want[name + ".out"] = p.data;
        }
        toolresult t = run({"-s", r.pattern, "0x100"});
        EXPECT_EQ(t.out, crlf(out));
        EXPECT_EQ(t.err, crlf(tally(static_cast<int>(r.matches.size()), counts)));
        EXPECT_EQ(t.status, 0);
        expectfiles(want);
        for (const auto& [name, data] : want) {
            if (name.ends_with(".out")) {
                ASSERT_TRUE(DeleteFileA(path(name).c_str())) << name;
            }
        }
    }
}

// Windows matches without regard to case; the names printed and used are
// the files' own. Byte order puts "B.Ts" before "a.ts".
TEST_F(exe, CaseInsensitiveMatching)
{
    bytes a = headerstream(1, 1), b = headerstream(2, 2);
    patched pa = reference(a), pb = reference(b);
    for (const char* pattern : {"*.TS", "?.tS", "*.ts"}) {
        SCOPED_TRACE(pattern);
        put("a.ts", a);
        put("B.Ts", b);
        toolresult t = run({pattern, "0x100"});
        EXPECT_EQ(t.out, crlf(summary("B.Ts", pb.fixed, pb.packets) + summary("a.ts", pa.fixed, pa.packets)));
        EXPECT_EQ(t.err, crlf(tally(2, {.fixed = 2})));
        EXPECT_EQ(t.status, 0);
        expectfiles({{"B.Ts", pb.data}, {"a.ts", pa.data}});
    }
}

// '[' and ']' stand for themselves.
TEST_F(exe, NameWithBrackets)
{
    bytes one = headerstream(1, 1), other = headerstream(2, 2);
    put("[1].ts", one);
    put("1.ts", other);
    patched p = reference(one);
    toolresult t = run({"[1].ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("[1].ts", p.fixed, p.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"1.ts", other}, {"[1].ts", p.data}});
}

// The directory part as the user wrote it, either separator, in the
// messages and in the name of the copy.
TEST_F(exe, DirectoryPartIsKept)
{
    bytes a = headerstream(2);
    patched p = reference(a);
    for (const char* sep : {"\\", "/"}) {
        SCOPED_TRACE(sep);
        makedir("rec");
        put("rec\\a.ts", a);
        put("a.ts", headerstream(1));
        std::string name = std::string("rec") + sep + "a.ts";
        toolresult t = run({"-s", std::string("rec") + sep + "*.ts", "0x100"});
        EXPECT_EQ(t.out, crlf(summary(name, p.fixed, p.packets)));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        expectfiles({{"a.ts", headerstream(1)},
                     {"rec/", {}},
                     {"rec/a.ts", a},
                     {"rec/a.ts.out", p.data}});

        t = run({std::string("rec") + sep + "?.TS", "0x100"});
        EXPECT_EQ(t.out, crlf(summary(name, p.fixed, p.packets)));
        EXPECT_EQ(t.status, 0);
        expectfiles({{"a.ts", headerstream(1)}, {"rec/", {}}, {"rec/a.ts", p.data}});
        std::filesystem::remove_all(path("rec"));
    }
}

// Wildcards in every component and ** for any number of folders: the
// matches in byte order of their whole paths, each named with the
// separators as typed and its copy beside it; the copies of a first run
// are not taken by a second. A folder named as an operand is told the
// pattern for the files in it and below, in the separator it was typed
// with.
TEST_F(exe, PatternsOverFolders)
{
    const std::map<std::string, bytes> inputs = {
        {"rec/a.ts", headerstream(1, 1)}, {"rec/x/B.ts", headerstream(2, 2)},
        {"rec/x/y/c.ts", headerstream(3, 3)}, {"rec/x/y/d.mpg", headerstream(1, 4)}};
    makedir("rec");
    makedir("rec\\x");
    makedir("rec\\x\\y");
    for (const auto& [name, data] : inputs)
        put(name, data);
    struct row {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> matches;  // as printed, and the file
    } rows[] = {
        {{"-s", "rec\\**\\*.ts", "0x100"},
         {{"rec\\a.ts", "rec/a.ts"}, {"rec\\x\\B.ts", "rec/x/B.ts"}, {"rec\\x\\y\\c.ts", "rec/x/y/c.ts"}}},
        {{"-s", "REC/*/*.TS", "0x100"}, {{"REC/x/B.ts", "rec/x/B.ts"}}},
        {{"-s", "rec\\?\\**\\*", "0x100"},
         {{"rec\\x\\B.ts", "rec/x/B.ts"}, {"rec\\x\\y\\c.ts", "rec/x/y/c.ts"}, {"rec\\x\\y\\d.mpg", "rec/x/y/d.mpg"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        std::map<std::string, bytes> want = {{"rec/", {}}, {"rec/x/", {}}, {"rec/x/y/", {}}};
        for (const auto& [name, data] : inputs)
            want[name] = data;
        std::string out;
        tallied counts;
        for (const auto& [printed, file] : r.matches) {
            patched p = reference(inputs.at(file));
            out += summary(printed, p.fixed, p.packets);
            (p.fixed > 0 ? counts.fixed : counts.nothing)++;
            want[file + ".out"] = p.data;
        }
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, crlf(out));
        int n = static_cast<int>(r.matches.size());
        EXPECT_EQ(t.err, n > 1 ? crlf(tally(n, counts)) : "");
        EXPECT_EQ(t.status, 0);
        expectfiles(want);
        for (const auto& [printed, file] : r.matches)
            ASSERT_TRUE(DeleteFileA(path(file + ".out").c_str())) << file;
    }
    for (const auto& [operand, below] : std::vector<std::pair<std::string, std::string>>{
             {"rec", "rec\\**\\*.ts"}, {"rec\\x\\", "rec\\x\\**\\*.ts"}, {"rec/x", "rec/x/**/*.ts"}}) {
        SCOPED_TRACE(operand);
        toolresult t = run({operand, "0x100"});
        EXPECT_EQ(t.out, crlf("No files match \"" + operand + "\"\n"));
        EXPECT_EQ(t.err, crlf("No files match \"" + operand + "\": Is a directory; for the files in it and below, give \""
                              + below + "\"\n"));
        EXPECT_EQ(t.status, 1);
    }
    std::map<std::string, bytes> want = {{"rec/", {}}, {"rec/x/", {}}, {"rec/x/y/", {}}};
    for (const auto& [name, data] : inputs)
        want[name] = data;
    expectfiles(want);
}

// Names in any script: given literally and matched by a wildcard, each
// file found under its own name, printed in UTF-8 on the redirected output,
// and replaced by its copy; the files after one are done too.
TEST_F(exe, UnicodeNames)
{
    const std::string names[] = {
        "\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb9 2026-12-01.ts",  // ニュース
        "\xd0\xa1\xd0\xb5\xd1\x80\xd0\xb8\xd0\xb0\xd0\xbb.ts",              // Сериал
        "\xf0\x9f\x8e\xac final.ts",                                          // clapper board
        "caf\xc3\xa9.ts",
    };
    std::map<std::string, bytes> inputs;
    uint8_t tag = 0;
    for (const std::string& name : names) {
        tag++;
        inputs[name] = headerstream(tag, tag);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        for (const auto& [n, data] : inputs)
            put(n, data);
        patched p = reference(inputs.at(name));
        toolresult t = run({"-s", name, "0x100"});
        EXPECT_EQ(t.out, crlf(summary(name, p.fixed, p.packets)));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        std::map<std::string, bytes> want = inputs;
        want[name + ".out"] = p.data;
        expectfiles(want);
        ASSERT_TRUE(DeleteFileW(wide(path(name + ".out")).c_str()));
    }
    // In byte order of their UTF-8: "caf" first, then Cyrillic, Japanese
    // and the emoji.
    std::string out;
    std::map<std::string, bytes> want;
    tallied counts;
    for (const auto& [name, data] : inputs) {
        patched p = reference(data);
        out += summary(name, p.fixed, p.packets);
        (p.fixed > 0 ? counts.fixed : counts.nothing)++;
        want[name] = p.data;
    }
    toolresult t = run({"*.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(out));
    EXPECT_EQ(t.err, crlf(tally(static_cast<int>(inputs.size()), counts)));
    EXPECT_EQ(t.status, 0);
    expectfiles(want);
}

// A path of more than 300 characters, past the 260 of Windows' plain
// form: listed, read, its copy made and put in its place, given relative to
// the current folder or in full.
TEST_F(exe, LongPath)
{
    const std::string folder = std::string(120, 'a') + "\\" + std::string(120, 'b');
    const std::string name = folder + "\\" + std::string(60, 'c') + ".ts";
    ASSERT_GT(path(name).size(), 300u);
    const std::wstring prefix = L"\\\\?\\";
    ASSERT_TRUE(CreateDirectoryW((prefix + wide(path(std::string(120, 'a')))).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((prefix + wide(path(folder))).c_str(), nullptr));
    const std::string longname = "\\\\?\\" + path(name);
    bytes a = headerstream(2);
    patched p = reference(a);
    for (const std::string& given : {folder + "\\*.ts", name, path(name)}) {
        for (bool save : {true, false}) {
            SCOPED_TRACE(testing::Message() << given << " " << save);
            ASSERT_TRUE(writefile(longname, a));
            std::vector<std::string> args = {given, "0x100"};
            if (save)
                args.insert(args.begin(), "-s");
            toolresult t = run(args);
            std::string shown = given.ends_with("*.ts") ? name : given;
            EXPECT_EQ(t.out, crlf(summary(shown, p.fixed, p.packets)));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(readfile(longname), save ? a : p.data));
            if (save) {
                EXPECT_TRUE(samebytes(readfile(longname + ".out"), p.data));
                EXPECT_TRUE(DeleteFileW(wide(longname + ".out").c_str()));
            } else {
                EXPECT_EQ(GetFileAttributesW(wide(longname + ".out").c_str()), INVALID_FILE_ATTRIBUTES);
            }
        }
    }
    ASSERT_TRUE(DeleteFileW(wide(longname).c_str()));
    ASSERT_TRUE(RemoveDirectoryW((prefix + wide(path(folder))).c_str()));
    ASSERT_TRUE(RemoveDirectoryW((prefix + wide(path(std::string(120, 'a')))).c_str()));
}

/*-*************************************
*  The run over a file
***************************************/

TEST_F(exe, SaveModeTruncatesAnExistingCopy)
{
    bytes a = headerstream(3);
    patched p = reference(a);
    put("a.ts", a);
    put("a.ts.out", bytes(3 * 188 * 7, 0xAA));
    toolresult t = run({"-s", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", p.fixed, p.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", a}, {"a.ts.out", p.data}});
}

// The patched copy takes the input's place; bytes that a text mode would
// change (CR, LF, Ctrl-Z) go through as they are.
TEST_F(exe, ReplaceWithThePatchedCopy)
{
    bytes a = headerstream(2);
    add(a, {.pid = 0x100, .payload = {'\r', '\n', 0x1A, '\n', '\r', 0x00, 0x1A}});
    patched p = reference(a);
    ASSERT_EQ(p.fixed, 2);
    put("a.ts", a);
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", 2, p.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", p.data}});
}

// Another program reads the input with delete sharing (a player, an
// indexer): an open file cannot be renamed over, so the input stays as it
// is and its complete copy beside it; its name never goes.
TEST_F(exe, InputOpenElsewhereIsNeverLost)
{
    bytes a = headerstream(2);
    patched p = reference(a);
    put("a.ts", a);
    HANDLE h = CreateFileA(path("a.ts").c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(t.out, crlf(summary("a.ts", p.fixed, p.packets) + "Error renaming file a.ts.out\n"));
    EXPECT_EQ(t.err, crlf("Error renaming file a.ts.out: " + systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"a.ts.out", p.data}});
}

// Standard error is a file here, no console: no progress line; after a file
// without the PID asked for, the warning with the file's video PIDs.
TEST_F(exe, NoProgressOffTheConsole)
{
    bytes a = demostream();
    ASSERT_FALSE(a.empty());
    put("demo.ts", a);
    toolresult t = run({"-s", "demo.ts", "0x1ff"});
    EXPECT_EQ(t.out, crlf(summary("demo.ts", 0, 1)));
    EXPECT_EQ(t.err, crlf("warning: PID 0x1ff (511) is not in demo.ts; the file's video PIDs: 0x100 (256)\n"));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"demo.ts", a}, {"demo.ts.out", a}});
}

// auto: the PIDs of the file's own tables, two programs' in one pass; none,
// the failure and the file as it was, no .out made. Names a shell would
// expand work too.
TEST_F(exe, AutoTakesThePidFromTheTables)
{
    const bytes& demo = demostream();
    patched want = reference(demo);
    const bytes two = readfile(fullpath(TSHEIGHT_SOURCE "/tests/data/twoprog.ts")).value_or(bytes{});
    ASSERT_FALSE(two.empty());
    bytes plain = headerstream(2);

    put("demo.ts", demo);
    toolresult t = run({"-s", "demo.ts", "AUTO"});
    EXPECT_EQ(t.out, crlf(summary("demo.ts", want.fixed, want.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}});

    patched again = reference(want.data);
    patched both = reference(two, {0x100, 0x200});
    ASSERT_EQ(both.fixed, 6);
    put("two.ts", two);
    put("x.ts", plain);
    t = run({"demo.ts.out", "two.ts", "x.ts", "auto"});
    EXPECT_EQ(t.out, crlf(summary("demo.ts.out", again.fixed, again.packets)
                          + summary("two.ts", both.fixed, both.packets)
                          + "Error in x.ts: no program association table (PAT) in its first 16 MiB; give the "
                            "PID to patch\n"));
    // demo.ts.out was patched before: nothing to fix.
    EXPECT_EQ(t.err, crlf(tally(3, {.fixed = 1, .nothing = 1, .failed = 1})));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}, {"two.ts", both.data}, {"x.ts", plain}});

    // The list given does the same.
    put("two.ts", two);
    t = run({"-s", "two.ts", "0x100,0x200"});
    EXPECT_EQ(t.out, crlf(summary("two.ts", both.fixed, both.packets)));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}, {"two.ts", two}, {"two.ts.out", both.data},
                 {"x.ts", plain}});
    t = run({"x.ts", "auto"});
    EXPECT_EQ(t.out, crlf("Error in x.ts: no program association table (PAT) in its first 16 MiB; give the PID "
                          "to patch\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}, {"two.ts", two}, {"two.ts.out", both.data},
                 {"x.ts", plain}});
}

// An M2TS file (a 4-byte header before each 188-byte packet) with auto and
// with the PID given: patched as its 188-byte packets alone, the headers as
// they were.
TEST_F(exe, M2tsIsPatchedAsItsPacketsOf188)
{
    const bytes& demo = demostream();
    patched want = reference(demo);
    ASSERT_GT(want.fixed, 0);
    const uint8_t headers[][4] = {{0x00, 0x00, 0x01, 0xB3}, {0x1C, 0x2E, 0x04, 0x40}, {0x47, 0x00, 0x00, 0x01}};
    bytes m2ts, fixed;
    for (size_t at = 0, n = 0; at < demo.size(); at += 188, n++) {
        for (bytes* b : {&m2ts, &fixed})
            b->insert(b->end(), headers[n % 3], headers[n % 3] + 4);
        m2ts.insert(m2ts.end(), demo.begin() + static_cast<long>(at), demo.begin() + static_cast<long>(at + 188));
        fixed.insert(fixed.end(), want.data.begin() + static_cast<long>(at),
                     want.data.begin() + static_cast<long>(at + 188));
    }
    put("cam.m2ts", m2ts);
    toolresult t = run({"-s", "cam.m2ts", "auto"});
    EXPECT_EQ(t.out, crlf(summary("cam.m2ts", want.fixed, want.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"cam.m2ts", m2ts}, {"cam.m2ts.out", fixed}});
    // Replaced: the copy made under the name NAME.out takes the input's.
    t = run({"cam.m2ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("cam.m2ts", want.fixed, want.packets)));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"cam.m2ts", fixed}});
}

// An MPEG video elementary stream (sequence headers of 1088, 1080 and 1088
// lines between picture bytes) and an MPEG program stream that carries it
// in video PES packets, its second header cut by a PES packet's end, an
// audio packet with a header that stays as it is between: `auto` patches
// both, -s keeping the input and the default mode replacing it; a PID given
// is the file's usage error, the file as it was.
TEST_F(exe, ElementaryAndProgramStreams)
{
    const bytes h = seqheader(1920, 1088), h1080 = seqheader(1920, 1080);
    bytes es, esfixed;
    auto both = [&](const bytes& b, const bytes& f) {
        es.insert(es.end(), b.begin(), b.end());
        esfixed.insert(esfixed.end(), f.begin(), f.end());
    };
    bytes patchedh = h;
    patchedh[6] = 0x38;
    const bytes picture = {0x00, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (int i = 0; i < 3; i++) {
        both(i == 1 ? h1080 : h, i == 1 ? h1080 : patchedh);
        both(picture, picture);
    }
    // The program stream: a pack, then the elementary stream in two video
    // PES packets cut 3 bytes into its third header, an audio packet
    // between, and the end code.
    const size_t cut = es.size() - picture.size() - h.size() + 3;
    bytes ps = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    bytes psfixed = ps;
    auto pes = [&](uint8_t id, const bytes& payload, const bytes& fixed, size_t from, size_t to) {
        const bytes head = {0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        size_t length = head.size() + to - from;
        for (bytes* b : {&ps, &psfixed}) {
            b->insert(b->end(), {0x00, 0x00, 0x01, id, static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length)});
            b->insert(b->end(), head.begin(), head.end());
        }
        ps.insert(ps.end(), payload.begin() + static_cast<long>(from), payload.begin() + static_cast<long>(to));
        psfixed.insert(psfixed.end(), fixed.begin() + static_cast<long>(from), fixed.begin() + static_cast<long>(to));
    };
    pes(0xE0, es, esfixed, 0, cut);
    pes(0xC0, h, h, 0, h.size());
    pes(0xE0, es, esfixed, cut, es.size());
    for (bytes* b : {&ps, &psfixed})
        b->insert(b->end(), {0x00, 0x00, 0x01, 0xB9});

    put("cut.m2v", es);
    put("cut.mpg", ps);
    toolresult t = run({"-s", "cut.m2v", "auto"});
    EXPECT_EQ(t.out, crlf(summary("cut.m2v", 2, 0)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    t = run({"cut.mpg", "auto"});
    EXPECT_EQ(t.out, crlf(summary("cut.mpg", 2, 2)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"cut.m2v", es}, {"cut.m2v.out", esfixed}, {"cut.mpg", psfixed}});
    put("cut.mpg", ps);
    t = run({"-k", "cut.m2v", "cut.mpg", "0x100"});
    EXPECT_EQ(t.out, crlf("Error in cut.m2v: an MPEG video elementary stream has no PIDs; give auto to patch it\n"
                          "Error in cut.mpg: an MPEG program stream has no PIDs; give auto to patch it\n"));
    EXPECT_EQ(t.err, crlf(tally(2, {.failed = 2})));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"cut.m2v", es}, {"cut.m2v.out", esfixed}, {"cut.mpg", ps}});
}

// -k: a damaged file between two good ones fails as without it, and the run
// goes on to the last, then ends with status 1; a file with nothing to
// patch under auto is left as it is, status 0. -n writes nothing.
TEST_F(exe, KeepGoingPastAFailedFile)
{
    const bytes a = headerstream(2), c = headerstream(3);
    bytes b = headerstream(2);
    b[188] = 0x46;
    put("a.ts", a);
    put("b.ts", b);
    put("c.ts", c);
    toolresult t = run({"-n", "-k", "*.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("a.ts: would fix 2 sequence headers in 3 packets\n"
                          "Error in b.ts: missing, bad, or mis-aligned sync\n"
                          "c.ts: would fix 3 sequence headers in 4 packets\n"));
    EXPECT_EQ(t.err, crlf(tally(3, {.fixed = 2, .failed = 1, .survey = true})));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"b.ts", b}, {"c.ts", c}});

    t = run({"-k", "-s", "*.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", 2, 3) + "Error in b.ts: missing, bad, or mis-aligned sync\n"
                          + summary("c.ts", 3, 4)));
    EXPECT_EQ(t.err, crlf(tally(3, {.fixed = 2, .failed = 1})));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"a.ts.out", reference(a).data}, {"b.ts", b}, {"c.ts", c},
                 {"c.ts.out", reference(c).data}});
    DeleteFileA(path("a.ts.out").c_str());
    DeleteFileA(path("c.ts.out").c_str());

    const bytes h264 = concat({programtables({{{0x1B, 0x100}}}), headerstream(1)});
    put("b.ts", h264);
    t = run({"-i", "*.ts", "auto"});
    EXPECT_EQ(t.out, crlf("Error in a.ts: no program association table (PAT) in its first 16 MiB; give the PID "
                          "to patch\n"));
    EXPECT_EQ(t.status, 1);
    t = run({"-i", "b.ts", "auto"});
    EXPECT_EQ(t.out, crlf("b.ts: holds no MPEG-2 video; left as it is\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", a}, {"b.ts", h264}, {"c.ts", c}});
}

TEST_F(exe, HelpAndVersion)
{
    toolresult t = run({"--help"}, "tsheight.exe");
    // The lines between the usage lines and the manual's, as the Linux tests
    // have them.
    const bytes body = readfile(fullpath(TSHEIGHT_SOURCE "/tests/data/help.txt")).value_or(bytes{});
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(t.out, crlf(usagetext("tsheight.exe"))
                         + crlf(std::string(body.begin(), body.end())
                                + "See the manual in tsheight.txt, beside tsheight.exe.\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    toolresult h = run({"-h"}, "tsheight.exe");
    EXPECT_EQ(h.out, t.out);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(h.status, 0);
    t = run({"--version"});
    EXPECT_EQ(t.out, crlf("tsheight " TSHEIGHT_VERSION "\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    t = run({"--version", "zz"});
    EXPECT_EQ(t.out, crlf(usagetext("tsheight")));
    EXPECT_EQ(t.err, crlf(notpidline("zz") + tryline("tsheight")));
    EXPECT_EQ(t.status, 1);
    expectfiles({});
}

// The chunk with a bad sync byte is not written; the input stays, and the
// copy, which would hold no byte, goes.
TEST_F(exe, SyncErrorKeepsTheInput)
{
    bytes a = headerstream(2);
    a[188] = 0x46;
    put("a.ts", a);
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error in a.ts: missing, bad, or mis-aligned sync\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}});
}

// -d: a recording damaged by 57 bytes lost and a burst of bad packets is
// read past its damage, each whole stretch patched as the reference patches
// it alone, the damaged ones copied as they were, and the warning after the
// summary line; without -d the sync error as ever.
TEST_F(exe, DamagedFileReadPastWithD)
{
    bytes in = demostream();
    for (size_t i = 0; i < 10; i++)
        in[188 * 5000 + i * 188] = 0x00;
    in.erase(in.begin() + 188 * 2000 + 50, in.begin() + 188 * 2000 + 107);
    damagedpatched want = damagereference(in, {0x100});
    ASSERT_EQ(want.stretches, 2);
    ASSERT_GT(want.fixed, 0);
    put("a.ts", in);
    toolresult t = run({"-s", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error in a.ts: missing, bad, or mis-aligned sync\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", in}});
    t = run({"-ds", "a.ts", "auto"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", want.fixed, want.packets)));
    EXPECT_EQ(t.err, crlf("warning: a.ts: 2 damaged stretches (" + std::to_string(want.damagedbytes)
                          + " bytes) copied as they were; the first at offset 0x" + [&] {
                                char hex[32];
                                std::snprintf(hex, sizeof hex, "%llx (%lld)", want.first, want.first);
                                return std::string(hex);
                            }() + "\n"));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", in}, {"a.ts.out", want.data}});
}

TEST_F(exe, EmptyFile)
{
    for (const char* option : {"-s", ""}) {
        SCOPED_TRACE(option);
        put("e.ts", {});
        std::vector<std::string> args = {"e.ts", "0x100"};
        if (*option)
            args.insert(args.begin(), option);
        toolresult t = run(args);
        EXPECT_EQ(t.out, crlf(summary("e.ts", 0, 0)));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        if (*option)
            expectfiles({{"e.ts", {}}, {"e.ts.out", {}}});
        else
            expectfiles({{"e.ts", {}}});
        DeleteFileA(path("e.ts.out").c_str());
    }
}

// A sequence header whose first four bytes end the first chunk (the last
// packet, PID 0x100, all payload) and whose last three begin the second.
// Packet searches: in the first chunk the one that finds the last packet,
// one when the try at its "00 00 01 B3" asks past the packet's end, one
// after its last byte; in the second the one that finds its first packet and
// one after that packet's last byte. 5.
TEST_F(exe, HeaderAcrossTheChunkBoundary)
{
    static const bytes input = [] {
        bytes s;
        s.reserve(chunksize + 2 * packetsize);
        bytes other = packet({.pid = 0x101, .payload = seqheader(1920, 1088)});
        for (int32_t i = 0; i < chunksize / packetsize - 1; i++)
            s.insert(s.end(), other.begin(), other.end());
        bytes tail(packetsize - 4, 0xFF);  // the whole payload
        const uint8_t code[] = {0x00, 0x00, 0x01, 0xB3};
        std::copy(std::begin(code), std::end(code), tail.end() - 4);
        add(s, {.pid = 0x100, .payload = tail});
        add(s, {.pid = 0x100, .payload = {0x78, 0x04, 0x40, 0x13}});
        add(s, {.pid = 0x101});
        return s;
    }();
    ASSERT_EQ(input.size(), static_cast<size_t>(chunksize) + 2 * packetsize);
    bytes want = input;
    ASSERT_EQ(want[chunksize + 6], 0x40);
    want[chunksize + 6] = 0x38;

    put("big.ts", input);
    toolresult t = run({"big.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("big.ts", 1, 5)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"big.ts", want}});
}

// What a run may change of a file: its identity, its time of last
// modification, its links; none where it cannot be opened.
struct filestate {
    DWORD volume = 0, high = 0, low = 0;
    FILETIME written = {};
    DWORD links = 0;
    bool operator==(const filestate& o) const
    {
        return volume == o.volume && high == o.high && low == o.low && links == o.links
               && CompareFileTime(&written, &o.written) == 0;
    }
};

filestate stateof(const std::string& path)
{
    filestate s;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return s;
    BY_HANDLE_FILE_INFORMATION i;
    if (GetFileInformationByHandle(h, &i)) {
        s = {i.dwVolumeSerialNumber, i.nFileIndexHigh, i.nFileIndexLow, i.ftLastWriteTime, i.nNumberOfLinks};
    }
    CloseHandle(h);
    return s;
}

// A file with nothing to fix (patched already, or with a second name) is
// only read: its summary line, the same file with the same time and links,
// no .out.
TEST_F(exe, NothingToFixIsLeftAsItWas)
{
    patched done = reference(headerstream(3));
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a second name" : "one name");
        put("a.ts", done.data);
        if (linked) {
            ASSERT_TRUE(CreateHardLinkA(path("b.ts").c_str(), path("a.ts").c_str(), nullptr));
        }
        FILETIME old = {0x12345678, 0x01D00000};  // a time long past
        HANDLE h = CreateFileA(path("a.ts").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
        CloseHandle(h);
        filestate before = stateof(path("a.ts"));
        toolresult t = run({"a.ts", "0x100"});
        EXPECT_EQ(t.out, crlf(summary("a.ts", 0, done.packets)));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(stateof(path("a.ts")) == before);
        if (linked)
            expectfiles({{"a.ts", done.data}, {"b.ts", done.data}});
        else
            expectfiles({{"a.ts", done.data}});
        DeleteFileA(path("a.ts").c_str());
        DeleteFileA(path("b.ts").c_str());
    }
}

// A file with another name and something to fix is refused where its copy
// would begin; -k goes on to the next file.
TEST_F(exe, HardLinkedFileIsRefused)
{
    bytes a = headerstream(2), z = headerstream(1);
    put("a.ts", a);
    put("z.ts", z);
    ASSERT_TRUE(CreateHardLinkA(path("b.ts").c_str(), path("a.ts").c_str(), nullptr));
    toolresult t = run({"-k", "a.ts", "z.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error in a.ts: the file has 1 other hard link; -i patches it for every name\n"
                          + summary("z.ts", 1, 2)));
    EXPECT_EQ(t.err, crlf(tally(2, {.fixed = 1, .failed = 1})));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"b.ts", a}, {"z.ts", reference(z).data}});
}

// A bad sync byte in the second chunk, after the first fix: the copy that
// was to replace the input goes; -s keeps the whole first chunk.
TEST_F(exe, FailureAfterTheFirstFixLeavesNoCopy)
{
    static const bytes input = [] {
        bytes s;
        s.reserve(chunksize + 1000 * packetsize);
        add(s, {.pid = 0x100, .payload = seqheader(1920, 1088)});
        bytes other = packet({.pid = 0x101});
        while (s.size() < static_cast<size_t>(chunksize) + 1000 * packetsize)
            s.insert(s.end(), other.begin(), other.end());
        s[static_cast<size_t>(chunksize) + 500 * packetsize] = 0;
        return s;
    }();
    bytes firstchunk(input.begin(), input.begin() + chunksize);
    ASSERT_EQ(firstchunk[10], 0x40);
    firstchunk[10] = 0x38;
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "-s" : "replace");
        put("a.ts", input);
        toolresult t = run(save ? std::vector<std::string>{"-s", "a.ts", "0x100"}
                                : std::vector<std::string>{"a.ts", "0x100"});
        EXPECT_EQ(t.out, crlf("Error in a.ts: missing, bad, or mis-aligned sync\n"));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 1);
        if (save)
            expectfiles({{"a.ts", input}, {"a.ts.out", firstchunk}});
        else
            expectfiles({{"a.ts", input}});
        DeleteFileA(path("a.ts.out").c_str());
    }
}

/*-*************************************
*  Failed Windows calls: the system's message
***************************************/

// The copy cannot be made where a folder has its name: CreateFileA fails
// with ERROR_ACCESS_DENIED.
TEST_F(exe, CopyCannotBeCreated)
{
    bytes a = headerstream(1);
    put("a.ts", a);
    makedir("a.ts.out");
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error opening file \"a.ts.out\" for writing\n"));
    EXPECT_EQ(t.err, crlf("Error opening file \"a.ts.out\" for writing: " + systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"a.ts.out/", {}}});
}

// Standard output and standard error one file (2>&1): a reason is parted
// from its message by ": ", after the lines before; the warning comes after
// its summary line. Apart, each keeps its own text.
TEST_F(exe, ReasonWhereStandardOutputAndErrorMeet)
{
    const bytes a = headerstream(1), demo = demostream();
    const std::string open = "Error opening file \"b.ts.out\" for writing";
    const std::string denied = systemtext(ERROR_ACCESS_DENIED);
    const std::string done = summary("a.ts", 1, 2);
    const std::string warning = "warning: PID 0x1ff (511) is not in demo.ts; the file's video PIDs: 0x100 (256)\n";
    for (bool together : {false, true}) {
        SCOPED_TRACE(together ? "one file" : "apart");
        put("a.ts", a);
        put("b.ts", a);
        makedir("b.ts.out");
        toolresult t = runexe(::exe(), "tsheight", {"-s", "?.ts", "0x100"}, dir, nullptr, together);
        // Apart, each log whole: the message ends its line, and standard
        // error has it with its reason; the tally last.
        const std::string two = tally(2, {.fixed = 1, .failed = 1});
        EXPECT_EQ(t.out, together ? crlf(done + open + ": " + denied + "\n" + two) : crlf(done + open + "\n"));
        EXPECT_EQ(t.err, together ? "" : crlf(open + ": " + denied + "\n" + two));
        EXPECT_EQ(t.status, 1);

        put("demo.ts", demo);
        t = runexe(::exe(), "tsheight", {"-s", "demo.ts", "0x1ff"}, dir, nullptr, together);
        EXPECT_EQ(t.out, crlf(summary("demo.ts", 0, 1) + (together ? warning : "")));
        EXPECT_EQ(t.err, together ? "" : crlf(warning));
        EXPECT_EQ(t.status, 0);
        for (const char* name : {"a.ts", "a.ts.out", "b.ts", "demo.ts", "demo.ts.out"})
            DeleteFileA(path(name).c_str());
        RemoveDirectoryA(path("b.ts.out").c_str());
    }
}

// A read-only input is not replaced: it is refused before its copy is
// made, with the message and reason of -i, and nothing is left beside it;
// -s still makes its copy.
TEST_F(exe, ReadOnlyInputIsNotReplaced)
{
    bytes a = headerstream(2);
    patched p = reference(a);
    put("a.ts", a);
    ASSERT_TRUE(SetFileAttributesA(path("a.ts").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const char* flag : {"", "-i"}) {
        SCOPED_TRACE(flag);
        std::vector<std::string> args = {"a.ts", "0x100"};
        if (*flag)
            args.insert(args.begin(), flag);
        toolresult t = run(args);
        EXPECT_EQ(t.out, crlf("Error opening file \"a.ts\" for writing\n"));
        EXPECT_EQ(t.err, crlf("Error opening file \"a.ts\" for writing: " + systemtext(ERROR_ACCESS_DENIED) + "\n"));
        EXPECT_EQ(t.status, 1);
        expectfiles({{"a.ts", a}});
    }
    toolresult t = run({"-s", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", p.fixed, p.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", a}, {"a.ts.out", p.data}});
    EXPECT_NE(GetFileAttributesA(path("a.ts").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// A match whose NAME.out is another match is not started: its .out would
// destroy that file. The files before it are done.
TEST_F(exe, OutputThatIsAMatchIsNeverDestroyed)
{
    bytes r = headerstream(1), o = headerstream(2), z = headerstream(3);
    patched p = reference(z);
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        put("0", z);
        put("rec", r);
        put("rec.out", o);
        std::vector<std::string> args = {"*", "0x100"};
        if (save)
            args.insert(args.begin(), "-s");
        toolresult t = run(args);
        const std::string refused = "Error opening file \"rec.out\" for writing";
        EXPECT_EQ(t.out, crlf(summary("0", p.fixed, p.packets) + refused + "\n"));
        EXPECT_EQ(t.err, crlf(refused + ": File exists, and is one of this run's own matches\n"
                              + tally(3, {.fixed = 1, .failed = 1, .notstarted = 1})));
        EXPECT_EQ(t.status, 1);
        if (save)
            expectfiles({{"0", z}, {"0.out", p.data}, {"rec", r}, {"rec.out", o}});
        else
            expectfiles({{"0", p.data}, {"rec", r}, {"rec.out", o}});
        for (const char* name : {"0", "0.out", "rec", "rec.out"})
            DeleteFileA(path(name).c_str());
    }
}

// Windows folds case: "rec.out" opens REC.OUT, which is a match, done
// before rec in byte order. rec is not started, and REC.OUT keeps its
// patched bytes; the same where the shell gave the names.
TEST_F(exe, OutputThatIsAMatchSpelledOtherwiseIsNeverDestroyed)
{
    bytes r = headerstream(1, 1), o = headerstream(2, 2);
    patched p = reference(o);
    for (bool save : {false, true}) {
        for (bool expanded : {false, true}) {
            SCOPED_TRACE(testing::Message() << save << expanded);
            put("rec", r);
            put("REC.OUT", o);
            std::vector<std::string> args = {"rec*", "0x100"};
            if (expanded)
                args = {"REC.OUT", "rec", "0x100"};
            if (save)
                args.insert(args.begin(), "-s");
            toolresult t = run(args);
            const std::string refused = "Error opening file \"rec.out\" for writing";
            EXPECT_EQ(t.out, crlf(summary("REC.OUT", p.fixed, p.packets) + refused + "\n"));
            EXPECT_EQ(t.err, crlf(refused + ": File exists, and is one of this run's own matches\n"
                                  + tally(2, {.fixed = 1, .failed = 1})));
            EXPECT_EQ(t.status, 1);
            if (save)
                expectfiles({{"REC.OUT", o}, {"REC.OUT.out", p.data}, {"rec", r}});
            else
                expectfiles({{"REC.OUT", p.data}, {"rec", r}});
            for (const char* name : {"rec", "REC.OUT", "REC.OUT.out"})
                DeleteFileA(path(name).c_str());
        }
    }
}

// Another process holds the input open and locked as a run does: the tool
// ends at once, before anything is written.
TEST_F(exe, FileLockedByAnotherRun)
{
    bytes a = headerstream(2);
    put("a.ts", a);
    HANDLE h = CreateFileA(path("a.ts").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(t.out, crlf("Error in a.ts: another run is processing the file\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}});
}

// Another program (a recorder) holds the input open for writing, sharing
// reading and writing: the default mode refuses it, leaves it and makes no
// copy, and -k goes on; -s and -i do not replace it and go on; once the
// writer has closed it, the run replaces it.
TEST_F(exe, FileOpenForWritingIsNotReplaced)
{
    const bytes a = headerstream(3), b = headerstream(2);
    const patched pa = reference(a), pb = reference(b);
    const std::string writers = "Error in a.ts: another program has the file open for writing; run it "
                                "again once that program has closed it\n";
    struct row {
        std::vector<std::string> args;
        bool held;
        std::string out;
        long status;
        std::map<std::string, bytes> files;
    };
    const row rows[] = {
        {{"a.ts", "0x100"}, true, writers, 1, {{"a.ts", a}, {"b.ts", b}}},
        {{"-k", "a.ts", "b.ts", "0x100"}, true, writers + summary("b.ts", pb.fixed, pb.packets), 1,
         {{"a.ts", a}, {"b.ts", pb.data}}},
        {{"-s", "a.ts", "0x100"}, true, summary("a.ts", pa.fixed, pa.packets), 0,
         {{"a.ts", a}, {"a.ts.out", pa.data}, {"b.ts", b}}},
        {{"-i", "a.ts", "0x100"}, true, summary("a.ts", pa.fixed, pa.packets), 0,
         {{"a.ts", pa.data}, {"b.ts", b}}},
        {{"a.ts", "0x100"}, false, summary("a.ts", pa.fixed, pa.packets), 0, {{"a.ts", pa.data}, {"b.ts", b}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0] + " held " + std::to_string(r.held));
        put("a.ts", a);
        put("b.ts", b);
        HANDLE h = CreateFileA(path("a.ts").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        if (!r.held) {
            EXPECT_TRUE(CloseHandle(h));
        }
        toolresult t = run(r.args);
        if (r.held) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(t.out, crlf(r.out));
        // Two files: a.ts refused, b.ts fixed.
        bool two = std::find(r.args.begin(), r.args.end(), "b.ts") != r.args.end();
        EXPECT_EQ(t.err, two ? crlf(tally(2, {.fixed = 1, .failed = 1})) : "");
        EXPECT_EQ(t.status, r.status);
        expectfiles(r.files);
        for (const char* name : {"a.ts", "a.ts.out", "b.ts"})
            DeleteFileA(path(name).c_str());
    }
}

/*-*************************************
*  Dropped on the drop script
***************************************/

// Files dropped in Explorer on tsheight-drop.cmd: cmd.exe gets the script's
// full path and the files' ones, quoted only where a name has a space, on
// the line /c takes. Each name reaches the tool as it is, and the window
// waits for a key (here standard input is NUL, which ends the wait). Wine's
// cmd.exe has no %cmdcmdline%, so the script takes its arguments there,
// which holds every name Explorer quotes ("&" and all) and every one
// without a space that has no "&", "%" or "^".
TEST_F(exe, DropScriptRunsEachDroppedFile)
{
    const std::string script = TSHEIGHT_SOURCE "/packaging/tsheight-drop.cmd";
    makedir("app");
    ASSERT_TRUE(CopyFileW(wide(::exe()).c_str(), wide(path("app\\tsheight.exe")).c_str(), TRUE));
    ASSERT_TRUE(CopyFileW(wide(fullpath(script)).c_str(), wide(path("app\\tsheight-drop.cmd")).c_str(),
                          TRUE));
    const bytes demo = demostream();
    patched p = reference(demo);
    const std::string spaced = "a b & c.ts",
                      japanese = "\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb9.ts";
    for (const std::string& name : {spaced, japanese})
        put(name, demo);
    std::string line = "cmd.exe /c \"\"" + path("app\\tsheight-drop.cmd") + "\" \"" + path(spaced)
                       + "\" " + path(japanese) + "\"";
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    toolresult t = runline(utf8(system) + "\\cmd.exe", line, dir);
    std::string summaries;
    for (const std::string& name : {spaced, japanese})
        summaries += crlf(summary(path(name), p.fixed, p.packets));
    EXPECT_EQ(t.out.substr(0, summaries.size()), summaries) << t.out;
    // Then the pause's prompt, in the system's words.
    EXPECT_GT(t.out.size(), summaries.size()) << t.out;
    EXPECT_EQ(t.err, crlf(tally(2, {.fixed = 2})));
    EXPECT_EQ(t.status, 0);
    std::map<std::string, bytes> want = {{"app/", {}},
                                         {"app/tsheight.exe", readfile(::exe()).value_or(bytes{})},
                                         {"app/tsheight-drop.cmd", readfile(fullpath(script)).value_or(bytes{})}};
    for (const std::string& name : {spaced, japanese}) {
        want[name] = demo;
        want[name + ".out"] = p.data;
    }
    expectfiles(want);
}

// A folder dropped is taken as FOLDER\**\*.ts: the recordings in it and in
// every folder below, after the files dropped before it, each beside its
// copy; a name with a space and an "&" still reaches the tool whole.
TEST_F(exe, DropScriptTakesAFolderAndTheFoldersBelow)
{
    const std::string script = TSHEIGHT_SOURCE "/packaging/tsheight-drop.cmd";
    makedir("app");
    ASSERT_TRUE(CopyFileW(wide(::exe()).c_str(), wide(path("app\\tsheight.exe")).c_str(), TRUE));
    ASSERT_TRUE(CopyFileW(wide(fullpath(script)).c_str(), wide(path("app\\tsheight-drop.cmd")).c_str(),
                          TRUE));
    // The script patches with auto: streams with program tables.
    const bytes one = demostream(), two = demostream(), three = demostream();
    makedir("lib & more");
    makedir("lib & more\\sub");
    put("x y.ts", one);
    put("lib & more\\a.ts", two);
    put("lib & more\\sub\\b.ts", three);
    put("lib & more\\sub\\c.mpg", headerstream(1));
    std::string line = "cmd.exe /c \"\"" + path("app\\tsheight-drop.cmd") + "\" \"" + path("x y.ts") + "\" \""
                       + path("lib & more") + "\"\"";
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    toolresult t = runline(utf8(system) + "\\cmd.exe", line, dir);
    patched p1 = reference(one), p2 = reference(two), p3 = reference(three);
    std::string summaries = crlf(summary(path("x y.ts"), p1.fixed, p1.packets)
                                 + summary(path("lib & more") + "\\a.ts", p2.fixed, p2.packets)
                                 + summary(path("lib & more") + "\\sub\\b.ts", p3.fixed, p3.packets));
    EXPECT_EQ(t.out.substr(0, summaries.size()), summaries) << t.out;
    EXPECT_EQ(t.err, crlf(tally(3, {.fixed = 3})));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"app/", {}},
                 {"app/tsheight.exe", readfile(::exe()).value_or(bytes{})},
                 {"app/tsheight-drop.cmd", readfile(fullpath(script)).value_or(bytes{})},
                 {"lib & more/", {}},
                 {"lib & more/a.ts", two},
                 {"lib & more/a.ts.out", p2.data},
                 {"lib & more/sub/", {}},
                 {"lib & more/sub/b.ts", three},
                 {"lib & more/sub/b.ts.out", p3.data},
                 {"lib & more/sub/c.mpg", headerstream(1)},
                 {"x y.ts", one},
                 {"x y.ts.out", p1.data}});
}

/*-*************************************
*  In place
***************************************/

// The file's identity and its time of last write, as the system keeps them.
struct identity {
    DWORD volume = 0, high = 0, low = 0;
    FILETIME written{};
};
identity identityof(const std::string& name)
{
    identity id;
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    BY_HANDLE_FILE_INFORMATION i;
    if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(GetFileInformationByHandle(h, &i));
        id = {i.dwVolumeSerialNumber, i.nFileIndexHigh, i.nFileIndexLow, i.ftLastWriteTime};
        EXPECT_TRUE(CloseHandle(h));
    }
    return id;
}
bool samefile(const identity& a, const identity& b)
{
    return a.volume == b.volume && a.high == b.high && a.low == b.low;
}
bool sametime(const identity& a, const identity& b)
{
    return CompareFileTime(&a.written, &b.written) == 0;
}

// -i: the file itself patched, no .out; its time changes only when a byte
// was written, so the run again leaves it as it is. With a pattern and auto
// too: each file's own PID, and one without tables fails as it was.
TEST_F(exe, InPlacePatchesTheFileItself)
{
    bytes a = headerstream(2);
    add(a, {.pid = 0x100, .payload = {'\r', '\n', 0x1A, '\n', '\r', 0x00, 0x1A}});
    patched p = reference(a);
    ASSERT_EQ(p.fixed, 2);
    put("a.ts", a);
    FILETIME old = {0x10000000, 0x01C00000};  // in 1999
    HANDLE h = CreateFileA(path("a.ts").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    EXPECT_TRUE(CloseHandle(h));
    const identity before = identityof(path("a.ts"));

    toolresult t = run({"-i", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", 2, p.packets)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", p.data}});
    const identity after = identityof(path("a.ts"));
    EXPECT_TRUE(samefile(after, before));
    EXPECT_FALSE(sametime(after, before));

    t = run({"-i", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", 0, p.packets)));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", p.data}});
    EXPECT_TRUE(sametime(identityof(path("a.ts")), after));

    const bytes& demo = demostream();
    patched d = reference(demo);
    bytes x = headerstream(1);
    put("demo.ts", demo);
    put("x.ts", x);
    t = run({"-i", "demo.ts", "x.ts", "auto"});
    EXPECT_EQ(t.out, crlf(summary("demo.ts", d.fixed, d.packets) +
                          "Error in x.ts: no program association table (PAT) in its first 16 MiB; give "
                          "the PID to patch\n"));
    EXPECT_EQ(t.err, crlf(tally(2, {.fixed = 1, .failed = 1})));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", p.data}, {"demo.ts", d.data}, {"x.ts", x}});

    patched d2 = reference(d.data), x2 = reference(x);
    t = run({"-i", "*.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", 0, p.packets) + summary("demo.ts", 0, d2.packets) +
                          summary("x.ts", x2.fixed, x2.packets)));
    EXPECT_EQ(t.status, 0);
    expectfiles({{"a.ts", p.data}, {"demo.ts", d.data}, {"x.ts", x2.data}});
}

// What -i cannot write is left as it was: a read-only file, one another
// program has open without sharing its writing, one with a bad sync byte.
TEST_F(exe, InPlaceLeavesWhatItCannotPatch)
{
    bytes a = headerstream(2);
    put("a.ts", a);
    ASSERT_TRUE(SetFileAttributesA(path("a.ts").c_str(), FILE_ATTRIBUTE_READONLY));
    toolresult t = run({"-i", "a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error opening file \"a.ts\" for writing\n"));
    EXPECT_EQ(t.err, crlf("Error opening file \"a.ts\" for writing: " + systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}});
    ASSERT_TRUE(SetFileAttributesA(path("a.ts").c_str(), FILE_ATTRIBUTE_NORMAL));

    HANDLE h = CreateFileA(path("a.ts").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    t = run({"-i", "a.ts", "0x100"});
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(t.out, crlf("Error opening file \"a.ts\" for writing\n"));
    EXPECT_EQ(t.err, crlf("Error opening file \"a.ts\" for writing: " + systemtext(ERROR_SHARING_VIOLATION) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}});

    bytes b = headerstream(3);
    b[4 * 188] = 0x46;
    put("b.ts", b);
    t = run({"-i", "b.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error in b.ts: missing, bad, or mis-aligned sync\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"b.ts", b}});
}

}  // namespace

/*-*************************************
*  Standard input to standard output
***************************************/

// "-" through a pipe into standard input and a file as standard output:
// the bytes the file run leaves in NAME.out, line feeds, carriage returns
// and Ctrl+Z among them untranslated (binary mode), and the summary line,
// named "-", on standard error in text mode.
TEST_F(exe, StreamFromStandardInputToStandardOutput)
{
    bytes text = seqheader(1920, 1088);
    for (uint8_t c : {0x0A, 0x0D, 0x1A, 0x0D, 0x0A, 0x0A})
        text.push_back(c);
    bytes input = headerstream(20);
    for (int i = 0; i < 20; i++)
        add(input, {.pid = 0x100, .payload = text});
    input.insert(input.end(), {0x47, 0x01, 0x00, 0x10, 0x0A, 0x1A, 0x0D});  // a last packet cut short
    struct row {
        const char* what;
        bytes input;
        const char* pid;
    } rows[] = {{"text bytes", input, "0x100"}, {"the sample", demostream(), "auto"}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        put("in.ts", c.input);
        toolresult file = run({"-s", "in.ts", c.pid});
        ASSERT_EQ(file.status, 0) << file.out;
        toolresult r = runexe(::exe(), "tsheight", {"-", c.pid}, dir, &c.input);
        EXPECT_EQ(r.status, 0);
        // The file run's line, "in.ts" said as "-".
        EXPECT_EQ(r.err.substr(0, 1), "-");
        EXPECT_EQ(r.err.substr(1), file.out.substr(5));
        EXPECT_TRUE(samebytes(bytes(r.out.begin(), r.out.end()), *get("in.ts.out")));
    }
}

/*-*************************************
*  A library at several depths
***************************************/

// Folders below the pattern's, `**` among them, with -k: the matches in the
// order of their whole paths, each named with the pattern's separator; the
// damaged file fails and the run goes on past it with status 1; the empty
// one has nothing to patch. Without -k the run ends at the damaged file.
TEST_F(exe, LibraryAtAnyDepthGoesOnPastABadFile)
{
    auto tables = [](int headers, uint8_t tag) {
        bytes s = programtables({{{0x02, 0x100}}});
        bytes h = headerstream(headers, tag);
        s.insert(s.end(), h.begin(), h.end());
        return s;
    };
    bytes bad = tables(2, 2);
    bad[4 * 188] = 0x46;
    const std::vector<std::pair<std::string, bytes>> files = {
        {"rec/a.ts", tables(2, 1)},        {"rec/b.ts", bad},
        {"rec/e.ts", {}},                  {"rec/sub/c.ts", tables(1, 3)},
        {"rec/sub/deeper/d.ts", tables(3, 4)},
    };
    for (const char* sep : {"\\", "/"}) {
        for (bool keepgoing : {true, false}) {
            SCOPED_TRACE(testing::Message() << sep << (keepgoing ? " -k" : ""));
            makedir("rec");
            makedir("rec\\sub");
            makedir("rec\\sub\\deeper");
            std::map<std::string, bytes> want = {{"rec/", {}}, {"rec/sub/", {}}, {"rec/sub/deeper/", {}}};
            std::string out;
            for (const auto& [name, data] : files) {
                std::string native = name;
                for (char& c : native)
                    if (c == '/')
                        c = '\\';
                put(native, data);
                want[name] = data;
                std::string shown = name;
                for (char& c : shown)
                    if (c == '/')
                        c = *sep;
                if (!out.empty() && !keepgoing && out.find("Error") != std::string::npos)
                    continue;
                if (data.empty()) {
                    out += shown + ": holds no MPEG-2 video; left as it is\n";
                } else if (data == bad) {
                    out += "Error in " + shown + ": missing, bad, or mis-aligned sync\n";
                } else {
                    patched p = reference(data);
                    out += summary(shown, p.fixed, p.packets);
                    want[name + ".out"] = p.data;
                }
            }
            std::vector<std::string> args = {"-s", std::string("rec") + sep + "**" + sep + "*.ts", "auto"};
            if (keepgoing)
                args.insert(args.begin(), "-k");
            toolresult t = run(args);
            EXPECT_EQ(t.out, crlf(out));
            // In byte order a.ts, b.ts (bad), e.ts (empty), c.ts, d.ts.
            EXPECT_EQ(t.err, crlf(keepgoing ? tally(5, {.fixed = 3, .nothing = 1, .failed = 1})
                                            : tally(5, {.fixed = 1, .failed = 1, .notstarted = 3})));
            EXPECT_EQ(t.status, 1);
            expectfiles(want);
            std::filesystem::remove_all(path("rec"));
        }
    }
}
