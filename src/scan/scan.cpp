// The scan's calls: a file and its chunks started and ended, and each piece
// walked and patched with the context the caller passes.
#include "scan/scan.h"

#include <algorithm>

#include "scan/find.h"
#include "scan/walk.h"

// Hands over the packet searches that the search states have counted.
static int64_t collect(std::vector<pidsearch>& states)
{
    int64_t searches = 0;
    for (pidsearch& s : states)
        searches += patchcounted(s.patch);
    return searches;
}

void scanstartfile(scancontext& c)
{
    if (!c.set.find)
        c.set.find = bestfind();
    for (pidsearch& s : c.states)
        s = pidsearch{};
    c.formnow = c.formnext;
    c.elementary = rangesearch{};
    c.program = programstate{};
}

void scanrestart(scancontext& c)
{
    for (pidsearch& s : c.states) {
        bool found = s.found;
        s = pidsearch{};
        s.found = found;
    }
}

void scanstartchunk(scancontext& c)
{
    // In an elementary or a program stream a chunk boundary changes nothing.
    if (c.formnow != streamform::transport)
        return;
    for (pidsearch& s : c.states)
        patchstartchunk(s.patch, s.last, s.lastlen);
}

piecescan scanpiece(scancontext& c, uint8_t* piece, int32_t len, bool chunkend, position* patched,
                    int32_t patchcap)
{
    if (c.formnow != streamform::transport) [[unlikely]] {
        // An elementary or a program stream: the piece scanned whole.
        patchlog log{patched, patchcap, 0};
        if (c.formnow == streamform::elementary) {
            searchrange(c.elementary, c.set.find, piece, 0, len, log);
            return {len, log.n, 0, false, 0};
        }
        programscan r = walkprogram(c.program, c.set.find, piece, len, log);
        return {len, log.n, r.packets, r.broken, r.good};
    }
    const int32_t step = c.set.packetbytes;
    int32_t whole = len / step * step;
    int32_t end = chunkend ? len : whole;
    // The walk goes over the 188-byte packets, each `lead` bytes into its
    // step: from the first one's sync byte, to the end less the lead (a
    // packet cut within its header has no byte of its own there).
    const int32_t lead = packetlead(step);
    patchlog log{patched, patchcap, 0};
    position stopped = walkpiece(c.set, c.states.data(), piece + lead, whole, end - lead, log);
    for (int32_t i = 0; lead != 0 && i < std::min(log.n, patchcap); i++)
        patched[i] += lead;
    // A packet that the walk stopped at starts, header and all, where its
    // sync byte stands in the walk's counting.
    return {end, log.n, collect(c.states), stopped < end - lead, stopped};
}

int64_t scanendchunk(scancontext& c)
{
    if (c.formnow != streamform::transport)
        return 0;
    for (pidsearch& s : c.states)
        patchendchunk(s.patch);
    // A number that no packet has: its search asks once, in vain.
    return collect(c.states) + c.set.pids.beyond();
}

piecescan patchchunk(scancontext& c, uint8_t* chunk, int32_t datalen)
{
    scanstartchunk(c);
    piecescan r = scanpiece(c, chunk, datalen, true, nullptr, 0);
    if (!r.syncerror)
        r.searches += scanendchunk(c);
    return r;
}
