// Reading the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "cmdline.h"

namespace {

TEST(Pid, ReadLikeScanfHex)
{
    struct {
        const char* arg;
        bool ok;
        int32_t pid;
    } cases[] = {
        {"0x11", true, 0x11},   {"0X11", true, 0x11},  {"11", true, 0x11},
        {"0x11zz", true, 0x11}, {"  \t1fff", true, 0x1FFF}, {"0x", true, 0},
        {"+0x100", true, 0x100}, {"-1", true, -1},      {"2000", true, 0x2000},
        {"123456789", true, -1}, {"zz", false, 0},      {"", false, 0},
        {"x11", false, 0},      {"0xg", true, 0},      {" ", false, 0},
    };
    for (const auto& c : cases) {
        int32_t pid = 12345;
        EXPECT_EQ(parsepid(c.arg, pid), c.ok) << '"' << c.arg << '"';
        if (c.ok) {
            int32_t expect = c.pid;
            unsigned scanned = 0;
            // The C library agrees where it is defined.
            if (std::sscanf(c.arg, "%x", &scanned) == 1 && c.pid >= 0)
                expect = static_cast<int32_t>(scanned);
            EXPECT_EQ(pid, expect) << '"' << c.arg << '"';
            EXPECT_EQ(pid, c.pid) << '"' << c.arg << '"';
        }
    }
}

struct parsed {
    bool ok;
    options o;
};

parsed parse(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    parsed p;
    p.ok = parsecommandline(static_cast<int>(args.size()), argv.data(), p.o);
    return p;
}

// Runs in a scratch folder holding a.ts and b.ts.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("cmdline." + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        for (const char* n : {"a.ts", "b.ts", "-x.ts"})
            std::fclose(std::fopen(n, "w"));
    }
    void TearDown() override
    {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, old;
};

TEST_F(CommandLine, UsageCases)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"t"}, {"t", "a.ts"}, {"t", "-s", "a.ts"}, {"t", "a.ts", "zz"}, {"t", "-s", "a.ts", "zz"},
             {"t", "a.ts", "b.ts", "zz"}, {"t", "-i"}, {"t", "-i", "a.ts"}, {"t", "-i", "a.ts", "zz"},
             {"t", "--help", "zz"}, {"t", "--version", "zz"}, {"t", "-help"}, {"t", "--HELP"},
             {"t", "-v"}, {"t", "--versions"},
             // A first argument like an option, none of ours and no file.
             {"t", "-S", "a.ts", "0x100"}, {"t", "-S", "100"}, {"t", "--keep", "a.ts", "b.ts", "1"},
             {"t", "-I", "100"}, {"t", "-x", "a.ts", "auto"}, {"t", "--", "a.ts", "1"},
             // A PID that names a file.
             {"t", "a.ts", "b.ts"}, {"t", "-s", "a.ts", "b.ts"}, {"t", "a.ts", "b.ts", "a.ts"},
             {"t", "-i", "b.ts", "a.ts", "-x.ts"}, {"t", "--help", "a.ts"}}) {
        EXPECT_FALSE(parse(args).ok) << testing::PrintToString(args);
    }
}

