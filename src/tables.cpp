// Reading a file's program tables piece by piece.
#include "tables.h"

#include <algorithm>

#include "scan/psi.h"

platform::error readtables(fileio& io, platform::file& input, uint8_t* buffer, int32_t size,
                           std::vector<int>& pids)
{
    const int32_t step = size / packetsize * packetsize;
    tablereader tables;
    // A read comes back short only at the end of the file.
    for (int32_t done = 0, got = step; got == step && done < tablescanlength && !tables.done();
         done += got) {
        int32_t n = std::min(step, tablescanlength - done);
        if (platform::error e = io.readfull(input, buffer, n, got))
            return e;
        tables.feed(buffer, got);
    }
    pids = tables.videopids();
    return {};
}
