// What the tool says about itself: the usage lines, --help and --version.
#pragma once

struct options;

// Prints the usage lines on standard output, or with "-" among the operands
// of `o` on standard error, and after them on standard error the line that
// says what `o` slipped on, where it needs one, and the line that points to
// --help; returns the exit status of a usage error, 1.
int usage(const char* programname, const options& o);

// Prints the usage lines, then a line on each mode, option and operand
// (their spellings, options written together, several names and PIDs,
// standard input, patterns), and the manual's name; returns the exit
// status, 0.
int help(const char* programname);

// Prints "tsheight" and the version; returns 0.
int version();
