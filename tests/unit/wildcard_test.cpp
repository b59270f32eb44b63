// Matching names against the last component of a pattern.
#include <gtest/gtest.h>

#include "platform/posix/wildcard.h"

namespace {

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
        // '?' is one UTF-8 character, and '*' never splits one.
        {"caf?.ts", "caf\xc3\xa9.ts", true},          // é, 2 bytes
        {"caf??.ts", "caf\xc3\xa9.ts", false},
        {"?", "\xe2\x82\xac", true},                 // €, 3 bytes
        {"?", "\xf0\x9f\x8e\xac", true},             // 🎬, 4 bytes
        {"??", "\xf0\x9f\x8e\xac", false},
        {"*\xa9.ts", "caf\xc3\xa9.ts", false},      // the tail of é alone
        {"*\xc3\xa9.ts", "caf\xc3\xa9.ts", true},
        {"caf*", "caf\xc3\xa9", true},
        // Bytes that form no character are one each.
        {"??.ts", "\xc3\x28.ts", true},             // a lead byte without its tail
        {"???", "\xe0\x80\x80", true},              // overlong
        {"???", "\xed\xa0\x80", true},              // a surrogate
        {"?", "\xff", true},
        {"*\x80", "\xc3\x80", false},
        {"*\x80", "a\x80", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::wildcardmatch(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
}

}  // namespace
