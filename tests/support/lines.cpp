/*
 * Builds the exact text the tests compare the tool's output against, each line ending in "\n",
 * with names and counts put in by concatenation.
 */
#include "lines.h"

std::string summary(const std::string& name, long long fixed, long long packets)
{
    return name + ": fixed " + std::to_string(fixed) + " sequence headers in " +
           std::to_string(packets) + " packets\n";
}

std::string tally(int files, const tallied& t)
{
    std::string line = std::to_string(files) + " files:";
    // A space goes before the first count and ", " before each later one: tally(3, {fixed = 2,
    // failed = 1}) gives "3 files: 2 fixed, 1 failed\n".
    const char* sep = " ";
    // Counts of 0 are skipped, so with all of them 0 the line is "3 files:" alone.
    auto count = [&](int n, const char* what) {
        if (n == 0)
            return;
        line += sep + std::to_string(n) + " " + what;
        sep = ", ";
    };
    count(t.fixed, t.survey ? "would be fixed" : "fixed");
    count(t.nothing, "with nothing to fix");
    count(t.failed, "failed");
    count(t.notstarted, "not started");
    return line + "\n";
}

std::string usagetext(const std::string& argv0)
{
    return "Usage: " + argv0 +
           " [-s] <input file/pattern> <0xPID>\n"
           "  -s: save input files instead of overwriting them\n";
}

std::string tryline(const std::string& argv0)
{
    return "Try '" + argv0 + " --help' for -i, auto, - and the other options.\n";
}

std::string optionfileline(const std::string& name)
{
    return "Error: \"" + name + "\" is a file as well as an option; give -- before the names, or ./" + name + "\n";
}

std::string notpidline(const std::string& arg)
{
    return "Error: \"" + arg + "\" is not a PID (hex 0x0 to 0x1FFF, a list such as 0x100,0x200, or auto)\n";
}
