// The progress line.
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

// The characters a console shows two columns wide: the East Asian wide and
// fullwidth ones of Unicode (Hangul, CJK, kana, fullwidth forms) and the
// emoji; first and last code point of each range.
constexpr char32_t wideranges[][2] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18AFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

// The code point of the UTF-8 sequence at `s[at]` and, in `length`, its
// bytes.
char32_t codepoint(const std::string& s, size_t at, size_t& length)
{
    unsigned char lead = static_cast<unsigned char>(s[at]);
    size_t tails = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = tails == 0 ? lead : lead & (0x3F >> tails);
    length = 1;
    while (length <= tails && at + length < s.size() && continuation(s[at + length]))
        c = c << 6 | (static_cast<unsigned char>(s[at + length++]) & 0x3F);
    return c;
}

// Columns the character at `s[at]` takes on a console: two for a wide one,
// none for a stray tail byte (as a console shows nothing for it), else one;
// `length` is its bytes.
int columnsat(const std::string& s, size_t at, size_t& length)
{
    char32_t c = codepoint(s, at, length);
    if (continuation(s[at]))
        return 0;
    for (const auto& r : wideranges)
        if (c >= r[0] && c <= r[1])
            return 2;
    return 1;
}

// Columns a name takes: a UTF-8 sequence counted as its character, two for
// a wide one.
int columns(const std::string& s)
{
    int n = 0;
    for (size_t at = 0, length = 0; at < s.size(); at += length)
        n += columnsat(s, at, length);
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
    // The characters' starts, then as many from the end as fit.
    std::vector<size_t> starts;
    for (size_t at = 0, length = 0; at < name.size(); at += length) {
        starts.push_back(at);
        codepoint(name, at, length);
    }
    size_t from = name.size();
    for (int kept = 0; !starts.empty(); starts.pop_back()) {
        size_t length;
        int w = columnsat(name, starts.back(), length);
        if (kept + w > width - ellipsiswidth)
            break;
        kept += w;
        from = starts.back();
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
