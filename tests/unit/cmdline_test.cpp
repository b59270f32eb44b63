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

// A list of PIDs: each element as one PID is read, a PID given twice kept
// once in the order of its first mention; an element with no number, an
// empty one too, is no list.
TEST(Pid, CommaSeparatedList)
{
    struct {
        const char* arg;
        bool ok;
        std::vector<int32_t> pids;
    } cases[] = {
        {"0x100", true, {0x100}},
        {"0x100,0x200", true, {0x100, 0x200}},
        {"0x200,0x100", true, {0x200, 0x100}},
        {"100,0X200,  1fff", true, {0x100, 0x200, 0x1FFF}},
        {"0x11zz,0x12", true, {0x11, 0x12}},
        {"0x100,0x100", true, {0x100}},
        {"0x100,100,0x200,0x100", true, {0x100, 0x200}},
        {"-1,0xffffffff", true, {-1}},
        {"0x2000,0x100", true, {0x2000, 0x100}},
        {"0x100 0x200", true, {0x100}},
        {"0x100,", false, {}},
        {",0x100", false, {}},
        {"0x100,,0x200", false, {}},
        {"0x100,zz", false, {}},
        {"0x100, ", false, {}},
        {",", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> pids = {7};
        EXPECT_EQ(parsepids(c.arg, pids), c.ok) << '"' << c.arg << '"';
        if (c.ok) {
            EXPECT_EQ(pids, c.pids) << '"' << c.arg << '"';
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
             {"t", "-i", "b.ts", "a.ts", "-x.ts"}, {"t", "--help", "a.ts"},
             {"t", "-s", "a.ts", "0x100", "b.ts"}, {"t", "-i", "a.ts", "Auto", "b.ts"},
             // Of several operands the last is the PID: none here.
             {"t", "a.ts", "0x11", "more"}, {"t", "x.ts", "y.ts", ""},
             // A list with an element that is no PID.
             {"t", "a.ts", "0x100,"}, {"t", "-s", "a.ts", "0x100,,0x200"}, {"t", "a.ts", "b.ts", "0x100,zz"},
             {"t", "-", ",0x100"},
             // An operand after the first that begins with '-' and names no
             // file: an option typed late, or "-" among names.
             {"t", "a.ts", "0x100", "-s"}, {"t", "a.ts", "0x100", "-i"}, {"t", "-s", "a.ts", "0x100", "-i"},
             {"t", "a.ts", "auto", "--keep"}, {"t", "a.ts", "b.ts", "0x100", "-s"},
             {"t", "a.ts", "-s", "b.ts", "0x100"}, {"t", "-i", "a.ts", "-S", "1"}, {"t", "a.ts", "b.ts", "-1"},
             {"t", "a.ts", "0x100", "-"}, {"t", "a.ts", "-", "0x100"}, {"t", "-", "a.ts", "0x100"},
             {"t", "-s", "-", "a.ts", "1"}, {"t", "-", "0x100", "x"},
             // -k and -n: each whole and its own argument, before the first
             // name; with operands enough after them; never with -.
             {"t", "-k"}, {"t", "-k", "-n"}, {"t", "-k", "a.ts"}, {"t", "-n", "-i", "a.ts"},
             {"t", "-kn", "a.ts", "auto"}, {"t", "-K", "a.ts", "auto"}, {"t", "-k", "-x", "a.ts", "auto"},
             {"t", "-n", "--keep", "a.ts", "1"}, {"t", "-s", "-k", "-sx", "a.ts", "1"},
             {"t", "-k", "-S", "100"}, {"t", "a.ts", "auto", "-k"}, {"t", "a.ts", "-n", "auto"},
             {"t", "-k", "a.ts", "b.ts", "0x100", "-n"}, {"t", "-n", "-", "auto"}, {"t", "-k", "-n", "-", "1"},
             {"t", "-k", "-s", "-", "1"}, {"t", "-k", "--help"}, {"t", "-n", "--version"}}) {
        EXPECT_FALSE(parse(args).ok) << testing::PrintToString(args);
    }
}

TEST_F(CommandLine, OptionAndPattern)
{
    struct {
        std::vector<std::string> args;
        bool savemode, inplace;
        std::vector<std::string> names;
        std::vector<int32_t> pids;
        bool autopid;
    } cases[] = {
        {{"t", "*.ts", "0x100"}, false, false, {"*.ts"}, {0x100}, false},
        {{"t", "-s", "*.ts", "100"}, true, false, {"*.ts"}, {0x100}, false},
        {{"t", "-sx", "*.ts", "100"}, true, false, {"*.ts"}, {0x100}, false},
        // A file whose name begins with '-': a name, not a typo.
        {{"t", "-x.ts", "100"}, false, false, {"-x.ts"}, {0x100}, false},
        {{"t", "-x.ts", "a.ts", "b.ts", "1"}, false, false, {"-x.ts", "a.ts", "b.ts"}, {1}, false},
        {{"t", "a.ts", "-x.ts", "b.ts", "1"}, false, false, {"a.ts", "-x.ts", "b.ts"}, {1}, false},
        {{"t", "./-S", "100"}, false, false, {"./-S"}, {0x100}, false},
        // Several operands: the last is the PID, every other a name or a
        // pattern, there or not.
        {{"t", "a.ts", "b.ts", "0x100"}, false, false, {"a.ts", "b.ts"}, {0x100}, false},
        {{"t", "-s", "b.ts", "a.ts", "x.ts", "1"}, true, false, {"b.ts", "a.ts", "x.ts"}, {1}, false},
        {{"t", "x.ts", "a.ts", "0x100"}, false, false, {"x.ts", "a.ts"}, {0x100}, false},
        {{"t", "a.ts", "c.ts", "b.ts", "0x100"}, false, false, {"a.ts", "c.ts", "b.ts"}, {0x100}, false},
        {{"t", "-i", "2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts", "0x100"}, false, true,
         {"2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts"}, {0x100}, false},
        {{"t", "*.ts", "?.m2ts", "0x100"}, false, false, {"*.ts", "?.m2ts"}, {0x100}, false},
        {{"t", "a.ts", "0x11", "extra"}, false, false, {"a.ts", "0x11"}, {0xE}, false},
        // -i: any first argument that begins with it; only the first.
        {{"t", "-i", "*.ts", "0x100"}, false, true, {"*.ts"}, {0x100}, false},
        {{"t", "-inplace", "a.ts", "b.ts", "1"}, false, true, {"a.ts", "b.ts"}, {1}, false},
        {{"t", "-s", "-i", "100"}, true, false, {"-i"}, {0x100}, false},
        {{"t", "-i", "-s", "100"}, false, true, {"-s"}, {0x100}, false},
        // auto, in any letter case, as the PID of one operand or several; a
        // longer word is read as hex.
        {{"t", "*.ts", "auto"}, false, false, {"*.ts"}, {}, true},
        {{"t", "-s", "a.ts", "AUTO"}, true, false, {"a.ts"}, {}, true},
        {{"t", "a.ts", "b.ts", "aUtO"}, false, false, {"a.ts", "b.ts"}, {}, true},
        {{"t", "-i", "b.ts", "a.ts", "x.ts", "auto"}, false, true, {"b.ts", "a.ts", "x.ts"}, {}, true},
        {{"t", "a.ts", "autox"}, false, false, {"a.ts"}, {0xA}, false},
        {{"t", "a.ts", "auto "}, false, false, {"a.ts"}, {0xA}, false},
        {{"t", "a.ts", " auto"}, false, false, {"a.ts"}, {0xA}, false},
        // A list of PIDs, as the PID of one operand or several, in every
        // mode; a PID twice counts once. `auto` is no element of a list.
        {{"t", "a.ts", "0x100,0x200"}, false, false, {"a.ts"}, {0x100, 0x200}, false},
        {{"t", "-s", "*.ts", "0x200,0x100,0x200"}, true, false, {"*.ts"}, {0x200, 0x100}, false},
        {{"t", "-i", "a.ts", "b.ts", "1fff,0x1011"}, false, true, {"a.ts", "b.ts"}, {0x1FFF, 0x1011}, false},
        {{"t", "a.ts", "auto,0x100"}, false, false, {"a.ts"}, {0xA, 0x100}, false},
        // --help and --version only alone.
        {{"t", "--help", "0x100"}, false, false, {"--help"}, {0x100}, false},
        {{"t", "--version", "auto"}, false, false, {"--version"}, {}, true},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        ASSERT_TRUE(p.ok) << line;
        EXPECT_EQ(p.o.savemode, c.savemode) << line;
        EXPECT_EQ(p.o.inplace, c.inplace) << line;
        EXPECT_EQ(p.o.names, c.names) << line;
        EXPECT_EQ(p.o.pids, c.pids) << line;
        EXPECT_EQ(p.o.autopid, c.autopid) << line;
        EXPECT_FALSE(p.o.stream) << line;
        EXPECT_FALSE(p.o.dashoperand) << line;
        EXPECT_FALSE(p.o.help) << line;
        EXPECT_FALSE(p.o.version) << line;
    }
}

// Several options at a time, each its own argument before the first name,
// in any order; the first argument read by its first two characters as
// ever; of -s and -i the second is a name, as it always was.
TEST_F(CommandLine, SeveralOptions)
{
    struct {
        std::vector<std::string> args;
        bool savemode, inplace, keepgoing, survey;
        std::vector<std::string> names;
        bool stream = false;
    } cases[] = {
        {{"t", "*.ts", "auto"}, false, false, false, false, {"*.ts"}},
        {{"t", "-k", "*.ts", "auto"}, false, false, true, false, {"*.ts"}},
        {{"t", "-n", "*.ts", "auto"}, false, false, false, true, {"*.ts"}},
        {{"t", "-k", "-i", "rec/**/*.ts", "auto"}, false, true, true, false, {"rec/**/*.ts"}},
        {{"t", "-i", "-k", "*.ts", "auto"}, false, true, true, false, {"*.ts"}},
        {{"t", "-n", "-k", "a.ts", "b.ts", "1"}, false, false, true, true, {"a.ts", "b.ts"}},
        {{"t", "-k", "-n", "-s", "a.ts", "1"}, true, false, true, true, {"a.ts"}},
        {{"t", "-sx", "-n", "a.ts", "1"}, true, false, false, true, {"a.ts"}},
        {{"t", "-inplace", "-k", "-n", "a.ts", "1"}, false, true, true, true, {"a.ts"}},
        {{"t", "-k", "-k", "a.ts", "1"}, false, false, true, false, {"a.ts"}},
        // Only the first argument is read by its first two characters.
        {{"t", "-k", "-x.ts", "1"}, false, false, true, false, {"-x.ts"}},
        {{"t", "-k", "-s", "-i", "100"}, true, false, true, false, {"-i"}},
        {{"t", "-n", "-i", "-s", "a.ts", "100"}, false, true, false, true, {"-s", "a.ts"}},
        // A stream goes on to its end by itself: -k changes nothing there.
        {{"t", "-k", "-", "auto"}, false, false, true, false, {"-"}, true},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        ASSERT_TRUE(p.ok) << line;
        EXPECT_EQ(p.o.savemode, c.savemode) << line;
        EXPECT_EQ(p.o.inplace, c.inplace) << line;
        EXPECT_EQ(p.o.keepgoing, c.keepgoing) << line;
        EXPECT_EQ(p.o.survey, c.survey) << line;
        EXPECT_EQ(p.o.names, c.names) << line;
        EXPECT_EQ(p.o.stream, c.stream) << line;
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
// "./-" is a file, and so is "-" among names where a file has that name.
// Wherever "-" is an operand, the usage lines go to standard error.
TEST_F(CommandLine, DashIsStandardInput)
{
    struct {
        std::vector<std::string> args;
        bool ok, stream;
        bool dashfile = false;  // a file named "-" there
    } cases[] = {
        {{"t", "-", "0x100"}, true, true},
        {{"t", "-", "auto"}, true, true},
        {{"t", "-", "0x100"}, true, true, true},
        {{"t", "-", "0x100", "x"}, false, false},
        {{"t", "-s", "-", "0x100"}, false, false},
        {{"t", "-i", "-", "auto"}, false, false},
        {{"t", "-", "zz"}, false, false},
        {{"t", "-"}, false, false},
        {{"t", "a.ts", "-", "0x100"}, false, false},
        {{"t", "-", "a.ts", "0x100"}, false, false},
        {{"t", "a.ts", "0x100", "-"}, false, false},
        {{"t", "a.ts", "b.ts", "-", "0x100"}, true, false, true},
        {{"t", "-", "a.ts", "0x100"}, true, false, true},
    };
    for (const auto& c : cases) {
        if (c.dashfile)
            std::fclose(std::fopen("-", "w"));
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args) + (c.dashfile ? " with a file -" : "");
        EXPECT_EQ(p.ok, c.ok) << line;
        EXPECT_TRUE(p.o.dashoperand) << line;
        if (c.ok) {
            EXPECT_EQ(p.o.stream, c.stream) << line;
        }
        std::remove("-");
    }
    parsed p = parse({"t", "./-", "0x100"});
    EXPECT_TRUE(p.ok);
    EXPECT_FALSE(p.o.stream);
    EXPECT_FALSE(p.o.dashoperand);
}
