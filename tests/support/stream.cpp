#include "stream.h"

#include <fcntl.h>
#include <time.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using clock = std::chrono::steady_clock;

// Closes a descriptor of the test's own, once; a failure fails the test.
void closeonce(int& d)
{
    if (d < 0)
        return;
    if (close(d) != 0)
        ADD_FAILURE() << "close: " << std::strerror(errno);
    d = -1;
}

// The room of the pipe that `d` is an end of, asked to be `bytes` first
// where that is not 0; 0 where it cannot be read.
int pipesize(int d, int bytes)
{
    if (bytes != 0 && fcntl(d, F_SETPIPE_SZ, bytes) < 0)
        ADD_FAILURE() << "F_SETPIPE_SZ " << bytes << ": " << std::strerror(errno);
    int now = fcntl(d, F_GETPIPE_SZ);
    if (now < 0)
        ADD_FAILURE() << "F_GETPIPE_SZ: " << std::strerror(errno);
    return std::max(now, 0);
}

// True when the process `pid` catches `signal`: its handler is in place.
bool catches(pid_t pid, int signal)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[256];
    unsigned long long caught = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "SigCgt: %llx", &caught) == 1;
    std::fclose(f);
    return found && (caught >> (signal - 1) & 1) != 0;
}

// True while `signal` sent to the process `pid` waits to be taken: blocked
// there, not yet handled nor dropped as ignored.
bool pending(pid_t pid, int signal)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return false;  // gone, or no /proc: taken as taken
    bool waits = false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long set = 0;
        if (std::sscanf(line, "SigPnd: %llx", &set) == 1 || std::sscanf(line, "ShdPnd: %llx", &set) == 1)
            waits = waits || (set >> (signal - 1) & 1) != 0;
    }
    if (std::fclose(f) != 0)
        ADD_FAILURE() << "fclose: " << std::strerror(errno);
    return waits;
}

[[noreturn]] void child(const std::vector<std::string>& argv, const std::string& cwd, int in,
                        int out, int err, const std::vector<int>& ignored, unsigned deadline)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
        _exit(126);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a pipeline
    for (int s : ignored)
        signal(s, SIG_IGN);
    if (deadline != 0)
        alarm(deadline);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace

