// Messages and error texts.
#include <cstdarg>
#include <cstdio>

#include "report.h"

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

int fail(const platform::error& why, const char* format, ...)
{
    // `why` was taken before anything here could change errno.
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);  // the message before its reason, also on one terminal
    fprintf(stderr, "%s\n", platform::errortext(why).c_str());
    return 1;
}
