// The walk over the packets of a piece: every sync byte tested, and the
// payload of each packet of a selected PID handed on to its patch. Between
// two payloads the cursor's search runs over the packets in between; what it
// counts is settled by the patch when the next payload comes, or the chunk
// ends.
#include "scan/walk.h"

#include <cstring>

#include "scan/packet.h"

// Keeps the payload bytes piece[from..to] as the last of `st`'s PID in the
// file so far, after those kept before.
static inline void keeptail(pidsearch& st, const uint8_t* piece, position from, position to)
{
    int n = to - from + 1;
    if (n >= carrymax) {
        std::memcpy(st.last, piece + to - (carrymax - 1), carrymax);
        st.lastlen = carrymax;
        return;
    }
    int keep = st.lastlen < carrymax - n ? st.lastlen : carrymax - n;
    std::memmove(st.last, st.last + st.lastlen - keep, static_cast<size_t>(keep));
    std::memcpy(st.last + keep, piece + from, static_cast<size_t>(n));
    st.lastlen = keep + n;
}

// The step from one packet to the next of a walk: `known` where it is
// known when compiled (`packetsize`, the packets of most files, for which
// the loops below are compiled with it as a constant), else the settings'
// `packetbytes`, whatever it is. Each packet is 188 bytes whatever the
// step: the bytes of a longer step before the next packet's sync byte (an
// M2TS header) are no packet's, and are passed over.
template <int32_t known>
static inline int32_t stepof(const scansettings& s)
{
    return known != 0 ? known : s.packetbytes;
}

// One packet at `at`, of which `n` bytes are there, `whole` when they are
// all of it; false at a bad sync byte.
static inline bool onepacket(const scansettings& s, pidsearch* states, uint8_t* piece, position at,
                             int32_t n, bool whole, hitlist& h, patchlog& log)
{
    const uint8_t* p = piece + at;
    if (p[0] != syncbyte)
        return false;
    int32_t pid = packetpid(p, n);
    pidlookup::slotnumber slot = pid < 0 ? pidlookup::none : s.pids.slot(pid);
    if (slot == pidlookup::none)
        return true;
    pidsearch& st = states[slot];
    st.found = true;
    position start = payloadstart(p, n);
    if (start == nopayload) {
        patchnopayload(st.patch);  // the search passes it and goes on
        return true;
    }
    if (start == payloadcut)
        return true;  // the search ends here, at the end of the chunk
    patchpayload(st.patch, s, piece, at + start, at + n - 1, whole, h, log);
    keeptail(st, piece, at + start, at + n - 1);
    return true;
}

// Walks the whole packets from `at` on while they are plain: packets of no
// selected PID with a good sync byte, and packets of the one selected PID,
// `st`'s, that its patch passes whole (`plainpass`). Returns the first
// packet that is not plain, or `whole`.
template <int32_t known>
static position plainrun(const scansettings& s, pidsearch& st, const uint8_t* piece, position at,
                         int32_t whole, const hitlist& h)
{
    const int32_t step = stepof<known>(s);
    plainpass run = patchplainbegin(st.patch, h, packetsize);
    position lasttaken = 0;
    constexpr uint32_t syncmask = 0xFF;
    constexpr uint32_t pidmask = static_cast<uint32_t>(pidhighmask) << 8 * pidhighbyte
        | 0xFFu << 8 * pidlowbyte;
    constexpr uint32_t plainmask = syncmask | pidmask | static_cast<uint32_t>(afcmask) << 8 * afcbyte;
    // The header word of the PID's packets of payload only, the most of a
    // video stream, told by one compare; its other packets by the same word.
    const int32_t pid = s.pids.pid(0);
    const uint32_t pidword = static_cast<uint32_t>(pid >> 8) << 8 * pidhighbyte
        | static_cast<uint32_t>(pid & 0xFF) << 8 * pidlowbyte;
    const uint32_t plainword = syncbyte | pidword | static_cast<uint32_t>(afcpayloadonly) << 8 * afcbyte;
    for (; at < whole; at += step) {
        uint32_t head = word(piece + at);
        if ((head & plainmask) == plainword) {
            if (!run.take(piece, at))
                break;
            lasttaken = at;
            continue;
        }
        if ((head & syncmask) != syncbyte || (head & pidmask) == pidword)
            break;
    }
    patchplainend(st.patch, run);
    if (run.passed) {
        st.found = true;
        keeptail(st, piece, lasttaken + payloadonlystart, lasttaken + packetsize - 1);
    }
    return at;
}

// `plainrun` where several PIDs are selected: each packet's PID looked up,
// and a plain packet of any of them (`patchplainone`) settled in its own
// search state at once. Returns the first packet that is not plain, or
// `whole`.
template <int32_t known>
static position plainmany(const scansettings& s, pidsearch* states, const uint8_t* piece,
                          position at, int32_t whole, const hitlist& h)
{
    // No packet of a piece lies before 0; from `stop` on a payload may hold
    // the next hit.
    const int32_t step = stepof<known>(s);
    const position stop = h.upcoming - (packetsize - headerlength);
    constexpr uint32_t afcword = static_cast<uint32_t>(afcmask) << 8 * afcbyte;
    constexpr uint32_t payloadonlyword = static_cast<uint32_t>(afcpayloadonly) << 8 * afcbyte;
    for (; at < whole; at += step) {
        uint32_t head = word(piece + at);
        if ((head & 0xFF) != syncbyte)
            break;
        int32_t pid = static_cast<int32_t>((head >> 8 * pidhighbyte & pidhighmask) << 8
                                           | (head >> 8 * pidlowbyte & 0xFF));
        pidlookup::slotnumber slot = s.pids.slot(pid);
        if (slot == pidlookup::none)
            continue;
        if ((head & afcword) != payloadonlyword || at >= stop)
            break;
        pidsearch& st = states[slot];
        payloadend e = endofpayload(piece, at + packetsize - 1);
        if (bytebybyte(st.patch) || e == payloadend::open)
            break;
        patchplainone(st.patch, e == payloadend::lonezero);
        st.found = true;
        keeptail(st, piece, at + payloadonlystart, at + packetsize - 1);
    }
    return at;
}

// `walkpiece` with the step `stepof<known>`.
template <int32_t known>
static position walk(const scansettings& s, pidsearch* states, uint8_t* piece, int32_t whole,
                     int32_t end, patchlog& log)
{
    // Candidates of headers wholly inside a payload of the piece.
    hitlist h;
    h.to = end - (headerlength - 1);
    const int32_t step = stepof<known>(s);
    for (position at = 0; at < whole; at += step) {
        if (s.pids.count() > 0) {
            at = s.pids.count() == 1 ? plainrun<known>(s, states[0], piece, at, whole, h)
                                     : plainmany<known>(s, states, piece, at, whole, h);
            if (at == whole)
                break;
        }
        if (!onepacket(s, states, piece, at, packetsize, true, h, log))
            return at;
    }
    if (end > whole && !onepacket(s, states, piece, whole, end - whole, false, h, log))
        return whole;
    return end;
}

position walkpiece(const scansettings& s, pidsearch* states, uint8_t* piece, int32_t whole,
                   int32_t end, patchlog& log)
{
    // A step the compiler knows costs the loops a tenth less.
    if (s.packetbytes == packetsize)
        return walk<packetsize>(s, states, piece, whole, end, log);
    return walk<0>(s, states, piece, whole, end, log);
}
