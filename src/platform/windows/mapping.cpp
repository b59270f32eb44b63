// Files mapped on Windows: not yet; every file is read, as before.
#include <cerrno>

#include "platform/mapping.h"

namespace platform {

error mapfile(const file&, int64_t, int64_t, mappedrange& m)
{
    m = {};
    return {ENOSYS, false};
}

error fillmapped(mappedrange&, int64_t, int64_t)
{
    return {};
}

void releasemapped(mappedrange&, int64_t) {}

void unmapfile(mappedrange& m)
{
    m = {};
}

bool mappinglost()
{
    return false;
}

error readat(const file&, uint8_t*, int32_t, int64_t, int32_t& got)
{
    got = 0;
    return {ENOSYS, false};
}

}  // namespace platform
