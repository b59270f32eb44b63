// The sequence header patch as a plain search of the selected payload, every
// byte through the cursor: what the fast scan is measured against.
#include "scan/carry.h"

int32_t patchchunk()
{
    scancontext& c = scan;
    c.npatched = 0;
    int32_t count = carryin();

    for (position x = nextbyte(0); x != 0; x = nextbyte(x)) {
        // Try a match whose first byte is at x; after a failed try the scan
        // goes back to the byte after x.
        position p = x;
        int k = 0;
        while (headerbyte(k, c.buffer[p])) {
            if (++k == headerlength)
                break;
            p = nextbyte(p);
            if (p == 0)
                break;
        }
        if (k == headerlength) {
            patchat(c, p);
            count++;
            x = p;
        }
    }

    if (!c.syncerror)
        carryout();
    return count;
}