toolresult runfilter(const std::vector<std::string>& givenargv, const std::string& cwd,
                     const feedplan& plan)
{
    toolresult r;
    std::vector<std::string> argv = givenargv;
#ifdef TSHEIGHT_QEMU
    argv = {TSHEIGHT_QEMU, "-0", givenargv.at(0), TSHEIGHT_BINARY};
    argv.insert(argv.end(), givenargv.begin() + 1, givenargv.end());
#else
    argv[0] = TSHEIGHT_BINARY;
#endif
    // A write to the tool's input after it has gone fails; it is no signal.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return r;
    }
    // Ends of the two pipes kept past the tool's, for their room afterwards:
    // read ends, which hold no end of the input back.
    int inputspy = -1, outputspy = -1;
    if (plan.rooms) {
        pipesize(in[0], plan.rooms->input);
        pipesize(out[0], plan.rooms->output);
        inputspy = fcntl(in[0], F_DUPFD_CLOEXEC, 0);
        outputspy = fcntl(out[0], F_DUPFD_CLOEXEC, 0);
        if (inputspy < 0 || outputspy < 0)
            ADD_FAILURE() << "F_DUPFD_CLOEXEC: " << std::strerror(errno);
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        child(argv, cwd, in[0], out[1], err[1], plan.ignored, plan.deadline);
    closeonce(in[0]);
    closeonce(out[1]);
    closeonce(err[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        closeonce(inputspy);
        closeonce(outputspy);
        return r;
    }
    if (fcntl(in[1], F_SETFL, O_NONBLOCK) != 0)
        ADD_FAILURE() << "fcntl: " << std::strerror(errno);

    size_t written = 0, turn = 0;
    bool signalled = false, resumed = plan.pauseat == 0;
    clock::time_point next = clock::now();  // when the next write may go
    while (out[0] >= 0 || err[0] >= 0) {
        if (written == plan.input.size() && !plan.keepopen)
            closeonce(in[1]);
        auto sendsignal = [&] {
            if (kill(pid, plan.signal) != 0)
                ADD_FAILURE() << "kill: " << std::strerror(errno);
            signalled = true;
        };
        // A signal due at the end, not yet caught: looked at again in a
        // millisecond.
        bool due = plan.signal != 0 && !plan.signalatpause && !signalled
                   && written == plan.input.size() && (plan.keepopen || in[1] < 0)
                   && r.out.size() >= plan.signalafter;
        bool waitcatch = due && !catches(pid, plan.signal);
        if (due && !waitcatch)
            sendsignal();
        // At the pause, the tool waiting for more: the signal, then the
        // writes once it is taken.
        bool waitingsignal = false;
        if (!resumed && written == plan.pauseat && r.out.size() >= plan.resumeafter) {
            if (plan.signalatpause && !signalled)
                sendsignal();
            waitingsignal = plan.signalatpause && pending(pid, plan.signal);
            resumed = !waitingsignal;
        }
        if (plan.quitafter != 0 && r.out.size() >= plan.quitafter)
            closeonce(out[0]);
        // Until the next write may go, when the input waits for it.
        timespec pause = {0, 0};
        timespec* wait = nullptr;
        if (waitcatch) {
            pause.tv_nsec = 1000000;
            wait = &pause;
        }
        bool writing = in[1] >= 0 && written < plan.input.size() && (resumed || written < plan.pauseat);
        if (waitingsignal) {
            pause.tv_nsec = 100000;  // looked at again after 0.1 ms
            wait = &pause;
        }
        if (writing) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(next - clock::now());
            if (left.count() > 0) {
                pause.tv_sec = static_cast<time_t>(left.count() / 1000000);
                pause.tv_nsec = static_cast<long>(left.count() % 1000000 * 1000);
                wait = &pause;
                writing = false;
            }
        }
        bool reading = !plan.holdoutput || signalled;
        pollfd fds[3] = {{reading ? out[0] : -1, POLLIN, 0},
                         {err[0], POLLIN, 0},
                         {writing ? in[1] : -1, POLLOUT, 0}};
        if (ppoll(fds, 3, wait, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            break;
        }
        std::string* sinks[2] = {&r.out, &r.err};
        int* ends[2] = {&out[0], &err[0]};
        for (int i = 0; i < 2; i++) {
            if (*ends[i] < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = read(*ends[i], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                closeonce(*ends[i]);
            else
                sinks[i]->append(buf, static_cast<size_t>(n));
        }
        if (fds[2].revents != 0) {
            size_t want = plan.input.size() - written;
            if (!plan.writes.empty())
                want = std::min(want, plan.writes[turn++ % plan.writes.size()]);
            if (!resumed)
                want = std::min(want, plan.pauseat - written);
            ssize_t n = write(in[1], plan.input.data() + written, want);
            if (n > 0) {
                written += static_cast<size_t>(n);
                next = clock::now() + std::chrono::microseconds(plan.pausemicros);
            } else if (n < 0 && errno == EPIPE) {
                written = plan.input.size();  // the tool has gone; nothing more goes in
                closeonce(in[1]);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                ADD_FAILURE() << "write: " << std::strerror(errno);
                break;
            }
        }
    }
    closeonce(in[1]);
    closeonce(out[0]);
    closeonce(err[0]);
    r.status = reap(pid);
    if (plan.rooms) {
        plan.rooms->inputafter = pipesize(inputspy, 0);
        plan.rooms->outputafter = pipesize(outputspy, 0);
        closeonce(inputspy);
        closeonce(outputspy);
    }
    return r;
}
