// What the run's guard asks of POSIX: the lock that keeps out another run,
// whether another process writes a file or the run may write it, and which
// file a descriptor or a name is (its stamp, two descriptors on one file).
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#if TSHEIGHT_HAVE_GETFLAGS
#include <linux/fs.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/system.h"

namespace platform {

error lockfile(const file& f, bool& busy)
{
    busy = false;
    while (flock(fd(f), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            busy = true;
            return {};
        }
        // A file system without flock (some network and FUSE ones): the
        // run goes on unlocked, as it did before locks.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
            return {};
        return lasterrno();
    }
    return {};
}

error duplicate(const file& f, file& copy)
{
    int d = fcntl(fd(f), F_DUPFD_CLOEXEC, 0);
    if (d < 0)
        return lasterrno();
    copy.handle = d;
    return {};
}

error otherwriters(const file& f, const std::string&, bool& writing)
{
    writing = false;
#if TSHEIGHT_HAVE_SETLEASE
    // Linux refuses a read lease (EAGAIN) while the file is open for
    // writing anywhere; it asks nothing of the descriptors open to read.
    // Taken, it would hold up another program's open for writing: it is
    // let go at once.
    if (fcntl(fd(f), F_SETLEASE, F_RDLCK) != 0) {
        if (errno == EAGAIN) {
            writing = true;
            return {};
        }
        // Not this user's file without CAP_LEASE (EACCES, EPERM), a file
        // system without leases (NFS, SMB, FUSE: EINVAL), leases turned off
        // (fs.leases-enable): the system cannot tell.
        if (errno == EACCES || errno == EPERM || errno == EINVAL || errno == ENOSYS
            || errno == EOPNOTSUPP)
            return {};
        return lasterrno();
    }
    if (fcntl(fd(f), F_SETLEASE, F_UNLCK) != 0)
        return lasterrno();
#else
    (void)f;  // a portable build cannot tell
#endif
    return {};
}

error maywrite(const file& f, const std::string& name)
{
    if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        return lasterrno();
#if TSHEIGHT_HAVE_GETFLAGS
    // An open for writing of an immutable or append-only file is refused,
    // root's too; a file system without the flags has neither.
    int flags = 0;
    if (ioctl(fd(f), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
        return error{EPERM};
#else
    (void)f;
#endif
    return {};
}

error maymake(const std::string& name)
{
    size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return lasterrno();
    return {};
}

static filestamp stampof(const struct stat& st)
{
    filestamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.links = st.st_nlink;
#if TSHEIGHT_HAVE_ST_MTIM
    s.modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
#else
    s.modified = int64_t{st.st_mtime};  // seconds: the size still tells a growing file
#endif
    return s;
}

error stamp(const file& f, filestamp& s)
{
    struct stat st;
    if (fstat(fd(f), &st) != 0)
        return lasterrno();
    s = stampof(st);
    return {};
}

error stampname(const std::string& name, filestamp& s)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return lasterrno();
    s = stampof(st);
    return {};
}

error stampentry(const std::string& name, filestamp& s)
{
    struct stat st;
    if (lstat(name.c_str(), &st) != 0)
        return lasterrno();
    s = stampof(st);
    return {};
}

bool samefile(int a, int b, bool regularonly)
{
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0)
        return false;
    if (regularonly && !S_ISREG(sa.st_mode))
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
