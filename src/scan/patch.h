// The sequence header patch over the payload of one selected PID in a chunk,
// fed by the walk: a run of payload bytes (the payload of one packet), a
// plain packet passed whole, the chunk's end. Its state, `patchstate`, is
// the patch's alone: the walk only hands it on.
#pragma once

#include "scan/layout.h"

// The search over the payload of one selected PID in a chunk, carried from
// piece to piece: the patch's state, which only the patch (patch.h,
// patch.cpp) reads and writes.
struct patchstate {
    // The plain search's state at the newest payload byte. The try at the
    // first byte of `window` has passed `passed` tests and waits for the
    // next byte; with `windowlen` 0 the search itself waits for it, as its
    // next candidate. `askcost[i]` is what asking past window[i] counts.
    uint8_t window[headerlength] = {};
    int64_t askcost[headerlength] = {};
    int windowlen = 0;
    int passed = 0;
    bool lastatend = true;        // the newest byte ends its packet (or none yet)
    int64_t payloadless = 0;      // selected packets without payload since then

    // The last payload bytes of the chunks before, and those this chunk
    // began with, so that a sequence header cut by a chunk boundary is
    // still found.
    uint8_t carry[carrymax] = {};
    int carrylen = 0;
    uint8_t first[carrymax] = {};
    int chunkpayload = 0;         // payload bytes of this chunk so far, up to carrymax

    int64_t searches = 0;         // packet searches not yet handed to the caller
};

// The candidates of one piece where a header may start, listed a few at a
// time as the patch goes through the piece.
struct hitlist {
    static constexpr int32_t size = 256;
    position to = 0;          // candidates are below this
    position next = 0;        // the search goes on from here
    position hits[size];
    int32_t n = 0, at = 0;
    position upcoming = 0;    // the first listed hit, or where the search goes on
};

// Where the patches of one piece go: the first `cap` positions to `at`, all
// of them counted in `n`.
struct patchlog {
    position* at = nullptr;
    int32_t cap = 0;
    int32_t n = 0;
};

// True when the seven bytes at `h` are a sequence header that says 1088.
bool header1088(const uint8_t* h);

// Makes byte 7 of a match, at piece[p], say 1080 and notes where.
void patchat(uint8_t* piece, position p, patchlog& log);

// Four bytes of a packet as one number, the first lowest.
inline uint32_t word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
        | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What the last bytes of a payload leave for the next payload byte.
enum class payloadend {
    settled,   // no try can wait there
    lonezero,  // only a try at its last byte, a 00 after no 00, can wait
    open,      // a try may wait there; `patchtail` finds which
};

// How the payload that ends at piece[to] ends, from the packet's last four
// bytes, in its payload or not. A try can wait at the end only if the
// payload ends in 00, 01 or B3, or has its B3 one or two bytes before the
// end.
inline payloadend endofpayload(const uint8_t* piece, position to)
{
    uint32_t t = word(piece + to - 3);  // byte 3 ends the payload
    // A byte of `t ^ b3s` is 0 where `t` has B3; the usual test for a zero
    // byte, kept to bytes 1 to 3, may also fire where it is 01 after a B3
    // in byte 0, which only takes that payload the long way.
    constexpr uint32_t b3s = 0x01010101u * seqheadercode[3];
    constexpr uint32_t ones = 0x01010101u, highs = 0x80808000u;
    constexpr int lastshift = 24, beforeshift = 16;
    uint32_t x = t ^ b3s;
    if (((x - ones) & ~x & highs) != 0)
        return payloadend::open;  // a B3 in the last three bytes
    uint32_t e = t >> lastshift;
    uint32_t before = t >> beforeshift & 0xFF;
    if (e == seqheadercode[2] || (e == seqheadercode[0] && before == seqheadercode[1]))
        return payloadend::open;  // ends in 01, or in 00 00
    return e == seqheadercode[0] ? payloadend::lonezero : payloadend::settled;
}

/*-*************************************
*  What the walk hands the patch of a selected PID
***************************************/

// Starts the chunk: the search from nothing, and the payload bytes of the
// file before it, last[0, lastlen), carried.
void patchstartchunk(patchstate& c, const uint8_t* last, int lastlen);

// A packet of the PID without payload: the search passes it and goes on.
inline void patchnopayload(patchstate& c)
{
    c.payloadless++;
}

/*-*************************************
*  The patch's own steps, in patch.cpp: declared here for the inline calls
*  below, so that a payload that needs none of them costs no call. The
*  walk calls none of them.
***************************************/

// True while the next payload bytes go byte by byte: a try is open, or the
// chunk's first bytes are due to end a header the carried bytes begin.
inline bool bytebybyte(const patchstate& c)
{
    return c.windowlen > 0 || c.chunkpayload < carrymax;
}

// What asking past the newest payload byte counts as packet searches: one
// when that byte ended its packet (`lastatend`), and one more for each
// selected packet without payload that the search has passed since.
inline int64_t askcount(const patchstate& c)
{
    return c.lastatend ? 1 + c.payloadless : 0;
}

