// The scan's calls: a file and its chunks started and ended, and each piece
// walked and patched with the context the caller passes.
#include "scan/scan.h"

#include <cstring>

#include "scan/find.h"
#include "scan/walk.h"

void scanstartfile(scancontext& c)
{
    scansettings settings = c.settings;
    if (!settings.find)
        settings.find = bestfind();
    c = scancontext{};
    c.settings = settings;
}

void scanstartchunk(scancontext& c)
{
    c.windowlen = 0;
    c.passed = 0;
    c.lastatend = true;  // the chunk's first ask is a search
    c.payloadless = 0;
    std::memcpy(c.carry, c.last, sizeof c.carry);
    c.carrylen = c.lastlen;
    c.chunkpayload = 0;
}

piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend, position* patched,
                    int32_t patchcap)
{
    int32_t whole = len / packetsize * packetsize;
    int32_t end = chunkend ? len : whole;
    patchlog log{patched, patchcap, 0};
    if (!walkpiece(c, piece, whole, end, log))
        return {end, log.n, true};
    if (end > 0)
        keeplast(c, piece, end);
    return {end, log.n, false};
}

void scanendchunk(scancontext& c)
{
    patchendchunk(c, askcount(c.lastatend, c.payloadless));
}

piecescan patchchunk(scancontext& c, uint8_t* chunk, int32_t datalen)
{
    scanstartchunk(c);
    piecescan r = scanpiece(c, chunk, datalen, true, nullptr, 0);
    if (!r.syncerror)
        scanendchunk(c);
    return r;
}
