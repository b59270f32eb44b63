// The video PIDs of a file or a stream, from the program tables at its
// start.
#include "tables/choice.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "messages.h"
#include "packetsize.h"
#include "report.h"

using platform::error;

// A PID as the warning names it, "0x100 (256)": the hex of the command line
// beside the decimal of channel lists.
static std::string pidname(int32_t pid)
{
    char name[32];
    unsigned value = static_cast<unsigned>(pid);
    snprintf(name, sizeof name, "0x%x (%u)", value, value);
    return name;
}

// `format` with its arguments.
static std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string formatted(const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(static_cast<size_t>(std::max(n, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    va_end(args);
    return text;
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
    for (int32_t p : tables.videopids())
        video += (video.empty() ? "" : ", ") + pidname(p);
    std::string tail = video.empty() ? msg::novideopids : formatted(msg::videopids, video.c_str());
    for (size_t i = 0; i < pids.size(); i++) {
        bool found = i < pidfound.size() && pidfound[i];
        if (found && !tables.listedother(pids[i]))
            continue;
        warn(found ? msg::pidnotvideo : msg::pidabsent, pidname(pids[i]).c_str(), name, tail.c_str());
    }
}

pidchoice choosepid(const tablefeed& feed, const char* name)
{
    using kind = pidchoice::kind;
    const tablereader& tables = feed.tables;
    if (tables.syncerror())
        return {kind::syncerror};
    // An empty input has no tables, and nothing to patch either.
    if (!tables.patread() && feed.fed == 0)
        return {kind::nothing};
    if (!tables.patread())
        return {kind::failed, {}, formatted(msg::notables, name)};
    if (!tables.done()) {
        tablereader::missingpmt missing = tables.missingpmts().front();
        return {kind::failed, {},
                formatted(msg::nopmt, name, missing.program, static_cast<unsigned>(missing.pid))};
    }
    if (tables.videopids().empty())
        return {kind::nothing};
    return {kind::pids, tables.videopids()};
}

outcome takepid(tablefeed& feed, platform::file& input, const std::string& inputfilename,
                const runsettings& s, fileio& io, uint8_t* buffer, std::vector<int32_t>& pids,
                bool& nothing)
{
    using kind = pidchoice::kind;
    const char* in = inputfilename.c_str();
    nothing = false;
    if (error e = readtables(io, input, buffer, s.piecebytes, feed))
        return fail(e, msg::reading, in);
    // No tables, no PIDs: the pass walks every video stream of the form.
    if (feed.form != streamform::transport) {
        pids.clear();
        if (error e = io.rewind(input))
            return fail(e, msg::reading, in);
        return {};
    }
    pidchoice choice = choosepid(feed, in);
    switch (choice.what) {
    case kind::syncerror:
        saysync(stdout, nullptr, in, [&] { return readfilestart(input, io, buffer); },
                feed.packetbytes());
        return outcome::failure();
    case kind::failed:
        say("%s", choice.message.c_str());
        return outcome::failure();
    case kind::nothing:
        nothing = true;
        return {};
    case kind::pids:
        break;
    }
    pids = choice.pids;
    // The same open file, not a second open of its name: what is scanned is
    // what the tables were read from, and locks held on it stay.
    if (error e = io.rewind(input))
        return fail(e, msg::reading, in);
    return {};
}
