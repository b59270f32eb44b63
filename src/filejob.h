// One file's job: its input opened and locked, copied to NAME.out or patched
// in place, and the copy put in place of the input.
#pragma once

#include <string>

#include "cmdline.h"
#include "fileio.h"
#include "outcome.h"
#include "output.h"
#include "pass.h"
#include "settings.h"

// What the run owns and lends to each file in turn: the buffers a pass
// reads and scans in, and the room for the offsets of a file's patches when
// it is patched in place.
struct runshare {
    passbuffers buffers;
    std::span<int64_t> offsets;
};

// Handles one input file with the run's buffers in `r`, as `o` says (kept,
// replaced, patched in place with `r.offsets` for its patches, or surveyed;
// the PIDs given or its own); returns what the file came to, its message
// printed where it failed or was stopped. The input stays open and locked
// from its open to the end of its replacement (a survey, and a file with
// nothing to patch, take no lock and write nothing); on every path out,
// every file the job opened is closed.
outcome runfile(const std::string& inputfilename, const options& o, const runsettings& s,
                fileio& io, runshare& r);
