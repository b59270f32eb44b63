// The POSIX layer's view of a platform file: a descriptor.
#pragma once

#include "platform/platform.h"

namespace platform {

inline int fd(const file& f)
{
    return static_cast<int>(f.handle);
}

// True when descriptors `a` and `b` are open on one file, pipe or device:
// the same st_dev and st_ino. With `regularonly`, only where that is a
// regular file. A descriptor that cannot be looked at is apart.
bool samefile(int a, int b, bool regularonly);

}  // namespace platform
