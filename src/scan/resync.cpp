// The search for the end of a damaged stretch: the sync bytes in a row are
// counted for each remainder of the offset modulo the step, so that each
// byte is looked at once, and a run of bytes that are not 0x47 is passed
// over by memchr.
#include "scan/resync.h"

#include <algorithm>
#include <cstring>

void resyncstart(resyncsearch& r, int32_t packetbytes, int64_t start)
{
    r.step = packetbytes;
    r.lead = packetlead(packetbytes);
    r.start = r.at = start;
    r.slot = 0;
    std::fill(std::begin(r.run), std::end(r.run), uint8_t{0});
}

// Moves `r` on by `n` bytes.
static void advance(resyncsearch& r, int64_t n)
{
    r.at += n;
    r.slot = static_cast<int32_t>((r.slot + n) % r.step);
}

bool resyncfeed(resyncsearch& r, const uint8_t* data, int32_t n, int32_t& used, int64_t& found)
{
    // Offsets after the stretch's start count: their sync bytes lie past
    // the bad one.
    const int64_t from = r.start + r.lead + 1;
    int32_t i = 0;
    if (r.at < from) {
        int32_t skip = static_cast<int32_t>(std::min<int64_t>(from - r.at, n));
        advance(r, skip);
        i = skip;
    }
    while (i < n) {
        const void* hit = std::memchr(data + i, syncbyte, static_cast<size_t>(n - i));
        int32_t gap = hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - (data + i)) : n - i;
        // Every byte passed over breaks the run of its remainder.
        if (gap >= r.step) {
            std::fill(r.run, r.run + r.step, uint8_t{0});
        } else {
            for (int32_t k = 0, s = r.slot; k < gap; k++, s = s + 1 == r.step ? 0 : s + 1)
                r.run[s] = 0;
        }
        advance(r, gap);
        i += gap;
        if (!hit)
            break;
        uint8_t& run = r.run[r.slot];
        run = static_cast<uint8_t>(std::min<int32_t>(run + 1, resyncpackets));
        advance(r, 1);
        i++;
        if (run == resyncpackets) {
            found = r.at - 1 - static_cast<int64_t>(resyncpackets - 1) * r.step - r.lead;
            used = i;
            return true;
        }
    }
    used = n;
    return false;
}

int64_t resyncdecided(const resyncsearch& r)
{
    return std::max(r.start, r.at - r.lead - static_cast<int64_t>(resyncpackets - 1) * r.step);
}

int64_t resyncatend(const resyncsearch& r)
{
    const int64_t end = r.at;
    // Each offset not decided yet, its sync bytes all before the end.
    for (int64_t x = std::max(resyncdecided(r), r.start + 1); x + r.lead < end; x++) {
        int64_t first = x + r.lead;
        int64_t left = (end - 1 - first) / r.step + 1;  // its sync bytes before the end
        int64_t lastsync = first + (left - 1) * r.step;
        // The run of the last byte of that remainder ends at `lastsync`.
        int32_t slot = static_cast<int32_t>(((r.slot - (end - lastsync)) % r.step + r.step) % r.step);
        if (left >= 2 && r.run[slot] >= left)
            return x;
    }
    return end;
}
