/*
 * Sets up what the Linux tests need around the tool: programs found on PATH and run, faultfs
 * mounted over a folder, tmpfs, read-only bind and loop-image mounts, and a FIFO that holds a
 * stalled faultfs call. Each mount is made by its constructor and undone by its destructor; a
 * failure to set up is kept in a field the test reads for a skip, and a failure to undo becomes a
 * gtest failure. faultmount forks faultfs with its output on a pipe, polls until the mount point's
 * device changes, and on unmount waits for the process to end.
 */
#include "mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef FAULTFS_BINARY
#define FAULTFS_BINARY ""
#endif

namespace {

using clock_type = std::chrono::steady_clock;

void nap()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int makedir(const std::string& at)
{
    if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// "a/b" gives "a", "/a" gives "/" and "a" gives ".".
std::string parentof(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// True when something is mounted at `at` (its device is not its parent's).
bool ismounted(const std::string& at)
{
    struct stat here, parent;
    return stat(at.c_str(), &here) == 0 && stat(parentof(at).c_str(), &parent) == 0 &&
           here.st_dev != parent.st_dev;
}

}  // namespace

std::string findprogram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        size_t colon = dirs.find(':', from);
        // An empty entry stands for the current folder: with PATH "/usr/bin::/bin" the second
        // candidate is "./name".
        std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return "";
        from = colon + 1;
    }
}

commandresult runcommand(const std::vector<std::string>& argv)
{
    return runprogram(argv[0], argv, ".");
}

/*-*************************************
*  faultfs
***************************************/

std::string faultfsmissing()
{
    if (std::string(FAULTFS_BINARY).empty())
        return "faultfs was not built: libfuse3-dev (pkg-config fuse3) is missing";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("/dev/fuse: ") + std::strerror(errno);
    return "";
}

faultmount::faultmount(const std::string& source, const std::string& where,
                       const std::vector<std::string>& faults)
    : at(where)
{
    why = faultfsmissing();
    if (!why.empty())
        return;
    if (int e = makedir(at)) {
        why = at + ": " + std::strerror(e);
        return;
    }
    // execv is given FAULTFS_BINARY as a path, with no PATH search; args points into argv's
    // strings, which outlive the exec.
    std::vector<std::string> argv = {FAULTFS_BINARY};
    for (const std::string& f : faults)
        argv.push_back("--fault=" + f);
    argv.push_back(source);
    argv.push_back(at);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Both ends are close-on-exec; the child's dup2 copies onto 1 and 2 are not, so only they
    // reach faultfs.
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDWR);
        // Status 126 means the child's standard streams could not be set up, 127 that execv
        // failed; _exit runs none of the parent's exit handlers.
        if (in < 0 || dup2(in, 0) < 0 || dup2(err[1], 1) < 0 || dup2(err[1], 2) < 0)
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    // Closing the parent's write end leaves the child's copies as the only writers of the pipe.
    close(err[1]);
    if (pid < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        close(err[0]);
        return;
    }
    errpipe = err[0];
    // Non-blocking, so drainerrors takes only what is already written and never waits on a faultfs
    // still running.
    if (fcntl(errpipe, F_SETFL, O_NONBLOCK) != 0)
        ADD_FAILURE() << "fcntl: " << std::strerror(errno);

    // Mounted when the mount point's device changes; a faultfs that cannot
    // mount ends at once and says why.
    auto deadline = clock_type::now() + std::chrono::seconds(10);
    while (!ismounted(at)) {
        int status = 0;
        // This waitpid also reaps the ended faultfs; pid becomes -1 so unmount neither unmounts
        // nor waits for it.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            why = "faultfs could not mount: " + drainerrors();
            return;
        }
        if (clock_type::now() > deadline) {
            why = "faultfs did not mount in 10 s: " + drainerrors();
            // pid is still live here, so unmount tries the unmount, waits for faultfs and ends it
            // with SIGKILL if it goes on.
            unmount();
            return;
        }
        nap();
    }
}

