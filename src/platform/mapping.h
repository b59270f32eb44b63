// Part of a file read where the page cache holds it: a private mapping, so
// that the scan patches its bytes in place and nothing of that reaches the
// file. Mapped pages count in the resident memory until they are let go, so
// a pass lets each go once it is through with it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// `length` bytes of a file from `offset`, mapped at `at`; none while `at`
// is null.
struct mappedrange {
    uint8_t* at = nullptr;
    int64_t offset = 0;
    int64_t length = 0;
    int64_t released = 0;  // the mapping's first bytes, unmapped already
    int64_t filled = 0;    // bytes from `offset` brought in already
};

// What a mapping brings in ahead and lets go behind at a time: a call for
// each piece costs more than the pages it maps, and two of these stay well
// inside the run's memory.
inline constexpr int64_t mapstep = 2 << 20;

// Maps `length` bytes of `f` from `offset` (any offset), private and
// writable, read front to back. A page that the file no longer holds when
// it is touched (the file cut short under the mapping, or a device that
// fails) raises no crash: it reads as zeros, and `mappinglost` says so.
// Fails, with nothing mapped, where the file cannot be mapped (a pipe, a
// file system that refuses it; on Windows always): read it instead.
error mapfile(const file& f, int64_t offset, int64_t length, mappedrange& m);

// Brings the `n` bytes of `m` from `from` (counted from `m.offset`) into
// memory before they are read, with up to `mapstep` after them; fails
// (EFAULT) where a page of them is not in the file or cannot be read from
// its device.
error fillmapped(mappedrange& m, int64_t from, int64_t n);

// The pages of `m` wholly below `upto` (counted from `m.offset`) are done
// with: let go, `mapstep` at a time.
void releasemapped(mappedrange& m, int64_t upto);

// Unmaps `m`, where it is mapped.
void unmapfile(mappedrange& m);

// True once a page of a mapping read as zeros since the last `mapfile`,
// because the file did not hold it.
bool mappinglost();

// Reads up to `n` bytes of `f` at `offset` into `buf`, the file's position
// left as it is; `got` fewer than `n` only at the file's end.
error readat(const file& f, uint8_t* buf, int32_t n, int64_t offset, int32_t& got);

}  // namespace platform
