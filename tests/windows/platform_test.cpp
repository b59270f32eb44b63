// The Windows platform layer on its own: the directory search over a real
// folder, files in binary, the replacement calls, and the error texts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include "platform/platform.h"
#include "platform/windows/native.h"
#include "scan/scan.h"
#include "winrun.h"

namespace {

using platform::error;
using platform::searched;

// Runs in its scratch folder.
class platformtest : public scratch {
protected:
    void SetUp() override
    {
        scratch::SetUp();
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old);
        scratch::TearDown();
    }
    std::filesystem::path old;
};

/*-*************************************
*  Directory search
***************************************/

// A pattern and the names its search lists, in their order.
struct found {
    std::string pattern;
    std::vector<std::string> names;
};

// Each row's pattern searched: listed, with the row's names and no error.
void expectfound(const std::vector<found>& rows)
{
    for (const found& r : rows) {
        std::vector<std::string> names;
        error why;
        EXPECT_EQ(platform::findfiles(r.pattern, names, why), searched::listed) << r.pattern;
        EXPECT_EQ(names, r.names) << r.pattern;
        EXPECT_FALSE(why) << r.pattern;
    }
}

// Byte order of the UTF-8, so upper case before lower case and "é" (C3 A9)
// after "~"; folders skipped. A list left from an earlier search is
// replaced.
TEST_F(platformtest, ListedInByteOrder)
{
    for (const char* name : {"a.ts", "~.ts", "Z.ts", "_.ts", "B.ts", "\xC3\xA9.ts", "b.mpg"})
        put(name, {});
    makedir("c.ts");
    std::vector<std::string> names = {"old.ts"};
    error why;
    EXPECT_EQ(platform::findfiles("*.ts", names, why), searched::listed);
    EXPECT_EQ(names, (std::vector<std::string>{"B.ts", "Z.ts", "_.ts", "a.ts", "~.ts", "\xC3\xA9.ts"}));
    EXPECT_FALSE(why);
}

TEST_F(platformtest, PatternsAsWindowsMatchesThem)
{
    for (const char* name : {"a.ts", "[1].ts", "1.ts", "Ab.TS"})
        put(name, {});
    makedir("rec");
    makedir("rec\\sub.ts");
    makedir("empty");
    makedir("empty\\d.ts");
    put("rec\\a.ts", {});
    put("rec\\b.ts", {});
    const std::string drive = dir.substr(0, 2);  // "Z:" under wine
    ASSERT_EQ(drive[1], ':');
    const std::vector<found> rows = {
        {"*.ts", {"1.ts", "Ab.TS", "[1].ts", "a.ts"}},
        {"A*.Ts", {"Ab.TS", "a.ts"}},
        {"?.ts", {"1.ts", "a.ts"}},
        {"[1].ts", {"[1].ts"}},
        {"AB.ts", {"Ab.TS"}},
        {"rec\\*.ts", {"rec\\a.ts", "rec\\b.ts"}},
        {"rec/?.TS", {"rec/a.ts", "rec/b.ts"}},
        {".\\rec\\b*", {".\\rec\\b.ts"}},
        {drive + "a*", {drive + "Ab.TS", drive + "a.ts"}},
        {"*", {"1.ts", "Ab.TS", "[1].ts", "a.ts"}},
        {"empty\\*", {}},
        {"rec", {}},
        {"nodir\\*.ts", {}},
        {"a.ts\\*", {}},
        {"*.mpg", {}},
    };
    expectfound(rows);
}

