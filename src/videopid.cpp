// The video PID of a file, from the program tables at its start.
#include "videopid.h"

#include <cstdio>
#include <vector>

#include "messages.h"
#include "report.h"
#include "scan/scan.h"
#include "tables.h"

using platform::error;

std::string pidlist(const std::vector<int>& pids)
{
    std::string list;
    for (int pid : pids) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s0x%x", list.empty() ? "" : ", ", pid);
        list += hex;
    }
    return list;
}

void hintpids(const std::string& inputfilename, const runsettings& s, fileio& io,
              uint8_t* buffer, int pid, bool pidfound)
{
    platform::file f;
    platform::filemode mode;
    if (io.openread(inputfilename, f, mode))
        return;
    tablereader tables;
    platform::error e = readtables(io, f, buffer, s.piecebytes, tables);
    io.close(f);  // only read from; the hint is all that depends on it
    if (e || tables.syncerror())
        return;
    // The PID was there, and the tables do not say it is not video.
    if (pidfound && !tables.listedother(pid))
        return;
    const std::vector<int>& pids = tables.videopids();
    fflush(stdout);
    if (pids.empty())
        platform::print(stderr, msg::hintnone, inputfilename.c_str());
    else
        platform::print(stderr, msg::hintpids, inputfilename.c_str(), pidlist(pids).c_str());
}

int takepid(platform::file& input, const std::string& inputfilename, const runsettings& s,
            fileio& io, scancontext& scan, uint8_t* buffer)
{
    const char* in = inputfilename.c_str();
    tablereader tables;
    if (error e = readtables(io, input, buffer, s.piecebytes, tables))
        return fail(e, msg::reading, in);
    if (tables.syncerror()) {
        say(msg::sync, in);
        return 1;
    }
    const std::vector<int>& pids = tables.videopids();
    if (pids.empty()) {
        say(msg::autonone, in);
        return 1;
    }
    if (pids.size() > 1) {
        say(msg::automany, in, pidlist(pids).c_str());
        return 1;
    }
    scan.settings.pid = pids[0];
    // The same open file, not a second open of its name: what is scanned is
    // what the tables were read from, and locks held on it stay.
    if (error e = io.rewind(input))
        return fail(e, msg::reading, in);
    return 0;
}
