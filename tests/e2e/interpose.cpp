// interpose: a library preloaded into the tool (LD_PRELOAD) by the end-to-end
// tests, so that they can give it, on any file system and without root, what
// only a failing device or another program would: a system call that fails,
// a file that changes at a chosen moment of a run, and extents shared as XFS
// and btrfs share them.
//
//   TSHEIGHT_INTERPOSE="RULE[;RULE]..."      RULE is OP:NAME:N:WHAT
//
//   OP      read          a read(2) that covers byte N of the file: that
//                         asks for it to fail, that got it (or, N at the
//                         file's end, got nothing there) to change
//           open, lseek, fsync, close, clone, flock, unlink, rename, pwrite,
//           fchown, readdir, closedir, readlink
//                         the Nth such call on the file (1 is the first);
//                         readdir and closedir are calls on a folder, named
//                         by its own bare name as NAME;
//                         clone is a FICLONERANGE into it; rename's file is
//                         the one renamed, not the name it gets; pwrite is
//                         a write at an offset (a patch written in place)
//   NAME    the bare name of the file (any folder)
//   WHAT    an errno name (EIO, ENOSPC, EDQUOT, EBADF, EPERM): read, open,
//           lseek, clone, unlink, rename, fchown and readdir fail with it
//           and do nothing;
//           fsync, close and closedir do their work and then report it, as a
//           device that lost a write does;
//           kill: unlink and rename are not done, and the process gets
//           SIGKILL, as at a power cut between two calls;
//           SIGINT, SIGTERM, SIGHUP: the call is done (a read: that got the
//           byte), then the process sends itself that signal, as a Ctrl-C
//           or a kill at that moment would come;
//           =PATH: the call is done, then the file's bytes become those of
//           PATH, written into the same file (same inode) once the clock
//           has moved past its last modification, so that its time shows
//           the change;
//           @FIFO (fsync and close): the call is done, then the run is
//           held until it has read the FIFO to its end: the test opens it
//           for writing (which waits for the run to get there), does what
//           another program does at that moment, and closes it;
//           >PATH (open, flock and readlink): just before the call, PATH is
//           renamed over the file's name, as another run that replaced the
//           file does: the name then names another file, and a descriptor
//           open on the old one keeps it; a symbolic link's name (readlink),
//           another link or file.
//   Each rule acts once.
//
//   TSHEIGHT_INTERPOSE_SHARE=1               FICLONERANGE works everywhere:
//           the range is copied byte for byte, which is what a file system
//           that shares extents gives to read; FS_IOC_FSGETXATTR and the
//           rest go through as they are.
//
// A preloaded library has nowhere to keep its rules but in the process: the
// one table below, read from the environment at the first call.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

enum class op { read, open, lseek, fsync, close, clone, flock, unlink, rename, pwrite, fchown, readdir, closedir, readlink };

struct rule {
    op on = op::read;
    std::string name;
    long long n = 0;
    int error = 0;         // errno to report; 0: a change or a rename
    bool kill = false;     // SIGKILL instead of the call
    int signal = 0;        // sent after the call
    std::string from;      // the change: the file's new bytes
    std::string renamed;   // the rename: the file put under the name
    std::string hold;      // the FIFO that holds the run after the call
    long long calls = 0;
    bool done = false;
};

struct state {
    bool ready = false;
    bool share = false;
    std::vector<rule> rules;
};

state& interposed()
{
    static state s;
    return s;
}

template <typename fn>
fn real(const char* name)
{
    return reinterpret_cast<fn>(dlsym(RTLD_NEXT, name));
}

using readfn = ssize_t (*)(int, void*, size_t);
using openfn = int (*)(const char*, int, ...);
using lseekfn = off_t (*)(int, off_t, int);
using fsyncfn = int (*)(int);
using closefn = int (*)(int);
using ioctlfn = int (*)(int, unsigned long, ...);
using flockfn = int (*)(int, int);
using unlinkfn = int (*)(const char*);
using renamefn = int (*)(const char*, const char*);
using pwritefn = ssize_t (*)(int, const void*, size_t, off_t);
using fchownfn = int (*)(int, uid_t, gid_t);
using readdirfn = dirent* (*)(DIR*);
using closedirfn = int (*)(DIR*);
using readlinkfn = ssize_t (*)(const char*, char*, size_t);