// The system counts UTF-16 units; '?' is one character all the same: a
// character past U+FFFF (a surrogate pair) takes one '?', in names and in
// folders, case still not counting; a name without one is as the system
// matches it.
TEST_F(platformtest, QuestionMarkIsOneCharacter)
{
    const std::string clapper = "\xf0\x9f\x8e\xac", agrave = "\xc3\x80";
    for (const std::string& name : {clapper + ".ts", agrave + ".ts", std::string("ab.ts")})
        put(name, {});
    makedir(clapper + "x");
    put(clapper + "x\\" + clapper + clapper + ".ts", {});
    const std::vector<found> rows = {
        {"?.ts", {agrave + ".ts", clapper + ".ts"}},
        {"??.ts", {"ab.ts"}},
        {"?.TS", {agrave + ".ts", clapper + ".ts"}},
        {"*.ts", {"ab.ts", agrave + ".ts", clapper + ".ts"}},
        {clapper + "?ts", {clapper + ".ts"}},
        {"?x\\??.TS", {clapper + "x\\" + clapper + clapper + ".ts"}},
        {"??x\\*", {}},
        {"**\\?" + clapper + ".ts", {clapper + "x\\" + clapper + clapper + ".ts"}},
    };
    expectfound(rows);
}

// Wildcards in every component and ** for any number of folders, each
// folder matched as Windows matches a name (case-insensitive, a leading dot
// nothing special), the separators as typed; whole paths in byte order,
// each file once; a folder named as an operand told the pattern below it.
TEST_F(platformtest, PatternsOverFolders)
{
    for (const char* d : {"rec", "rec\\2024-01", "rec\\2025-02", "rec\\X", "rec\\X\\y", "rec\\X\\y\\z",
                          "rec\\.cache", "rec\\sub.ts"})
        makedir(d);
    for (const char* f : {"top.ts", "rec\\a.ts", "rec\\b.mpg", "rec\\2024-01\\c.ts", "rec\\2025-02\\D.TS",
                          "rec\\X\\e.ts", "rec\\X\\y\\f.ts", "rec\\X\\y\\z\\g.ts", "rec\\.cache\\h.ts"})
        put(f, {});
    const std::vector<found> rows = {
        {"rec\\*\\*.ts", {"rec\\.cache\\h.ts", "rec\\2024-01\\c.ts", "rec\\2025-02\\D.TS", "rec\\X\\e.ts"}},
        {"rec/20?\?-*/*.ts", {"rec/2024-01/c.ts", "rec/2025-02/D.TS"}},
        {"REC\\x\\*\\*.TS", {"REC\\x\\y\\f.ts"}},
        {"rec\\x*\\Y\\*\\*", {"rec\\X\\Y\\z\\g.ts"}},
        {"rec\\**\\*.ts",
         {"rec\\.cache\\h.ts", "rec\\2024-01\\c.ts", "rec\\2025-02\\D.TS", "rec\\X\\e.ts",
          "rec\\X\\y\\f.ts", "rec\\X\\y\\z\\g.ts", "rec\\a.ts"}},
        {"rec/**/**/y/**/*.ts", {"rec/X/y/f.ts", "rec/X/y/z/g.ts"}},
        {"**\\g.ts", {"rec\\X\\y\\z\\g.ts"}},
        {"rec\\**", {"rec\\.cache\\h.ts", "rec\\2024-01\\c.ts", "rec\\2025-02\\D.TS", "rec\\X\\e.ts",
                      "rec\\X\\y\\f.ts", "rec\\X\\y\\z\\g.ts", "rec\\a.ts", "rec\\b.mpg"}},
        {"rec\\a**s", {"rec\\a.ts"}},
        {"nodir\\**\\*.ts", {}},
        {"top.ts\\**\\*.ts", {}},
    };
    expectfound(rows);
    // A path in the form the system reads whole: its "?" is no wildcard.
    std::string whole = "\\\\?\\" + dir + "\\";
    std::replace(whole.begin(), whole.end(), '/', '\\');
    std::vector<std::string> names;
    error why;
    EXPECT_EQ(platform::findfiles(whole + "rec\\X\\**\\*.ts", names, why), searched::listed);
    EXPECT_EQ(names, (std::vector<std::string>{whole + "rec\\X\\e.ts", whole + "rec\\X\\y\\f.ts",
                                               whole + "rec\\X\\y\\z\\g.ts"}));
    EXPECT_FALSE(why);
    EXPECT_EQ(platform::patternbelow("rec", "*.ts"), "rec\\**\\*.ts");
    EXPECT_EQ(platform::patternbelow("rec\\", "*.ts"), "rec\\**\\*.ts");
    EXPECT_EQ(platform::patternbelow("C:/rec", "*.ts"), "C:/rec/**/*.ts");
    EXPECT_EQ(platform::patternbelow("C:\\rec/x/", "*.ts"), "C:\\rec/x/**/*.ts");
    EXPECT_EQ(platform::patternbelow("D:", "*.ts"), "D:**\\*.ts");
}

