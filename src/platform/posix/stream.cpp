// Standard streams on POSIX: descriptors 0 and 1, and the stop signals held
// blocked except while a read waits, so that one that comes while a piece is
// scanned or written is taken at the next read, never lost between a test
// of the flag and the wait (pselect), nor at the end of the input.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"
#include "platform/stops.h"
#include "platform/stream.h"

namespace platform {

file standardinput()
{
    return file{STDIN_FILENO};
}

file standardoutput()
{
    return file{STDOUT_FILENO};
}

bool stdoutisconsole()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool stdinisconsole()
{
    return isatty(STDIN_FILENO) == 1;
}

bool stdinisstdout()
{
    return samefile(STDIN_FILENO, STDOUT_FILENO, true);
}

error preparestream(streamwait& w)
{
    sigset_t stops;
    if (sigemptyset(&stops) != 0)
        return lasterrno();
    if (error e = addstops(stops))
        return e;
    // Blocked first: none comes before the handlers are in place. A wait
    // lets them in again, with the rest of the mask as it was.
    if (sigprocmask(SIG_BLOCK, &stops, &w.letin) != 0)
        return lasterrno();
    if (error e = dropstops(w.letin))
        return e;
    return catchstops();
}

#ifdef TSHEIGHT_HAVE_SETPIPE_SZ
// Linux: a pipe's room is asked with F_SETPIPE_SZ, and grown only.
static void widenpipe(int fd, int32_t bytes)
{
    int now = fcntl(fd, F_GETPIPE_SZ);
    if (now >= 0 && now < bytes)
        (void)fcntl(fd, F_SETPIPE_SZ, bytes);
}

void widenpipes(int32_t bytes)
{
    widenpipe(STDIN_FILENO, bytes);
    widenpipe(STDOUT_FILENO, bytes);
}
#else
void widenpipes(int32_t) {}
#endif

error readstream(file& f, const streamwait& w, uint8_t* buf, int32_t n, int32_t& got, int& stopped)
{
    got = 0;
    for (;;) {
        stopped = stopsignal();
        if (stopped != 0)
            return {};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd(f), &readable);
        if (pselect(fd(f) + 1, &readable, nullptr, nullptr, nullptr, &w.letin) < 0) {
            if (errno == EINTR)
                continue;
            return lasterrno();
        }
        ssize_t r = read(fd(f), buf, static_cast<size_t>(n));
        if (r > 0) {
            got = static_cast<int32_t>(r);
            return {};
        }
        if (r == 0) {
            // The end. A wait that finds the input ready lets no signal in,
            // so one that came while a piece was scanned or written is
            // pending still: let in now, it is the run's stop.
            sigset_t held;
            if (sigprocmask(SIG_SETMASK, &w.letin, &held) != 0)
                return lasterrno();
            if (sigprocmask(SIG_SETMASK, &held, nullptr) != 0)
                return lasterrno();
            stopped = stopsignal();
            return {};
        }
        // A descriptor left non-blocking by whoever opened it: wait again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return lasterrno();
    }
}

}  // namespace platform
