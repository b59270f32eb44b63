// Files, the same on every system: reads and writes looped until whole over
// each system's single call, and the close that waits for the device.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/platform.h"
#include "platform/system.h"

namespace platform {

error lasterrno()
{
    return error{errno, false};
}

void print(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(stream, format, args);
    va_end(args);
}

error readfull(file& f, uint8_t* buf, int32_t n, int32_t& got)
{
    got = 0;
    while (got < n) {
        int32_t r = 0;
        if (error e = readonce(f, buf + got, n - got, r))
            return e;
        if (r == 0)
            break;
        got += r;
    }
    return {};
}

// Writes all `n` bytes of `buf` at `offset`, or from the file's position
// with `atposition`.
static error writeloop(file& f, const uint8_t* buf, int32_t n, int64_t offset)
{
    int32_t done = 0;
    while (done < n) {
        int64_t at = offset == atposition ? atposition : offset + done;
        int32_t w = 0;
        if (error e = writeonce(f, buf + done, n - done, at, w))
            return e;
        done += w;
    }
    return {};
}

error writeall(file& f, const uint8_t* buf, int32_t n)
{
    return writeloop(f, buf, n, atposition);
}

error writeat(file& f, const uint8_t* buf, int32_t n, int64_t offset)
{
    return writeloop(f, buf, n, offset);
}

error copybyreads(const file& in, file& out, int64_t offset, int64_t length)
{
    std::vector<uint8_t> buf(size_t{1} << 20);
    int64_t done = 0;
    while (done < length) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(length - done, static_cast<int64_t>(buf.size())));
        int32_t got = 0;
        if (error e = readonceat(in, buf.data(), want, offset + done, got))
            return e;
        if (got == 0)
            break;  // the input is shorter now: the run sees it changed
        if (error e = writeat(out, buf.data(), got, offset + done))
            return e;
        done += got;
    }
    return seekto(out, offset + length);
}

error closedurable(file& f)
{
    if (error e = syncfile(f)) {
        (void)close(f);  // the sync's failure is the one that counts
        return e;
    }
    return close(f);
}

}  // namespace platform
