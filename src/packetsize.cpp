// The packet size of a stream's first packets, and the sync failure's hint.
#include "packetsize.h"

#include "messages.h"
#include "progress.h"
#include "report.h"
#include "scan/layout.h"

// True when the first packets of `start` (`n` bytes) sit `spacing` bytes
// apart, each with a sync byte at one offset of 0 to `spacing` - 188 into
// it: three of them, or two where `n` holds no more.
static bool spacedat(const uint8_t* start, int32_t n, int32_t spacing)
{
    for (int32_t at = 0; at + spacing + 1 <= n && at <= spacing - packetsize; at++) {
        bool all = true;
        for (int32_t i = at; i < n && i <= at + 2 * spacing; i += spacing)
            all = all && start[i] == syncbyte;
        if (all)
            return true;
    }
    return false;
}

int32_t packetspacing(const uint8_t* start, int32_t n)
{
    for (int32_t spacing : {packetsize, m2tspacketsize, paritypacketsize})
        if (spacedat(start, n, spacing))
            return spacing;
    return 0;
}

void saysync(std::FILE* to, progressline* bar, const char* name, const startbytes& start)
{
    if (bar)
        bar->clear();
    platform::print(to, msg::sync, name);
    if (!start)
        return;
    std::span<const uint8_t> first = start();
    // Packets of 188 bytes at the start: the bad one is further on.
    switch (packetspacing(first.data(), static_cast<int32_t>(first.size()))) {
    case m2tspacketsize:
        warn(msg::hintm2ts, name);
        break;
    case paritypacketsize:
        warn(msg::hint204, name);
        break;
    default:
        break;
    }
}

std::span<const uint8_t> readfilestart(platform::file& input, fileio& io, uint8_t* buffer)
{
    int32_t got = 0;
    if (io.rewind(input) || io.readfull(input, buffer, spacingprobe, got))
        return {};
    return {buffer, static_cast<size_t>(got)};
}
