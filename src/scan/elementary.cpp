// The elementary stream's search: the few bytes at a range's start byte by
// byte against those kept, the rest with the fast find, as the transport
// scan's `patchinside` jumps from hit to hit.
#include "scan/elementary.h"

#include <algorithm>
#include <cstring>

// The headers that begin in the bytes kept and end in piece[from, from + n),
// n at most six: each start in the kept bytes tried over the kept bytes and
// the range's first ones.
static void edge(const rangesearch& r, uint8_t* piece, position from, int32_t n, patchlog& log)
{
    uint8_t w[2 * carrymax];
    std::memcpy(w, r.tail, static_cast<size_t>(r.taillen));
    std::memcpy(w + r.taillen, piece + from, static_cast<size_t>(n));
    // A header at w[s] ends at w[s + 6]: in the range, as the kept bytes are
    // at most six.
    for (int s = 0; s + headerlength <= r.taillen + n; s++)
        if (w[s] == seqheadercode[0] && header1088(w + s))
            patchat(piece, from + s + carrymax - r.taillen, log);
}

// Keeps the last bytes of the stream: those kept, then piece[from, to).
static void keep(rangesearch& r, const uint8_t* piece, position from, position to)
{
    int32_t n = to - from;
    if (n >= carrymax) {
        std::memcpy(r.tail, piece + to - carrymax, carrymax);
        r.taillen = carrymax;
        return;
    }
    int old = std::min(r.taillen, carrymax - n);
    std::memmove(r.tail, r.tail + r.taillen - old, static_cast<size_t>(old));
    std::memcpy(r.tail + old, piece + from, static_cast<size_t>(n));
    r.taillen = old + n;
}

void searchrange(rangesearch& r, findfn find, uint8_t* piece, position from, position to,
                 patchlog& log)
{
    int32_t n = to - from;
    if (n <= 0)
        return;
    if (r.taillen > 0)
        edge(r, piece, from, std::min(n, carrymax), log);
    // Candidates whose seven bytes lie in the range: below to - 6, so the
    // find reads no byte at or past `to`.
    const position last = to - carrymax;
    position hits[hitlist::size];
    for (position x = from; x < last;) {
        position next = last;
        int32_t found = find(piece, x, last, hits, hitlist::size, next);
        for (int32_t i = 0; i < found; i++)
            if (header1088(piece + hits[i]))
                patchat(piece, hits[i] + headerlength - 1, log);
        if (found < hitlist::size)
            break;
        x = next;
    }
    keep(r, piece, from, to);
}
