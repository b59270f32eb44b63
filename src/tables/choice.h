// The PIDs a file or a stream is patched in from its program tables: taken
// for the PID `auto`, and named in a warning after a file in which a PID
// given was not found, or is listed as another kind of stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio.h"
#include "outcome.h"
#include "settings.h"
#include "tables/feed.h"

// What to do for the PID `auto` after the tables at the start of an input,
// settled once for a file and a stream alike; each job prints it its own
// way. The PIDs to take: every PID the tables list as MPEG-1 or MPEG-2
// video, over all their programs, ascending, each once. Nothing to patch:
// the tables list no video, or the input has no byte. A bad sync byte among
// them: the sync failure (see saysync). Failed: no PAT, or a PAT read and
// not every PMT it names (the video of a program whose PMT did not come is
// unknown: the input cannot be done by its tables), said by `message`.
struct pidchoice {
    enum class kind { pids, nothing, syncerror, failed };
    kind what;
    std::vector<int32_t> pids = {};  // with `pids`
    std::string message = {};        // with `failed`: its line, `name` in it
};

// The choice that the tables `feed` read from the start of `name` make.
pidchoice choosepid(const tablefeed& feed, const char* name);

// For the PID `auto`: the tables at the start of `input` read into `feed`;
// the video PIDs they list go to `pids`, and the input is back at its first
// byte; returns done. An input that is no transport stream (`feed.form`,
// an MPEG video elementary or program stream) has no tables: `pids` is
// left empty, every video stream in it patched, and the input is back at
// its first byte; returns done. Tables that list no video, or an empty input:
// `nothing`, said by the caller; returns done. No PAT, a PMT missing, a bad
// sync byte, or a failed read: prints the failure and returns it, before
// any output exists, the input still open. Reads into `buffer`,
// `s.piecebytes` at a time.
outcome takepid(tablefeed& feed, platform::file& input, const std::string& inputfilename,
                const runsettings& s, fileio& io, uint8_t* buffer, std::vector<int32_t>& pids,
                bool& nothing);

// After a run over `name` that found a packet of each of `pids` or not
// (`pidfound`, in the same order), with `feed` read from its start: for
// each PID, in the order given, of which it found none, or that the tables
// name as no video, the warning on standard error that names the PID and
// the video PIDs they list. Where the PIDs are the tables' own
// (`feed.taken`, the PID `auto`), each of them video: for each that it
// found none of, the warning that the tables list it and no packet of it
// is in the file, in place of that. Nothing otherwise, nor after a bad
// sync byte.
void warnpid(const tablefeed& feed, const char* name, std::span<const int32_t> pids,
             const std::vector<bool>& pidfound);
