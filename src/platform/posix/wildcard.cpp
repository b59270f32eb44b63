// Wildcard matching: '*' and '?' only, greedy with one back-up point.
#include "platform/posix/wildcard.h"

namespace platform {

bool wildcardmatch(const char* pattern, const char* name)
{
    if (name[0] == '.' && pattern[0] != '.')
        return false;

    // After a mismatch, the last '*' takes one more character of the name
    // and the rest of the pattern is tried from there. Earlier stars never
    // need to take more.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == '\0';
}

}  // namespace platform
