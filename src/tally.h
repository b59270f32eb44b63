// The run's tally: what the files it started came to, said in one line
// after a run over more than one file.
#pragma once

#include <cstddef>

#include "cmdline.h"
#include "outcome.h"

struct runtally {
    size_t files = 0;  // the files the run's operands gave, started or not
    size_t fixed = 0;
    size_t nothing = 0;
    size_t failed = 0;

    // Counts a file that was started and came to `o`: done is fixed (with
    // -n, would be fixed); a stop or standard output lost, failed.
    void add(const outcome& o);

    // Prints the tally on standard error, standard output flushed first:
    // the files, then each count that is not 0 (in a run of mode `how`
    // survey, -n, the fixed as would be fixed), and the files not started
    // where the run ended before its last file. Nothing for a run of one
    // file or none.
    void say(mode how) const;
};
