// Sharing extents with FICLONERANGE: XFS and btrfs make the output's range
// point at the input's blocks, so that nothing is copied and only the
// patched blocks take space of their own. POSIX has no such call: built
// without it, no output shares and every byte is written.
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if TSHEIGHT_HAVE_FICLONERANGE || TSHEIGHT_HAVE_FSXATTR
#include <linux/fs.h>
#endif

#include "platform/platform.h"
#include "platform/posix/descriptor.h"

namespace platform {

#if TSHEIGHT_HAVE_FICLONERANGE

// The patches are written over shared extents, one block each. XFS would
// reserve 32 blocks for each such copy-on-write, and keep them for half an
// hour; ask it for one. A file system without the hint says no, and that is
// fine: it is a hint.
static void cowinblocks(const file& out)
{
#if TSHEIGHT_HAVE_FSXATTR
    struct fsxattr fa;
    if (ioctl(fd(out), FS_IOC_FSGETXATTR, &fa) != 0)
        return;
    fa.fsx_xflags |= FS_XFLAG_COWEXTSIZE;
    fa.fsx_cowextsize = static_cast<uint32_t>(sharealign);
    (void)ioctl(fd(out), FS_IOC_FSSETXATTR, &fa);
#else
    (void)out;
#endif
}

static int clone(const file& in, file& out, int64_t offset, int64_t length)
{
    struct file_clone_range r;
    r.src_fd = fd(in);
    r.src_offset = static_cast<uint64_t>(offset);
    r.src_length = static_cast<uint64_t>(length);
    r.dest_offset = static_cast<uint64_t>(offset);
    return ioctl(fd(out), FICLONERANGE, &r);
}

bool canshare(const file& in, file& out)
{
    struct stat st;
    if (fstat(fd(in), &st) != 0 || st.st_size < sharealign)
        return false;
    if (clone(in, out, 0, sharealign) != 0)
        return false;  // not here: ext4, tmpfs, FUSE, or files on two devices
    if (ftruncate(fd(out), 0) != 0)
        return false;
    cowinblocks(out);
    return true;
}

error sharerange(const file& in, file& out, int64_t offset, int64_t length)
{
    while (clone(in, out, offset, length) != 0)
        if (errno != EINTR)
            return lasterrno();
    return {};
}

#else

bool canshare(const file&, file&)
{
    return false;
}

error sharerange(const file&, file&, int64_t, int64_t)
{
    return error{ENOTSUP};  // not reached: nothing can share
}

#endif

}  // namespace platform
