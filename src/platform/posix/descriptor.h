// The POSIX layer's view of a platform file: a descriptor.
#pragma once

#include "platform/platform.h"

namespace platform {

inline int fd(const file& f)
{
    return static_cast<int>(f.handle);
}

}  // namespace platform
