// Writing messages: texts on standard output, error texts on standard error.
#pragma once

#include "platform/platform.h"

// Prints `format` with its arguments on standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a failure: `format` with its arguments on standard output, then the
// system's text for `why` and a line feed on standard error, as perror("")
// does. Returns the exit status of a failed run, 1.
int fail(const platform::error& why, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
