// The usage lines, --help and --version, on standard output; the usage
// error's pointer to --help on standard error.
#include "about.h"

#include "messages.h"
#include "report.h"

// The project's version, from the build.
#ifndef TSHEIGHT_VERSION
#error "TSHEIGHT_VERSION is set by the build"
#endif

int usage(const char* programname, bool onstderr)
{
    if (onstderr) {
        platform::print(stderr, msg::usage, programname);
        platform::print(stderr, msg::tryhelp, programname);
        return 1;
    }
    say(msg::usage, programname);
    // The usage lines before the line after them, also where both streams
    // reach one terminal or file.
    platform::error lost = flushstdout();
    platform::print(stderr, msg::tryhelp, programname);
    if (lost)
        failstdout(lost);
    return 1;
}

int help(const char* programname)
{
    say(msg::usage, programname);
    say("%s%s", msg::help, msg::manual);
    return 0;
}

int version()
{
    say(msg::version, TSHEIGHT_VERSION);
    return 0;
}
