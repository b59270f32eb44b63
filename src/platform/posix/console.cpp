// The console and the process on POSIX: whether standard error is a
// terminal and how wide, whether standard output and error meet, the
// printing, and the process's set-up (closed standard streams, SIGPIPE).
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/system.h"

namespace platform {

bool stderrisconsole()
{
    return isatty(STDERR_FILENO) == 1;
}
bool stdoutisstderr()
{
    return samefile(STDOUT_FILENO, STDERR_FILENO, false);
}

int consolewidth()
{
#ifdef TIOCGWINSZ
    struct winsize w;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) != 0)
        return 0;
    return w.ws_col;
#else
    return 0;  // not in POSIX; every Unix has it, but where it lacks: unknown
#endif
}

void vprint(FILE* stream, const char* format, va_list args)
{
    vfprintf(stream, format, args);
}

error setupprocess()
{
    // Opened read-only, the null device takes a closed descriptor's number
    // and still refuses writes (EBADF) as a closed one would: a message
    // meant for a closed standard output never lands in a file of the run,
    // and its loss is still seen.
    for (int d : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(d, F_GETFD) != -1)
            continue;
        if (errno != EBADF)
            return lasterrno();
        int n = open("/dev/null", O_RDONLY);
        if (n < 0)
            return lasterrno();
        if (n != d) {  // the lower ones are open, so this is not expected
            ::close(n);
            return error{EBADF};
        }
    }
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        return lasterrno();
    return {};
}

}  // namespace platform
