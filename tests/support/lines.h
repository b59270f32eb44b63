// Lines the tool prints, as every end-to-end suite expects them (POSIX and
// Windows): its usage lines and the lines around them, a file's summary line
// and the tally of a run over several files. Written with "\n"; the Windows
// tests make each CR LF where the tool's text mode does.
#pragma once

#include <string>

// The summary line the tool prints for a finished file.
std::string summary(const std::string& name, long long fixed, long long packets);

// What the files of a run over several came to.
struct tallied {
    int fixed = 0;  // -n: would be fixed (`survey`)
    int nothing = 0;
    int failed = 0;
    int notstarted = 0;
    bool survey = false;
};

// The last line of a run over `files` files, on standard error: the counts
// that are not 0.
std::string tally(int files, const tallied& t);

// The usage lines on standard output (on standard error with "-" among the
// operands), as the tool names itself `argv0`.
std::string usagetext(const std::string& argv0);

// The line on standard error after the usage lines.
std::string tryline(const std::string& argv0);

// On standard error, between the usage lines and the line on --help: an
// option that is a file's name too, and a PID operand that is no PID.
std::string optionfileline(const std::string& name);
std::string notpidline(const std::string& arg);