std::string faultmount::drainerrors()
{
    std::string text;
    if (errpipe < 0)
        return text;
    for (;;) {
        char buf[4096];
        ssize_t n = read(errpipe, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

bool faultmount::unmount()
{
    bool ok = true;
    if (pid > 0) {
        // Busy only while the last descriptors of a program that just ended
        // are being let go.
        auto busyuntil = clock_type::now() + std::chrono::seconds(5);
        int r;
        // Retried every 5 ms only while the error is EBUSY, for at most 5 seconds; any other error
        // ends the loop at once.
        while ((r = umount2(at.c_str(), 0)) != 0 && errno == EBUSY && clock_type::now() < busyuntil)
            nap();
        if (r != 0) {
            ADD_FAILURE() << "umount " << at << ": " << std::strerror(errno);
            ok = false;
            if (umount2(at.c_str(), MNT_DETACH) != 0)
                ADD_FAILURE() << "umount -l " << at << ": " << std::strerror(errno);
        }
        // Unmounted, faultfs reads the end of its device and returns.
        auto deadline = clock_type::now() + std::chrono::seconds(10);
        int status = 0;
        pid_t w;
        while ((w = waitpid(pid, &status, WNOHANG)) == 0 && clock_type::now() < deadline)
            nap();
        // w is 0 when the deadline passed with faultfs still running and -1 when waitpid failed;
        // both lead to SIGKILL and a blocking wait.
        if (w != pid) {
            ADD_FAILURE() << "faultfs did not end after the unmount";
            ok = false;
            if (kill(pid, SIGKILL) != 0 || waitpid(pid, &status, 0) != pid)
                ADD_FAILURE() << "faultfs could not be ended: " << std::strerror(errno);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "faultfs ended with status " << status;
            ok = false;
        }
        pid = -1;
        // Read once faultfs has ended, so the pipe holds all it wrote; any output at all counts as
        // a failure.
        std::string said = drainerrors();
        if (!said.empty()) {
            ADD_FAILURE() << "faultfs said: " << said;
            ok = false;
        }
    }
    if (errpipe >= 0) {
        close(errpipe);
        errpipe = -1;
    }
    return ok;
}

faultmount::~faultmount()
{
    unmount();
}

/*-*************************************
*  tmpfs and bind mounts
***************************************/

tmpfsmount::tmpfsmount(const std::string& where, const std::string& size) : at(where)
{
    // error holds 0 or an errno; the destructor unmounts only at 0, so a tmpfs that was never
    // mounted is not unmounted.
    error = makedir(at);
    // The mount gives set-user-ID bits and device files on it no effect; size goes in as tmpfs's
    // data string, such as "size=1m".
    if (error == 0 && mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        error = errno;
}

tmpfsmount::~tmpfsmount()
{
    if (error == 0 && umount(at.c_str()) != 0)
        ADD_FAILURE() << "umount " << at << ": " << std::strerror(errno);
}

readonlybind::readonlybind(const std::string& source, const std::string& where) : at(where)
{
    error = makedir(at);
    if (error != 0)
        return;
    if (mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        error = errno;
        return;
    }
    // Set before the remount so the destructor removes the bind even when making it read-only
    // fails.
    bound = true;
    // The first MS_BIND call does not apply read-only, so a second call with MS_REMOUNT | MS_BIND
    // | MS_RDONLY changes the flags of the bind just made.
    if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        error = errno;
}

readonlybind::~readonlybind()
{
    if (bound && umount(at.c_str()) != 0)
        ADD_FAILURE() << "umount " << at << ": " << std::strerror(errno);
}

/*-*************************************
*  Stalls
***************************************/

stallgate::stallgate(std::string path) : fifo(std::move(path))
{
    if (mkfifo(fifo.c_str(), 0600) != 0)
        makeerror = errno;
}

stallgate::~stallgate()
{
    release();
    if (makeerror == 0 && unlink(fifo.c_str()) != 0)
        ADD_FAILURE() << "unlink " << fifo << ": " << std::strerror(errno);
}

bool stallgate::reached(int seconds)
{
    // Opening for writing without blocking fails with ENXIO until the
    // stalled call has opened the FIFO for reading.
    auto deadline = clock_type::now() + std::chrono::seconds(seconds);
    while (writer < 0) {
        // The descriptor is kept in writer, so later calls return true at once until release
        // closes it.
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            break;
        if (errno != ENXIO) {
            ADD_FAILURE() << fifo << ": " << std::strerror(errno);
            return false;
        }
        if (clock_type::now() > deadline)
            return false;
        nap();
    }
    return true;
}

// Closing the only writer gives the FIFO's reader end of file; a second call does nothing, since
// writer is then -1.
void stallgate::release()
{
    if (writer >= 0) {
        if (close(writer) != 0)
            ADD_FAILURE() << "close " << fifo << ": " << std::strerror(errno);
        writer = -1;
    }
}

imagemount::imagemount(const std::string& image, const std::vector<std::string>& mkfs,
                       long long bytes, const std::string& at, const std::string& options)
    : at(at)
{
    std::string mount = findprogram("mount");
    umount = findprogram("umount");
    if (mkfs.empty() || mkfs[0].empty() || mount.empty() || umount.empty()) {
        why = "needs the file system's mkfs, mount and umount";
        return;
    }
    // The image is sized to exactly `bytes` by ftruncate; errno names whichever of open, ftruncate
    // or close failed.
    int d = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (d < 0 || ftruncate(d, bytes) != 0 || close(d) != 0) {
        why = image + ": " + std::strerror(errno);
        return;
    }
    std::vector<std::string> make = mkfs;
    make.push_back(image);
    commandresult m = runcommand(make);
    if (m.status != 0) {
        why = mkfs[0] + ": " + m.err;
        return;
    }
    if (mkdir(at.c_str(), 0755) != 0) {
        why = at + ": " + std::strerror(errno);
        return;
    }
    m = runcommand({mount, "-o", options, image, at});
    if (m.status != 0)
        why = "cannot loop-mount here: " + m.err;
}

imagemount::~imagemount()
{
    // Only a mounted image is unmounted, by the umount found when it was made.
    if (why.empty()) {
        EXPECT_EQ(runcommand({umount, at}).status, 0) << at;
    }
}
