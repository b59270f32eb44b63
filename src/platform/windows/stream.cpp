// Standard streams on Windows: the process's standard handles, read and
// written with ReadFile and WriteFile, which know no text mode; the C
// library's descriptors 0 and 1 are put in binary mode too, so that nothing
// written through them is translated. The stops (platform/stops.h) come on
// a thread of their own; their flag is tested between reads.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/stops.h"
#include "platform/stream.h"
#include "platform/windows/native.h"

namespace platform {

file standardinput()
{
    return file{reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE))};
}

file standardoutput()
{
    return file{reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))};
}

bool stdoutisconsole()
{
    // _isatty alone says yes for the NUL device too.
    DWORD consolemode = 0;
    return _isatty(_fileno(stdout)) != 0
        && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &consolemode) != 0;
}

bool stdinisconsole()
{
    DWORD consolemode = 0;
    return _isatty(_fileno(stdin)) != 0
        && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &consolemode) != 0;
}

bool stdinisstdout()
{
    return samefile(standardinput(), standardoutput(), true);
}

error preparestream(streamwait&)
{
    if (_setmode(_fileno(stdin), _O_BINARY) == -1 || _setmode(_fileno(stdout), _O_BINARY) == -1)
        return lasterrno();
    return catchstops();
}

// Windows gives a pipe its room when it is made; there is no asking later.
void widenpipes(int32_t) {}

error readstream(file& f, const streamwait&, uint8_t* buf, int32_t n, int32_t& got, int& stopped)
{
    got = 0;
    stopped = stopsignal();
    if (stopped != 0)
        return {};
    DWORD r = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(f.handle), buf, static_cast<DWORD>(n), &r, nullptr)) {
        // A pipe whose writer closed it: the end of the input.
        if (GetLastError() != ERROR_BROKEN_PIPE)
            return lastwindows();
        r = 0;
    }
    got = static_cast<int32_t>(r);
    // A stop that came during the last read is the run's stop.
    if (got == 0)
        stopped = stopsignal();
    return {};
}

}  // namespace platform
