// Command-line parsing.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "cmdline.h"
#include "platform/platform.h"

static int hexdigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// A PID has 13 bits (ISO/IEC 13818-1).
static constexpr int32_t maxpid = 0x1FFF;

bool parsepid(const char* arg, int32_t& pid)
{
    const char* p = arg;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (*p == 0)
        return false;
    int32_t value = 0;
    for (; *p != 0; p++) {
        int digit = hexdigit(*p);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
        if (value > maxpid)
            return false;
    }
    pid = value;
    return true;
}

bool parsepids(const char* arg, std::vector<int32_t>& pids)
{
    static constexpr char separator = ',';
    pids.clear();
    for (const char* p = arg;;) {
        const char* end = std::strchr(p, separator);
        std::string element = end ? std::string(p, end) : std::string(p);
        int32_t pid = 0;
        if (!parsepid(element.c_str(), pid))
            return false;
        if (std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
        if (!end)
            return true;
        p = end + 1;
    }
}

// The PID operand `auto`, in any letter case.
static bool isauto(const char* arg)
{
    static constexpr char word[] = "auto";
    for (int i = 0; word[i] != 0; i++)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != word[i])
            return false;
    return arg[sizeof word - 1] == 0;
}

// A PID operand that names a file is a PID forgotten: the last name of a
// shell's expansion (c.ts, which would be 0xC; 2024-05-02.ts). Anything else
// that is neither `auto` nor a list of PIDs is named in the usage error.
static bool parsepidoperand(const char* arg, options& o)
{
    if (platform::exists(arg))
        return false;
    o.autopid = isauto(arg);
    if (o.autopid) {
        o.pids.clear();
        return true;
    }
    if (parsepids(arg, o.pids))
        return true;
    o.why = options::slip::notapid;
    o.slipped = arg;
    return false;
}

// An argument made only of the option letters after one '-' ("-kn").
static bool optionletters(const char* arg)
{
    static constexpr char letters[] = "siknd";
    if (arg[0] != '-' || arg[1] == 0)
        return false;
    for (const char* p = arg + 1; *p != 0; p++)
        if (std::strchr(letters, *p) == nullptr)
            return false;
    return true;
}

// The options before the first operand: an argument made only of the
// letters s, i, k, n and d after one '-' is read letter by letter, as getopt
// reads it (-in is -i -n); the first argument, where it holds another
// letter, by its first two characters alone (-save is -s, -inplace -i).
// "--" ends them, and `dashdash` says so. Returns the index of the first
// operand, or 0 for a usage error: -s with -i, or an argument read as an
// option that is also a file's name, which would be skipped and the names
// after it done as the option says (a shell's first match "-sport 2024.ts"
// read as -s).
static int readoptions(int argc, char** argv, options& o, bool& dashdash)
{
    int i = 1;
    bool keep = false, inplace = false, survey = false;
    for (; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            dashdash = true;
            i++;
            break;
        }
        std::string_view letters;
        if (optionletters(arg))
            letters = arg + 1;
        else if (i == 1 && arg[0] == '-' && (arg[1] == 's' || arg[1] == 'i'))
            letters = std::string_view(arg + 1, 1);
        else
            break;
        if (platform::exists(arg)) {
            o.why = options::slip::optionisfile;
            o.slipped = arg;
            return 0;
        }
        for (char letter : letters) {
            keep = keep || letter == 's';
            inplace = inplace || letter == 'i';
            o.keepgoing = o.keepgoing || letter == 'k';
            survey = survey || letter == 'n';
            o.damaged = o.damaged || letter == 'd';
        }
    }
    // No mode is both.
    if (keep && inplace)
        return 0;
    // The run's mode, decided here alone: -n foretells the run of the mode
    // it is given with.
    mode made = keep ? mode::keep : inplace ? mode::inplace : mode::replace;
    o.how = survey ? mode::survey : made;
    o.foretold = survey ? made : mode::replace;
    return i;
}

// A first operand that looks like an option and is none of ours (-S for
// -s, --keep, -kx): taken as a name, it would make the operands after it
// names to replace. A file that really has the name is still reached, and
// so is any name after "--". "-" alone is standard input.
static bool unknownoption(const char* arg)
{
    return arg[0] == '-' && arg[1] != 0 && std::strcmp(arg, "--help") != 0
           && std::strcmp(arg, "--version") != 0 && !platform::exists(arg);
}

// A name of several that begins with '-' and names no file: an option
// typed late (x.ts -s y.ts 0x100), or "-", standard input, among names. The
// first name may begin so, as the one operand of a run may, and so may
// every name after "--"; "-" none. A file that really has such a name is
// still reached.
static bool strayoption(const char* arg, bool mayleadwithdash)
{
    bool dash = std::strcmp(arg, "-") == 0;
    return arg[0] == '-' && (dash || !mayleadwithdash) && !platform::exists(arg);
}

bool parsecommandline(int argc, char** argv, options& o)
{
    // Standard output may then be where a recording goes.
    for (int i = 1; i < argc; i++)
        o.dashoperand = o.dashoperand || std::strcmp(argv[i], "-") == 0;
    if (argc == 2) {
        o.help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        o.version = std::strcmp(argv[1], "--version") == 0;
        return o.help || o.version;
    }
    if (argc < 3)
        return false;
    bool dashdash = false;
    int first = readoptions(argc, argv, o, dashdash);
    if (first == 0)
        return false;
    int operands = argc - first;
    if (operands < 2)
        return false;
    if (!dashdash && unknownoption(argv[first]))
        return false;

    if (operands == 2) {
        o.names.assign(1, argv[first]);
        // "-" is standard input, written patched to standard output: there
        // is no input to keep or patch in place. A file of that name is "./-".
        o.stream = o.names[0] == "-";
        // Nor one to survey: the stream is its own output.
        if (o.stream && o.how != mode::replace)
            return false;
        return parsepidoperand(argv[first + 1], o);
    }

    // Several names or patterns, as a shell expands a wildcard or a user
    // lists them, and the PID last.
    for (int i = first; i < argc - 1; i++)
        if (strayoption(argv[i], i == first || dashdash))
            return false;
    o.names.assign(argv + first, argv + argc - 1);
    return parsepidoperand(argv[argc - 1], o);
}
