// The video PIDs of a file, from the program tables at its start; and the
// packet size its first packets show.
#include "videopid.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "messages.h"
#include "report.h"
#include "scan/scan.h"
#include "tables.h"

using platform::error;

// A PID as the warning names it, "0x100 (256)": the hex of the command line
// beside the decimal of channel lists.
static std::string pidname(int pid)
{
    char name[32];
    unsigned value = static_cast<unsigned>(pid);
    snprintf(name, sizeof name, "0x%x (%u)", value, value);
    return name;
}

// `format` with `arg` for its one %s.
static std::string formatted(const char* format, const std::string& arg)
{
    std::vector<char> text(std::strlen(format) + arg.size() + 1);
    snprintf(text.data(), text.size(), format, arg.c_str());
    return text.data();
}

void warnpid(const tablefeed& feed, const char* name, std::span<const int32_t> pids,
             const std::vector<bool>& pidfound)
{
    const tablereader& tables = feed.tables;
    if (tables.syncerror())
        return;
    // The PIDs are the tables' own: no other PID was meant, and none is
    // named as if it were.
    if (feed.taken) {
        for (size_t i = 0; i < pids.size(); i++)
            if (i >= pidfound.size() || !pidfound[i])
                warn(msg::listedabsent, name, pidname(pids[i]).c_str());
        return;
    }
    std::string video;
    for (int p : tables.videopids())
        video += (video.empty() ? "" : ", ") + pidname(p);
    std::string tail = video.empty() ? msg::novideopids : formatted(msg::videopids, video);
    for (size_t i = 0; i < pids.size(); i++) {
        bool found = i < pidfound.size() && pidfound[i];
        if (found && !tables.listedother(pids[i]))
            continue;
        warn(found ? msg::pidnotvideo : msg::pidabsent, pidname(pids[i]).c_str(), name, tail.c_str());
    }
}

// True when the first packets of `start` (`n` bytes) sit `spacing` bytes
// apart, each with a sync byte at one offset of 0 to `spacing` - 188 into
// it: three of them, or two where `n` holds no more.
static bool spacedat(const uint8_t* start, int32_t n, int32_t spacing)
{
    for (int32_t at = 0; at + spacing + 1 <= n && at <= spacing - packetsize; at++) {
        bool all = true;
        for (int32_t i = at; i < n && i <= at + 2 * spacing; i += spacing)
            all = all && start[i] == syncbyte;
        if (all)
            return true;
    }
    return false;
}

void hintspacing(const char* name, const uint8_t* start, int32_t n)
{
    // Packets of 188 bytes at the start: the bad one is further on.
    if (spacedat(start, n, packetsize))
        return;
    if (spacedat(start, n, m2tspacketsize))
        warn(msg::hintm2ts, name);
    else if (spacedat(start, n, paritypacketsize))
        warn(msg::hint204, name);
}

void hintfilespacing(platform::file& input, const char* name, fileio& io, uint8_t* buffer)
{
    int32_t got = 0;
    if (!io.rewind(input) && !io.readfull(input, buffer, spacingprobe, got))
        hintspacing(name, buffer, got);
}

pidchoice choosepid(const tablereader& tables)
{
    using kind = pidchoice::kind;
    if (tables.syncerror())
        return {kind::syncerror};
    if (!tables.patread())
        return {kind::notables};
    if (!tables.done())
        return {kind::nopmt, {}, tables.missingpmts().front()};
    const std::vector<int>& pids = tables.videopids();
    if (pids.empty())
        return {kind::novideo};
    return {kind::pids, pids};
}

outcome takepid(platform::file& input, const std::string& inputfilename, const runsettings& s,
               fileio& io, uint8_t* buffer, std::vector<int32_t>& pids, bool& nothing)
{
    using kind = pidchoice::kind;
    const char* in = inputfilename.c_str();
    nothing = false;
    tablereader tables;
    if (error e = readtables(io, input, buffer, s.piecebytes, tables))
        return fail(e, msg::reading, in);
    pidchoice choice = choosepid(tables);
    // An empty file has no tables, and nothing to patch either.
    int64_t size = 0;
    if (choice.what == kind::notables)
        if (error e = io.filesize(input, size))
            return fail(e, msg::reading, in);
    switch (choice.what) {
    case kind::syncerror:
        say(msg::sync, in);
        hintfilespacing(input, in, io, buffer);
        return outcome::failure();
    case kind::nopmt:
        say(msg::nopmt, in, choice.missing.program, static_cast<unsigned>(choice.missing.pid));
        return outcome::failure();
    case kind::notables:
        if (size > 0) {
            say(msg::notables, in);
            return outcome::failure();
        }
        [[fallthrough]];
    case kind::novideo:
        nothing = true;
        return {};
    case kind::pids:
        break;
    }
    pids.assign(choice.pids.begin(), choice.pids.end());
    // The same open file, not a second open of its name: what is scanned is
    // what the tables were read from, and locks held on it stay.
    if (error e = io.rewind(input))
        return fail(e, msg::reading, in);
    return {};
}