// A folder that is a symbolic link (a reparse point) is not entered by **
// or by a wildcard component, so a link back up makes no loop; named
// without wildcards it is followed. Where the system makes no such link
// for this user, or does not mark it as one, the test cannot run.
TEST_F(platformtest, LinkedFoldersAreNotWalked)
{
    makedir("rec");
    makedir("rec\\x");
    put("rec\\x\\a.ts", {});
    if (!CreateSymbolicLinkW(L"rec\\x\\up", L"..", SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "no symbolic link to a folder here: " << GetLastError();
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(L"rec\\x\\up", &entry);
    DWORD attributes = find == INVALID_HANDLE_VALUE ? INVALID_FILE_ATTRIBUTES : entry.dwFileAttributes;
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveDirectoryW(L"rec\\x\\up");
        GTEST_SKIP() << "a link to a folder is no reparse point here";
    }
    struct row {
        std::string pattern;
        std::vector<std::string> names;
    } rows[] = {
        {"rec\\**\\*.ts", {"rec\\x\\a.ts"}},
        {"rec\\x\\*\\*.ts", {}},
        {"rec\\x\\up\\x\\*.ts", {"rec\\x\\up\\x\\a.ts"}},
    };
    for (const row& r : rows) {
        std::vector<std::string> names;
        error why;
        EXPECT_EQ(platform::findfiles(r.pattern, names, why), searched::listed) << r.pattern;
        EXPECT_EQ(names, r.names) << r.pattern;
    }
    EXPECT_TRUE(RemoveDirectoryW(L"rec\\x\\up"));
}

TEST_F(platformtest, ExistsAndIsRegular)
{
    put("a.ts", {});
    makedir("d");
    struct row {
        const char* name;
        bool exists, regular;
    } rows[] = {
        {"a.ts", true, true}, {"A.TS", true, true}, {"d", true, false},
        {"x.ts", false, false}, {"*.ts", false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(platform::exists(r.name), r.exists) << r.name;
        EXPECT_EQ(platform::isregular(r.name), r.regular) << r.name;
    }
}

/*-*************************************
*  Names
***************************************/

// UTF-16 to the run's UTF-8 and back: a pair is one character of four
// bytes; a lone surrogate (high or low, at the end, or a pair the wrong way
// round) the three bytes of its value, which convert back to the same unit.
TEST(names, WideToUtf8AndBack)
{
    struct row {
        std::wstring w;
        std::string s;
    } rows[] = {
        {L"a.ts", "a.ts"},
        {L"caf\x00e9", "caf\xc3\xa9"},
        {L"\x30cb\x30e5", "\xe3\x83\x8b\xe3\x83\xa5"},
        {L"\xd83c\xdfac.ts", "\xf0\x9f\x8e\xac.ts"},
        {L"a\xd800.ts", "a\xed\xa0\x80.ts"},
        {L"a\xdc00.ts", "a\xed\xb0\x80.ts"},
        {L"a\xdbff", "a\xed\xaf\xbf"},
        {L"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.s);
        EXPECT_EQ(platform::fromwide(r.w.c_str()), r.s);
        std::wstring back;
        EXPECT_TRUE(platform::towide(r.s, back));
        EXPECT_EQ(back, r.w);
    }
    // No such text: a stray tail byte, a cut sequence, an overlong form, a
    // byte that is never UTF-8, past U+10FFFF.
    for (const char* bad : {"\x80", "a\xe3\x83", "\xc0\xaf", "\xe0\x80\xaf", "\xff", "\xf4\x90\x80\x80"}) {
        std::wstring w;
        EXPECT_FALSE(platform::towide(bad, w)) << testing::PrintToString(std::string(bad));
    }
}

// A name NTFS allows and no UTF-8 can say, with a lone surrogate, is listed,
// opened and stamped as the file it is; where the file system cannot keep
// such a name, the test cannot run.
TEST_F(platformtest, LoneSurrogateNameReachesItsFile)
{
    const std::wstring w = L"x\xd800y.ts";
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no name with a lone surrogate here: " << GetLastError();
    DWORD wrote = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &wrote, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    put("z.ts", {});
    std::vector<std::string> names;
    error why;
    ASSERT_EQ(platform::findfiles("*.ts", names, why), searched::listed);
    if (names.size() == 2 && names[0] != "x\xed\xa0\x80y.ts")
        GTEST_SKIP() << "the file system keeps another name: " << testing::PrintToString(names[0]);
    ASSERT_EQ(names, (std::vector<std::string>{"x\xed\xa0\x80y.ts", "z.ts"}));
    platform::file f;
    platform::filemode mode;
    ASSERT_FALSE(platform::openread(names[0], f, mode));
    uint8_t buf[8];
    int32_t got = 0;
    EXPECT_FALSE(platform::readfull(f, buf, sizeof buf, got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(got)), "abc");
    EXPECT_FALSE(platform::close(f));
    EXPECT_TRUE(platform::isregular(names[0]));
    EXPECT_FALSE(platform::removefile(names[0]));
    EXPECT_EQ(GetFileAttributesW(w.c_str()), INVALID_FILE_ATTRIBUTES);
}

/*-*************************************
*  Files
***************************************/

// Bytes that text mode would turn (LF, CR LF, Ctrl-Z) go through as they
// are, and an existing longer file is cut to what is written.
TEST_F(platformtest, BinaryRoundTrip)
{
    bytes data;
    for (int i = 0; i < 3 * 256; i++)
        data.push_back(static_cast<uint8_t>(i));
    data.insert(data.end(), {'\r', '\n', '\n', 0x1A, '\r'});
    put("a.ts", bytes(10000, 'x'));

    platform::file out;
    ASSERT_FALSE(platform::createwrite("a.ts", out));
    ASSERT_FALSE(platform::writeall(out, data.data(), static_cast<int32_t>(data.size())));
    ASSERT_FALSE(platform::closedurable(out));
    EXPECT_FALSE(out.isopen());
    EXPECT_TRUE(samebytes(get("a.ts"), data));

    platform::file in;
    platform::filemode mode = 1;
    ASSERT_FALSE(platform::openread("a.ts", in, mode));
    bytes back(data.size() + 100);
    int32_t got = -1;
    ASSERT_FALSE(platform::readfull(in, back.data(), static_cast<int32_t>(back.size()), got));
    EXPECT_EQ(got, static_cast<int32_t>(data.size()));
    back.resize(static_cast<size_t>(got));
    EXPECT_TRUE(samebytes(back, data));
    ASSERT_FALSE(platform::readfull(in, back.data(), 10, got));
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(platform::close(in));
}

// A file read to its end, and part way, is read from its first byte again
// after rewind.
TEST_F(platformtest, RewindReadsFromTheStartAgain)
{
    bytes data;
    for (int i = 0; i < 5000; i++)
        data.push_back(static_cast<uint8_t>(i * 7));
    put("a.ts", data);
    platform::file in;
    platform::filemode mode = 1;
    ASSERT_FALSE(platform::openread("a.ts", in, mode));
    for (int32_t first : {6000, 1000, 0}) {
        bytes back(static_cast<size_t>(first) + 1);
        int32_t got = -1;
        ASSERT_FALSE(platform::readfull(in, back.data(), first, got));
        EXPECT_EQ(got, std::min(first, 5000));
        ASSERT_FALSE(platform::rewind(in));
        back.assign(data.size(), 0);
        ASSERT_FALSE(platform::readfull(in, back.data(), static_cast<int32_t>(back.size()), got));
        EXPECT_EQ(got, 5000) << first;
        EXPECT_TRUE(samebytes(back, data)) << first;
        ASSERT_FALSE(platform::rewind(in));
    }
    EXPECT_FALSE(platform::close(in));
}

// Reads go on past 4 GiB: a sparse file of 4 GiB + 3 packets of nothing,
// then a packet of 0x47, read in chunks.
TEST_F(platformtest, ReadsPastFourGiB)
{
    const int64_t hole = (int64_t{1} << 32) + 3 * packetsize;
    const bytes marker(packetsize, 0x47);
    {
        HANDLE h = CreateFileA("big.ts", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD ignored = 0;  // not sparse: the hole is written out, slowly
        DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = hole;
        DWORD written = 0;
        EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
        EXPECT_TRUE(WriteFile(h, marker.data(), packetsize, &written, nullptr));
        EXPECT_EQ(written, static_cast<DWORD>(packetsize));
        ASSERT_TRUE(CloseHandle(h));
    }

    platform::file in;
    platform::filemode mode = 0;
    ASSERT_FALSE(platform::openread("big.ts", in, mode));
    int64_t size = 0;
    EXPECT_FALSE(platform::filesize(in, size));
    EXPECT_EQ(size, hole + packetsize);
    bytes buffer(chunksize);
    int64_t total = 0;
    int32_t got = chunksize;
    while (got == chunksize) {
        ASSERT_FALSE(platform::readfull(in, buffer.data(), chunksize, got));
        total += got;
    }
    EXPECT_FALSE(platform::close(in));
    EXPECT_EQ(total, hole + packetsize);
    ASSERT_GE(got, packetsize);
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), buffer.begin() + got - packetsize));
    EXPECT_EQ(buffer[static_cast<size_t>(got - packetsize - 1)], 0);
}

// A failed call and the code it reports; `native` for Windows calls.
TEST_F(platformtest, FailedCalls)
{
    put("a.ts", {1, 2, 3});
    put("ro.ts", {});
    put("b.ts", {});
    makedir("d.ts");
    ASSERT_TRUE(SetFileAttributesA("ro.ts", FILE_ATTRIBUTE_READONLY));
    platform::file f;
    platform::filemode mode;
    struct row {
        const char* what;
        error e;
        error want;
    } rows[] = {
        {"open missing", platform::openread("x.ts", f, mode), {ERROR_FILE_NOT_FOUND, true}},
        {"open in missing folder", platform::openread("nodir\\x.ts", f, mode),
         {ERROR_PATH_NOT_FOUND, true}},
        {"open folder", platform::openread("d.ts", f, mode), {EISDIR, false}},
        {"create in missing folder", platform::createwrite("nodir\\x.ts", f),
         {ERROR_PATH_NOT_FOUND, true}},
        {"create over folder", platform::createwrite("d.ts", f), {ERROR_ACCESS_DENIED, true}},
        {"delete missing", platform::removefile("x.ts"), {ERROR_FILE_NOT_FOUND, true}},
        {"delete read-only", platform::removefile("ro.ts"), {ERROR_ACCESS_DENIED, true}},
        {"rename missing", platform::renamefile("x.ts", "y.ts"), {ERROR_FILE_NOT_FOUND, true}},
        {"rename onto a read-only file", platform::renamefile("a.ts", "ro.ts"),
         {ERROR_ACCESS_DENIED, true}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.e.code, r.want.code) << r.what;
        EXPECT_EQ(r.e.native, r.want.native) << r.what;
    }
    EXPECT_FALSE(f.isopen());
    EXPECT_TRUE(samebytes(get("a.ts"), {1, 2, 3}));
    EXPECT_TRUE(samebytes(get("ro.ts"), {}));

    // A rename onto a file replaces it.
    EXPECT_FALSE(platform::renamefile("a.ts", "b.ts"));
    EXPECT_TRUE(samebytes(get("b.ts"), {1, 2, 3}));
    EXPECT_FALSE(platform::renamefile("b.ts", "c.ts"));
    EXPECT_FALSE(platform::removefile("c.ts"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"d.ts/", "ro.ts"}));
}