TEST_F(CommandLine, OptionAndPattern)
{
    struct {
        std::vector<std::string> args;
        bool savemode, inplace;
        std::vector<std::string> names;
        bool expanded;
        int32_t pid;
        bool autopid;
    } cases[] = {
        {{"t", "*.ts", "0x100"}, false, false, {"*.ts"}, false, 0x100, false},
        {{"t", "-s", "*.ts", "100"}, true, false, {"*.ts"}, false, 0x100, false},
        {{"t", "-sx", "*.ts", "100"}, true, false, {"*.ts"}, false, 0x100, false},
        // A file whose name begins with '-': a name, not a typo.
        {{"t", "-x.ts", "100"}, false, false, {"-x.ts"}, false, 0x100, false},
        {{"t", "-x.ts", "a.ts", "b.ts", "1"}, false, false, {"-x.ts", "a.ts", "b.ts"}, true, 1, false},
        {{"t", "./-S", "100"}, false, false, {"./-S"}, false, 0x100, false},
        {{"t", "a.ts", "0x11", "extra"}, false, false, {"a.ts"}, false, 0x11, false},
        // Names a shell expanded: the second operand is a file.
        {{"t", "a.ts", "b.ts", "0x100"}, false, false, {"a.ts", "b.ts"}, true, 0x100, false},
        {{"t", "-s", "b.ts", "a.ts", "x.ts", "1"}, true, false, {"b.ts", "a.ts", "x.ts"}, true, 1, false},
        {{"t", "x.ts", "a.ts", "0x100"}, false, false, {"x.ts", "a.ts"}, true, 0x100, false},
        {{"t", "-s", "a.ts", "0x100", "b.ts"}, true, false, {"a.ts"}, false, 0x100, false},
        // -i: any first argument that begins with it; only the first.
        {{"t", "-i", "*.ts", "0x100"}, false, true, {"*.ts"}, false, 0x100, false},
        {{"t", "-inplace", "a.ts", "b.ts", "1"}, false, true, {"a.ts", "b.ts"}, true, 1, false},
        {{"t", "-s", "-i", "100"}, true, false, {"-i"}, false, 0x100, false},
        {{"t", "-i", "-s", "100"}, false, true, {"-s"}, false, 0x100, false},
        // auto, in any letter case, as the PID of a pattern or of names a
        // shell expanded; a longer word is read as hex.
        {{"t", "*.ts", "auto"}, false, false, {"*.ts"}, false, 0, true},
        {{"t", "-s", "a.ts", "AUTO"}, true, false, {"a.ts"}, false, 0, true},
        {{"t", "-i", "a.ts", "Auto", "b.ts"}, false, true, {"a.ts"}, false, 0, true},
        {{"t", "a.ts", "b.ts", "aUtO"}, false, false, {"a.ts", "b.ts"}, true, 0, true},
        {{"t", "-i", "b.ts", "a.ts", "x.ts", "auto"}, false, true, {"b.ts", "a.ts", "x.ts"}, true, 0, true},
        {{"t", "a.ts", "autox"}, false, false, {"a.ts"}, false, 0xA, false},
        {{"t", "a.ts", "auto "}, false, false, {"a.ts"}, false, 0xA, false},
        {{"t", "a.ts", " auto"}, false, false, {"a.ts"}, false, 0xA, false},
        // --help and --version only alone.
        {{"t", "--help", "0x100"}, false, false, {"--help"}, false, 0x100, false},
        {{"t", "--version", "auto"}, false, false, {"--version"}, false, 0, true},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        ASSERT_TRUE(p.ok) << line;
        EXPECT_EQ(p.o.savemode, c.savemode) << line;
        EXPECT_EQ(p.o.inplace, c.inplace) << line;
        EXPECT_EQ(p.o.names, c.names) << line;
        EXPECT_EQ(p.o.expanded, c.expanded) << line;
        EXPECT_EQ(p.o.pid, c.pid) << line;
        EXPECT_EQ(p.o.autopid, c.autopid) << line;
        EXPECT_FALSE(p.o.help) << line;
        EXPECT_FALSE(p.o.version) << line;
    }
}

TEST_F(CommandLine, HelpAndVersionAlone)
{
    struct {
        const char* arg;
        bool help, version;
    } cases[] = {{"--help", true, false}, {"--version", false, true}};
    for (const auto& c : cases) {
        parsed p = parse({"t", c.arg});
        ASSERT_TRUE(p.ok) << c.arg;
        EXPECT_EQ(p.o.help, c.help) << c.arg;
        EXPECT_EQ(p.o.version, c.version) << c.arg;
        EXPECT_TRUE(p.o.names.empty()) << c.arg;
    }
}

}  // namespace

// "-" alone is standard input, with a PID or auto and without -s or -i;
// "./-", and "-" among names a shell expanded, are files.
TEST_F(CommandLine, DashIsStandardInput)
{
    struct {
        std::vector<std::string> args;
        bool ok, stream;
    } cases[] = {
        {{"t", "-", "0x100"}, true, true},   {{"t", "-", "auto"}, true, true},
        {{"t", "-", "0x100", "x"}, true, true}, {{"t", "-s", "-", "0x100"}, false, false},
        {{"t", "-i", "-", "auto"}, false, false}, {{"t", "./-", "0x100"}, true, false},
        {{"t", "-", "zz"}, false, true},     {{"t", "a.ts", "b.ts", "-", "0x100"}, true, false},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        EXPECT_EQ(p.ok, c.ok) << line;
        if (c.ok) {
            EXPECT_EQ(p.o.stream, c.stream) << line;
        }
    }
}
