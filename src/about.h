// What the tool says about itself: the usage lines, --help and --version.
#pragma once

// Prints the usage lines on standard output, or with `onstderr` on standard
// error, and after them on standard error the line that points to --help;
// returns the exit status of a usage error, 1.
int usage(const char* programname, bool onstderr);

// Prints the usage lines, a line each on the default mode, -i and `auto`,
// and the manual page's name; returns the exit status, 0.
int help(const char* programname);

// Prints "tsheight" and the version; returns 0.
int version();