/*-*************************************
*  Console
***************************************/

// Standard error sent to NUL or to a file is no console. NUL is a character
// device, for which _isatty alone says yes.
TEST_F(platformtest, NulAndFilesAreNoConsole)
{
    for (const char* target : {"NUL", "err.txt"}) {
        std::fflush(stderr);
        int saved = _dup(2);
        HANDLE savedhandle = GetStdHandle(STD_ERROR_HANDLE);
        std::FILE* f = std::fopen(target, "w");
        ASSERT_NE(f, nullptr) << target;
        ASSERT_EQ(_dup2(_fileno(f), 2), 0) << target;
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
        bool console = platform::stderrisconsole();
        ASSERT_EQ(_dup2(saved, 2), 0);
        SetStdHandle(STD_ERROR_HANDLE, savedhandle);
        EXPECT_EQ(_close(saved), 0);
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_FALSE(console) << target;
    }
}

// On a console, text shows as the characters its UTF-8 holds, whatever
// the console's code page: what a new console of this process shows after
// print, read back from its screen. Where no console with a screen can be
// made (wine without a display), the test cannot run.
TEST_F(platformtest, ConsoleShowsTheCharacters)
{
    FreeConsole();
    if (!AllocConsole())
        GTEST_SKIP() << "no console here: " << GetLastError();
    // Its screen, read and written, as a stream.
    HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CONSOLE_SCREEN_BUFFER_INFO before;
    if (!GetConsoleScreenBufferInfo(h, &before)) {
        DWORD why = GetLastError();
        CloseHandle(h);
        FreeConsole();
        GTEST_SKIP() << "a console without a screen here: " << why;
    }
    FILE* console = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(h), 0), "w");
    ASSERT_NE(console, nullptr);
    const std::string text = "\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb9 \xd0\xa1\xd0\xb5 caf\xc3\xa9";
    platform::print(console, "%s: fixed %d", text.c_str(), 3);
    EXPECT_EQ(fflush(console), 0);
    wchar_t shown[64] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(h, shown, 64, before.dwCursorPosition, &n));
    std::wstring line(shown, n);
    // A wide character takes two cells, which read back as one character
    // or as it and a blank, by the console.
    line.erase(std::remove(line.begin(), line.end(), L' '), line.end());
    const std::string want = "\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xb9\xd0\xa1\xd0\xb5" "caf\xc3\xa9:fixed3";
    EXPECT_EQ(utf8(line).substr(0, want.size()), want);
    fclose(console);
    FreeConsole();
}

/*-*************************************
*  Error texts
***************************************/

// A Windows code: the system's message as FormatMessageA gives it, less its
// CR LF. A C library code: the C library's text.
TEST(ErrorText, SystemMessageWithoutItsLineEnd)
{
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL,
                       ERROR_ALREADY_EXISTS}) {
        char raw[1024];
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, raw, sizeof raw, nullptr);
        ASSERT_GT(n, 2u) << code;
        std::string text = platform::errortext({static_cast<int>(code), true});
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
        EXPECT_EQ(std::string(raw, n), text + "\r\n") << code;
    }
    EXPECT_EQ(platform::errortext({ENOENT, false}), "No such file or directory");
    EXPECT_EQ(platform::errortext({EISDIR, false}), "Is a directory");
    EXPECT_EQ(platform::errortext({ENOSPC, false}), "No space left on device");
}

}  // namespace
