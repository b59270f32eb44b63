// Messages and error texts.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "report.h"
#include "messages.h"
#include "progress.h"

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    platform::vprint(stdout, format, args);
    va_end(args);
}

// The text of `format` with `args`.
static std::string formatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(static_cast<size_t>(std::max(n, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The message `format` with `args` on standard output, then `reason` on
// standard error; returns the failure (see fail). Where the
// two are apart, the message ends its line, and standard error gets the
// whole line, message and reason: each log read alone is complete.
static outcome failwith(const std::string& reason, const char* format, va_list args)
{
    std::string message = formatted(format, args);
    bool together = reasonsmeet();
    bool ended = !message.empty() && message.back() == '\n';
    say(together || ended ? "%s" : "%s\n", message.c_str());
    // The message before its reason, where both land in one place.
    platform::error lost = flushstdout();
    sayreason(reason, message, together);
    if (!lost)
        return outcome::failure();
    return failstdout(lost);
}

outcome fail(const platform::error& why, const char* format, ...)
{
    // `why` was taken before anything here could change errno.
    std::string reason = platform::errortext(why);
    va_list args;
    va_start(args, format);
    outcome o = failwith(reason, format, args);
    va_end(args);
    return o;
}

outcome failbecause(const char* reason, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    outcome o = failwith(reason, format, args);
    va_end(args);
    return o;
}

void say(progressline& bar, const char* format, ...)
{
    bar.clear();
    va_list args;
    va_start(args, format);
    platform::vprint(stdout, format, args);
    va_end(args);
}

outcome fail(progressline& bar, const platform::error& why, const char* format, ...)
{
    std::string reason = platform::errortext(why);
    bar.clear();
    va_list args;
    va_start(args, format);
    outcome o = failwith(reason, format, args);
    va_end(args);
    return o;
}

outcome failbecause(progressline& bar, const char* reason, const char* format, ...)
{
    bar.clear();
    va_list args;
    va_start(args, format);
    outcome o = failwith(reason, format, args);
    va_end(args);
    return o;
}

void printerror(progressline& bar, const char* format, ...)
{
    bar.clear();
    va_list args;
    va_start(args, format);
    platform::vprint(stderr, format, args);
    va_end(args);
}

bool reasonsmeet()
{
    return platform::stdoutisstderr();
}

void sayreason(const std::string& reason, const std::string& message, bool together)
{
    bool ended = !message.empty() && message.back() == '\n';
    if (together) {
        platform::print(stderr, "%s%s\n", !message.empty() && !ended ? ": " : "", reason.c_str());
        return;
    }
    if (message.empty() || message == "\n") {
        platform::print(stderr, "%s\n", reason.c_str());
        return;
    }
    std::string line = ended ? message.substr(0, message.size() - 1) : message;
    platform::print(stderr, "%s: %s\n", line.c_str(), reason.c_str());
}

void warn(const char* format, ...)
{
    fflush(stdout);
    va_list args;
    va_start(args, format);
    platform::vprint(stderr, format, args);
    va_end(args);
}

void warndamage(const char* name, long long stretches, long long bytes, long long first)
{
    if (stretches > 0)
        warn(msg::damaged, name, stretches, stretches == 1 ? "" : "es", bytes,
             static_cast<unsigned long long>(first), first);
}

platform::error flushstdout()
{
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return {};
    // A write that failed while the buffer filled left its error flag and
    // not its errno.
    platform::error e{errno != 0 ? errno : EIO};
    clearerr(stdout);  // said once
    return e;
}

outcome failstdout(const platform::error& why)
{
    platform::print(stderr, msg::standardoutput, platform::errortext(why).c_str());
    return outcome::outputlost();
}
