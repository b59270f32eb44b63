// Writing messages: texts on standard output, error texts on standard error.
#pragma once

#include <string>

#include "outcome.h"
#include "platform/platform.h"

class progressline;

// Prints `format` with its arguments on standard output.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a failure: `format` with its arguments on standard output, then the
// system's text for `why` and a line feed on standard error. Where the two
// meet (`reasonsmeet`), as perror("") does: after a message without a line
// feed of its own, as ": REASON". Where they are apart, the message ends
// its line on standard output, and standard error gets the whole line
// "MESSAGE: REASON", so that either log read alone is complete. Returns a
// failure, or standard output lost where it did not take the message (to
// the run a sign that it ends, -k or not).
outcome fail(const platform::error& why, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// As `fail`, with `reason` said in place of the system's text.
outcome failbecause(const char* reason, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// As `say`, `fail` and `failbecause`, and as platform::print on standard
// error, with the progress line `bar` erased first: a file's job prints
// through these while its line may be showing.
void say(progressline& bar, const char* format, ...) __attribute__((format(printf, 2, 3)));
outcome fail(progressline& bar, const platform::error& why, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
outcome failbecause(progressline& bar, const char* reason, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void printerror(progressline& bar, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when a message on standard output and its reason on standard error
// land in one place a person reads: one console, or one file or pipe that
// both go to (`>log 2>&1`), told by their identity.
bool reasonsmeet();

// The second half of a failure on standard error: `reason` and a line feed,
// parted by ": " from `message` (the text printed on standard output) when
// it has no line feed of its own and `together` (the two land in one
// place); apart, the whole line, `message` without its line feed, ": " and
// `reason`.
void sayreason(const std::string& reason, const std::string& message, bool together);

// Prints `format` with its arguments on standard error, standard output
// flushed first, so that where the two meet the lines come in order. A
// failed flush stays in standard output's error flag, for `flushstdout`.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// -d: the warning of a file or stream `name` in which `stretches` damaged
// stretches were met, `bytes` long in all, the first at `first`; nothing
// where none was met.
void warndamage(const char* name, long long stretches, long long bytes, long long first);

// Flushes standard output; the reason when it could not be written (now,
// or by an earlier write of the buffer).
platform::error flushstdout();

// Says on standard error that standard output could not be written, and
// why. Returns standard output lost.
outcome failstdout(const platform::error& why);
