/*
 * Reads whole files into byte vectors, through a UTF-16 file stream on Windows and POSIX read
 * calls elsewhere, and on that builds the loading of test data and the joining of byte strings.
 */
#include "files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fstream>
#include <iterator>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <errno.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The path is UTF-8, as on Linux; the stream opens its UTF-16.
std::optional<bytes> readfile(const std::string& path)
{
    // Called first with no buffer, it returns only the length in wide characters, the terminating
    // null counted; 0 means the UTF-8 could not be converted, and the string still gets one
    // character.
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n == 0 || MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, w.data(), n) == 0)
        return std::nullopt;
    std::ifstream in(w.c_str(), std::ios::binary);
    if (!in)
        return std::nullopt;
    bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}
#else
std::optional<bytes> readfile(const std::string& path)
{
    int d = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (d < 0)
        return std::nullopt;
    bytes data;
    struct stat st;
    if (fstat(d, &st) == 0)
        data.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = read(d, buf, sizeof buf);
        // A read cut short by a signal is tried again; any other error closes the descriptor and
        // gives no bytes.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (close(d) != 0)
                ADD_FAILURE() << "close: " << std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.insert(data.end(), buf, buf + n);
    }
    if (close(d) != 0)
        return std::nullopt;
    return data;
}
#endif

bytes fixture(const char* name)
{
    // TSHEIGHT_SOURCE must be a string literal to be joined here, so the name is found in the
    // source tree, whatever the working folder.
    std::optional<bytes> b = readfile(std::string(TSHEIGHT_SOURCE "/tests/data/") + name);
    EXPECT_TRUE(b) << name;
    return b ? *b : bytes{};
}

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
