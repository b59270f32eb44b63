// The usage lines, --help and --version, on standard output; the usage
// error's reason, where it needs one, and its pointer to --help on standard
// error.
#include "about.h"

#include "cmdline.h"
#include "messages.h"
#include "report.h"

// The project's version, from the build.
#ifndef TSHEIGHT_VERSION
#error "TSHEIGHT_VERSION is set by the build"
#endif

// --help, after the usage lines: every option and each of its spellings,
// the operands, and the manual's name. tests/data/help.txt holds the same
// lines, for the Linux and the Windows tests.
static constexpr char helptext[] =
    "  without -s or -i: each input is replaced by its patched copy\n"
    "  -i: patch input files in place instead of writing copies\n"
    "  -k: go on past a file that fails; the status is then 1 at the end\n"
    "  -n: read and scan each file, say what a run would fix, write nothing\n"
    "  -d: read on past damage (a bad sync byte); each damaged stretch copied as it is\n"
    "  -kn, -in, -snk: options written together, a letter each; never -s with -i\n"
    "  --: ends the options; each argument after it is a name, a pattern or the PID\n"
    "  several names or patterns: the PID last ('tsheight -k a.ts b.ts auto')\n"
    "  -: standard input patched to standard output; not with -s, -i or -n\n"
    "  <0xPID>: hex 0x0 to 0x1FFF, with or without 0x ('0x100' or '100')\n"
    "  auto: as <0xPID>, take each file's video PID from its program tables\n"
    "  0x100,0x200: several PIDs in one pass; auto takes every video PID\n"
    "  an .m2v or .mpg (elementary or program stream): auto patches all its video\n"
    "  pattern: * and ? in any component, ** for any number of folders ('rec/**/*.ts')\n"
    "  -h, --help: this text; --version: the version\n";

// The line that says why, for the usage errors that need one.
static void sayslip(const options& o)
{
    const char* slipped = o.slipped.c_str();
    if (o.why == options::slip::optionisfile)
        platform::print(stderr, msg::optionisfile, slipped, slipped);
    else if (o.why == options::slip::notapid)
        platform::print(stderr, msg::notapid, slipped);
}

int usage(const char* programname, const options& o)
{
    if (o.dashoperand) {
        platform::print(stderr, msg::usage, programname);
        sayslip(o);
        platform::print(stderr, msg::tryhelp, programname);
        return 1;
    }
    say(msg::usage, programname);
    // The usage lines before the lines after them, also where both streams
    // reach one terminal or file.
    platform::error lost = flushstdout();
    sayslip(o);
    platform::print(stderr, msg::tryhelp, programname);
    if (lost)
        failstdout(lost);
    return 1;
}

int help(const char* programname)
{
    say(msg::usage, programname);
    say("%s%s", helptext, msg::manual);
    return 0;
}

int version()
{
    say(msg::version, TSHEIGHT_VERSION);
    return 0;
}
