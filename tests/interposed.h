// The tool run with tests/interpose.cpp preloaded: chosen calls fail, the
// input changes at a chosen call, and FICLONERANGE shares extents on any file
// system (the library's comment gives its rules).
#pragma once

#include <string>

#include "tool.h"

// Why the library cannot be preloaded here; empty when it can.
inline std::string interposermissing()
{
#ifdef TSHEIGHT_QEMU
    return "the tool runs under an emulator, which would preload the library of another architecture";
#else
    return "";
#endif
}

// A child that runs with `rules`, and with `share` a file system that shares
// extents.
inline childsetup interposed(const std::string& rules, bool share = false)
{
    childsetup s;
    s.environment = {"LD_PRELOAD=" TSHEIGHT_INTERPOSER, "TSHEIGHT_INTERPOSE=" + rules,
                     std::string("TSHEIGHT_INTERPOSE_SHARE=") + (share ? "1" : "0")};
    return s;
}

// The start of a shell command that runs the tool so.
inline std::string interposedcommand(const std::string& rules)
{
    return "env LD_PRELOAD='" TSHEIGHT_INTERPOSER "' TSHEIGHT_INTERPOSE='" + rules + "' "
           + toolcommand();
}
