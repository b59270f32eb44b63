// Matching names against the last component of a pattern.
#include <gtest/gtest.h>

#include "platform/posix/wildcard.h"

namespace {

// Each row pins one rule: '*' and '?' never match a leading dot, '*' may match nothing ("a*"
// matches "a"), '[', ']' and '\' stand for themselves, case counts, and the empty pattern matches
// only the empty name.
TEST(Wildcard, Table)
{
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.ts", "a.ts", true},
        {"*.ts", ".ts", false},
        {"*.ts", "a.ts.out", false},
        {"*.ts", "A.TS", false},
        {"*", "anything", true},
        {"*", ".hidden", false},
        {".*", ".hidden", true},
        {".h?dden", ".hidden", true},
        {"?.ts", "a.ts", true},
        {"?.ts", "ab.ts", false},
        {"?.ts", ".ts", false},
        {"??", "a", false},
        {"a*", "a", true},
        {"*a*b*c", "xxaxxbxxbc", true},
        {"*a*b*c", "xxaxxbxxbcx", false},
        {"a**b", "ab", true},
        {"[a].ts", "[a].ts", true},
        {"[a].ts", "a.ts", false},
        {"\\*.ts", "\\x.ts", true},
        {"\\*.ts", "*.ts", false},
        {"rec 2024 (1).ts", "rec 2024 (1).ts", true},
        {"", "", true},
        {"", "a", false},
        {"*?", "", false},
    };
    // Every row runs even after one fails, and the message prints both strings so the failing pair
    // shows.
    for (const auto& c : cases)
        EXPECT_EQ(platform::wildcardmatch(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
}

}  // namespace
