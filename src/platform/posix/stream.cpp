// Standard streams on POSIX: descriptors 0 and 1, and the stop signals held
// blocked except while a read waits, so that one that comes while a piece is
// scanned or written is taken at the next read, never lost between a test
// of the flag and the wait (pselect).
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"
#include "platform/stream.h"

namespace platform {

// The signals that end a stream run after the piece in hand.
static constexpr int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop signal caught, 0 while none was. Global because a signal
// handler has nowhere else to leave it; only the handler writes it.
static volatile sig_atomic_t caught = 0;

extern "C" void onstop(int signal)
{
    if (caught == 0)
        caught = signal;
}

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

bool stdinisstdout()
{
    return samefile(STDIN_FILENO, STDOUT_FILENO, true);
}

error catchstops(streamwait& w)
{
    sigset_t stops;
    if (sigemptyset(&stops) != 0)
        return lasterrno();
    for (int s : stopsignals)
        if (sigaddset(&stops, s) != 0)
            return lasterrno();
    // Blocked first: none comes before the handlers are in place. A wait
    // lets them in again, with the rest of the mask as it was.
    if (sigprocmask(SIG_BLOCK, &stops, &w.letin) != 0)
        return lasterrno();
    for (int s : stopsignals)
        if (sigdelset(&w.letin, s) != 0)
            return lasterrno();
    for (int s : stopsignals) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) != 0)
            return lasterrno();
        if (old.sa_handler == SIG_IGN)
            continue;
        // No SA_RESTART: the wait of a read ends with EINTR.
        struct sigaction now = {};
        now.sa_handler = onstop;
        now.sa_mask = stops;
        if (sigaction(s, &now, nullptr) != 0)
            return lasterrno();
    }
    return {};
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
        stopped = caught;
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
        if (r >= 0) {
            got = static_cast<int32_t>(r);
            return {};
        }
        // A descriptor left non-blocking by whoever opened it: wait again.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return lasterrno();
    }
}

}  // namespace platform
