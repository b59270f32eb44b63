// The stop signals on POSIX: SIGINT, SIGTERM and SIGHUP, each caught by a
// handler that only leaves its number.
#include <cerrno>
#include <csignal>

#include "platform/stops.h"

namespace platform {

static constexpr int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first stop signal caught, 0 while none was. Global because a signal
// handler has nowhere else to leave it; only the handler writes it.
static volatile sig_atomic_t caught = 0;

extern "C" void onstop(int signal)
{
    if (caught == 0)
        caught = signal;
}

error addstops(sigset_t& set)
{
    for (int s : stopsignals)
        if (sigaddset(&set, s) != 0)
            return lasterrno();
    return {};
}

error dropstops(sigset_t& set)
{
    for (int s : stopsignals)
        if (sigdelset(&set, s) != 0)
            return lasterrno();
    return {};
}

error catchstops()
{
    // While one handler runs, the others wait: the first stays the first.
    sigset_t stops;
    if (sigemptyset(&stops) != 0)
        return lasterrno();
    if (error e = addstops(stops))
        return e;
    for (int s : stopsignals) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) != 0)
            return lasterrno();
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction now = {};
        now.sa_handler = onstop;
        now.sa_mask = stops;
        now.sa_flags = SA_RESTART;
        if (sigaction(s, &now, nullptr) != 0)
            return lasterrno();
    }
    return {};
}

int stopsignal()
{
    return caught;
}

}  // namespace platform
