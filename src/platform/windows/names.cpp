// Names on Windows: the system takes and gives them as UTF-16, the run holds
// them as UTF-8, as on POSIX. NTFS allows a name any 16-bit units, a lone
// surrogate too, which no UTF-8 can say; such a unit is kept as the three
// bytes its value would take (WTF-8), so that the name converts back to the
// very units it had and reaches the same file. A path too long for the
// system's plain form (MAX_PATH) is given in its full form after "\\?\",
// which has no such limit.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/native.h"

namespace platform {

static constexpr unsigned highfirst = 0xD800, lowfirst = 0xDC00, lowlast = 0xDFFF;
static constexpr unsigned surrogatebits = 10;
static constexpr unsigned planefirst = 0x10000, lastcodepoint = 0x10FFFF;

static bool ishigh(unsigned u)
{
    return u >= highfirst && u < lowfirst;
}

static bool islow(unsigned u)
{
    return u >= lowfirst && u <= lowlast;
}

static void pututf8(std::string& s, unsigned c)
{
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < planefirst) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string fromwide(const wchar_t* w)
{
    std::string s;
    for (size_t i = 0; w[i] != 0; i++) {
        unsigned u = static_cast<unsigned>(w[i]) & 0xFFFF;
        unsigned next = static_cast<unsigned>(w[i + 1]) & 0xFFFF;
        if (ishigh(u) && islow(next)) {
            pututf8(s, planefirst + ((u - highfirst) << surrogatebits) + (next - lowfirst));
            i++;
        } else {
            pututf8(s, u);  // a lone surrogate as the value it has
        }
    }
    return s;
}

bool towide(const std::string& s, std::wstring& w)
{
    w.clear();
    for (size_t i = 0; i < s.size();) {
        unsigned c = static_cast<unsigned char>(s[i]);
        int more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2
                 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
        if (more < 0 || s.size() - i <= static_cast<size_t>(more))
            return false;
        if (more > 0)
            c &= 0x3F >> more;
        for (int k = 1; k <= more; k++) {
            unsigned b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = c << 6 | (b & 0x3F);
        }
        // The shortest form only, and nothing past the last code point.
        static constexpr unsigned least[] = {0, 0x80, 0x800, planefirst};
        if (c < least[more] || c > lastcodepoint)
            return false;
        if (c >= planefirst) {
            w += static_cast<wchar_t>(highfirst + ((c - planefirst) >> surrogatebits));
            w += static_cast<wchar_t>(lowfirst + ((c - planefirst) & 0x3FF));
        } else {
            w += static_cast<wchar_t>(c);
        }
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// The longest path the plain form takes, its terminating 0 apart; a folder's
// is 12 shorter, room for a name of 8.3 in it.
static constexpr size_t plainpathmax = MAX_PATH - 1 - 12;

error nativename(const std::string& name, std::wstring& w)
{
    if (!towide(name, w))
        return error{ERROR_NO_UNICODE_TRANSLATION, true};
    // Short, or already in the prefixed form: as it is. The full path is
    // what the limit counts, a relative name joined to the current folder.
    static constexpr wchar_t prefix[] = L"\\\\?\\";
    if (w.compare(0, 4, prefix) == 0)
        return {};
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return lastwindows();
    if (n - 1 <= plainpathmax)
        return {};
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size())
        return lastwindows();
    full.resize(n);
    // "\\server\share\..." becomes "\\?\UNC\server\share\...".
    if (full.compare(0, 2, L"\\\\") == 0)
        w = L"\\\\?\\UNC" + full.substr(1);
    else
        w = prefix + full;
    return {};
}

}  // namespace platform
