// tsheight: makes MPEG-2 video coded as 1088 lines say 1080 in its sequence
// headers, in one PID of MPEG-2 transport stream files, in place.
#include "about.h"
#include "cmdline.h"
#include "filerun.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    const char* programname = argc > 0 ? argv[0] : "tsheight";
    options o;
    if (!parsecommandline(argc, argv, o))
        return usage(programname);
    if (o.help)
        return help(programname);
    if (o.version)
        return version();
    fileio io;
    io.console = platform::stderrisconsole();
    return run(o, io);
}
