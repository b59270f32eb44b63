// The walk over the packets of a piece: every sync byte tested, and the
// payload of each packet of the selected PID handed on to the patch. Between
// two payloads the cursor's search runs over the packets in between; what it
// counts is settled when the next payload comes, or the chunk ends.
#include "scan/walk.h"

#include <cstring>

#include "scan/packet.h"

void keeplast(scancontext& c, const uint8_t* piece, int32_t end)
{
    uint8_t last[carrymax];
    int n = 0;  // filled from the back
    for (position s = (end - 1) / packetsize * packetsize; s >= 0 && n < carrymax; s -= packetsize) {
        const uint8_t* p = piece + s;
        int32_t len = end - s < packetsize ? end - s : packetsize;
        if (packetpid(p, len) != c.settings.pid)
            continue;
        position start = payloadstart(p, len);
        if (start == nopayload || start == payloadcut)
            continue;
        for (position q = len - 1; q >= start && n < carrymax; q--, n++)
            last[carrymax - 1 - n] = p[q];
    }
    int keep = c.lastlen < carrymax - n ? c.lastlen : carrymax - n;
    std::memmove(c.last, c.last + c.lastlen - keep, static_cast<size_t>(keep));
    std::memcpy(c.last + keep, last + carrymax - n, static_cast<size_t>(n));
    c.lastlen = keep + n;
}

// What the walk carries from packet to packet, in registers.
struct walkstate {
    int32_t pid;
    bool lastatend;
    int64_t payloadless;
};

// One packet at `s`, of which `n` bytes are there; false at a bad sync byte.
static inline bool onepacket(scancontext& c, uint8_t* piece, position s, int32_t n, hitlist& h,
                             walkstate& w, patchlog& log)
{
    const uint8_t* p = piece + s;
    if (p[0] != syncbyte)
        return false;
    if (packetpid(p, n) != w.pid)
        return true;
    c.pidfound = true;
    position start = payloadstart(p, n);
    if (start == nopayload) {
        w.payloadless++;  // the search passes it and goes on
        return true;
    }
    if (start == payloadcut)
        return true;  // the search ends here, at the end of the chunk
    int64_t lead = askcount(w.lastatend, w.payloadless);
    w.payloadless = 0;
    patchpayload(c, piece, s + start, s + n - 1, h, lead, log);
    w.lastatend = n == packetsize;
    return true;
}

// Walks the whole packets from `s` on while they are plain: packets of other
// PIDs with a good sync byte, and selected packets of payload only in which
// no hit lies and whose payload leaves no try waiting at its end but the one
// at a lone 00 (`payloadend::lonezero`), while no try is open but such a
// one. Such a packet changes nothing but the counts, which this settles as
// `onepacket` does, and the try at a lone 00, which it leaves open as
// `patchtail` does. Returns the first packet that is not plain, or `whole`.
static position plainrun(scancontext& c, const uint8_t* piece, position s, int32_t whole,
                         const hitlist& h, walkstate& w)
{
    constexpr uint32_t syncmask = 0xFF;
    constexpr uint32_t pidmask = static_cast<uint32_t>(pidhighmask) << 8 * pidhighbyte
        | 0xFFu << 8 * pidlowbyte;
    constexpr uint32_t plainmask = syncmask | pidmask | static_cast<uint32_t>(afcmask) << 8 * afcbyte;
    // A PID above the 13 bits matches no packet: its word no header has.
    const uint32_t pidword = w.pid > maxpid ? ~pidmask
        : static_cast<uint32_t>(w.pid >> 8) << 8 * pidhighbyte
            | static_cast<uint32_t>(w.pid & 0xFF) << 8 * pidlowbyte;
    const uint32_t plainword = syncbyte | pidword | static_cast<uint32_t>(afcpayloadonly) << 8 * afcbyte;
    // From `stop` on, a selected payload may hold the next hit.
    const position stop = h.upcoming - (packetsize - headerlength);
    int64_t lead = askcount(w.lastatend, w.payloadless);  // what the ask into the next payload counts
    int64_t searches = 0;     // packet searches of the plain packets walked
    bool lonezero = false;    // a try waits at a lone 00 that ended the last payload
    bool selected = false;
    for (; s < whole; s += packetsize) {
        uint32_t head = word(piece + s);
        if ((head & plainmask) == plainword) {
            if (s >= stop)
                break;
            payloadend e = endofpayload(piece, s + packetsize - 1);
            if (e == payloadend::open)
                break;
            // A try waiting at a lone 00 fails within the first three bytes
            // of this payload: a header there would put a hit in it. The
            // search then backs up and asks past the 00 once more, which
            // counts as the first ask did; its other asks stay inside.
            searches += lonezero ? 2 * lead : lead;
            lonezero = e == payloadend::lonezero;
            lead = 1;
            selected = true;
            continue;
        }
        if ((head & syncmask) != syncbyte || (head & pidmask) == pidword)
            break;
    }
    c.packets += searches;
    if (selected) {
        c.pidfound = true;
        w.lastatend = true;
        w.payloadless = 0;
    }
    if (lonezero)
        patchlonezero(c);
    return s;
}

bool walkpiece(scancontext& c, uint8_t* piece, int32_t whole, int32_t end, patchlog& log)
{
    // Candidates of headers wholly inside a payload of the piece.
    hitlist h;
    h.to = end - (headerlength - 1);
    walkstate w{c.settings.pid, c.lastatend, c.payloadless};
    bool good = true;
    for (position s = 0; good && s < whole; s += packetsize) {
        // While no try is open and the carry is done, plain packets change
        // only the counts.
        if (!bytebybyte(c)) {
            s = plainrun(c, piece, s, whole, h, w);
            if (s == whole)
                break;
        }
        good = onepacket(c, piece, s, packetsize, h, w, log);
    }
    if (good && end > whole)
        good = onepacket(c, piece, whole, end - whole, h, w, log);
    c.lastatend = w.lastatend;
    c.payloadless = w.payloadless;
    return good;
}