int errnonamed(const std::string& name)
{
    static const struct {
        const char* name;
        int code;
    } names[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EBADF", EBADF}, {"EPERM", EPERM}};
    for (const auto& n : names)
        if (name == n.name)
            return n.code;
    return EINVAL;
}

state& setup()
{
    state& s = interposed();
    if (s.ready)
        return s;
    s.ready = true;
    const char* share = std::getenv("TSHEIGHT_INTERPOSE_SHARE");
    s.share = share && std::strcmp(share, "1") == 0;
    const char* rules = std::getenv("TSHEIGHT_INTERPOSE");
    std::string all = rules ? rules : "";
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos)
            end = all.size();
        std::string r = all.substr(at, end - at);
        at = end + 1;
        size_t a = r.find(':'), b = r.find(':', a + 1), c = r.find(':', b + 1);
        if (c == std::string::npos)
            continue;
        static const char* ops[] = {"read",  "open",   "lseek",  "fsync", "close",
                                    "clone", "flock", "unlink", "rename", "pwrite",
                                    "fchown", "readdir", "closedir", "readlink"};
        rule x;
        std::string opname = r.substr(0, a);
        bool known = false;
        for (size_t i = 0; i < sizeof ops / sizeof ops[0]; i++)
            if (opname == ops[i]) {
                x.on = static_cast<op>(i);
                known = true;
            }
        if (!known)
            continue;
        x.name = r.substr(a + 1, b - a - 1);
        x.n = std::atoll(r.substr(b + 1, c - b - 1).c_str());
        std::string what = r.substr(c + 1);
        if (!what.empty() && what[0] == '=')
            x.from = what.substr(1);
        else if (!what.empty() && what[0] == '>')
            x.renamed = what.substr(1);
        else if (!what.empty() && what[0] == '@')
            x.hold = what.substr(1);
        else if (what == "kill")
            x.kill = true;
        else if (what == "SIGINT" || what == "SIGTERM" || what == "SIGHUP")
            x.signal = what == "SIGINT" ? SIGINT : what == "SIGTERM" ? SIGTERM : SIGHUP;
        else
            x.error = errnonamed(what);
        s.rules.push_back(x);
    }
    return s;
}

