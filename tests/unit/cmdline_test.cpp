// Reading the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "cmdline.h"

namespace {

// A PID is the whole argument: hex digits, with or without 0x or 0X, from
// 0x0 to 0x1FFF; nothing before, after or between.
TEST(Pid, WholeHexNumberUpTo0x1FFF)
{
    struct {
        const char* arg;
        bool ok;
        int32_t pid;
    } cases[] = {
        {"0x11", true, 0x11},    {"0X11", true, 0x11},    {"11", true, 0x11},      {"1fff", true, 0x1FFF},
        {"0x1FFF", true, 0x1FFF}, {"0x0", true, 0},       {"0", true, 0},          {"0x0100", true, 0x100},
        {"000000001fff", true, 0x1FFF}, {"0xa", true, 0xA}, {"A", true, 0xA},
        // Past 13 bits, however written.
        {"0x2000", false, 0},    {"2000", false, 0},      {"0x10000", false, 0},   {"123456789", false, 0},
        {"ffffffffffffffffffff", false, 0},
        // Anything but hex digits in it.
        {"0x11zz", false, 0},    {"0x1OO", false, 0},     {"atuo", false, 0},      {"aut", false, 0},
        {" 0x11", false, 0},     {"0x11 ", false, 0},     {"  \t1fff", false, 0}, {"+0x100", false, 0},
        {"-1", false, 0},        {"0x", false, 0},        {"x11", false, 0},       {"0xg", false, 0},
        {"zz", false, 0},        {"", false, 0},          {" ", false, 0},         {"0x0x1", false, 0},
    };
    for (const auto& c : cases) {
        int32_t pid = 12345;
        EXPECT_EQ(parsepid(c.arg, pid), c.ok) << '"' << c.arg << '"';
        if (c.ok) {
            EXPECT_EQ(pid, c.pid) << '"' << c.arg << '"';
        }
    }
}

// A list of PIDs: each element a whole PID, a PID given twice kept once in
// the order of its first mention; an element that is no PID, an empty one
// too, is no list.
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
        {"100,0X200,1fff", true, {0x100, 0x200, 0x1FFF}},
        {"0x100,0x100", true, {0x100}},
        {"0x100,100,0x200,0x100", true, {0x100, 0x200}},
        {"100,  1fff", false, {}},
        {"0x11zz,0x12", false, {}},
        {"-1,0xffffffff", false, {}},
        {"0x2000,0x100", false, {}},
        {"0x100,0x2000", false, {}},
        {"0x100 0x200", false, {}},
        {"auto,0x100", false, {}},
        {"0x100,auto", false, {}},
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
             {"t", "-I", "100"}, {"t", "-x", "a.ts", "auto"},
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
             // -k and -n: before the first name, spelled whole or written
             // together; with operands enough after them; never with -.
             {"t", "-k"}, {"t", "-k", "-n"}, {"t", "-k", "a.ts"}, {"t", "-n", "-i", "a.ts"},
             {"t", "-K", "a.ts", "auto"}, {"t", "-k", "-x", "a.ts", "auto"},
             {"t", "-n", "--keep", "a.ts", "1"}, {"t", "-s", "-k", "-sx", "a.ts", "1"},
             {"t", "-k", "-S", "100"}, {"t", "a.ts", "auto", "-k"}, {"t", "a.ts", "-n", "auto"},
             {"t", "-k", "a.ts", "b.ts", "0x100", "-n"}, {"t", "-n", "-", "auto"}, {"t", "-k", "-n", "-", "1"},
             {"t", "-k", "-s", "-", "1"}, {"t", "-k", "--help"}, {"t", "-n", "--version"},
             // -s with -i, in one argument or two, in any order.
             {"t", "-s", "-i", "100"}, {"t", "-i", "-s", "100"}, {"t", "-si", "a.ts", "1"},
             {"t", "-is", "a.ts", "1"}, {"t", "-sin", "a.ts", "1"}, {"t", "-k", "-si", "a.ts", "1"},
             {"t", "-k", "-s", "-i", "100"}, {"t", "-n", "-i", "-s", "a.ts", "100"},
             {"t", "-save", "-i", "a.ts", "1"}, {"t", "-inplace", "-s", "a.ts", "1"},
             {"t", "-ns", "-ki", "a.ts", "1"},
             // Only the first argument is read by its first two characters.
             {"t", "-k", "-save", "a.ts", "1"}, {"t", "-n", "-inplace", "a.ts", "1"}, {"t", "-kx", "a.ts", "1"},
             {"t", "-nS", "a.ts", "1"}, {"t", "-k-n", "a.ts", "1"},
             // -- ends the options: what follows are operands, too few here,
             // or a PID that is none.
             {"t", "--"}, {"t", "--", "a.ts"}, {"t", "-k", "--", "a.ts"}, {"t", "--", "a.ts", "-s"},
             {"t", "--", "a.ts", "b.ts", "-k"}, {"t", "-n", "--", "-", "auto"}, {"t", "--", "--help"},
             // The whole PID operand is a PID, a list of them, or auto.
             {"t", "a.ts", "atuo"}, {"t", "a.ts", "0x1OO"}, {"t", "a.ts", "0x10000"}, {"t", "a.ts", "0x2000"},
             {"t", "a.ts", "auto,0x100"}, {"t", "a.ts", "0x11zz"}, {"t", "a.ts", " 0x11"}, {"t", "a.ts", "-1"},
             {"t", "a.ts", "autox"}, {"t", "a.ts", "auto "}, {"t", "a.ts", " auto"}, {"t", "a.ts", "0x"},
             {"t", "a.ts", "0x11", "extra"}, {"t", "-i", "a.ts", "b.ts", "0x100,0x2000"}, {"t", "-", "atuo"},
             {"t", "a.ts", "+0x100"}, {"t", "-kn", "-", "auto"}, {"t", "-in", "-", "auto"}}) {
        EXPECT_FALSE(parse(args).ok) << testing::PrintToString(args);
    }
}

