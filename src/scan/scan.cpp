// The scan's calls: a file and its chunks started and ended, and each piece
// walked and patched with the context the caller passes.
#include "scan/scan.h"

#include "scan/find.h"
#include "scan/walk.h"

// Hands over the packet searches that the search states have counted.
static int64_t collect(std::vector<pidsearch>& searches)
{
    int64_t packets = 0;
    for (pidsearch& s : searches)
        packets += patchcounted(s.patch);
    return packets;
}

void scanstartfile(scancontext& c)
{
    if (!c.set.find)
        c.set.find = bestfind();
    for (pidsearch& s : c.searches)
        s = pidsearch{};
}

void scanstartchunk(scancontext& c)
{
    for (pidsearch& s : c.searches)
        patchstartchunk(s.patch, s.last, s.lastlen);
}

piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend, position* patched,
                    int32_t patchcap)
{
    int32_t whole = len / packetsize * packetsize;
    int32_t end = chunkend ? len : whole;
    patchlog log{patched, patchcap, 0};
    bool good = walkpiece(c.set, c.searches.data(), piece, whole, end, log);
    return {end, log.n, collect(c.searches), !good};
}

int64_t scanendchunk(scancontext& c)
{
    for (pidsearch& s : c.searches)
        patchendchunk(s.patch);
    // A number that no packet has: its search asks once, in vain.
    return collect(c.searches) + c.set.pids.beyond();
}

piecescan patchchunk(scancontext& c, uint8_t* chunk, int32_t datalen)
{
    scanstartchunk(c);
    piecescan r = scanpiece(c, chunk, datalen, true, nullptr, 0);
    if (!r.syncerror)
        r.packets += scanendchunk(c);
    return r;
}
