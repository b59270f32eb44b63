// The tool run with tests/interpose.cpp preloaded: chosen calls fail, the
// input changes at a chosen call, and FICLONERANGE shares extents on any file
// system (the library's comment gives its rules).
#pragma once

#include <unistd.h>

#include <string>

#include "tool.h"

// A child that runs with `rules`, and with `share` a file system that shares
// extents.
inline childsetup interposed(const std::string& rules, bool share = false)
{
    childsetup s;
    s.environment = {"LD_PRELOAD=" TSHEIGHT_INTERPOSER, "TSHEIGHT_INTERPOSE=" + rules,
                     std::string("TSHEIGHT_INTERPOSE_SHARE=") + (share ? "1" : "0")};
    return s;
}

// Why the library does not reach the tool here (an emulator, a static
// binary); empty when it does. Tried on a file made in `dir`.
inline std::string interposermissing(const std::string& dir)
{
#ifdef TSHEIGHT_QEMU
    (void)dir;
    return "the tool runs under an emulator, which would preload the library of another architecture";
#else
    if (!writefile(dir + "/probe.ts", {}))
        return "cannot make a file to try the library on";
    toolresult t = runtool({"tsheight", "probe.ts", "0x100"}, dir, interposed("open:probe.ts:1:EDQUOT"));
    bool reached = t.out == "Error opening file \"probe.ts\" for reading\n";
    if (unlink((dir + "/probe.ts").c_str()) != 0 || !reached)
        return "the preloaded library does not reach the tool (a static binary?)";
    return "";
#endif
}

// A scratch folder for tests that need the library to reach the tool:
// each is skipped, with the reason, where it does not.
class preloaded : public e2e {
protected:
    void SetUp() override
    {
        e2e::SetUp();
        std::string missing = interposermissing(dir);
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

// The start of a shell command that runs the tool so.
inline std::string interposedcommand(const std::string& rules)
{
    return "env LD_PRELOAD='" TSHEIGHT_INTERPOSER "' TSHEIGHT_INTERPOSE='" + rules + "' "
           + toolcommand();
}
