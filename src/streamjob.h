// A stream run ("-"): standard input read as it comes, patched, and written
// to standard output.
#pragma once

#include "cmdline.h"
#include "outcome.h"
#include "settings.h"

// Reads standard input to its end, or to a stop signal, and writes to
// standard output the bytes that a copy of a file of the same bytes would
// hold, each piece as soon as it is read and scanned; with `o.autopid` the
// PID from the tables at the stream's start, the bytes read for them kept
// and written after. Every message, the summary line (named "-") included,
// goes to standard error. Returns what the run came to: done, a failure,
// or the stop of the signal that ended it.
outcome runstream(const options& o, const runsettings& s);
