// Reading a file's program tables piece by piece.
#include "tables.h"

#include <algorithm>

platform::error readtables(fileio& io, platform::file& input, uint8_t* buffer, int32_t size,
                           tablereader& tables)
{
    const int32_t step = size / packetsize * packetsize;
    // A read comes back short only at the end of the file.
    for (int32_t done = 0, got = step; got == step && done < tablescanlength && !tables.done();
         done += got) {
        int32_t n = std::min(step, tablescanlength - done);
        if (platform::error e = io.readfull(input, buffer, n, got))
            return e;
        tables.feed(buffer, got);
    }
    return {};
}
