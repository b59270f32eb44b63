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
#include <filesystem>
#include <map>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "refscan.h"
#include "scan/scan.h"
#include "winrun.h"

namespace {

const std::string& exe()
{
    static const std::string path = fullpath(TSHEIGHT_EXE);
    return path;
}

std::string usagetext(const std::string& argv0)
{
    return crlf("Usage: " + argv0 +
                " [-s] <input file/pattern> <0xPID>\n"
                "  -s: save input files instead of overwriting them\n");
}

std::string summary(const std::string& name, long long fixed, long long packets)
{
    return name + ": fixed " + std::to_string(fixed) + " sequence headers in " +
           std::to_string(packets) + " packets\n";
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
    } rows[] = {
        {"tsheight", {}},
        {"C:\\bin\\TSH.EXE", {"a.ts"}},
        {"tsheight.exe", {"-s"}},
        {"tsheight", {"-s", "a.ts"}},
        {"tsheight", {"a.ts", "zz"}},
        {"tsheight", {"a.ts", ""}},
        {"tsheight", {"-s", "a.ts", "zz"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argv0 + " " + testing::PrintToString(r.args));
        toolresult t = run(r.args, r.argv0);
        EXPECT_EQ(t.out, usagetext(r.argv0));
        EXPECT_EQ(t.err, "");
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
    for (const char* pid : {"0x100", "0X100", "100", "0x100zz", "  100", "+0x100", "0x0100"}) {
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
*  The search
***************************************/

TEST_F(exe, NothingMatches)
{
    bytes a = headerstream(1);
    put("a.ts", a);
    makedir("d.mpg");
    for (const char* pattern : {"*.mpg", "b.ts", "nodir\\*.ts", "a.ts\\*"}) {
        SCOPED_TRACE(pattern);
        toolresult t = run({pattern, "0x100"});
        EXPECT_EQ(t.out, crlf("No files match \"" + std::string(pattern) + "\"\n"));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        expectfiles({{"a.ts", a}, {"d.mpg/", {}}});
    }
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
        for (const std::string& name : r.matches) {
            patched p = reference(inputs.at(name));
            out += summary(name, p.fixed, p.packets);
            want[name + ".out"] = p.data;
        }
        toolresult t = run({"-s", r.pattern, "0x100"});
        EXPECT_EQ(t.out, crlf(out));
        EXPECT_EQ(t.err, "");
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
        EXPECT_EQ(t.err, "");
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

// Standard error is a file here, no console: no progress line, and no hint
// at the PIDs after a file without the one asked for.
TEST_F(exe, NoProgressOrHintOffTheConsole)
{
    bytes a = demostream();
    ASSERT_FALSE(a.empty());
    put("demo.ts", a);
    toolresult t = run({"-s", "demo.ts", "0x1ff"});
    EXPECT_EQ(t.out, crlf(summary("demo.ts", 0, 1)));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    expectfiles({{"demo.ts", a}, {"demo.ts.out", a}});
}

// auto: the PID of the file's own tables; none or several, the failure and
// the file as it was, no .out made. Names a shell would expand work too.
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
    put("two.ts", two);
    put("x.ts", plain);
    t = run({"demo.ts.out", "two.ts", "x.ts", "auto"});
    EXPECT_EQ(t.out, crlf(summary("demo.ts.out", again.fixed, again.packets)
                          + "Error in two.ts: several MPEG-2 video PIDs in its program tables: "
                            "0x100, 0x200\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}, {"two.ts", two}, {"x.ts", plain}});

    t = run({"x.ts", "auto"});
    EXPECT_EQ(t.out, crlf("Error in x.ts: no MPEG-2 video PID in its program tables\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"demo.ts", demo}, {"demo.ts.out", want.data}, {"two.ts", two}, {"x.ts", plain}});
}

TEST_F(exe, HelpAndVersion)
{
    toolresult t = run({"--help"}, "tsheight.exe");
    EXPECT_EQ(t.out, usagetext("tsheight.exe")
                         + crlf("  -i: patch input files in place instead of writing copies\n"
                                "  auto: as <0xPID>, take each file's video PID from its program tables\n"
                                "See the manual page tsheight(1).\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    t = run({"--version"});
    EXPECT_EQ(t.out, crlf("tsheight " TSHEIGHT_VERSION "\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    t = run({"--version", "zz"});
    EXPECT_EQ(t.out, usagetext("tsheight"));
    EXPECT_EQ(t.status, 1);
    expectfiles({});
}

// The chunk with a bad sync byte is not written; the input stays.
TEST_F(exe, SyncErrorKeepsTheInput)
{
    bytes a = headerstream(2);
    a[188] = 0x46;
    put("a.ts", a);
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf("Error in a.ts: missing, bad, or mis-aligned sync\n"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"a.ts.out", {}}});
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
    EXPECT_EQ(t.out, "Error opening file \"a.ts.out\" for writing");
    EXPECT_EQ(t.err, crlf(systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"a.ts.out/", {}}});
}

// A read-only input cannot be deleted; its complete copy stays beside it.
TEST_F(exe, ReadOnlyInputIsNotDeleted)
{
    bytes a = headerstream(2);
    patched p = reference(a);
    put("a.ts", a);
    ASSERT_TRUE(SetFileAttributesA(path("a.ts").c_str(), FILE_ATTRIBUTE_READONLY));
    toolresult t = run({"a.ts", "0x100"});
    EXPECT_EQ(t.out, crlf(summary("a.ts", p.fixed, p.packets) +
                          "Error deleting file a.ts after processing was complete"));
    EXPECT_EQ(t.err, crlf(systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}, {"a.ts.out", p.data}});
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
        EXPECT_EQ(t.out, crlf(summary("0", p.fixed, p.packets)) +
                             "Error opening file \"rec.out\" for writing");
        EXPECT_EQ(t.err, crlf("File exists\n"));
        EXPECT_EQ(t.status, 1);
        if (save)
            expectfiles({{"0", z}, {"0.out", p.data}, {"rec", r}, {"rec.out", o}});
        else
            expectfiles({{"0", p.data}, {"rec", r}, {"rec.out", o}});
        for (const char* name : {"0", "0.out", "rec", "rec.out"})
            DeleteFileA(path(name).c_str());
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
                          "Error in x.ts: no MPEG-2 video PID in its program tables\n"));
    EXPECT_EQ(t.err, "");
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
    EXPECT_EQ(t.out, "Error opening file \"a.ts\" for writing");
    EXPECT_EQ(t.err, crlf(systemtext(ERROR_ACCESS_DENIED) + "\n"));
    EXPECT_EQ(t.status, 1);
    expectfiles({{"a.ts", a}});
    ASSERT_TRUE(SetFileAttributesA(path("a.ts").c_str(), FILE_ATTRIBUTE_NORMAL));

    HANDLE h = CreateFileA(path("a.ts").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    t = run({"-i", "a.ts", "0x100"});
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(t.out, "Error opening file \"a.ts\" for writing");
    EXPECT_EQ(t.err, crlf(systemtext(ERROR_SHARING_VIOLATION) + "\n"));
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
