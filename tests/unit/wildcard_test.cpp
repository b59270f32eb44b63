// Matching names against the last component of a pattern, and the walk of
// a pattern over folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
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
        // A pattern's bytes that form no character are one byte each too,
        // never the start of a name's character that * or ? would end.
        {"\xc3*", "\xc3\x80", false},
        {"\xc3*", "\xc3.ts", true},
        {"\xc3?", "\xc3\x80", false},
        {"\xc3?", "\xc3x", true},
        {"\xe2\x82*", "\xe2\x82\xac", false},
        {"\xe2\x82?", "\xe2\x82\xac", false},
        {"a\xc3", "a\xc3\x80", false},
        {"*\xc3", "\xc3\x80\xc3", true},
        {"*\xc3*", "\xc3\x80", false},
        {"\xff*", "\xff.ts", true},
        {"?\xe0\x80\x80", "a\xe0\x80\x80", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::wildcardmatch(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
}

}  // namespace

namespace {

// A scratch folder tree for the walk, removed after the test.
class walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tsheight-walk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void makefolder(const std::string& name) { ASSERT_TRUE(std::filesystem::create_directories(dir + "/" + name)); }
    void makefile(const std::string& name) { std::ofstream(dir + "/" + name).put('G'); }

    // The matches of `pattern` below the scratch folder, named from it.
    std::vector<std::string> matches(const std::string& pattern, platform::searched want = platform::searched::listed)
    {
        std::vector<std::string> names;
        platform::error why;
        std::vector<platform::unlistedfolder> skipped;
        EXPECT_EQ(platform::findfiles(dir + "/" + pattern, names, why, skipped), want) << pattern;
        EXPECT_TRUE(skipped.empty()) << pattern;
        for (std::string& name : names) {
            EXPECT_EQ(name.compare(0, dir.size() + 1, dir + "/"), 0) << name;
            name.erase(0, dir.size() + 1);
        }
        return names;
    }

    std::string dir;
};

// Whole paths in byte order ("a b/x" before "a/x", "a.ts" before "a/"), each
// once where a pattern reaches a file by two ways, and ** for none or any
// number of folders, a link to a folder never followed.
TEST_F(walk, EachMatchOnceInByteOrderOfWholePaths)
{
    for (const char* d : {"a/a/a", "a b", "b", ".h"})
        makefolder(d);
    for (const char* f : {"k.ts", "a.ts", "a/k.ts", "a/a/k.ts", "a/a/a/k.ts", "a b/k.ts", "b/k.ts", ".h/k.ts"})
        makefile(f);
    ASSERT_EQ(symlink("..", (dir + "/b/up").c_str()), 0);
    struct row {
        std::string pattern;
        std::vector<std::string> names;
    } rows[] = {
        {"**/k.ts", {"a b/k.ts", "a/a/a/k.ts", "a/a/k.ts", "a/k.ts", "b/k.ts", "k.ts"}},
        {"**/a/**/k.ts", {"a/a/a/k.ts", "a/a/k.ts", "a/k.ts"}},
        {"a/**/a/**/k.ts", {"a/a/a/k.ts", "a/a/k.ts"}},
        {"**/**/**/k.ts", {"a b/k.ts", "a/a/a/k.ts", "a/a/k.ts", "a/k.ts", "b/k.ts", "k.ts"}},
        {"*/*.ts", {"a b/k.ts", "a/k.ts", "b/k.ts"}},
        {"a*", {"a.ts"}},
        {"a*/k*", {"a b/k.ts", "a/k.ts"}},
        {"a/**", {"a/a/a/k.ts", "a/a/k.ts", "a/k.ts"}},
        {"b/up/*/k.ts", {"b/up/a b/k.ts", "b/up/a/k.ts", "b/up/b/k.ts"}},
        {"b/*/k.ts", {}},
        {"a/k.ts/**/*", {}},
        {"none/**/*.ts", {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(matches(r.pattern), r.names) << r.pattern;
}

// An entry that bears the text of a wildcard component is one more match
// of it in every folder the walk reaches, a folder of that name none; the
// whole pattern that names a file is that file.
TEST_F(walk, EntriesNamedAsTheComponent)
{
    for (const char* d : {"s", "x/*.ts"})
        makefolder(d);
    for (const char* f : {"s/*.ts", "s/a.ts", "x/e.ts"})
        makefile(f);
    struct row {
        std::string pattern;
        std::vector<std::string> names;
    } rows[] = {
        {"**/*.ts", {"s/*.ts", "s/a.ts", "x/e.ts"}},
        {"*/*.ts", {"s/*.ts", "s/a.ts", "x/e.ts"}},
        {"s/*.ts", {"s/*.ts"}},
        {"x/*.ts", {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(matches(r.pattern), r.names) << r.pattern;
}

}  // namespace