TEST_F(CommandLine, OptionAndPattern)
{
    struct {
        std::vector<std::string> args;
        mode how;
        std::vector<std::string> names;
        std::vector<int32_t> pids;
        bool autopid;
    } cases[] = {
        {{"t", "*.ts", "0x100"}, mode::replace, {"*.ts"}, {0x100}, false},
        {{"t", "-s", "*.ts", "100"}, mode::keep, {"*.ts"}, {0x100}, false},
        {{"t", "-sx", "*.ts", "100"}, mode::keep, {"*.ts"}, {0x100}, false},
        // A file whose name begins with '-': a name, not a typo.
        {{"t", "-x.ts", "100"}, mode::replace, {"-x.ts"}, {0x100}, false},
        {{"t", "-x.ts", "a.ts", "b.ts", "1"}, mode::replace, {"-x.ts", "a.ts", "b.ts"}, {1}, false},
        {{"t", "a.ts", "-x.ts", "b.ts", "1"}, mode::replace, {"a.ts", "-x.ts", "b.ts"}, {1}, false},
        {{"t", "./-S", "100"}, mode::replace, {"./-S"}, {0x100}, false},
        // Several operands: the last is the PID, every other a name or a
        // pattern, there or not.
        {{"t", "a.ts", "b.ts", "0x100"}, mode::replace, {"a.ts", "b.ts"}, {0x100}, false},
        {{"t", "-s", "b.ts", "a.ts", "x.ts", "1"}, mode::keep, {"b.ts", "a.ts", "x.ts"}, {1}, false},
        {{"t", "x.ts", "a.ts", "0x100"}, mode::replace, {"x.ts", "a.ts"}, {0x100}, false},
        {{"t", "a.ts", "c.ts", "b.ts", "0x100"}, mode::replace, {"a.ts", "c.ts", "b.ts"}, {0x100}, false},
        {{"t", "-i", "2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts", "0x100"}, mode::inplace,
         {"2024-05-01.ts", "2024-05-02.ts", "2024-05-03.ts"}, {0x100}, false},
        {{"t", "*.ts", "?.m2ts", "0x100"}, mode::replace, {"*.ts", "?.m2ts"}, {0x100}, false},
        {{"t", "a.ts", "0x11", "e"}, mode::replace, {"a.ts", "0x11"}, {0xE}, false},
        // -i: any first argument that begins with it; only the first.
        {{"t", "-i", "*.ts", "0x100"}, mode::inplace, {"*.ts"}, {0x100}, false},
        {{"t", "-inplace", "a.ts", "b.ts", "1"}, mode::inplace, {"a.ts", "b.ts"}, {1}, false},
        // auto, in any letter case, as the PID of one operand or several.
        {{"t", "*.ts", "auto"}, mode::replace, {"*.ts"}, {}, true},
        {{"t", "-s", "a.ts", "AUTO"}, mode::keep, {"a.ts"}, {}, true},
        {{"t", "a.ts", "b.ts", "aUtO"}, mode::replace, {"a.ts", "b.ts"}, {}, true},
        {{"t", "-i", "b.ts", "a.ts", "x.ts", "auto"}, mode::inplace, {"b.ts", "a.ts", "x.ts"}, {}, true},
        {{"t", "a.ts", "0xA"}, mode::replace, {"a.ts"}, {0xA}, false},
        {{"t", "a.ts", "0"}, mode::replace, {"a.ts"}, {0}, false},
        {{"t", "a.ts", "0X1FFF"}, mode::replace, {"a.ts"}, {0x1FFF}, false},
        // A list of PIDs, as the PID of one operand or several, in every
        // mode; a PID twice counts once. `auto` is no element of a list.
        {{"t", "a.ts", "0x100,0x200"}, mode::replace, {"a.ts"}, {0x100, 0x200}, false},
        {{"t", "-s", "*.ts", "0x200,0x100,0x200"}, mode::keep, {"*.ts"}, {0x200, 0x100}, false},
        {{"t", "-i", "a.ts", "b.ts", "1fff,0x1011"}, mode::inplace, {"a.ts", "b.ts"}, {0x1FFF, 0x1011}, false},
        // --help and --version only alone.
        {{"t", "--help", "0x100"}, mode::replace, {"--help"}, {0x100}, false},
        {{"t", "--version", "auto"}, mode::replace, {"--version"}, {}, true},
        // -- ends the options: every argument after it a name, a pattern or
        // the PID, whatever it begins with.
        {{"t", "--", "a.ts", "1"}, mode::replace, {"a.ts"}, {1}, false},
        {{"t", "--", "-s", "1"}, mode::replace, {"-s"}, {1}, false},
        {{"t", "-s", "--", "-i", "a.ts", "1"}, mode::keep, {"-i", "a.ts"}, {1}, false},
        {{"t", "--", "-k", "--", "auto"}, mode::replace, {"-k", "--"}, {}, true},
        {{"t", "--", "--help", "1"}, mode::replace, {"--help"}, {1}, false},
        {{"t", "--", "-S", "*.ts", "-x", "1"}, mode::replace, {"-S", "*.ts", "-x"}, {1}, false},
        {{"t", "-i", "--", "a.ts", "0x100,0x200"}, mode::inplace, {"a.ts"}, {0x100, 0x200}, false},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        ASSERT_TRUE(p.ok) << line;
        EXPECT_EQ(p.o.how, c.how) << line;
        EXPECT_EQ(p.o.foretold, mode::replace) << line;
        EXPECT_EQ(p.o.names, c.names) << line;
        EXPECT_EQ(p.o.pids, c.pids) << line;
        EXPECT_EQ(p.o.autopid, c.autopid) << line;
        EXPECT_FALSE(p.o.stream) << line;
        EXPECT_FALSE(p.o.dashoperand) << line;
        EXPECT_FALSE(p.o.help) << line;
        EXPECT_FALSE(p.o.version) << line;
    }
}