// The search over piece[from..to] in three steps: `patchresume` feeds the
// bytes one by one while `bytebybyte`, and returns the first byte it did
// not take; `patchinside` patches the headers that lie wholly in x..to,
// jumping from hit to hit, and returns where the search stands;
// `patchtail` settles the try that the payload's last bytes begin.
position patchresume(patchstate& c, uint8_t* piece, position from, position to, int64_t lead,
                     patchlog& log);
position patchinside(const scansettings& s, uint8_t* piece, position x, position to, hitlist& h,
                     patchlog& log);
void patchtail(patchstate& c, const uint8_t* piece, position x, position to);

// What `patchtail` leaves after a payload that ends as `payloadend::lonezero`
// says: the try at that 00 waits for the next payload byte.
void patchlonezero(patchstate& c);

/*-*************************************
*  What the walk hands the patch of a selected PID (continued)
***************************************/

// The payload of one packet of the PID, piece[from..to], the chunk's next
// payload bytes: searched, and the headers it completes patched; `atend`
// when piece[to] is the packet's last byte (the packet is whole). Most
// payloads hold no hit and end in no part of a header: they cost a few
// tests here.
inline void patchpayload(patchstate& c, const scansettings& s, uint8_t* piece, position from,
                         position to, bool atend, hitlist& h, patchlog& log)
{
    int64_t lead = askcount(c);
    c.payloadless = 0;
    c.lastatend = atend;
    position x = from;
    if (bytebybyte(c)) {
        x = patchresume(c, piece, x, to, lead, log);
        if (x > to)
            return;
    } else {
        c.searches += lead;
    }
    if (h.upcoming <= to - (headerlength - 1))
        x = patchinside(s, piece, x, to, h, log);
    if (endofpayload(piece, to) != payloadend::settled)
        patchtail(c, piece, x, to);
}

// Plain packets of the PID passed whole, one after the other, with the
// packets of other PIDs between them: packets of payload only in which no
// hit lies and whose payload leaves no try waiting at its end but the one at
// a lone 00 (`payloadend::lonezero`), while no try is open but such a one.
// Such a packet changes nothing but the counts and the try at a lone 00,
// which a run keeps in registers (it is passed by value, never by address)
// and hands back at its end. Begun by `patchplainbegin`, ended by
// `patchplainend`.
struct plainpass {
    position stop = 0;        // from here on a payload may hold the next hit
    int32_t lastbyte = 0;     // a packet's last byte, from its start
    int64_t lead = 0;         // what the ask into the next payload counts
    int64_t searches = 0;     // packet searches of the plain packets passed
    bool lonezero = false;    // a try waits at a lone 00 that ended the last payload
    bool passed = false;      // a packet was passed

    // Passes the whole packet of payload only at piece[s] when it is plain;
    // false, and nothing changed, when it is not.
    bool take(const uint8_t* piece, position s)
    {
        if (s >= stop)
            return false;
        payloadend e = endofpayload(piece, s + lastbyte);
        if (e == payloadend::open)
            return false;
        // A try waiting at a lone 00 fails within the first three bytes of
        // this payload: a header there would put a hit in it. The search
        // then backs up and asks past the 00 once more, which counts as the
        // first ask did; its other asks stay inside.
        searches += lonezero ? 2 * lead : lead;
        lonezero = e == payloadend::lonezero;
        lead = 1;
        passed = true;
        return true;
    }
};

// One plain packet of the PID, as `plainpass::take` passes one, settled in
// `c` at once, where several PIDs are selected: no try is open, and its
// payload holds no hit; `lonezero` when it ends as `payloadend::lonezero`
// says. What `patchpayload` does with such a packet, without its tests.
inline void patchplainone(patchstate& c, bool lonezero)
{
    c.searches += askcount(c);
    c.payloadless = 0;
    c.lastatend = true;
    if (lonezero)
        patchlonezero(c);
}

// Begins plain packets of `packetbytes` each, the hits of the piece listed
// in `h`; while the next payload goes byte by byte (a try is open, or the
// chunk's first bytes are due to end a header the carried bytes begin), a
// run that takes none.
inline plainpass patchplainbegin(const patchstate& c, const hitlist& h, int32_t packetbytes)
{
    plainpass run;
    // No packet of a piece lies before 0.
    run.stop = bytebybyte(c) ? 0 : h.upcoming - (packetbytes - headerlength);
    run.lastbyte = packetbytes - 1;
    run.lead = askcount(c);
    return run;
}

// Settles in `c` what the plain packets of `run` counted and left open.
inline void patchplainend(patchstate& c, plainpass run)
{
    c.searches += run.searches;
    if (run.passed) {
        c.lastatend = true;
        c.payloadless = 0;
    }
    if (run.lonezero)
        patchlonezero(c);
}

// The chunk's end: asking past the newest payload byte finds nothing more in
// the chunk, the open tries fail, and the search ends.
void patchendchunk(patchstate& c);

// Hands over the packet searches that `c` has settled since the last call.
int64_t patchcounted(patchstate& c);
