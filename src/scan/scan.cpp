// The scan's calls: a file and its chunks started and ended, and each piece
// walked and patched with the context the caller passes.
#include "scan/scan.h"

#include "scan/find.h"
#include "scan/walk.h"

// Hands over the packet searches that the search states have counted.
static int64_t collect(scancontext& c, pidsearch* searches)
{
    int64_t packets = 0;
    for (int32_t i = 0; i < c.settings().pids.count(); i++)
        packets += patchcounted(searches[i].patch);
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
    for (int32_t i = 0; i < c.set.pids.count(); i++)
        patchstartchunk(c.searches[i].patch, c.searches[i].last, c.searches[i].lastlen);
}

piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend, position* patched,
                    int32_t patchcap)
{
    int32_t whole = len / packetsize * packetsize;
    int32_t end = chunkend ? len : whole;
    patchlog log{patched, patchcap, 0};
    if (!walkpiece(c.set, c.searches, piece, whole, end, log))
        return {end, log.n, collect(c, c.searches), true};
    if (end > 0)
        keeplast(c.set, c.searches, piece, end);
    return {end, log.n, collect(c, c.searches), false};
}

int64_t scanendchunk(scancontext& c)
{
    for (int32_t i = 0; i < c.set.pids.count(); i++)
        patchendchunk(c.searches[i].patch);
    return collect(c, c.searches);
}

piecescan patchchunk(scancontext& c, uint8_t* chunk, int32_t datalen)
{
    scanstartchunk(c);
    piecescan r = scanpiece(c, chunk, datalen, true, nullptr, 0);
    if (!r.syncerror)
        r.packets += scanendchunk(c);
    return r;
}
