// faultfs: a FUSE file system that passes every call through to a folder and
// fails the ones it is told to, so that the tests can give tsheight the
// faults of a real device: a read or a write that fails at a chosen offset,
// a flush or an fsync that reports an error after every write went through.
//
//   faultfs [--fault=OP:NAME:OFFSET:WHAT]... SOURCE MOUNTPOINT
//
//   OP      read, write   the request covers byte OFFSET of the file
//           flush, fsync  OFFSET is not looked at (write 0)
//   NAME    the bare name of the file (any folder)
//   WHAT    an errno name (EIO, ENOSPC, EDQUOT, EFBIG, EROFS, EPERM, EINVAL): the
//           call fails with it and does nothing;
//           kill: the calling process gets SIGKILL, the call is not done;
//           stall=FIFO: the first such call waits until a writer has
//           opened FIFO and closed it again (at most a minute), then goes
//           through; later ones go through at once.
//
// It runs in the foreground, multi-threaded (a stalled call holds up no
// other), and ends when the mount point is unmounted. Every file is opened
// for direct I/O: each read or write a program makes reaches this process as
// requests in order, none is served or delayed by the page cache, and so an
// offset is hit exactly; a file changed in SOURCE is seen at once.
//
// It has no copy_file_range of its own: a program's copy is done by the
// kernel reading and writing through here, so that the read and write faults
// hit a copy too.
#define FUSE_USE_VERSION 312

#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum class op { read, write, flush, fsync };

struct fault {
    op on = op::read;
    std::string name;
    off_t offset = 0;
    int error = 0;     // errno to fail with
    bool kill = false;
    std::string fifo;  // stall until a writer of it has come and gone
    bool stalled = false;
};

// All the file system knows, reached through the FUSE context.
struct filesystem {
    std::string source;
    std::vector<fault> faults;
    std::mutex lock;  // over `stalled`: calls come in on several threads
};

filesystem& fs()
{
    return *static_cast<filesystem*>(fuse_get_context()->private_data);
}

std::string real(const char* path)
{
    return fs().source + path;
}

int fd(const fuse_file_info* fi)
{
    return static_cast<int>(fi->fh);
}

// -errno of the call that just failed.
int failed()
{
    return -errno;
}

const char* basename(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

constexpr int stallseconds = 60;

// Waits until a writer has opened `fifo` and closed it; false on a time-out
// or an error.
bool stall(const std::string& fifo)
{
    int d = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d < 0) {
        std::fprintf(stderr, "faultfs: %s: %s\n", fifo.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = false;
    for (;;) {
        pollfd p{d, POLLIN, 0};
        int n = poll(&p, 1, stallseconds * 1000);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        char b[64];
        ssize_t r = read(d, b, sizeof b);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r <= 0) {  // the writer closed it
            ok = r == 0;
            break;
        }
    }
    if (close(d) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "faultfs: stall on %s did not end\n", fifo.c_str());
    return ok;
}

// True for the first call that a stall fault is asked about.
bool firststall(fault& f)
{
    std::lock_guard<std::mutex> hold(fs().lock);
    bool first = !f.stalled;
    f.stalled = true;
    return first;
}

// What the faults say of a call: 0 to do it, or the -errno to answer.
int inject(op o, const char* path, off_t offset, size_t size)
{
    for (fault& f : fs().faults) {
        if (f.on != o || f.name != basename(path))
            continue;
        if ((o == op::read || o == op::write) &&
            !(offset <= f.offset && f.offset - offset < static_cast<off_t>(size)))
            continue;
        if (f.kill) {
            if (kill(fuse_get_context()->pid, SIGKILL) != 0)
                return failed();
            return -EINTR;
        }
        if (!f.fifo.empty()) {
            if (!firststall(f))
                continue;
            if (!stall(f.fifo))
                return -ETIMEDOUT;
            continue;
        }
        return -f.error;
    }
    return 0;
}

void* fsinit(fuse_conn_info*, fuse_config* cfg)
{
    cfg->direct_io = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    return fuse_get_context()->private_data;
}

int fsgetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    int r = fi ? fstat(fd(fi), st) : lstat(real(path).c_str(), st);
    return r == 0 ? 0 : failed();
}

int fsreaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags)
{
    DIR* d = opendir(real(path).c_str());
    if (!d)
        return failed();
    errno = 0;
    while (const dirent* e = readdir(d)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
        errno = 0;
    }
    int e = errno;
    if (closedir(d) != 0 && e == 0)
        e = errno;
    return -e;
}

int fsmkdir(const char* path, mode_t mode)
{
    return mkdir(real(path).c_str(), mode) == 0 ? 0 : failed();
}

int fsmknod(const char* path, mode_t mode, dev_t rdev)
{
    return mknod(real(path).c_str(), mode, rdev) == 0 ? 0 : failed();
}

int fsunlink(const char* path)
{
    return unlink(real(path).c_str()) == 0 ? 0 : failed();
}

int fsrmdir(const char* path)
{
    return rmdir(real(path).c_str()) == 0 ? 0 : failed();
}

int fsrename(const char* from, const char* to, unsigned int flags)
{
    return renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags) == 0
               ? 0
               : failed();
}

int fschmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    int r = fi ? fchmod(fd(fi), mode) : chmod(real(path).c_str(), mode);
    return r == 0 ? 0 : failed();
}

int fschown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    int r = fi ? fchown(fd(fi), uid, gid) : lchown(real(path).c_str(), uid, gid);
    return r == 0 ? 0 : failed();
}

int fstruncate(const char* path, off_t size, fuse_file_info* fi)
{
    int r = fi ? ftruncate(fd(fi), size) : truncate(real(path).c_str(), size);
    return r == 0 ? 0 : failed();
}

int fsutimens(const char* path, const timespec tv[2], fuse_file_info* fi)
{
    int r = fi ? futimens(fd(fi), tv)
               : utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : failed();
}

int fsopen(const char* path, fuse_file_info* fi)
{
    int d = open(real(path).c_str(), fi->flags | O_CLOEXEC);
    if (d < 0)
        return failed();
    fi->fh = static_cast<uint64_t>(d);
    return 0;
}

int fscreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    int d = open(real(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (d < 0)
        return failed();
    fi->fh = static_cast<uint64_t>(d);
    return 0;
}

int fsread(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (int r = inject(op::read, path, offset, size))
        return r;
    for (;;) {
        ssize_t n = pread(fd(fi), buf, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? failed() : static_cast<int>(n);
    }
}

int fswrite(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (int r = inject(op::write, path, offset, size))
        return r;
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd(fi), buf + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<int>(done) : failed();
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int fsstatfs(const char*, struct statvfs* st)
{
    return statvfs(fs().source.c_str(), st) == 0 ? 0 : failed();
}

// A close: what the folder's file system says when a copy of the descriptor
// is closed.
int fsflush(const char* path, fuse_file_info* fi)
{
    if (int r = inject(op::flush, path, 0, 0))
        return r;
    int d = dup(fd(fi));
    if (d < 0)
        return failed();
    return close(d) == 0 ? 0 : failed();
}

int fsrelease(const char*, fuse_file_info* fi)
{
    return close(fd(fi)) == 0 ? 0 : failed();
}

int fsfsync(const char* path, int datasync, fuse_file_info* fi)
{
    if (int r = inject(op::fsync, path, 0, 0))
        return r;
    int r = datasync ? fdatasync(fd(fi)) : fsync(fd(fi));
    return r == 0 ? 0 : failed();
}

struct errname {
    const char* name;
    int code;
};
constexpr errname errnames[] = {
    {"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG}, {"EROFS", EROFS},   {"EPERM", EPERM},  {"EINVAL", EINVAL},
};

// One --fault=OP:NAME:OFFSET:WHAT; false when it does not parse.
bool parsefault(const std::string& text, fault& f)
{
    std::vector<std::string> part;
    size_t from = 0;
    for (int i = 0; i < 3; i++) {
        size_t colon = text.find(':', from);
        if (colon == std::string::npos)
            return false;
        part.push_back(text.substr(from, colon - from));
        from = colon + 1;
    }
    part.push_back(text.substr(from));  // WHAT may hold a ':' of its own path

    const char* ops[] = {"read", "write", "flush", "fsync"};
    constexpr int nops = sizeof ops / sizeof ops[0];
    int i = 0;
    while (i < nops && part[0] != ops[i])
        i++;
    if (i == nops)
        return false;
    f.on = static_cast<op>(i);
    f.name = part[1];
    char* end = nullptr;
    errno = 0;
    long long offset = std::strtoll(part[2].c_str(), &end, 10);
    if (f.name.empty() || part[2].empty() || *end != '\0' || errno != 0 || offset < 0)
        return false;
    f.offset = static_cast<off_t>(offset);

    const std::string& what = part[3];
    if (what == "kill") {
        f.kill = true;
        return true;
    }
    if (what.rfind("stall=", 0) == 0) {
        f.fifo = what.substr(6);
        return !f.fifo.empty();
    }
    for (const errname& e : errnames)
        if (what == e.name) {
            f.error = e.code;
            return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    filesystem state;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind("--fault=", 0) == 0) {
            fault f;
            if (!parsefault(a.substr(8), f)) {
                std::fprintf(stderr, "faultfs: bad fault \"%s\"\n", a.c_str());
                return 2;
            }
            state.faults.push_back(f);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) {
        std::fprintf(stderr, "usage: faultfs [--fault=OP:NAME:OFFSET:WHAT]... SOURCE MOUNTPOINT\n");
        return 2;
    }
    char* source = realpath(operands[0].c_str(), nullptr);
    if (!source) {
        std::fprintf(stderr, "faultfs: %s: %s\n", operands[0].c_str(), std::strerror(errno));
        return 2;
    }
    state.source = source;
    std::free(source);
    umask(0);  // the modes the kernel asks for, as they are

    fuse_operations ops{};
    ops.init = fsinit;
    ops.getattr = fsgetattr;
    ops.readdir = fsreaddir;
    ops.mkdir = fsmkdir;
    ops.mknod = fsmknod;
    ops.unlink = fsunlink;
    ops.rmdir = fsrmdir;
    ops.rename = fsrename;
    ops.chmod = fschmod;
    ops.chown = fschown;
    ops.truncate = fstruncate;
    ops.utimens = fsutimens;
    ops.open = fsopen;
    ops.create = fscreate;
    ops.read = fsread;
    ops.write = fswrite;
    ops.statfs = fsstatfs;
    ops.flush = fsflush;
    ops.release = fsrelease;
    ops.fsync = fsfsync;

    // The loop of fuse_main, with a bound on the threads given (fuse_main of
    // libfuse 3.14 passes none and says so on standard error).
    char name[] = "faultfs";
    char dasho[] = "-o";
    char options[] = "fsname=faultfs,subtype=faultfs";
    char* fuseargv[] = {name, dasho, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, fuseargv);
    fuse* f = fuse_new(&args, &ops, sizeof ops, &state);
    if (!f)
        return 1;
    int status = 1;
    if (fuse_mount(f, operands[1].c_str()) == 0) {
        if (fuse_set_signal_handlers(fuse_get_session(f)) == 0) {
            fuse_loop_config* loop = fuse_loop_cfg_create();
            if (loop) {
                fuse_loop_cfg_set_clone_fd(loop, 0);
                fuse_loop_cfg_set_max_threads(loop, 16);
                status = fuse_loop_mt(f, loop) == 0 ? 0 : 1;
                fuse_loop_cfg_destroy(loop);
            }
            fuse_remove_signal_handlers(fuse_get_session(f));
        }
        fuse_unmount(f);
    }
    fuse_destroy(f);
    return status;
}
