// Running the built tsheight in a scratch folder: argv given exactly, stdout
// and stderr captured apart, and a few limits set in the child before exec.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "lines.h"
#include "packets.h"

// What the child does between fork and exec.
struct childsetup {
    mode_t umask = 022;
    unsigned long addresslimit = 0;  // RLIMIT_AS in bytes; 0: unchanged
    bool asnobody = false;           // drop to uid/gid 65534 first (see runtool)
    unsigned long filelimit = 0;     // RLIMIT_FSIZE in bytes; 0: unchanged
    // Standard input closed instead of /dev/null; standard output closed,
    // /dev/full, a pipe whose reader is gone, or `outputfile`, instead of
    // the one read.
    bool stdinclosed = false;
    enum class output { captured, closed, full, broken, file } stdoutis = output::captured;
    // Where not empty, files in the child's folder: standard input read from
    // `inputfile`; standard output `outputfile` (output::file) opened with
    // `outputflags` (`>` by default; O_APPEND is `>>`, O_RDWR `1<>`), and
    // standard error appended to `errorfile` (`2>>`).
    std::string inputfile;
    std::string outputfile;
    int outputflags = O_WRONLY | O_CREAT | O_TRUNC;
    std::string errorfile;
    // Standard error on standard output's descriptor, as `2>&1` after the
    // rest: the one pipe read (into `out`) or the one file.
    bool errortooutput = false;
    // NAME=VALUE entries added to the test's environment for the child.
    std::vector<std::string> environment;
    // Signals the child starts with ignored, as under nohup.
    std::vector<int> ignored;
    // Seconds after which SIGALRM ends the run (alarm(2) lasts across exec),
    // so that one that waits forever fails; 0: none.
    unsigned deadline = 0;
};

struct toolresult {
    std::string out;
    std::string err;
    int status = -1;  // exit status; 128 + signal when killed
};

// Runs the program at `program` (a path) with exactly `argv` (argv[0]
// included) in `cwd`, standard input from /dev/null, and waits for it.
toolresult runprogram(const std::string& program, const std::vector<std::string>& argv,
                      const std::string& cwd, const childsetup& setup = {});

// Runs the tool's binary so; in a build for another architecture, under
// its user-mode emulator (qemu), which gets `setup` as the tool would. As
// uid 65534 it runs a copy of the binary, made for the run beside the
// scratch folders, which that uid can reach wherever the build is.
toolresult runtool(const std::vector<std::string>& argv, const std::string& cwd,
                   const childsetup& setup = {});

// The start of a shell command that runs the tool's binary (quoted), the
// emulator first where it needs one.
std::string toolcommand();

// True when script(1) is there to give a command a pseudo-terminal.
bool havescript();

// Runs the shell command `command` in `cwd` under script(1), its standard
// output and error on one pseudo-terminal and its input from /dev/null;
// what the terminal got (lines end in CR LF). `status` receives what
// pclose(3) gives, where not null.
std::string onterminal(const std::string& cwd, const std::string& command, int* status = nullptr);

// Equal bytes; on a difference says where, not the whole file.
testing::AssertionResult samebytes(const std::optional<bytes>& got, const bytes& want);

bool writefile(const std::string& path, const bytes& data, mode_t mode = 0644);

// Permission bits (07777) of a path, following links; -1 when it is not there.
int modeof(const std::string& path);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listdir(const std::string& dir);

// The bytes of samples/demo.ts.
const bytes& demostream();

// A scratch folder made fresh for every test and removed after it. `run`
// starts the tool in it with argv[0] "tsheight".
class e2e : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    void put(const std::string& name, const bytes& data, mode_t mode = 0644);
    std::optional<bytes> get(const std::string& name) const { return readfile(path(name)); }
    std::vector<std::string> entries(const std::string& sub = "") const
    {
        return listdir(sub.empty() ? dir : path(sub));
    }
    toolresult run(std::vector<std::string> args, const childsetup& setup = {}) const;
    // Empties the scratch folder, for the next row of a table.
    void clear() const;

    std::string dir;
};


// A failure where standard output and error are apart (as `run` captures
// them): its message, which has no line feed of its own, ends its line on
// standard output, and standard error has the whole line, message and
// reason.
std::string apartout(const std::string& message);
std::string aparterr(const std::string& message, const std::string& reason);

// `operands` after `flag`, the mode's (-s, -i or -n); the default mode's ""
// adds none.
std::vector<std::string> withflag(const std::string& flag, std::vector<std::string> operands);

// A stream of `headers` packets of PID 0x100 that each start with a 1920x1088
// sequence header, with a packet of PID 0x101 after each; `patched` gives it
// as the tool leaves it. Packet searches over it: `headers` + 1.
bytes headerstream(int headers, bool patched = false);

// Two chunks: the first with one header at its start, the second with 1,200
// at its start (the first piece's 258,180 bytes hold them), more than a
// shared output lists at a time; the first of them is patched at the second
// chunk's first block boundary, 132 bytes into it, where the chunk's shared
// range starts.
const bytes& crowdedstream();

// A stream of a whole chunk and 940,000 bytes more: PID 0x101 packets that
// carry 1088-line headers the tool must leave alone, and headers of PID
// 0x100 spread over both chunks, none cut by the chunk boundary.
const bytes& bigstream();

// `headers` 1088-line headers in PID 0x100, one every `every` packets, the
// packets between of PID 0x101 with 1088-line headers of their own (left
// alone): reads of the file come in many requests.
bytes spreadstream(int headers, int every);

// What a run cut short may leave in a copy: its first `keep` bytes as the
// finished file has them, at most `upto` bytes in all, each byte past `keep`
// the input's or the finished file's (a patch not yet written over a copy).
testing::AssertionResult partialout(const std::optional<bytes>& got, const bytes& input,
                                    const bytes& finished, size_t keep, size_t upto);

// Waits for the child `pid` to end; its exit status, 128 + the signal when
// killed, or -1 (with a test failure) when it could not be waited for.
int reap(pid_t pid);
