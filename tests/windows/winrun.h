// Test helpers for Windows: a scratch folder per test, files read and written
// whole, and the built tsheight.exe run with a command line given exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "packets.h"

// Names in the tests are UTF-8, as the tool holds them; Windows takes them
// as UTF-16.
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);
std::filesystem::path u8path(const std::string& name);

// A path as Windows takes it: a name from CMake under wine ("/work/...") is
// made full against the current drive, before any test changes folder.
std::string fullpath(const std::string& name);

bool writefile(const std::string& path, const bytes& data);

// Compares whole files without printing megabytes: the first difference.
testing::AssertionResult samebytes(const std::optional<bytes>& got, const bytes& want);

// The system's message for a Windows error code, as FormatMessageA gives it
// less its CR LF (Windows and wine word some of them differently).
std::string systemtext(unsigned long code);

// "\n" -> "\r\n": what a text-mode stream (stdout, stderr) puts in a file.
std::string crlf(const std::string& text);

struct toolresult {
    std::string out;  // the bytes the tool wrote, CR LF as written
    std::string err;
    long status = -1;
};

// Runs `exe` with the command line `argv0 args...` (words with blanks or
// empty ones quoted) in `cwd`, standard input from NUL, or with `input` a
// pipe that is written `input` and then closed. With `errortooutput`,
// standard error is standard output's handle, as after `2>&1`: `out` has
// both.
toolresult runexe(const std::string& exe, const std::string& argv0,
                  const std::vector<std::string>& args, const std::string& cwd,
                  const bytes* input = nullptr, bool errortooutput = false);

// Runs `exe` with the command line `line` exactly, as runexe does.
toolresult runline(const std::string& exe, const std::string& line, const std::string& cwd,
                   const bytes* input = nullptr, bool errortooutput = false);

// A scratch folder below the current one, made fresh for every test and
// removed after it (read-only attributes cleared first).
class scratch : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return dir + "\\" + name; }
    void put(const std::string& name, const bytes& data);
    void makedir(const std::string& name);
    std::optional<bytes> get(const std::string& name) const { return readfile(path(name)); }
    // Every entry below the folder, '/' between levels, a folder with a
    // trailing '/'; sorted.
    std::vector<std::string> entries() const;

    std::string dir;
};
