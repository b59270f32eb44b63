// The scan context of the run.
#include "scan/scan.h"

scancontext scan;

void scanstartfile()
{
    scan.packets = 0;
    scan.syncerror = false;
    scan.pidfound = false;
    scan.carrylen = 0;
}
