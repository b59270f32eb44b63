// The run's tally line.
#include "tally.h"

#include <cstdio>
#include <string>

#include "messages.h"
#include "report.h"

// Sorts each started file into one of three counts: failed, stopped and lost all count as failed,
// so fixed + nothing + failed is the number of files started.
void runtally::add(const outcome& o)
{
    switch (o.what()) {
    case outcome::kind::done:
        fixed++;
        break;
    case outcome::kind::nothing:
        nothing++;
        break;
    case outcome::kind::failed:
    case outcome::kind::stopped:
    case outcome::kind::lost:
        failed++;
        break;
    }
}

// Appends `format` with `n` to `line`, parted by ", " from a count before
// it; a count of 0 is left out.
static void addcount(std::string& line, const char* format, size_t n)
{
    if (n == 0)
        return;
    char count[64];
    std::snprintf(count, sizeof count, format, static_cast<unsigned long long>(n));
    // A line still ending in a space takes the count as it is; after an earlier count, ", " parts
    // them.
    if (line.back() != ' ')
        line += ", ";
    line += count;
}

void runtally::say(mode how) const
{
    if (files < 2)
        return;
    size_t started = fixed + nothing + failed;
    char head[64];
    std::snprintf(head, sizeof head, msg::tallyfiles, static_cast<unsigned long long>(files));
    std::string line = head;
    addcount(line, how == mode::survey ? msg::tallywouldfix : msg::tallyfixed, fixed);
    addcount(line, msg::tallynothing, nothing);
    addcount(line, msg::tallyfailed, failed);
    // Files never started are the operands left once every started file is counted: 5 files, 3
    // started gives 2. The test keeps the size_t subtraction from going below 0.
    addcount(line, msg::tallynotstarted, files > started ? files - started : 0);
    warn("%s\n", line.c_str());
}
