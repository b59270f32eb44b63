// Command-line parsing.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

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

bool parsepid(const char* arg, int32_t& pid)
{
    const char* p = arg;
    while (std::isspace(static_cast<unsigned char>(*p)))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexdigit(p[2]) >= 0)
        p += 2;
    if (hexdigit(*p) < 0)
        return false;

    // Too many digits saturate, as the C library's conversion does.
    uint64_t value = 0;
    for (; hexdigit(*p) >= 0; p++) {
        value = value * 16 + static_cast<uint64_t>(hexdigit(*p));
        if (value > UINT32_MAX)
            value = UINT32_MAX + uint64_t{1};
    }
    uint32_t v = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    if (negative)
        v = 0u - v;
    pid = static_cast<int32_t>(v);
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

// The PID operand `auto`, in any letter case. As a hex number it would read
// as 0xA, a PID that ISO/IEC 13818-1 reserves and no stream uses.
static bool isauto(const char* arg)
{
    static constexpr char word[] = "auto";
    for (int i = 0; word[i] != 0; i++)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != word[i])
            return false;
    return arg[sizeof word - 1] == 0;
}

// A PID operand that names a file is a PID forgotten: the last name of a
// shell's expansion (c.ts read as 0xC, 2024-05-02.ts as 0x2024).
static bool parsepidoperand(const char* arg, options& o)
{
    if (platform::exists(arg))
        return false;
    o.autopid = isauto(arg);
    if (o.autopid) {
        o.pids.clear();
        return true;
    }
    return parsepids(arg, o.pids);
}

// The options before the first operand: the first argument read as ever,
// -s or -i by its first two characters alone; after it -s, -i, -k and -n,
// each spelled whole as its own argument, in any order. Of -s and -i only
// the first given is an option: the other after it is the first operand,
// as it always was. Returns the index of the first operand.
static int readoptions(int argc, char** argv, options& o)
{
    int i = 1;
    for (; i < argc; i++) {
        const char* arg = argv[i];
        bool mode = o.savemode || o.inplace;
        if (i == 1 && arg[0] == '-' && (arg[1] == 's' || arg[1] == 'i')) {
            o.savemode = arg[1] == 's';
            o.inplace = arg[1] == 'i';
        } else if (!mode && std::strcmp(arg, "-s") == 0) {
            o.savemode = true;
        } else if (!mode && std::strcmp(arg, "-i") == 0) {
            o.inplace = true;
        } else if (std::strcmp(arg, "-k") == 0) {
            o.keepgoing = true;
        } else if (std::strcmp(arg, "-n") == 0) {
            o.survey = true;
        } else {
            break;
        }
    }
    return i;
}

// A first operand that looks like an option and is none of ours (-S for
// -s, --keep, -kn): taken as a name, it would make the operands after it
// names to replace. A file that really has the name is still reached. "-"
// alone is standard input.
static bool unknownoption(const char* arg)
{
    return arg[0] == '-' && arg[1] != 0 && std::strcmp(arg, "--help") != 0
           && std::strcmp(arg, "--version") != 0 && !platform::exists(arg);
}

// An operand of several that begins with '-' and names no file: an option
// typed late (x.ts 0x100 -s, with x.ts replaced where it was to be kept),
// or "-", standard input, among names. The first operand may begin so, as
// the one operand of a run may; "-" nowhere. A file that really has such a
// name is still reached.
static bool strayoption(const char* arg, bool first)
{
    bool dash = std::strcmp(arg, "-") == 0;
    return arg[0] == '-' && (dash || !first) && !platform::exists(arg);
}

bool parsecommandline(int argc, char** argv, options& o)
{
    // Standard output may then be where a recording goes.
    for (int i = 1; i < argc; i++)
        o.dashoperand = o.dashoperand || std::strcmp(argv[i], "-") == 0;
    if (argc == 2) {
        o.help = std::strcmp(argv[1], "--help") == 0;
        o.version = std::strcmp(argv[1], "--version") == 0;
        return o.help || o.version;
    }
    if (argc < 3)
        return false;
    int first = readoptions(argc, argv, o);
    int operands = argc - first;
    if (operands < 2)
        return false;
    // The second of -s and -i is a name, as it always was.
    const char* arg = argv[first];
    bool secondmode = std::strcmp(arg, "-s") == 0 || std::strcmp(arg, "-i") == 0;
    if (!secondmode && unknownoption(arg))
        return false;

    if (operands == 2) {
        o.names.assign(1, argv[first]);
        // "-" is standard input, written patched to standard output: there
        // is no input to keep or patch in place. A file of that name is "./-".
        o.stream = o.names[0] == "-";
        // Nor one to survey: the stream is its own output.
        if (o.stream && (o.savemode || o.inplace || o.survey))
            return false;
        return parsepidoperand(argv[first + 1], o);
    }

    // Several names or patterns, as a shell expands a wildcard or a user
    // lists them, and the PID last.
    for (int i = first; i < argc; i++)
        if (strayoption(argv[i], i == first))
            return false;
    o.names.assign(argv + first, argv + argc - 1);
    return parsepidoperand(argv[argc - 1], o);
}
