// The patch, as a plain byte-by-byte search over the payload does it: a try
// at every candidate, each next byte asked of the cursor, backing up after a
// failed try. Every ask past a packet's last payload byte is a packet search,
// so the counts depend on the tries near each packet end; there the search
// goes byte by byte through a window of at most seven bytes, which waits for
// the next payload byte wherever it comes (a later piece, or none). Inside a
// payload the asks count nothing, so it jumps from match to match.
#include "scan/patch.h"

#include <cstring>

#include "scan/find.h"

// True when byte `k` (0 to 6) of a match may be `b`.
static bool headerbyte(int k, uint8_t b)
{
    if (k < 4)
        return b == seqheadercode[k];
    if (k == 4)
        return true;  // horizontal_size_value bits 11..4
    if (k == 5)
        return (b & verticalhighmask) == verticalhigh;
    return b == vertical1088;
}

bool header1088(const uint8_t* h)
{
    for (int k = 0; k < headerlength; k++)
        if (!headerbyte(k, h[k]))
            return false;
    return true;
}

void patchat(uint8_t* piece, position p, patchlog& log)
{
    piece[p] = vertical1080;
    if (log.n < log.cap)
        log.at[log.n] = p;
    log.n++;
}

// The chunk's payload byte number `c.chunkpayload` (0 to 5) is at `p`: it
// may end a header that the bytes carried from the chunks before begin. These
// are no tries of the chunk's own search and count nothing.
static void carryin(patchstate& c, uint8_t* piece, position p, patchlog& log)
{
    int t = c.chunkpayload;
    int incarry = carrymax - t;
    if (c.carrylen >= incarry) {
        uint8_t w[headerlength];
        std::memcpy(w, c.carry + c.carrylen - incarry, static_cast<size_t>(incarry));
        std::memcpy(w + incarry, c.first, static_cast<size_t>(t));
        w[headerlength - 1] = piece[p];
        if (header1088(w))
            patchat(piece, p, log);
    }
    c.first[t] = piece[p];
    c.chunkpayload++;
}

// Drops the first byte of the window: the search's next candidate.
static void advance(patchstate& c)
{
    c.searches += c.askcost[0];
    c.windowlen--;
    std::memmove(c.window, c.window + 1, static_cast<size_t>(c.windowlen));
    std::memmove(c.askcost, c.askcost + 1, static_cast<size_t>(c.windowlen) * sizeof c.askcost[0]);
}

// The search meets the payload byte at `p`, reached by an ask that counts
// `lead`, and goes on until it waits for the next byte.
static void feedbyte(patchstate& c, uint8_t* piece, position p, int64_t lead, patchlog& log)
{
    if (c.chunkpayload < carrymax)
        carryin(c, piece, p, log);
    c.searches += lead;
    if (c.windowlen > 0)
        c.askcost[c.windowlen - 1] = lead;
    c.window[c.windowlen++] = piece[p];
    for (;;) {
        int k = c.passed;
        if (headerbyte(k, c.window[k])) {
            if (k == headerlength - 1) {
                // The byte just met completes the match; the search goes on
                // after it.
                patchat(piece, p, log);
                c.windowlen = 0;
                c.passed = 0;
                return;
            }
            c.passed = ++k;
            if (k == c.windowlen)
                return;  // the try asks past the newest byte
            c.searches += c.askcost[k - 1];
            continue;
        }
        // The try fails; the search asks past its first byte.
        c.passed = 0;
        if (c.windowlen == 1) {
            c.windowlen = 0;
            return;
        }
        advance(c);
    }
}

// The first header that says 1088 starting at x..last, or -1.
static position nextheader(const scansettings& s, const uint8_t* piece, hitlist& h, position x,
                           position last)
{
    for (;;) {
        while (h.at < h.n && h.hits[h.at] < x)
            h.at++;
        if (h.at == h.n) {
            if (h.next > last || h.next >= h.to)
                return -1;
            h.n = s.find(piece, h.next > x ? h.next : x, h.to, h.hits, hitlist::size, h.next);
            h.at = 0;
            if (h.n == 0)
                return -1;
            continue;
        }
        position m = h.hits[h.at];
        if (m > last)
            return -1;
        h.at++;
        if (header1088(piece + m))
            return m;
    }
}

// The search is at candidate x with nothing open, and no match lies wholly
// in x..to, the end of a payload: the first candidate whose bytes to the end
// begin a header waits there for the next payload byte; those before it fail
// inside. Without one, the search itself waits.
void patchtail(patchstate& c, const uint8_t* piece, position x, position to)
{
    position first = to - (headerlength - 2);
    for (position m = x > first ? x : first; m <= to; m++) {
        int n = to - m + 1;
        int k = 0;
        while (k < n && headerbyte(k, piece[m + k]))
            k++;
        if (k < n)
            continue;
        std::memcpy(c.window, piece + m, static_cast<size_t>(n));
        for (int i = 0; i < n - 1; i++)
            c.askcost[i] = 0;  // asks inside the packet
        c.windowlen = c.passed = n;
        return;
    }
    c.windowlen = c.passed = 0;
}

// Feeds piece[from..to], the first reached by an ask that counts `lead`,
// byte by byte while a try is open or the chunk's first bytes are due;
// returns the first byte it did not take.
position patchresume(patchstate& c, uint8_t* piece, position from, position to, int64_t lead,
                            patchlog& log)
{
    position x = from;
    feedbyte(c, piece, x++, lead, log);
    while (x <= to && bytebybyte(c))
        feedbyte(c, piece, x++, 0, log);
    return x;
}

// Patches the headers that lie wholly in x..to, jumping from hit to hit;
// returns where the search stands.
position patchinside(const scansettings& s, uint8_t* piece, position x, position to,
                            hitlist& h, patchlog& log)
{
    // Tries that start at least six bytes before the payload's end stay in
    // it: only the matches among them matter.
    for (position m; (m = nextheader(s, piece, h, x, to - (headerlength - 1))) >= 0;) {
        patchat(piece, m + headerlength - 1, log);
        x = m + headerlength;
    }
    while (h.at < h.n && h.hits[h.at] <= to)
        h.at++;  // in this payload, and no header
    h.upcoming = h.at < h.n ? h.hits[h.at] : h.next < h.to ? h.next : h.to;
    return x;
}

void patchstartchunk(patchstate& c, const uint8_t* last, int lastlen)
{
    c.windowlen = 0;
    c.passed = 0;
    c.lastatend = true;  // the chunk's first ask is a search
    c.payloadless = 0;
    std::memcpy(c.carry, last, sizeof c.carry);
    c.carrylen = lastlen;
    c.chunkpayload = 0;
}

void patchlonezero(patchstate& c)
{
    // The try at that 00 waits for the next payload byte, as `patchtail`
    // leaves it.
    c.window[0] = seqheadercode[0];
    c.windowlen = c.passed = 1;
}

void patchendchunk(patchstate& c)
{
    int64_t lead = askcount(c);
    c.searches += lead;  // the ask that waited finds nothing
    // The try that waited fails; the search goes on through the window, and
    // each try that reaches its end asks once more, in vain.
    while (c.windowlen > 0) {
        if (c.windowlen == 1) {
            c.searches += lead;
            break;
        }
        advance(c);
        int k = 0;
        while (headerbyte(k, c.window[k])) {
            if (++k == c.windowlen) {
                c.searches += lead;
                break;
            }
            c.searches += c.askcost[k - 1];
        }
    }
    c.windowlen = 0;
    c.passed = 0;
}

int64_t patchcounted(patchstate& c)
{
    int64_t n = c.searches;
    c.searches = 0;
    return n;
}
