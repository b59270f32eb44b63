// A file's video PIDs from its program tables: taken for the PID `auto`, and
// named in a warning after a file in which a PID given was not found, or is
// listed as another kind of stream. And what a file's first packets say
// when they are no 188-byte packets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fileio.h"
#include "outcome.h"
#include "scan/psi.h"
#include "scan/scan.h"
#include "settings.h"
#include "tables.h"

// What the program tables at a file's or a stream's start say for the PID
// `auto`: a bad sync byte among them, no PAT, a PAT read and not every PMT
// it names, no video PID, or the PIDs to take: every PID they list as
// MPEG-1 or MPEG-2 video, over all their programs, ascending, each once.
// Each job prints the first three its own way; with no video, it has
// nothing to patch. Without every PMT, the video of a program whose PMT did
// not come is unknown: the file cannot be done by its tables.
struct pidchoice {
    enum class kind { syncerror, notables, nopmt, novideo, pids };
    kind what;
    std::vector<int> pids = {};  // with `pids`
    // With `nopmt`: the first program, by its number, whose PMT is missing.
    tablereader::missingpmt missing = {0, 0};
};
pidchoice choosepid(const tablereader& tables);

// For the PID `auto`: the video PIDs that the tables at the start of `input`
// list go to `pids`, and the input is back at its first byte; returns done.
// Tables that list no video, or an empty input: `nothing`, said by the
// caller; returns done. No PAT, a PMT missing, a bad sync byte, or a failed
// read: prints the failure and returns it, before any output
// exists, the input still open. Reads into `buffer`, `s.piecebytes` at a
// time.
outcome takepid(platform::file& input, const std::string& inputfilename, const runsettings& s,
               fileio& io, uint8_t* buffer, std::vector<int32_t>& pids, bool& nothing);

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

// Packets that are not read: M2TS (Blu-ray, AVCHD cameras), each 188-byte
// packet after a 4-byte time stamp; and each with 16 bytes of Reed-Solomon
// parity after it, as some DVB and ATSC recorders keep them.
inline constexpr int32_t m2tspacketsize = 192;
inline constexpr int32_t paritypacketsize = 204;

// The bytes of a stream's start that `hintspacing` looks at: three packets
// of the longest kind.
inline constexpr int32_t spacingprobe = 3 * paritypacketsize;

// After the sync error of `name`, whose first `n` bytes are `start`: when
// its first packets (three, or two where `n` holds no more) sit 192 or 204
// bytes apart, the hint that says so, on standard error.
void hintspacing(const char* name, const uint8_t* start, int32_t n);

// `hintspacing` for an open input: its first bytes read once more into
// `buffer` (`spacingprobe` bytes of room); nothing when that fails.
void hintfilespacing(platform::file& input, const char* name, fileio& io, uint8_t* buffer);
