// The progress line.
#include "progress.h"

#include <cstdio>

namespace {

constexpr auto redraw = std::chrono::milliseconds(100);
constexpr size_t namewidth = 40;
constexpr double mb = 1e6;

}  // namespace

void progressline::start(const std::string& n, int64_t size)
{
    if (!on)
        return;
    name = n.size() <= namewidth ? n : "..." + n.substr(n.size() - (namewidth - 3));
    total = size;
    begin = clock::now();
    draw(0);
}

void progressline::update(int64_t done)
{
    if (!on)
        return;
    clock::time_point now = clock::now();
    if (now - last >= redraw)
        draw(done);
}

void progressline::draw(int64_t done)
{
    last = clock::now();
    double seconds = std::chrono::duration<double>(last - begin).count();
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    double rate = seconds > 0 ? static_cast<double>(done) / mb / seconds : 0;
    char line[160];
    int n = std::snprintf(line, sizeof line, "%s %3d%% %.1f of %.1f MB %.1f MB/s", name.c_str(),
                          percent, static_cast<double>(done) / mb, static_cast<double>(total) / mb, rate);
    if (n < 0)
        return;
    // Spaces over what is left of a longer line before.
    std::fprintf(stderr, "\r%s%*s", line, shown > n ? shown - n : 0, "");
    if (n > shown)
        shown = n;
}

void progressline::clear()
{
    if (shown == 0)
        return;
    std::fprintf(stderr, "\r%*s\r", shown, "");
    shown = 0;
}
