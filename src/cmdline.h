// The command line: [OPTIONS] <input file/pattern> <0xPID | auto>, or
// [OPTIONS] followed by several names or patterns and <0xPID | auto>, or
// [-k] - <0xPID | auto>, or --help or --version alone. OPTIONS are -s or -i,
// -k and -n, each its own argument, in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct options {
    bool savemode = false;           // keep the inputs, leave the ".out" files
    bool inplace = false;            // patch each input itself, no ".out" file
    bool keepgoing = false;          // -k: a file that fails does not end the run
    bool survey = false;             // -n: every file read and scanned, nothing written
    std::vector<std::string> names;  // the operands before the PID: names or patterns
    bool stream = false;             // "-": standard input patched to standard output
    bool dashoperand = false;        // "-" among the operands: the usage on standard error
    int32_t pid = 0;
    bool autopid = false;            // each file's PID from its program tables
    bool help = false;               // --help: print the usage and what is new
    bool version = false;            // --version: print the version
};

// Reads the PID as "%x" does: blanks, an optional sign and 0x/0X, hex digits;
// what follows is ignored. False when there is no number.
bool parsepid(const char* arg, int32_t& pid);

// Fills `o` from the command line; false when the usage lines are due.
bool parsecommandline(int argc, char** argv, options& o);
