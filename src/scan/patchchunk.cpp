// The sequence header patch, fast: inside a packet's payload a search for
// 0xB3 finds the candidates; near each packet end, where a try asks the
// cursor across the end and so counts a packet search, every candidate is
// tried through `nextbyte` exactly as a plain byte-by-byte search would,
// so that `packets` and the patches come out the same.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan/carry.h"
#include "scan/packet.h"

// sequence_header_code's last byte: the rare one, searched for.
static constexpr int codelast = 3;

// True when the seven bytes at `h` are a sequence header that says 1088.
static bool header1088(const uint8_t* h)
{
    return h[0] == seqheadercode[0] && h[1] == seqheadercode[1] && h[2] == seqheadercode[2]
        && h[3] == seqheadercode[3] && (h[5] & verticalhighmask) == verticalhigh
        && h[6] == vertical1088;
}

// The first match that lies wholly in [x, e] of one packet's payload, or 0.
// Its 0xB3 is at from..to; sixteen candidates are compared at a time.
static position findinside(const uint8_t* buf, position x, position e)
{
    position from = x + codelast;
    position to = e - (headerlength - 1 - codelast);
#if defined(__SSE2__)
    const __m128i code = _mm_set1_epi8(static_cast<char>(seqheadercode[codelast]));
    for (; from + 15 <= to; from += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + from));
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, code)));
        for (; hits != 0; hits &= hits - 1) {
            position q = from + __builtin_ctz(hits);
            if (header1088(buf + q - codelast))
                return q - codelast;
        }
    }
#endif
    for (; from <= to; from++)
        if (buf[from] == seqheadercode[codelast] && header1088(buf + from - codelast))
            return from - codelast;
    return 0;
}

// Tries a match whose first byte is at x, asking the cursor for each next
// byte; returns the position of its byte 7, or 0 when the try fails.
static position tryat(scancontext& c, position x)
{
    position p = x;
    for (int k = 0;; k++) {
        if (!headerbyte(k, c.buffer[p]))
            return 0;
        if (k == headerlength - 1)
            return p;
        p = nextbyte(p);
        if (p == 0)
            return 0;
    }
}

int32_t patchchunk()
{
    scancontext& c = scan;
    c.npatched = 0;
    int32_t count = carryin();

    position x = nextbyte(0);
    while (x != 0) {
        position e = payloadend(c, x - x % packetsize);

        // Tries that start at least six bytes before the payload's end stay
        // in the packet: no ask across its end, so only matches matter.
        if (e - x >= headerlength - 1) {
            position m = findinside(c.buffer, x, e);
            if (m != 0) {
                patchat(c, m + headerlength - 1);
                count++;
                x = nextbyte(m + headerlength - 1);
                continue;
            }
            x = e - (headerlength - 2);
        }

        // The last bytes of the payload: a try fails on its first byte
        // unless that is 0x00, and only such tries can ask past the end.
        while (x < e && c.buffer[x] != seqheadercode[0])
            x++;
        if (c.buffer[x] != seqheadercode[0]) {
            x = nextbyte(e);
            continue;
        }
        position p = tryat(c, x);
        if (p != 0) {
            patchat(c, p);
            count++;
            x = p;
        }
        x = nextbyte(x);
    }

    if (!c.syncerror)
        carryout();
    return count;
}
