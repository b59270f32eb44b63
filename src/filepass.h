// One pass over an input file: read, scanned and written to its output.
#pragma once

#include <cstdint>
#include <string>

#include "fileio.h"
#include "output.h"
#include "progress.h"
#include "scan/scan.h"
#include "settings.h"
#include "tables.h"

// The run's buffers that a pass reads and scans in: the piece buffer, with
// room before the piece for what the piece before left, and the list of
// where a piece is patched.
struct scanbuffers {
    uint8_t* piece = nullptr;
    position* patched = nullptr;
    int32_t patchcap = 0;
};

// Reads `input` to its end with `scan`, patching the selected PID's sequence
// headers, `settings.piecebytes` at a time, and hands every scanned piece to
// `writer`, whose file is `outputfilename`, and, where not null, to `tables`
// before the scan. `totals` adds up the headers patched and the packet
// searches, `length` receives the bytes read. On a failure prints its
// message and returns the exit status; a copy then holds exactly the whole
// chunks before the failing one. A stop signal, seen before each piece,
// returns its exit status (`platform::stopstatus`) with no message, the
// output as the pieces before left it. 0 when the pass is complete.
int passfile(platform::file& input, chunkoutput& writer, const std::string& inputfilename,
             const std::string& outputfilename, const runsettings& settings, fileio& io,
             scancontext& scan, const scanbuffers& buffers, progressline& bar, tablefeed* tables,
             scantotals& totals, int64_t& length);
