// Files on POSIX: plain descriptors, each call retried when a signal cuts it
// short (EINTR).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/system.h"

namespace platform {

static constexpr mode_t permissionbits = 0777;
static constexpr mode_t privatemode = 0600;

std::string errortext(const error& e)
{
    return std::strerror(e.code);
}

// Opens `name` with `flags` and fails unless it is a regular file. The open
// does not block, so that a FIFO in its place (no writer, or no reader) is
// refused instead of waited on.
static error openregular(const std::string& name, int flags, int& d, struct stat& st)
{
    d = open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, privatemode);
    if (d < 0)
        return lasterrno();
    error e;
    if (fstat(d, &st) != 0)
        e = lasterrno();
    else if (S_ISDIR(st.st_mode))
        e = error{EISDIR};
    else if (!S_ISREG(st.st_mode))
        e = error{EINVAL};
    else if (fcntl(d, F_SETFL, 0) != 0)
        e = lasterrno();
    if (e)
        ::close(d);
    return e;
}

error openread(const std::string& name, file& f, filemode& mode)
{
    // The name was a regular file when it was listed; it may not be now.
    int d;
    struct stat st;
    if (error e = openregular(name, O_RDONLY, d, st))
        return e;
#if TSHEIGHT_HAVE_POSIX_FADVISE
    // Read once, front to back: a larger readahead keeps a disk busy while
    // a chunk is scanned. Only advice; a file system may not take it.
    (void)posix_fadvise(d, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    f.handle = d;
    mode = st.st_mode & permissionbits;
    return {};
}

error ownerof(const file& f, fileowner& o)
{
    struct stat st;
    if (fstat(fd(f), &st) != 0)
        return lasterrno();
    o.user = st.st_uid;
    o.group = st.st_gid;
    return {};
}

error createwrite(const std::string& name, file& f)
{
    // An old NAME.out may be a link someone planted, a hard link to another
    // file, or read-only from an earlier run: it goes, and the new one is
    // made where nothing is. One that is a FIFO, a device or a folder is not
    // removed; the open refuses it (and nothing waits on a FIFO).
    struct stat old;
    if (lstat(name.c_str(), &old) != 0) {
        if (errno != ENOENT)
            return lasterrno();
    } else if (S_ISREG(old.st_mode) || S_ISLNK(old.st_mode)) {
        if (unlink(name.c_str()) != 0)
            return lasterrno();
    } else {
        // Opened only for the system's reason (EISDIR, ENXIO for a FIFO
        // without a reader); should it be a regular file by now, it is still
        // not written into.
        int d;
        struct stat st;
        error e = openregular(name, O_WRONLY | O_NOFOLLOW, d, st);
        if (e)
            return e;
        ::close(d);
        return error{EEXIST};
    }
    int d;
    struct stat st;
    if (error e = openregular(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, d, st))
        return e;
    f.handle = d;
    return {};
}

error createnew(const std::string& name, file& f, bool& taken)
{
    taken = false;
    int d;
    struct stat st;
    if (error e = openregular(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, d, st)) {
        taken = e.code == EEXIST;
        return taken ? error{} : e;
    }
    f.handle = d;
    return {};
}

bool namefits(const std::string& name)
{
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    size_t length = slash == std::string::npos ? name.size() : name.size() - slash - 1;
    errno = 0;
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit <= 0 || length <= static_cast<size_t>(limit);
}

error giveowner(file& f, const fileowner& o)
{
    fileowner now;
    if (error e = ownerof(f, now))
        return e;
    if (now == o)
        return {};
    while (fchown(fd(f), static_cast<uid_t>(o.user), static_cast<gid_t>(o.group)) != 0)
        if (errno != EINTR)
            return lasterrno();
    return {};
}

error setmode(file& f, filemode mode)
{
    // The umask does not narrow fchmod. A file system without Unix modes
    // (FAT) refuses with EPERM; the file then has the modes it gives all.
    if (fchmod(fd(f), mode) != 0 && errno != EPERM && errno != ENOTSUP)
        return lasterrno();
    return {};
}

// Links followed before ELOOP, as Linux follows them in one path.
static constexpr int maxlinks = 40;

// The target of the symbolic link `link`, whose lstat gave `size`.
static error readtarget(const std::string& link, off_t size, std::string& target)
{
    // Some file systems (procfs) give no size; a target that fills the
    // buffer may be longer.
    size_t room = size > 0 ? static_cast<size_t>(size) + 1 : 256;
    for (;;) {
        target.resize(room);
        ssize_t n = readlink(link.c_str(), target.data(), room);
        if (n < 0)
            return lasterrno();
        if (static_cast<size_t>(n) < room) {
            target.resize(static_cast<size_t>(n));
            return {};
        }
        room *= 2;
    }
}

error linktarget(const std::string& name, std::string& target)
{
    // Each link's target read as it stands, its folder put before a
    // relative one: the kernel then walks the same path (".." included)
    // that following the link walks, and the names stay the user's own.
    std::string at = name;
    for (int links = 0; links <= maxlinks; links++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0)
            return lasterrno();
        if (!S_ISLNK(st.st_mode)) {
            target = at;
            return {};
        }
        std::string to;
        if (error e = readtarget(at, st.st_size, to))
            return e;
        if (to.empty())
            return error{ENOENT};
        size_t slash = at.rfind('/');
        at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    return error{ELOOP};
}

error openinplace(const std::string& name, file& f)
{
    int d;
    struct stat st;
    if (error e = openregular(name, O_WRONLY, d, st))
        return e;
    f.handle = d;
    return {};
}

error readonce(file& f, uint8_t* buf, int32_t n, int32_t& got)
{
    for (;;) {
        ssize_t r = read(fd(f), buf, static_cast<size_t>(n));
        if (r >= 0) {
            got = static_cast<int32_t>(r);
            return {};
        }
        if (errno != EINTR)
            return lasterrno();
    }
}

error readonceat(const file& f, uint8_t* buf, int32_t n, int64_t offset, int32_t& got)
{
    for (;;) {
        ssize_t r = pread(fd(f), buf, static_cast<size_t>(n), static_cast<off_t>(offset));
        if (r >= 0) {
            got = static_cast<int32_t>(r);
            return {};
        }
        if (errno != EINTR)
            return lasterrno();
    }
}

error seekto(file& f, int64_t offset)
{
    if (lseek(fd(f), static_cast<off_t>(offset), SEEK_SET) != offset)
        return lasterrno();
    return {};
}

error copyrange(const file& in, file& out, int64_t offset, int64_t length)
{
#if TSHEIGHT_HAVE_COPY_FILE_RANGE
    // In the kernel, from the input's page cache (or, where the file system
    // can, its blocks) to the output's, neither position moved. Where the
    // two files or the system cannot (another file system, an old kernel,
    // a file system without it), the first call says so before a byte is
    // copied, and reads and writes do it.
    loff_t from = offset, to = offset;
    int64_t end = offset + length;
    while (from < end) {
        ssize_t n = copy_file_range(fd(in), &from, fd(out), &to, static_cast<size_t>(end - from), 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;  // the input is shorter now: the run sees it changed
        if (errno == EINTR)
            continue;
        if (from == offset && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                               || errno == EBADF || errno == EPERM))
            return copybyreads(in, out, offset, length);
        return lasterrno();
    }
    return seekto(out, end);
#else
    return copybyreads(in, out, offset, length);
#endif
}

error rewind(file& f)
{
    if (lseek(fd(f), 0, SEEK_SET) != 0)
        return lasterrno();
    return {};
}

error writeonce(file& f, const uint8_t* buf, int32_t n, int64_t offset, int32_t& done)
{
    for (;;) {
        size_t want = static_cast<size_t>(n);
        ssize_t w = offset == atposition ? write(fd(f), buf, want) : pwrite(fd(f), buf, want, offset);
        if (w > 0) {
            done = static_cast<int32_t>(w);
            return {};
        }
        if (w == 0)
            return error{ENOSPC};
        if (errno != EINTR)
            return lasterrno();
    }
}

error cutback(file& f, int64_t length)
{
    while (ftruncate(fd(f), length) != 0)
        if (errno != EINTR)
            return lasterrno();
    return {};
}

error filesize(const file& f, int64_t& size)
{
    struct stat st;
    if (fstat(fd(f), &st) != 0)
        return lasterrno();
    size = st.st_size;
    return {};
}

bool deletesopenfiles()
{
    return true;
}

error close(file& f)
{
    int d = fd(f);
    f.handle = -1;
    if (::close(d) != 0)
        return lasterrno();
    return {};
}

error syncfile(file& f)
{
    if (fsync(fd(f)) != 0)
        return lasterrno();
    return {};
}

error removefile(const std::string& name)
{
    if (unlink(name.c_str()) != 0)
        return lasterrno();
    return {};
}

error renamefile(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        return lasterrno();
    return {};
}

}  // namespace platform
