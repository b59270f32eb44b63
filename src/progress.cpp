// The progress line.
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr auto redraw = std::chrono::milliseconds(100);
constexpr int namewidth = 40;   // at most, on a wide console
constexpr int fallbackwidth = 80;  // a console that does not say
constexpr char ellipsis[] = "...";
constexpr int ellipsiswidth = 3;
constexpr double mb = 1e6;

bool continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Columns a name takes: one per character, a UTF-8 sequence counted once.
int columns(const std::string& s)
{
    int n = 0;
    for (char c : s)
        n += !continuation(c);
    return n;
}

// The last characters of `name`, after "...", in at most `width` columns;
// never a part of a character.
std::string cutname(const std::string& name, int width)
{
    if (columns(name) <= width)
        return name;
    if (width <= ellipsiswidth)
        return std::string(ellipsis, static_cast<size_t>(width > 0 ? width : 0));
    size_t from = name.size();
    for (int kept = 0; from > 0;) {
        size_t at = from - 1;
        while (at > 0 && continuation(name[at]))
            at--;
        if (kept + 1 > width - ellipsiswidth)
            break;
        kept++;
        from = at;
    }
    return ellipsis + name.substr(from);
}

}  // namespace

void progressline::start(const std::string& n, int64_t size)
{
    if (!on)
        return;
    name = n;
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
    char figures[96];
    int n = std::snprintf(figures, sizeof figures, " %3d%% %.1f of %.1f MB %.1f MB/s", percent,
                          static_cast<double>(done) / mb, static_cast<double>(total) / mb, rate);
    if (n < 0)
        return;
    // One column short of the console's width, so that the line never wraps
    // (a wrapped line cannot be erased); the name gets what the figures
    // leave, and on a console too narrow for them the figures are cut.
    int width = platform::consolewidth();
    int room = (width > 0 ? width : fallbackwidth) - 1;
    std::string line = cutname(name, std::min(namewidth, room - n)) + figures;
    if (columns(line) > room)
        line.resize(static_cast<size_t>(room > 0 ? room : 0));
    int shownnow = columns(line);
    // Spaces over what is left of a longer line before, within the width.
    int old = std::min(shown, room);
    platform::print(stderr, "\r%s%*s", line.c_str(), old > shownnow ? old - shownnow : 0, "");
    shown = std::max(old, shownnow);
}

void progressline::clear()
{
    if (shown == 0)
        return;
    platform::print(stderr, "\r%*s\r", shown, "");
    shown = 0;
}
