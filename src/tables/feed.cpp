// Reading a file's program tables piece by piece.
#include "tables/feed.h"

#include <algorithm>

#include "packetsize.h"

platform::error readtables(fileio& io, platform::file& input, uint8_t* buffer, int32_t size,
                           tablefeed& feed)
{
    int32_t step = size / packetsize * packetsize;
    bool told = false;  // the packets' size is known
    // A read comes back short only at the end of the file.
    for (int32_t got = step; got == step && feed.wanted() > 0;) {
        int32_t n = std::min(step, feed.wanted());
        if (platform::error e = io.readfull(input, buffer, n, got))
            return e;
        if (!told) {
            told = true;
            // The first read tells what the stream is: an elementary or a
            // program stream has no tables to read.
            feed.form = readform(buffer, got);
            if (feed.form != streamform::transport)
                return {};
            // Then the packets' size; packets of 192 bytes
            // are read again from the start in whole ones.
            int32_t packetbytes = readpacketbytes(buffer, got);
            if (packetbytes != packetsize) {
                feed.packets(packetbytes);
                if (platform::error e = io.rewind(input))
                    return e;
                step = std::max(size / packetbytes, 1) * packetbytes;
                got = step;
                continue;
            }
        }
        feed.feed(buffer, got);
    }
    return {};
}
