// tsheight: makes MPEG-2 video coded as 1088 lines say 1080 in its sequence
// headers, in the PIDs given or found in each file's program tables, in
// MPEG-2 transport stream files, each replaced by its patched copy, kept
// beside it, or patched in place, or read and scanned without a write, or
// in a stream from standard input to standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "about.h"
#include "cmdline.h"
#include "messages.h"
#include "platform/platform.h"
#include "report.h"
#include "run.h"

// The tool, over its command line in UTF-8.
static int tsheight(int argc, char** argv)
{
    // Before anything opens a file.
    if (platform::error e = platform::setupprocess()) {
        platform::print(stderr, msg::standardstreams, platform::errortext(e).c_str());
        return 1;
    }
    const char* programname = argc > 0 ? argv[0] : "tsheight";
    options o;
    int status;
    if (!parsecommandline(argc, argv, o)) {
        status = usage(programname, o);
    } else if (o.help) {
        status = help(programname);
    } else if (o.version) {
        status = version();
    } else {
        fileio io;
        runsettings s;
        s.console = platform::stderrisconsole();
        s.damaged = o.damaged;
        status = run(o, s, io);
    }
    // What standard output still holds goes out now; if it cannot, the run
    // did not say what it did, and that is a failure.
    if (platform::error e = flushstdout())
        status = exitstatus(failstdout(e));
    return status;
}

#ifdef _WIN32
// Windows gives the command line as UTF-16, every character of every name in
// it; the run holds it as UTF-8, as on POSIX.
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++)
        args.push_back(platform::fromwide(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return tsheight(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return tsheight(argc, argv);
}
#endif
