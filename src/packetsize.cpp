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

int32_t readpacketbytes(const uint8_t* start, int32_t n)
{
    constexpr int32_t lead = packetlead(m2tspacketsize);
    if (spacedat(start, n, packetsize) || n < lead + m2tspacketsize + 1)
        return packetsize;
    for (int32_t i = lead; i < n && i <= lead + 2 * m2tspacketsize; i += m2tspacketsize)
        if (start[i] != syncbyte)
            return packetsize;
    return m2tspacketsize;
}

streamform readform(const uint8_t* start, int32_t n)
{
    // The start code prefix 00 00 01, then the code.
    if (n < 4 || start[0] != 0x00 || start[1] != 0x00 || start[2] != 0x01)
        return streamform::transport;
    if (start[3] != 0xB3 && start[3] != 0xBA)
        return streamform::transport;
    if (readpacketbytes(start, n) == m2tspacketsize)
        return streamform::transport;
    return start[3] == 0xB3 ? streamform::elementary : streamform::program;
}

void saysync(std::FILE* to, progressline* bar, const char* name, const startbytes& start,
             int32_t packetbytes)
{
    if (bar)
        bar->clear();
    platform::print(to, msg::sync, name);
    if (!start)
        return;
    std::span<const uint8_t> first = start();
    // Packets of the size read at the start: the bad one is further on.
    int32_t spacing = packetspacing(first.data(), static_cast<int32_t>(first.size()));
    if (spacing == packetbytes)
        return;
    switch (spacing) {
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
