// Files mapped on POSIX: mmap, private and writable, and a SIGBUS handler
// that turns a page the file no longer holds into a page of zeros and a
// flag, so that a file cut short under its mapping fails the pass that maps
// it instead of ending the process.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/mapping.h"
#include "platform/posix/descriptor.h"

namespace platform {

// A page of a mapping was lost since the last mapfile. Global because a
// signal handler has nowhere else to leave it; the handler sets it, mapfile
// clears it.
static volatile sig_atomic_t lost = 0;

// A touch of a mapped page that the file does not hold (past its end, or
// one its device failed to read): a page of zeros is mapped over it and the
// touch done again. mmap is no async-signal-safe call by POSIX's list, but
// it is a plain system call, as sysconf's page size is a value read. A
// SIGBUS of any other cause, or one that cannot be mended, ends the process
// as it would have without the handler.
extern "C" void onlostpage(int signal, siginfo_t* info, void*)
{
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr) & ~(page - 1);
    if (info->si_code != BUS_ADRERR
        || mmap(reinterpret_cast<void*>(at), page, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
               == MAP_FAILED) {
        ::signal(signal, SIG_DFL);
        return;  // the touch again, now fatal
    }
    lost = 1;
}

// Installs the handler of lost pages (again: the same handler each time).
static error catchlostpages()
{
    struct sigaction now = {};
    now.sa_sigaction = onlostpage;
    now.sa_flags = SA_SIGINFO | SA_RESTART;
    if (sigemptyset(&now.sa_mask) != 0 || sigaction(SIGBUS, &now, nullptr) != 0)
        return lasterrno();
    return {};
}

static int64_t pagesize()
{
    return sysconf(_SC_PAGESIZE);
}

// The page-aligned start of `m`'s mapping, and its length from there.
static uint8_t* mapstart(const mappedrange& m)
{
    return m.at - m.offset % pagesize();
}

error mapfile(const file& f, int64_t offset, int64_t length, mappedrange& m)
{
    m = {};
    if (length <= 0)
        return {};  // nothing to map: an empty range, no mapping
    if (error e = catchlostpages())
        return e;
    lost = 0;
    int64_t start = offset - offset % pagesize();
    size_t n = static_cast<size_t>(length + offset - start);
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd(f), start);
    if (p == MAP_FAILED)
        return lasterrno();
    // Only a hint: a kernel that ignores it reads the same bytes.
    (void)posix_madvise(p, n, POSIX_MADV_SEQUENTIAL);
    m.at = static_cast<uint8_t*>(p) + (offset - start);
    m.offset = offset;
    m.length = length;
    return {};
}

error fillmapped(mappedrange& m, int64_t from, int64_t n)
{
    if (n <= 0 || from + n <= m.filled)
        return {};
    from = std::max(from, m.filled);
    n = std::min(m.length, from + n + mapstep) - from;
    int64_t page = pagesize();
    int64_t lo = (m.offset + from) / page * page - m.offset / page * page;
    uint8_t* at = mapstart(m) + lo;
    size_t len = static_cast<size_t>(m.offset % page + from + n - lo);
#ifdef MADV_POPULATE_READ
    // Every page mapped in one call, not a fault each; a page that is not
    // there fails the call instead of raising SIGBUS.
    if (madvise(at, len, MADV_POPULATE_READ) == 0) {
        m.filled = from + n;
        return {};
    }
    if (errno != EINVAL)
        return lasterrno();
#endif
    // An older kernel: the pages read ahead, and faulted in as they are read.
    (void)posix_madvise(at, len, POSIX_MADV_WILLNEED);
    m.filled = from + n;
    return {};
}

void releasemapped(mappedrange& m, int64_t upto)
{
    int64_t page = pagesize();
    int64_t end = (m.offset + upto) / page * page - m.offset / page * page;
    // Unmapped, not advised away: POSIX_MADV_DONTNEED is only a hint, which
    // glibc does not pass on. munmap fails only for a range never mapped.
    if (end >= m.released + mapstep) {
        (void)munmap(mapstart(m) + m.released, static_cast<size_t>(end - m.released));
        m.released = end;
    }
}

void unmapfile(mappedrange& m)
{
    int64_t all = m.length + m.offset % pagesize();
    if (m.at && all > m.released)
        (void)munmap(mapstart(m) + m.released, static_cast<size_t>(all - m.released));
    m = {};
}

bool mappinglost()
{
    return lost != 0;
}

error readat(const file& f, uint8_t* buf, int32_t n, int64_t offset, int32_t& got)
{
    got = 0;
    while (got < n) {
        ssize_t r = pread(fd(f), buf + got, static_cast<size_t>(n - got), offset + got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return lasterrno();
        if (r == 0)
            break;
        got += static_cast<int32_t>(r);
    }
    return {};
}

}  // namespace platform
