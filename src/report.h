// Writing messages: texts on standard output, error texts on standard error.
#pragma once

#include <string>

#include "platform/platform.h"

// Prints `format` with its arguments on standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The status of a failure whose message standard output did not take, its
// loss said on standard error: to the run, a sign that standard output is
// lost and the run ends, -k or not; it exits with 1 (see exitstatus).
inline constexpr int messagelost = 2;

// The exit status of a run that ended with `status`.
inline int exitstatus(int status)
{
    return status == messagelost ? 1 : status;
}

// Prints a failure: `format` with its arguments on standard output, then the
// system's text for `why` and a line feed on standard error, as perror("")
// does; where the two meet (`reasonsmeet`), after a message without a line
// feed of its own, as ": REASON". Returns the status of a failed run: 1, or
// `messagelost` where standard output did not take the message.
int fail(const platform::error& why, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// As `fail`, with `reason` said in place of the system's text.
int failbecause(const char* reason, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when a message on standard output and its reason on standard error
// land in one place a person reads: a console, or one file or pipe that
// both go to (`>log 2>&1`).
bool reasonsmeet();

// The second half of a failure: `reason` and a line feed on standard error,
// parted by ": " from a message printed with `format` that has no line feed
// of its own when `together` (the two land in one place).
void sayreason(const std::string& reason, const char* format, bool together);

// Prints `format` with its arguments on standard error, standard output
// flushed first, so that where the two meet the lines come in order. A
// failed flush stays in standard output's error flag, for `flushstdout`.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output; the reason when it could not be written (now,
// or by an earlier write of the buffer).
platform::error flushstdout();

// Says on standard error that standard output could not be written, and
// why. Returns the exit status of a failed run, 1.
int failstdout(const platform::error& why);
