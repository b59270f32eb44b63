// The signals that end a run early, as a person or a system stops it: on
// POSIX SIGINT (Ctrl-C), SIGTERM and SIGHUP; on Windows Ctrl+C, Ctrl+Break
// and the console closed. Caught, each leaves its number for the run to see
// between the calls of a file or a stream, so that the run can say what the
// stop left and end with the status a shell shows for it. One
// implementation per system.
#pragma once

#ifndef _WIN32
#include <csignal>
#endif

#include "platform/platform.h"

namespace platform {

// Catches the stop signals instead of ending the process. A signal that
// was ignored when the process started (nohup) stays ignored. A read or a
// write that one cuts short goes on (SA_RESTART); only a wait for a stream
// ends with EINTR, which its read takes as a wake-up.
error catchstops();

// The number of the first stop signal that came since `catchstops`, 0
// while none did.
int stopsignal();

// The exit status of a run that a stop signal ended: 128 plus its number,
// as a shell shows a process that the signal ended.
inline int stopstatus(int signal)
{
    return 128 + signal;
}

#ifndef _WIN32
// Adds the stop signals to `set`, or takes them out of it.
error addstops(sigset_t& set);
error dropstops(sigset_t& set);
#endif

}  // namespace platform
