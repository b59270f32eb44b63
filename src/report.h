// Writing messages: texts on standard output, error texts on standard error.
#pragma once

#include "platform/platform.h"

// Prints `format` with its arguments on standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a failure: `format` with its arguments on standard output, then the
// system's text for `why` and a line feed on standard error, as perror("")
// does; on a console, after a message without a line feed of its own, as
// ": REASON". Returns the exit status of a failed run, 1.
int fail(const platform::error& why, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The second half of `fail`: the system's text for `why` and a line feed on
// standard error, parted by ": " on a console from a message printed with
// `format` that has no line feed of its own.
void sayreason(const platform::error& why, const char* format);

// Flushes standard output; the reason when it could not be written (now,
// or by an earlier write of the buffer).
platform::error flushstdout();

// Says on standard error that standard output could not be written, and
// why. Returns the exit status of a failed run, 1.
int failstdout(const platform::error& why);
