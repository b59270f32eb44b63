// The run: every file the command line names or its pattern matches, one
// after another, each copied or patched in place as the options say.
#pragma once

#include "cmdline.h"
#include "fileio.h"
#include "settings.h"

// The whole run over the command line's files; returns the exit status. A
// file whose NAME.out is another of the run's files is not started, and the
// run ends after a file whose summary line could not be written, and after
// the first file that fails, unless `o.keepgoing`.
int run(const options& o, const runsettings& s, fileio& io);
