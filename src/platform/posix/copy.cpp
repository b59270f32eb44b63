// Writing a chunk by copy_file_range: the kernel copies the input's bytes
// (on XFS and btrfs it shares their extents instead) and only the patched
// bytes are written over them.
#include <cerrno>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptor.h"

namespace platform {

// Extents are shared in whole file system blocks: the copied range starts
// and ends on this alignment, the bytes around it are written plainly.
static constexpr int64_t copyalign = 4096;

// The kernel or the file system cannot copy this pair of files; the
// plain way works (what coreutils' copy falls back on).
static bool cannotcopy(int e)
{
    return e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP || e == EINVAL || e == EXDEV
        || e == EBADF || e == ETXTBSY || e == EPERM || e == EACCES || e == EFBIG || e == ENOTTY;
}

// Writes the one byte at `b` at offset `at`, over the copy.
static error writebyteat(file& f, const uint8_t* b, int64_t at)
{
    for (;;) {
        ssize_t w = pwrite(fd(f), b, 1, at);
        if (w == 1)
            return {};
        if (w == 0)
            return error{ENOSPC};
        if (errno != EINTR)
            return lasterrno();
    }
}

// The patches are written over shared extents, one block each. XFS would
// reserve 32 blocks for each such copy-on-write, and keep them for half an
// hour; ask it for one. A file system without the hint says no, and that is
// fine: it is a hint.
static void cowinblocks(const file& out)
{
    struct fsxattr fa;
    if (ioctl(fd(out), FS_IOC_FSGETXATTR, &fa) != 0)
        return;
    fa.fsx_xflags |= FS_XFLAG_COWEXTSIZE;
    fa.fsx_cowextsize = static_cast<uint32_t>(copyalign);
    (void)ioctl(fd(out), FS_IOC_FSSETXATTR, &fa);
}

static error writeorcopy(file& out, const chunk& c, bool& copy)
{
    if (!copy)
        return writeall(out, c.buf, c.len);
    if (c.offset == 0)
        cowinblocks(out);

    int64_t end = c.offset + c.len;
    int64_t from = (c.offset + copyalign - 1) / copyalign * copyalign;
    int64_t to = end / copyalign * copyalign;
    if (from >= to)
        return writeall(out, c.buf, c.len);

    if (error e = writeall(out, c.buf, static_cast<int32_t>(from - c.offset)))
        return e;

    // The output's position moves with the copy, as with a write.
    loff_t inpos = from;
    int64_t left = to - from;
    while (left > 0) {
        ssize_t n = copy_file_range(fd(*c.in), &inpos, fd(out), nullptr, static_cast<size_t>(left), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !cannotcopy(errno))
            return lasterrno();
        if (n <= 0) {
            // Refused, or the input ends early: the rest from the buffer.
            copy = false;
            break;
        }
        left -= n;
    }
    int64_t done = to - left;
    if (error e = writeall(out, c.buf + (done - c.offset), static_cast<int32_t>(end - done)))
        return e;

    for (int32_t i = 0; i < c.npatched; i++) {
        int64_t at = c.offset + c.patched[i];
        if (at >= from && at < done)
            if (error e = writebyteat(out, c.buf + c.patched[i], at))
                return e;
    }
    return {};
}

error writechunk(file& out, const chunk& c, bool& copy)
{
    error e = writeorcopy(out, c, copy);
    // A chunk half written, or copied and not yet patched, is cut off: the
    // output holds exactly the chunks before. The write's error is the one
    // to report; a file that cannot even be cut back is no worse off.
    if (e)
        (void)ftruncate(fd(out), c.offset);
    return e;
}

}  // namespace platform
