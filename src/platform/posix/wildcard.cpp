// Wildcard matching: '*' and '?' only, greedy with one back-up point, over
// characters: a UTF-8 sequence counts as one, any other byte as one, in the
// pattern as in the name.
#include "platform/posix/wildcard.h"

namespace platform {

// The length of the character at `s`: that of the UTF-8 sequence that
// starts there (RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF), or 1 where the bytes form none.
static int charlength(const char* s)
{
    auto byte = [s](int i) { return static_cast<unsigned char>(s[i]); };
    auto follows = [&](int i) { return (byte(i) & 0xC0) == 0x80; };
    unsigned char b = byte(0);
    if (b >= 0xC2 && b <= 0xDF)
        return follows(1) ? 2 : 1;
    if (b >= 0xE0 && b <= 0xEF) {
        unsigned char c = byte(1);
        bool second = (b == 0xE0 ? c >= 0xA0 : true) && (b == 0xED ? c < 0xA0 : true);
        return follows(1) && second && follows(2) ? 3 : 1;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        unsigned char c = byte(1);
        bool second = (b == 0xF0 ? c >= 0x90 : true) && (b == 0xF4 ? c < 0x90 : true);
        return follows(1) && second && follows(2) && follows(3) ? 4 : 1;
    }
    return 1;
}

// True when the characters at `a` and `b` are the same one: a byte that
// forms no character is never the start of one that it does.
static bool samechar(const char* a, const char* b, int& length)
{
    length = charlength(a);
    if (charlength(b) != length)
        return false;
    for (int i = 0; i < length; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

bool wildcardmatch(const char* pattern, const char* name)
{
    if (name[0] == '.' && pattern[0] != '.')
        return false;

    // After a mismatch, the last '*' takes one more character of the name
    // and the rest of the pattern is tried from there. Earlier stars never
    // need to take more.
    const char* star = nullptr;
    const char* resume = nullptr;
    int length = 0;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?') {
            pattern++;
            name += charlength(name);
        } else if (*pattern && samechar(pattern, name, length)) {
            pattern += length;
            name += length;
        } else if (star) {
            pattern = star;
            resume += charlength(resume);
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

}  // namespace platform
