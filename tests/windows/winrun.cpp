/*
 * Test helpers for the Windows build: UTF-8 and UTF-16 conversion, whole-file writes and byte
 * comparisons, system message texts, running a tool as a child process, and a per-test scratch
 * folder. runexe joins quoted words into one command line and hands it to runline, which gives the
 * child NUL or a pipe as input and two files as output. It waits for the child, then reads those
 * files back and deletes them. scratch::SetUp makes a fresh folder named for the process and the
 * test, and TearDown removes it again.
 */
#include "winrun.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace fs = std::filesystem;

std::wstring wide(const std::string& text)
{
    // The first call only measures. MB_ERR_INVALID_CHARS makes bad UTF-8 return 0, which for
    // non-empty text is a test failure with an empty result; empty text gives 0 and an empty
    // string.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                nullptr, 0);
    if (n == 0 && !text.empty()) {
        ADD_FAILURE() << "not UTF-8: " << text;
        return {};
    }
    std::wstring w(static_cast<size_t>(n), L'\0');
    // The text is already checked, so this second call needs no flag.
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

std::string utf8(const std::wstring& text)
{
    // Measures first, then converts into a string of exactly that size.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

fs::path u8path(const std::string& name)
{
    return fs::path(wide(name));
}

std::string fullpath(const std::string& name)
{
    std::wstring w = wide(name);
    // With no buffer the call returns the size including the terminator, and the second call
    // returns the length without it. For "a" in C:\t this is 5 and then 4, so resize drops the
    // trailing null.
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        ADD_FAILURE() << "GetFullPathNameW " << name << ": " << GetLastError();
        return name;
    }
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return utf8(full);
}

bool writefile(const std::string& path, const bytes& data)
{
    // Binary mode writes LF bytes unchanged, and trunc cuts a longer existing file.
    std::ofstream out(u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    // fail() after close catches a failure to open, write or close.
    return !out.fail();
}

testing::AssertionResult samebytes(const std::optional<bytes>& got, const bytes& want)
{
    if (!got)
        return testing::AssertionFailure() << "file missing or unreadable";
    // The four-iterator mismatch stops at the shorter end, so the two are equal only if both reach
    // their end. Got {1,2,3} against want {1,2,3,4} reports a difference at 3 with no byte values.
    auto [g, w] = std::mismatch(got->begin(), got->end(), want.begin(), want.end());
    if (g == got->end() && w == want.end())
        return testing::AssertionSuccess();
    auto at = g - got->begin();
    auto failure = testing::AssertionFailure();
    failure << got->size() << " bytes, want " << want.size() << "; first difference at " << at;
    if (g != got->end() && w != want.end())
        failure << ": " << int{*g} << ", want " << int{*w};
    return failure;
}

std::string systemtext(unsigned long code)
{
    char text[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    // Drops the trailing CR LF. A failed lookup gives n of 0 and an empty string.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        n--;
    return std::string(text, n);
}

// Puts CR before every LF, even one already after a CR, so "\r\n" becomes "\r\r\n".
std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A word of the command line as cmd.exe users write it; the C runtime's
// parser takes quotes off again. UTF-8, made UTF-16 for the new process.
static std::string word(const std::string& a)
{
    // An empty word is quoted too, so it still reaches the tool as an argument.
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos)
        return a;
    return '"' + a + '"';
}

toolresult runexe(const std::string& exe, const std::string& argv0,
                  const std::vector<std::string>& args, const std::string& cwd,
                  const bytes* input, bool errortooutput)
{
    std::string line = word(argv0);
    for (const std::string& a : args)
        line += ' ' + word(a);
    return runline(exe, line, cwd, input, errortooutput);
}

toolresult runline(const std::string& exe, const std::string& line, const std::string& cwd,
                   const bytes* input, bool errortooutput)
{
    toolresult r;
    // The output files sit beside the working folder, not inside it.
    std::string outname = cwd + ".stdout", errname = cwd + ".stderr";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = INVALID_HANDLE_VALUE, feed = INVALID_HANDLE_VALUE;
    // With input, the write end is made non-inheritable, so the child holds no copy and sees end
    // of input once feed is closed.
    if (!input) {
        in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    } else if (!CreatePipe(&in, &feed, &inherit, 0) || !SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0)) {
        ADD_FAILURE() << "CreatePipe: " << GetLastError();
        return r;
    }
    HANDLE out = CreateFileW(wide(outname).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(wide(errname).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open the standard handles: " << GetLastError();
        return r;
    }

    std::wstring commandline = wide(line);
    std::vector<wchar_t> command(commandline.begin(), commandline.end());
    command.push_back(L'\0');

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = errortooutput ? out : err;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(wide(exe).c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, wide(cwd).c_str(), &si, &pi);
    // Saved before the CloseHandle calls can overwrite it.
    DWORD why = GetLastError();
    // The child has its own copies. Closing these lets the pipe end and frees the output files for
    // reading later.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (input) {
        // The tool reads as this writes; closing the pipe is the input's end.
        for (size_t done = 0; started && done < input->size();) {
            DWORD n = 0;
            // Writes at most 64 KiB at a time. Each write blocks until the child reads, which is
            // why feeding starts only after the child has started.
            DWORD want = static_cast<DWORD>(std::min<size_t>(input->size() - done, 65536));
            if (!WriteFile(feed, input->data() + done, want, &n, nullptr)) {
                ADD_FAILURE() << "WriteFile to the tool's input: " << GetLastError();
                break;
            }
            done += n;
        }
        CloseHandle(feed);
    }
    if (!started) {
        ADD_FAILURE() << "CreateProcessW " << exe << ": " << why;
    } else {
        // Waits ten minutes. On timeout the child is killed with status 255 and waited for again.
        if (WaitForSingleObject(pi.hProcess, 10 * 60 * 1000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the tool did not end: " << line;
            TerminateProcess(pi.hProcess, 255);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        DWORD status = 0;
        // If the exit code cannot be read, r.status keeps its initial value.
        if (GetExitCodeProcess(pi.hProcess, &status))
            r.status = static_cast<long>(status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }

    std::optional<bytes> o = readfile(outname), e = readfile(errname);
    // A missing file gives an empty range, so the result is empty.
    r.out.assign(o ? o->begin() : bytes::const_iterator{}, o ? o->end() : bytes::const_iterator{});
    r.err.assign(e ? e->begin() : bytes::const_iterator{}, e ? e->end() : bytes::const_iterator{});
    // Because of &&, the error file is not deleted if deleting the output file fails.
    EXPECT_TRUE(DeleteFileW(wide(outname).c_str()) && DeleteFileW(wide(errname).c_str()))
        << GetLastError();
    return r;
}

void scratch::SetUp()
{
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    // For example "scratch.1234.Suite.Test". The '/' in names like "Suite/0" becomes '.', so the
    // name stays one folder.
    std::string name = std::string("scratch.") + std::to_string(GetCurrentProcessId()) + "." +
                       t->test_suite_name() + "." + t->name();
    std::replace(name.begin(), name.end(), '/', '.');
    // Kept as a full path so it stays valid after a test changes the current folder.
    dir = fullpath(name);
    // Clears leftovers from an earlier run that had the same process id.
    fs::remove_all(u8path(dir));
    ASSERT_TRUE(fs::create_directory(u8path(dir))) << dir;
}

void scratch::TearDown()
{
    std::error_code ec;
    // Resets attributes first so read-only files, such as the one FailedCalls leaves, can be
    // deleted. Iteration errors are ignored here.
    for (const auto& e : fs::recursive_directory_iterator(u8path(dir), ec))
        SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(u8path(dir), ec);
    EXPECT_FALSE(ec) << "removing " << dir << ": " << ec.message();
}

void scratch::put(const std::string& name, const bytes& data)
{
    ASSERT_TRUE(writefile(path(name), data)) << name;
}

void scratch::makedir(const std::string& name)
{
    ASSERT_TRUE(fs::create_directory(u8path(path(name)))) << name;
}

std::vector<std::string> scratch::entries() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(u8path(dir))) {
        // Relative names with '/', folders ending in '/', then sorted: for example {"d.ts/",
        // "ro.ts"}.
        std::string name = utf8(fs::relative(e.path(), u8path(dir)).generic_wstring());
        names.push_back(e.is_directory() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
