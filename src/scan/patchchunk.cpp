// The sequence header patch, fast: inside a packet's payload a search for
// 0xB3 finds the candidates; near each packet end, where a try asks the
// cursor across the end and so counts a packet search, every candidate is
// tried through `nextbyte` exactly as a plain byte-by-byte search would,
// so that `packets` and the patches come out the same.
#include <cstring>

#include "scan/carry.h"
#include "scan/packet.h"

// sequence_header_code's last byte: the rare one, searched for.
static constexpr int codelast = 3;

// The first match that lies wholly in [x, e] of one packet's payload, or 0.
static position findinside(const uint8_t* buf, position x, position e)
{
    position from = x + codelast;
    position to = e - (headerlength - 1 - codelast);  // last place for 0xB3
    while (from <= to) {
        const void* hit = std::memchr(buf + from, seqheadercode[codelast],
                                      static_cast<size_t>(to - from + 1));
        if (!hit)
            return 0;
        position q = static_cast<position>(static_cast<const uint8_t*>(hit) - buf);
        const uint8_t* h = buf + q - codelast;
        if (h[0] == seqheadercode[0] && h[1] == seqheadercode[1] && h[2] == seqheadercode[2]
            && (h[5] & verticalhighmask) == verticalhigh && h[6] == vertical1088)
            return q - codelast;
        from = q + 1;
    }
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
        const void* zero = std::memchr(c.buffer + x, seqheadercode[0], static_cast<size_t>(e - x + 1));
        if (!zero) {
            x = nextbyte(e);
            continue;
        }
        x = static_cast<position>(static_cast<const uint8_t*>(zero) - c.buffer);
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