// Several options at a time before the first name, in any order, each its
// own argument or written together after one '-' (-kn is -k -n); the first
// argument, where it holds another letter, read by its first two characters
// as ever.
TEST_F(CommandLine, SeveralOptions)
{
    struct {
        std::vector<std::string> args;
        mode how, foretold;
        bool keepgoing;
        std::vector<std::string> names;
        bool stream = false;
        bool damaged = false;
    } cases[] = {
        {{"t", "*.ts", "auto"}, mode::replace, mode::replace, false, {"*.ts"}},
        {{"t", "-k", "*.ts", "auto"}, mode::replace, mode::replace, true, {"*.ts"}},
        {{"t", "-n", "*.ts", "auto"}, mode::survey, mode::replace, false, {"*.ts"}},
        {{"t", "-k", "-i", "rec/**/*.ts", "auto"}, mode::inplace, mode::replace, true, {"rec/**/*.ts"}},
        {{"t", "-i", "-k", "*.ts", "auto"}, mode::inplace, mode::replace, true, {"*.ts"}},
        {{"t", "-n", "-k", "a.ts", "b.ts", "1"}, mode::survey, mode::replace, true, {"a.ts", "b.ts"}},
        {{"t", "-k", "-n", "-s", "a.ts", "1"}, mode::survey, mode::keep, true, {"a.ts"}},
        {{"t", "-sx", "-n", "a.ts", "1"}, mode::survey, mode::keep, false, {"a.ts"}},
        {{"t", "-inplace", "-k", "-n", "a.ts", "1"}, mode::survey, mode::inplace, true, {"a.ts"}},
        {{"t", "-k", "-k", "a.ts", "1"}, mode::replace, mode::replace, true, {"a.ts"}},
        {{"t", "-s", "-s", "a.ts", "1"}, mode::keep, mode::replace, false, {"a.ts"}},
        // Only the first argument is read by its first two characters.
        {{"t", "-k", "-x.ts", "1"}, mode::replace, mode::replace, true, {"-x.ts"}},
        {{"t", "-save", "*.ts", "1"}, mode::keep, mode::replace, false, {"*.ts"}},
        {{"t", "-save", "-kn", "*.ts", "1"}, mode::survey, mode::keep, true, {"*.ts"}},
        // Written together, as getopt reads them: each letter an option.
        {{"t", "-in", "a.ts", "1"}, mode::survey, mode::inplace, false, {"a.ts"}},
        {{"t", "-ni", "a.ts", "1"}, mode::survey, mode::inplace, false, {"a.ts"}},
        {{"t", "-kn", "a.ts", "auto"}, mode::survey, mode::replace, true, {"a.ts"}},
        {{"t", "-nk", "a.ts", "b.ts", "auto"}, mode::survey, mode::replace, true, {"a.ts", "b.ts"}},
        {{"t", "-sk", "*.ts", "1"}, mode::keep, mode::replace, true, {"*.ts"}},
        {{"t", "-ks", "*.ts", "1"}, mode::keep, mode::replace, true, {"*.ts"}},
        {{"t", "-sn", "a.ts", "1"}, mode::survey, mode::keep, false, {"a.ts"}},
        {{"t", "-ik", "a.ts", "1"}, mode::inplace, mode::replace, true, {"a.ts"}},
        {{"t", "-kin", "a.ts", "1"}, mode::survey, mode::inplace, true, {"a.ts"}},
        {{"t", "-snk", "a.ts", "1"}, mode::survey, mode::keep, true, {"a.ts"}},
        {{"t", "-kk", "a.ts", "1"}, mode::replace, mode::replace, true, {"a.ts"}},
        {{"t", "-k", "-in", "a.ts", "1"}, mode::survey, mode::inplace, true, {"a.ts"}},
        {{"t", "-n", "-sk", "a.ts", "1"}, mode::survey, mode::keep, true, {"a.ts"}},
        // -- after the options.
        {{"t", "-kn", "--", "-in", "1"}, mode::survey, mode::replace, true, {"-in"}},
        {{"t", "-k", "--", "-", "auto"}, mode::replace, mode::replace, true, {"-"}, true},
        // A stream goes on to its end by itself: -k changes nothing there.
        {{"t", "-k", "-", "auto"}, mode::replace, mode::replace, true, {"-"}, true},
        // -d, in any mode and with the stream, alone or written together.
        {{"t", "-d", "a.ts", "1"}, mode::replace, mode::replace, false, {"a.ts"}, false, true},
        {{"t", "-dk", "a.ts", "b.ts", "auto"}, mode::replace, mode::replace, true, {"a.ts", "b.ts"}, false, true},
        {{"t", "-snd", "a.ts", "1"}, mode::survey, mode::keep, false, {"a.ts"}, false, true},
        {{"t", "-i", "-d", "a.ts", "1"}, mode::inplace, mode::replace, false, {"a.ts"}, false, true},
        {{"t", "-save", "-d", "a.ts", "1"}, mode::keep, mode::replace, false, {"a.ts"}, false, true},
        {{"t", "-d", "-", "auto"}, mode::replace, mode::replace, false, {"-"}, true, true},
        {{"t", "-kd", "--", "-", "auto"}, mode::replace, mode::replace, true, {"-"}, true, true},
        {{"t", "--", "-d", "1"}, mode::replace, mode::replace, false, {"-d"}, false, false},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        ASSERT_TRUE(p.ok) << line;
        EXPECT_EQ(p.o.how, c.how) << line;
        EXPECT_EQ(p.o.foretold, c.foretold) << line;
        EXPECT_EQ(p.o.keepgoing, c.keepgoing) << line;
        EXPECT_EQ(p.o.names, c.names) << line;
        EXPECT_EQ(p.o.stream, c.stream) << line;
        EXPECT_EQ(p.o.damaged, c.damaged) << line;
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

// An argument read as an option that is also a file's name: the file would
// be skipped and the names after it done as the option says (a shell's
// first match "-sport 2024.ts" read as -s). A usage error; after --, or as
// ./NAME, it is a name.
TEST_F(CommandLine, OptionThatNamesAFile)
{
    struct {
        const char* file;
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> names = {};
    } cases[] = {
        {"-sport 2024.ts", {"t", "-sport 2024.ts", "a.ts", "auto"}, false},
        {"-sport 2024.ts", {"t", "--", "-sport 2024.ts", "a.ts", "auto"}, true, {"-sport 2024.ts", "a.ts"}},
        {"-sport 2024.ts", {"t", "./-sport 2024.ts", "a.ts", "auto"}, true, {"./-sport 2024.ts", "a.ts"}},
        {"-sport 2024.ts", {"t", "-k", "-sport 2024.ts", "a.ts", "auto"}, true, {"-sport 2024.ts", "a.ts"}},
        {"-s", {"t", "-s", "a.ts", "1"}, false},
        {"-s", {"t", "-k", "-s", "a.ts", "1"}, false},
        {"-s", {"t", "--", "-s", "a.ts", "1"}, true, {"-s", "a.ts"}},
        {"-in", {"t", "-in", "a.ts", "1"}, false},
        {"-in", {"t", "-in", "1"}, false},
        {"-k", {"t", "-n", "-k", "a.ts", "1"}, false},
        {"-inplace", {"t", "-inplace", "a.ts", "b.ts", "1"}, false},
    };
    for (const auto& c : cases) {
        std::fclose(std::fopen(c.file, "w"));
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args) + " with a file " + c.file;
        EXPECT_EQ(p.ok, c.ok) << line;
        if (c.ok) {
            EXPECT_EQ(p.o.names, c.names) << line;
        }
        std::remove(c.file);
    }
}

// The usage errors that name what they slipped on: an option that is a
// file's name, and a PID operand that is none; the others name nothing.
TEST_F(CommandLine, UsageErrorNamesItsSlip)
{
    using slip = options::slip;
    std::fclose(std::fopen("-in", "w"));
    struct {
        std::vector<std::string> args;
        slip why;
        std::string slipped;
    } cases[] = {
        {{"t", "-in", "a.ts", "1"}, slip::optionisfile, "-in"},
        {{"t", "-k", "-in", "a.ts", "b.ts", "auto"}, slip::optionisfile, "-in"},
        {{"t", "-in", "a.ts", "atuo"}, slip::optionisfile, "-in"},
        {{"t", "a.ts", "atuo"}, slip::notapid, "atuo"},
        {{"t", "-s", "a.ts", "b.ts", "0x1OO"}, slip::notapid, "0x1OO"},
        {{"t", "-", "0x10000"}, slip::notapid, "0x10000"},
        {{"t", "a.ts", "0x100", "-s"}, slip::notapid, "-s"},
        {{"t", "--", "a.ts", ""}, slip::notapid, ""},
        {{"t", "a.ts", "b.ts"}, slip::none, ""},
        {{"t", "-s", "-i", "a.ts", "1"}, slip::none, ""},
        {{"t", "-S", "a.ts", "1"}, slip::none, ""},
        {{"t", "a.ts", "-s", "b.ts", "atuo"}, slip::none, ""},
        {{"t", "a.ts"}, slip::none, ""},
    };
    for (const auto& c : cases) {
        parsed p = parse(c.args);
        std::string line = testing::PrintToString(c.args);
        EXPECT_FALSE(p.ok) << line;
        EXPECT_EQ(p.o.why, c.why) << line;
        EXPECT_EQ(p.o.slipped, c.slipped) << line;
    }
    std::remove("-in");
}

TEST_F(CommandLine, HelpSpellings)
{
    for (const char* arg : {"--help", "-h"}) {
        parsed p = parse({"t", arg});
        ASSERT_TRUE(p.ok) << arg;
        EXPECT_TRUE(p.o.help) << arg;
    }
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"t", "-H"}, {"t", "-help"}, {"t", "-h", "a.ts", "1"}, {"t", "-kh", "a.ts", "1"}, {"t", "-hk"}}) {
        EXPECT_FALSE(parse(args).ok) << testing::PrintToString(args);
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
        {{"t", "--", "-", "0x100"}, true, true},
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
