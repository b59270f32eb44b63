// The console and the process on Windows: whether standard error is a
// console and how wide, whether standard output and error meet, text shown
// on a console as its characters, and the process's set-up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windows/native.h"

namespace platform {

/*-*************************************
*  Console
***************************************/

// _isatty says yes for any character device, the NUL device too; only a
// console has a console mode.
bool stderrisconsole()
{
    DWORD consolemode = 0;
    return _isatty(_fileno(stderr)) != 0
        && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &consolemode) != 0;
}

bool stdoutisstderr()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    // A process has one console at most: two console handles show on it,
    // whatever objects they are.
    DWORD outmode = 0, errmode = 0;
    if (GetConsoleMode(out, &outmode) && GetConsoleMode(err, &errmode))
        return true;
    return samefile(file{reinterpret_cast<intptr_t>(out)}, file{reinterpret_cast<intptr_t>(err)}, false);
}

int consolewidth()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// A console shows the UTF-16 it is given; bytes written to it would be read
// in its code page, which has few of the characters of names. A file or a
// pipe gets the UTF-8 bytes, as on POSIX. Where the text is no UTF-8 or the
// console write fails, the bytes go through the stream, whose error flag
// then says what happened.
void vprint(FILE* stream, const char* format, va_list args)
{
    DWORD consolemode = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &consolemode)) {
        vfprintf(stream, format, args);
        return;
    }
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    std::wstring w;
    if (n < 0 || !towide(text, w) || fflush(stream) != 0) {
        fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    for (size_t at = 0; at < w.size();) {
        DWORD done = 0;
        if (!WriteConsoleW(h, w.data() + at, static_cast<DWORD>(w.size() - at), &done, nullptr)
            || done == 0) {
            std::string rest = fromwide(w.c_str() + at);
            fwrite(rest.data(), 1, rest.size(), stream);
            return;
        }
        at += done;
    }
}

/*-*************************************
*  Process
***************************************/

// A Windows process started without a standard handle gets none that a
// file could take over, and a write to a broken pipe fails without a
// signal: nothing to do.
error setupprocess()
{
    return {};
}

}  // namespace platform
