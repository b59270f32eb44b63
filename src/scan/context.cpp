// The scan context of the run.
#include <cstring>

#include "scan/find.h"

scancontext scan;

void scanstartfile()
{
    scan.packets = 0;
    scan.syncerror = false;
    scan.pidfound = false;
    scan.lastlen = 0;
    if (!scan.find)
        scan.find = bestfind();
}

void scanstartchunk()
{
    scancontext& c = scan;
    c.windowlen = 0;
    c.passed = 0;
    c.lastatend = true;  // the chunk's first ask is a search
    c.payloadless = 0;
    std::memcpy(c.carry, c.last, sizeof c.carry);
    c.carrylen = c.lastlen;
    c.chunkpayload = 0;
    c.npatched = 0;
}
