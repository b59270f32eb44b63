// Messages and error texts.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "report.h"
#include "messages.h"

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    platform::vprint(stdout, format, args);
    va_end(args);
}

// The message `format` with `args` on standard output, then `reason` on
// standard error; returns the status of the failure (see fail).
static int failwith(const std::string& reason, const char* format, va_list args)
{
    platform::vprint(stdout, format, args);
    // The message before its reason, where both land in one place.
    platform::error lost = flushstdout();
    sayreason(reason, format, reasonsmeet());
    if (!lost)
        return 1;
    failstdout(lost);
    return messagelost;
}

int fail(const platform::error& why, const char* format, ...)
{
    // `why` was taken before anything here could change errno.
    std::string reason = platform::errortext(why);
    va_list args;
    va_start(args, format);
    int status = failwith(reason, format, args);
    va_end(args);
    return status;
}

int failbecause(const char* reason, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int status = failwith(reason, format, args);
    va_end(args);
    return status;
}

bool reasonsmeet()
{
    return platform::stderrisconsole() || platform::stdoutisstderr();
}

void sayreason(const std::string& reason, const char* format, bool together)
{
    size_t n = std::strlen(format);
    bool joined = together && n > 0 && format[n - 1] != '\n';
    platform::print(stderr, "%s%s\n", joined ? ": " : "", reason.c_str());
}

void warn(const char* format, ...)
{
    fflush(stdout);
    va_list args;
    va_start(args, format);
    platform::vprint(stderr, format, args);
    va_end(args);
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

int failstdout(const platform::error& why)
{
    platform::print(stderr, msg::standardoutput, platform::errortext(why).c_str());
    return 1;
}
