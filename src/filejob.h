// One file's job: its input opened and locked, copied to NAME.out or patched
// in place, and the copy put in place of the input.
#pragma once

#include <string>

#include "cmdline.h"
#include "fileio.h"
#include "output.h"
#include "settings.h"

// Handles one input file with the piece buffer of the scan context, as `o`
// says (kept, replaced, or patched in place with `list` for its patches;
// the PID given or its own); returns the exit status, 0 when the file is
// done, after printing its message otherwise. The input stays open and
// locked from its open to the end of its replacement.
int runfile(const std::string& inputfilename, const options& o, const runsettings& s, fileio& io,
            patchlist& list);
