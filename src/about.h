// What the tool says about itself: the usage lines, --help and --version.
#pragma once

// Prints the usage lines; returns the exit status of a usage error, 1.
int usage(const char* programname);

// Prints the usage lines, a line each on the default mode, -i and `auto`,
// and the manual page's name; returns the exit status, 0.
int help(const char* programname);

// Prints "tsheight" and the version; returns 0.
int version();