// The file a descriptor is open on, by its path now; a deleted file keeps
// the name it had.
std::string pathof(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return "";
    std::string p(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.resize(p.size() - deleted.size());
    return p;
}

std::string basename(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rule that acts on this call, if any. A read's rule looks at the bytes
// from `from`: asked for (`failing`, before the call), or got (after it;
// none got there is the end of the file); the other rules count calls.
rule* match(op on, const std::string& path, bool failing = false, long long from = 0,
            long long length = 0)
{
    std::string name = basename(path);
    for (rule& r : setup().rules) {
        if (r.done || r.on != on || r.name != name || (on == op::read && failing != (r.error != 0)))
            continue;
        bool hit = on == op::read ? r.n >= from && r.n < from + (length > 0 ? length : 1)
                                  : ++r.calls == r.n;
        if (hit) {
            r.done = true;
            return &r;
        }
    }
    return nullptr;
}

// The bytes of `path` become those of `from`, in the same file.
void change(const std::string& path, const std::string& from)
{
    int saved = errno;
    openfn realopen = real<openfn>("open");
    closefn realclose = real<closefn>("close");
    int src = realopen(from.c_str(), O_RDONLY);
    int dst = realopen(path.c_str(), O_WRONLY);
    struct stat st;
    if (src >= 0 && dst >= 0 && fstat(dst, &st) == 0) {
        // File times come from a clock that ticks every few milliseconds.
        for (;;) {
            timespec now;
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (now.tv_sec > st.st_mtim.tv_sec
                || (now.tv_sec == st.st_mtim.tv_sec && now.tv_nsec > st.st_mtim.tv_nsec))
                break;
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        char buf[1 << 16];
        off_t at = 0;
        for (ssize_t n; (n = pread(src, buf, sizeof buf, at)) > 0; at += n)
            if (pwrite(dst, buf, static_cast<size_t>(n), at) != n)
                break;
        int cut = ftruncate(dst, at);  // a failure shows in the bytes the test reads
        (void)cut;
    }
    if (src >= 0)
        realclose(src);
    if (dst >= 0)
        realclose(dst);
    errno = saved;
}

// The run held until the FIFO `fifo` is read to its end.
void holdon(const std::string& fifo)
{
    static openfn realopen = real<openfn>("open");
    static readfn realread = real<readfn>("read");
    static closefn realclose = real<closefn>("close");
    int saved = errno;
    int d = realopen(fifo.c_str(), O_RDONLY);
    if (d >= 0) {
        char buf[64];
        while (realread(d, buf, sizeof buf) > 0) {
        }
        realclose(d);
    }
    errno = saved;
}

// What a rule does once its call is done: the signal sent, the run held,
// or the file changed.
void after(const rule& r, const std::string& path)
{
    if (!r.hold.empty()) {
        holdon(r.hold);
        return;
    }
    if (r.signal != 0) {
        int saved = errno;
        raise(r.signal);
        errno = saved;
        return;
    }
    change(path, r.from);
}

// Copies `length` bytes at `offset` of `in` to the same offset of `out`.
int copyrange(int in, int out, off_t offset, off_t length)
{
    char buf[1 << 16];
    for (off_t done = 0; done < length;) {
        size_t want = static_cast<size_t>(std::min<off_t>(length - done, sizeof buf));
        ssize_t n = pread(in, buf, want, offset + done);
        if (n <= 0)
            return n < 0 ? -1 : (errno = EINVAL, -1);
        if (pwrite(out, buf, static_cast<size_t>(n), offset + done) != n)
            return -1;
        done += n;
    }
    return 0;
}

// `renamed` put under the name `path`; a failure shows in what the test
// finds under the name.
void putunder(const std::string& path, const std::string& renamed)
{
    static renamefn realrename = real<renamefn>("rename");
    int saved = errno;
    int moved = realrename(renamed.c_str(), path.c_str());
    (void)moved;
    errno = saved;
}

int openinterposed(const char* path, int flags, mode_t mode)
{
    static openfn realopen = real<openfn>("open");
    rule* r = match(op::open, path ? path : "");
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    if (r && !r->renamed.empty())
        putunder(path, r->renamed);
    int fd = realopen(path, flags, mode);
    if (r && r->renamed.empty() && fd >= 0)
        after(*r, pathof(fd));
    return fd;
}

off_t lseekinterposed(int fd, off_t offset, int whence)
{
    static lseekfn reallseek = real<lseekfn>("lseek");
    rule* r = match(op::lseek, pathof(fd));
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    off_t at = reallseek(fd, offset, whence);
    if (r)
        after(*r, pathof(fd));
    return at;
}

// A name's unlink or rename, done by `call`: failed, the process killed
// before it, or a signal sent after it.
template <typename fn>
int namecall(op on, const char* path, fn call)
{
    rule* r = setup().rules.empty() ? nullptr : match(on, path ? path : "");
    if (r && r->kill)
        raise(SIGKILL);
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    int result = call();
    if (r && r->signal != 0)
        after(*r, path);
    return result;
}

// The result of a call that reports an error, with the rule `r` applied
// after it: its error, or its signal.
int reported(rule* r, int result, const std::string& path)
{
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    if (r && (r->signal != 0 || !r->hold.empty()))
        after(*r, path);
    return result;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t n)
{
    static readfn realread = real<readfn>("read");
    static lseekfn reallseek = real<lseekfn>("lseek");
    if (setup().rules.empty())
        return realread(fd, buf, n);
    off_t at = reallseek(fd, 0, SEEK_CUR);
    std::string path = pathof(fd);
    if (rule* r = at >= 0 ? match(op::read, path, true, at, static_cast<long long>(n)) : nullptr) {
        errno = r->error;
        return -1;
    }
    ssize_t got = realread(fd, buf, n);
    if (got >= 0 && at >= 0)
        if (rule* r = match(op::read, path, false, at, got))
            after(*r, path);
    return got;
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return openinterposed(path, flags, mode);
}

off_t lseek(int fd, off_t offset, int whence) noexcept
{
    return lseekinterposed(fd, offset, whence);
}

// glibc's names of the same calls for 64-bit offsets, which some builds call.
#ifdef __GLIBC__
int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return openinterposed(path, flags, mode);
}

off64_t lseek64(int fd, off64_t offset, int whence) noexcept
{
    return lseekinterposed(fd, offset, whence);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset)
{
    return pwrite(fd, buf, n, offset);
}
#endif

int fsync(int fd)
{
    static fsyncfn realfsync = real<fsyncfn>("fsync");
    std::string path = pathof(fd);
    rule* r = match(op::fsync, path);
    int result = realfsync(fd);
    return reported(r, result, path);
}

dirent* readdir(DIR* dir)
{
    static readdirfn realreaddir = real<readdirfn>("readdir");
    rule* r = setup().rules.empty() ? nullptr : match(op::readdir, pathof(dirfd(dir)));
    if (r && r->error) {
        errno = r->error;
        return nullptr;
    }
    return realreaddir(dir);
}

int closedir(DIR* dir)
{
    static closedirfn realclosedir = real<closedirfn>("closedir");
    std::string path = setup().rules.empty() ? "" : pathof(dirfd(dir));
    rule* r = setup().rules.empty() ? nullptr : match(op::closedir, path);
    int result = realclosedir(dir);
    return reported(r, result, path);
}

int close(int fd)
{
    static closefn realclose = real<closefn>("close");
    std::string path = setup().rules.empty() ? "" : pathof(fd);
    rule* r = setup().rules.empty() ? nullptr : match(op::close, path);
    int result = realclose(fd);
    return reported(r, result, path);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset)
{
    static pwritefn realpwrite = real<pwritefn>("pwrite");
    std::string path = setup().rules.empty() ? "" : pathof(fd);
    rule* r = setup().rules.empty() ? nullptr : match(op::pwrite, path);
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    ssize_t result = realpwrite(fd, buf, n, offset);
    if (r && r->signal != 0)
        after(*r, path);
    return result;
}

int flock(int fd, int operation)
{
    static flockfn realflock = real<flockfn>("flock");
    rule* r = setup().rules.empty() ? nullptr : match(op::flock, pathof(fd));
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    if (r && !r->renamed.empty())
        putunder(pathof(fd), r->renamed);
    int done = realflock(fd, operation);
    if (r && r->signal != 0)
        after(*r, pathof(fd));
    return done;
}

ssize_t readlink(const char* path, char* buf, size_t n) noexcept
{
    static readlinkfn realreadlink = real<readlinkfn>("readlink");
    rule* r = setup().rules.empty() ? nullptr : match(op::readlink, path);
    if (r && !r->renamed.empty())
        putunder(path, r->renamed);
    return realreadlink(path, buf, n);
}

int unlink(const char* path)
{
    static unlinkfn realunlink = real<unlinkfn>("unlink");
    return namecall(op::unlink, path, [&] { return realunlink(path); });
}

int rename(const char* from, const char* to)
{
    static renamefn realrename = real<renamefn>("rename");
    return namecall(op::rename, from, [&] { return realrename(from, to); });
}

int fchown(int fd, uid_t owner, gid_t group)
{
    static fchownfn realfchown = real<fchownfn>("fchown");
    rule* r = setup().rules.empty() ? nullptr : match(op::fchown, pathof(fd));
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    return realfchown(fd, owner, group);
}

int ioctl(int fd, unsigned long request, ...)
{
    static ioctlfn realioctl = real<ioctlfn>("ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (request != FICLONERANGE)
        return realioctl(fd, request, arg);
    rule* r = match(op::clone, pathof(fd));
    if (r && r->error) {
        errno = r->error;
        return -1;
    }
    if (!setup().share)
        return realioctl(fd, request, arg);
    const file_clone_range* range = static_cast<const file_clone_range*>(arg);
    return copyrange(static_cast<int>(range->src_fd), fd, static_cast<off_t>(range->src_offset),
                     static_cast<off_t>(range->src_length));
}

}  // extern "C"
