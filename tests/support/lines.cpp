#include "lines.h"

std::string summary(const std::string& name, long long fixed, long long packets)
{
    return name + ": fixed " + std::to_string(fixed) + " sequence headers in " +
           std::to_string(packets) + " packets\n";
}

std::string tally(int files, const tallied& t)
{
    std::string line = std::to_string(files) + " files:";
    const char* sep = " ";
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
