// The command line: [OPTIONS] [--] <input file/pattern> <PIDs | auto>, or
// [OPTIONS] [--] followed by several names or patterns and <PIDs | auto>,
// or [-k] [-d] [--] - <PIDs | auto>, or --help (-h) or --version alone. OPTIONS
// are -s or -i, -k, -n and -d, each its own argument or written together after
// one '-' (-kn), in any order; -- ends them. PIDs: 0xPID, or several as
// 0x100,0x200.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a run does with each file it is given.
enum class mode {
    replace,  // the default: each input replaced by its patched copy
    keep,     // -s: the inputs kept, each copy left beside its input as NAME.out
    inplace,  // -i: each input patched itself, no ".out" file
    survey,   // -n: every file read and scanned, nothing written
};

struct options {
    mode how = mode::replace;
    // With a survey, the mode whose run it foretells: replace (-n), keep
    // (-ns) or inplace (-ni); replace in every other mode.
    mode foretold = mode::replace;
    bool keepgoing = false;          // -k: a file that fails does not end the run
    bool damaged = false;            // -d: read on past a packet whose sync byte is bad
    std::vector<std::string> names;  // the operands before the PID: names or patterns
    bool stream = false;             // "-": standard input patched to standard output
    bool dashoperand = false;        // "-" among the operands: the usage on standard error
    // The PIDs of the list, each once, in the order given; empty with `autopid`.
    std::vector<int32_t> pids;
    bool autopid = false;            // each file's video PIDs from its program tables
    bool help = false;               // --help: print the usage and a line on each option
    bool version = false;            // --version: print the version
    // A usage error that needs a line of its own beside the usage lines: an
    // argument read as an option that is also a file's name, or a PID
    // operand that is no PID; `slipped` is that argument.
    enum class slip { none, optionisfile, notapid } why = slip::none;
    std::string slipped;
};

// Reads a PID: the whole of `arg` hex digits, after an optional 0x or 0X,
// of a value from 0x0 to 0x1FFF. False for anything else.
bool parsepid(const char* arg, int32_t& pid);

// Reads a comma-separated list of PIDs, each element a whole PID as
// `parsepid` reads one, into `pids`, each PID once, in the order of its
// first mention. False when an element is no PID (an empty one too).
bool parsepids(const char* arg, std::vector<int32_t>& pids);

// Fills `o` from the command line; false when the usage lines are due.
bool parsecommandline(int argc, char** argv, options& o);
