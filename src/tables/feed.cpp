// Reading a file's program tables piece by piece.
#include "tables/feed.h"

#include <algorithm>

platform::error readtables(fileio& io, platform::file& input, uint8_t* buffer, int32_t size,
                           tablefeed& feed)
{
    const int32_t step = size / packetsize * packetsize;
    // A read comes back short only at the end of the file.
    for (int32_t got = step; got == step && feed.wanted() > 0;) {
        int32_t n = std::min(step, feed.wanted());
        if (platform::error e = io.readfull(input, buffer, n, got))
            return e;
        feed.feed(buffer, got);
    }
    return {};
}
