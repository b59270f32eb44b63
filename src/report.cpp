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

int fail(const platform::error& why, const char* format, ...)
{
    // `why` was taken before anything here could change errno.
    va_list args;
    va_start(args, format);
    platform::vprint(stdout, format, args);
    va_end(args);
    // The message before its reason, also on one terminal, where a message
    // without a line feed of its own is parted from its reason.
    platform::error lost = flushstdout();
    sayreason(why, format);
    if (lost)
        failstdout(lost);
    return 1;
}

void sayreason(const platform::error& why, const char* format)
{
    size_t n = std::strlen(format);
    bool joined = platform::stderrisconsole() && n > 0 && format[n - 1] != '\n';
    platform::print(stderr, "%s%s\n", joined ? ": " : "", platform::errortext(why).c_str());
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
