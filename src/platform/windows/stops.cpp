// The stop signals on Windows: Ctrl+C and Ctrl+Break, and the console
// closed, as a console control handler sees them, on a thread of its own.
// They are given the numbers of the C library's signals, SIGINT, SIGBREAK
// and SIGTERM, for the run's exit status. A process started with Ctrl+C
// ignored (CREATE_NEW_PROCESS_GROUP, or `start /b` after
// SetConsoleCtrlHandler(NULL, TRUE)) is never called for it: it stays
// ignored.
#include <atomic>
#include <csignal>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/stops.h"
#include "platform/windows/native.h"

namespace platform {

// The first stop caught, 0 while none was. Global because a control
// handler has nowhere else to leave it; only the handler writes it.
static std::atomic<int> caught{0};

static BOOL WINAPI onconsole(DWORD event)
{
    int signal = event == CTRL_C_EVENT       ? SIGINT
                 : event == CTRL_BREAK_EVENT ? SIGBREAK
                 : event == CTRL_CLOSE_EVENT ? SIGTERM
                                             : 0;
    if (signal == 0)
        return FALSE;
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    // A closed console ends the process once the handler returns: it waits
    // instead, while the run cleans up and ends (the system gives it a few
    // seconds).
    if (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

error catchstops()
{
    if (!SetConsoleCtrlHandler(onconsole, TRUE))
        return lastwindows();
    return {};
}

int stopsignal()
{
    return caught.load();
}

}  // namespace platform
