// The usage lines, --help and --version, on standard output.
#include "about.h"

#include "messages.h"
#include "report.h"

// The project's version, from the build.
#ifndef TSHEIGHT_VERSION
#error "TSHEIGHT_VERSION is set by the build"
#endif

int usage(const char* programname)
{
    say(msg::usage, programname);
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
