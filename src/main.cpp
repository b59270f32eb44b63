// tsheight: makes MPEG-2 video coded as 1088 lines say 1080 in its sequence
// headers, in one PID of MPEG-2 transport stream files, each replaced by its
// patched copy, kept beside it, or patched in place.
#include <cstdio>

#include "about.h"
#include "cmdline.h"
#include "messages.h"
#include "platform/platform.h"
#include "report.h"
#include "run.h"

int main(int argc, char** argv)
{
    // Before anything opens a file.
    if (platform::error e = platform::setupprocess()) {
        fprintf(stderr, msg::standardstreams, platform::errortext(e).c_str());
        return 1;
    }
    const char* programname = argc > 0 ? argv[0] : "tsheight";
    options o;
    int status;
    if (!parsecommandline(argc, argv, o)) {
        status = usage(programname);
    } else if (o.help) {
        status = help(programname);
    } else if (o.version) {
        status = version();
    } else {
        fileio io;
        runsettings s;
        s.console = platform::stderrisconsole();
        status = run(o, s, io);
    }
    // What standard output still holds goes out now; if it cannot, the run
    // did not say what it did, and that is a failure.
    if (platform::error e = flushstdout())
        status = failstdout(e);
    return status;
}
