// One pass over an input file: read, scanned and written to its output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio.h"
#include "pass.h"
#include "progress.h"
#include "settings.h"
#include "tables/feed.h"

// What a file's job hands each pass over its input: the input, open, with
// its name; the run's settings, file operations and buffers; the PIDs it
// patches, and its progress line.
struct passinput {
    const runsettings& settings;
    fileio& io;
    passbuffers buffers;
    progressline bar;
    ownedfile input;
    std::vector<int32_t> pids;

    passinput(const std::string& name, const runsettings& s, fileio& io, const passbuffers& b,
              const std::vector<int32_t>& pids)
        : settings(s), io(io), buffers(b), bar(s.console), input(io, name), pids(pids)
    {
    }
};

// Reads `j.input` to its end as a file's pass does (see passsource::kind),
// patching the headers of each PID of `j.pids`, `j.settings.piecebytes` at
// a time, and hands every scanned piece to `sink`, and, where not null, to
// `tables` before the scan. A file whose first bytes show an MPEG video
// elementary or program stream (see readform) is patched in every video
// stream, no tables fed, where `j.pids` is empty (`auto`); with PIDs it
// is a usage error of the file, said before a byte is scanned, its
// failure returned. On a failure prints its message, the progress
// line cleared, and returns the failure in the result: `sink` then holds
// exactly the whole chunks before the failing one, and the input and the
// output are still open. A stop signal, seen before each piece, returns
// its stop (`outcome::stop`) with no message, the output as the pieces
// before left it. Status done when the pass is complete, with its counts
// and length.
passresult passfile(passinput& j, passsink& sink, tablefeed* tables);
