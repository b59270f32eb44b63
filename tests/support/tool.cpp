/*
 * Runs a program, normally the built tsheight, as a forked child and collects what it writes.
 * runtool picks what to exec: the binary itself, a copy that uid 65534 can reach, or the emulator
 * with the binary as its argument. runprogram then forks, and `child` applies the childsetup in a
 * fixed order before exec. The parent drains standard output and error through poll until both
 * pipes end, and only then reaps the child. The rest is a per-test scratch folder made with
 * mkdtemp and removed with nftw, small file helpers, and test streams built once and cached in
 * function statics.
 */
#include "tool.h"

#include "scan/scan.h"

#include <fcntl.h>
#include <signal.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

// Used for the uid and for the gid.
static constexpr uid_t nobody = 65534;

// Closes a descriptor of the test's own; a failure fails the test.
static void closefd(int d)
{
    if (close(d) != 0)
        ADD_FAILURE() << "close: " << std::strerror(errno);
}

// The child's side of a run: redirect, limit, exec. Only calls that are
// safe between fork and exec.
[[noreturn]] static void child(const char* program, char* const* argv, char* const* envp,
                               const char* cwd, const childsetup& setup, int outfd, int errfd)
{
    // All three descriptors are set first, and the setup's choices then override them. Any failure
    // before exec exits 126, so it cannot be taken for the 127 of a failed exec.
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(outfd, 1) < 0 || dup2(errfd, 2) < 0)
        _exit(126);
    // Closed after the dup2 so that descriptor 0 is free in the tool; a later `inputfile` redirect
    // can take it again.
    if (setup.stdinclosed)
        close(0);
    using output = childsetup::output;
    if (setup.stdoutis == output::closed)
        close(1);
    if (setup.stdoutis == output::full) {
        int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0)
            _exit(126);
    }
    // The read end is closed at once, so every write to descriptor 1 meets a pipe with no reader.
    if (setup.stdoutis == output::broken) {
        int p[2];
        if (pipe(p) != 0 || close(p[0]) != 0 || dup2(p[1], 1) < 0)
            _exit(126);
        // Ignored dispositions survive execve, so one inherited from the test process would keep
        // the tool from dying of SIGPIPE.
        signal(SIGPIPE, SIG_DFL);  // as a shell starts a pipeline
    }
    // This comes after the SIGPIPE reset, so listing SIGPIPE here leaves it ignored.
    for (int s : setup.ignored)
        if (signal(s, SIG_IGN) == SIG_ERR)
            _exit(126);
    // Set before the redirects below, so their 0644 mode is masked by it.
    umask(setup.umask);
    if (chdir(cwd) != 0)
        _exit(126);
    // The files named, opened in the folder; their descriptors are 0, 1 and
    // 2 only.
    auto redirect = [](const std::string& name, int flags, int to) {
        int d = open(name.c_str(), flags | O_CLOEXEC, 0644);
        if (d < 0 || (d == to ? fcntl(d, F_SETFD, 0) : dup2(d, to)) < 0)
            _exit(126);
    };
    if (!setup.inputfile.empty())
        redirect(setup.inputfile, O_RDONLY, 0);
    if (setup.stdoutis == output::file)
        redirect(setup.outputfile, setup.outputflags, 1);
    if (!setup.errorfile.empty())
        redirect(setup.errorfile, O_WRONLY | O_CREAT | O_APPEND, 2);
    // Done after every redirect, so 2 follows whatever 1 became: the pipe, /dev/full, the broken
    // pipe or `outputfile`.
    if (setup.errortooutput && dup2(1, 2) < 0)
        _exit(126);
    if (setup.addresslimit != 0) {
        // Soft and hard limits are both set, so the tool cannot raise them again.
        rlimit limit{setup.addresslimit, setup.addresslimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
    }
    if (setup.filelimit != 0) {
        rlimit limit{setup.filelimit, setup.filelimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    if (setup.asnobody) {
        // Groups and gid are dropped before the uid, since after setuid to 65534 the process no
        // longer has the right to change them.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(126);
    }
    // Armed last, so the time counts from just before exec.
    if (setup.deadline != 0)
        alarm(setup.deadline);
    execve(program, argv, envp);
    static const char why[] = "exec failed\n";
    // This goes to whatever descriptor 2 is now, so a captured run shows it in `err`.
    ssize_t ignored = write(2, why, sizeof why - 1);
    (void)ignored;
    _exit(127);
}

// Where the scratch folders are made: $TMPDIR, else /tmp.
static std::string scratchbase()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

// With FTW_DEPTH each folder is visited after its contents, so remove(3) finds it empty. A nonzero
// return stops the walk and nftw passes it back.
static int removeentry(const char* p, const struct stat*, int, FTW*)
{
    return remove(p);
}

// A copy of the tool's binary that uid 65534 can run, in a folder of its
// own (mode 0755) beside the scratch folders: the build folder may lie where
// that uid cannot reach, as in a clone inside root's home (mode 0700).
// `path` is empty when the copy could not be made.
struct nobodycopy {
    std::string folder, path;

    // mkdtemp makes the folder 0700, hence the chmod. writefile sets 0755 with fchmod, so the
    // umask does not touch it.
    nobodycopy()
    {
        std::string base = scratchbase() + "/tsheight-bin-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            ADD_FAILURE() << base << ": " << std::strerror(errno);
            return;
        }
        folder = name.data();
        std::optional<bytes> binary = readfile(TSHEIGHT_BINARY);
        if (chmod(folder.c_str(), 0755) != 0 || !binary ||
            !writefile(folder + "/tsheight", *binary, 0755)) {
            ADD_FAILURE() << "copying " << TSHEIGHT_BINARY << " to " << folder << ": "
                          << std::strerror(errno);
            return;
        }
        path = folder + "/tsheight";
    }
    ~nobodycopy()
    {
        // FTW_PHYS removes links themselves rather than what they point to. Nothing is removed
        // when mkdtemp failed.
        if (!folder.empty() && nftw(folder.c_str(), removeentry, 4, FTW_DEPTH | FTW_PHYS) != 0)
            ADD_FAILURE() << "could not remove " << folder << ": " << std::strerror(errno);
    }
};

toolresult runtool(const std::vector<std::string>& argv, const std::string& cwd,
                   const childsetup& setup)
{
    // The copy lives until runtool returns, after runprogram has reaped the child, and its
    // destructor then deletes the folder.
    std::optional<nobodycopy> copy;
    std::string binary = TSHEIGHT_BINARY;
    if (setup.asnobody) {
        copy.emplace();
        if (copy->path.empty())
            return {};
        binary = copy->path;
    }
#ifdef TSHEIGHT_QEMU
    // A binary of another architecture: qemu runs it, with argv[0] as given.
    std::vector<std::string> emulated = {TSHEIGHT_QEMU, "-0", argv.at(0), binary};
    emulated.insert(emulated.end(), argv.begin() + 1, argv.end());
    return runprogram(TSHEIGHT_QEMU, emulated, cwd, setup);
#else
    return runprogram(binary, argv, cwd, setup);
#endif
}

std::string toolcommand()
{
#ifdef TSHEIGHT_QEMU
    // Adjacent literals join at compile time into one single-quoted shell word per path.
    return "'" TSHEIGHT_QEMU "' '" TSHEIGHT_BINARY "'";
#else
    return "'" TSHEIGHT_BINARY "'";
#endif
}

bool havescript()
{
    return system("command -v script > /dev/null 2>&1") == 0;
}

std::string onterminal(const std::string& cwd, const std::string& command, int* status)
{
    // Under script the command is inside double quotes, so the outer shell expands it once before
    // script's shell runs it. -e makes script's exit status the command's.
    std::string line = "cd '" + cwd + "' && script -qec \"" + command + "\" /dev/null < /dev/null";
    FILE* p = popen(line.c_str(), "r");
    std::string got;
    if (!p) {
        ADD_FAILURE() << "popen: " << std::strerror(errno);
        return got;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        got.append(buf, n);
    // This is the raw wait status, not decoded as reap does.
    int end = pclose(p);
    if (status)
        *status = end;
    return got;
}

toolresult runprogram(const std::string& program, const std::vector<std::string>& argv,
                      const std::string& cwd, const childsetup& setup)
{
    toolresult r;
    std::vector<char*> args;
    // The pointers stay valid because `argv` outlives the fork. execve only needs them until exec.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The test's environment, and what the setup adds to it.
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++)
        environment.push_back(*e);
    // Setup entries come after the test's own, so a name already set appears twice in the child's
    // environment.
    environment.insert(environment.end(), setup.environment.begin(), setup.environment.end());
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    // O_CLOEXEC keeps the parent's ends out of the tool. The child's dup2 copies onto 1 and 2 do
    // not have the flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return r;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        closefd(out[0]);
        closefd(out[1]);
        return r;
    }
    // Flushes the test's stdio buffers so nothing is left pending in both processes' copies.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        child(program.c_str(), args.data(), envp.data(), cwd.c_str(), setup, out[1], err[1]);
    // The write ends must be closed here: while the parent holds them, read never sees end of file
    // and the loop below never ends.
    closefd(out[1]);
    closefd(err[1]);
    if (pid < 0) {
        closefd(out[0]);
        closefd(err[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return r;
    }

    // Both pipes drained together, so neither side can block the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        // No timeout; only the setup's `deadline` bounds a child that never exits.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            break;
        }
        for (int i = 0; i < 2; i++) {
            // POLLHUP also sets revents, so a closed pipe reaches the read below and gets 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file or a read error both retire that pipe; `open` counts those still live.
            if (n <= 0) {
                closefd(fds[i].fd);
                fds[i].fd = -1;
                open--;
            } else {
                sinks[i]->append(buf, static_cast<size_t>(n));
            }
        }
    }
    // Only reached with pipes still open after a poll failure.
    for (pollfd& f : fds)
        if (f.fd >= 0)
            closefd(f.fd);

    // Reaped only after both pipes end. Waiting earlier could block on a child stuck writing into
    // a full pipe.
    r.status = reap(pid);
    return r;
}

testing::AssertionResult samebytes(const std::optional<bytes>& got, const bytes& want)
{
    if (!got)
        return testing::AssertionFailure() << "file not there";
    if (got->size() != want.size())
        return testing::AssertionFailure() << "size " << got->size() << ", want " << want.size();
    // Stops at the first differing byte and reports its offset and the two values.
    for (size_t i = 0; i < want.size(); i++)
        if ((*got)[i] != want[i])
            return testing::AssertionFailure()
                   << "byte " << i << " is " << int((*got)[i]) << ", want " << int(want[i]);
    return testing::AssertionSuccess();
}

bool writefile(const std::string& path, const bytes& data, mode_t mode)
{
    // Created 0600 and then fchmod'ed, so the final mode is exactly `mode` whatever the umask. An
    // existing file is truncated and gets that mode too.
    int d = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (d < 0)
        return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(d, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            closefd(d);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The descriptor is closed even when fchmod fails.
    bool ok = fchmod(d, mode) == 0;
    return close(d) == 0 && ok;
}

int modeof(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    // 07777 keeps setuid, setgid and sticky along with the permission bits.
    return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> listdir(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        ADD_FAILURE() << "opendir " << dir << ": " << std::strerror(errno);
        return names;
    }
    while (const dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (closedir(d) != 0)
        ADD_FAILURE() << "closedir " << dir << ": " << std::strerror(errno);
    // readdir's order is unspecified; sorting makes comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

const bytes& demostream()
{
    // Read once per process. A missing file yields empty bytes, not a failure.
    static const bytes demo = [] {
        std::optional<bytes> b = readfile(TSHEIGHT_SOURCE "/samples/demo.ts");
        return b ? *b : bytes{};
    }();
    return demo;
}

void e2e::SetUp()
{
    std::string base = scratchbase() + "/tsheight-e2e-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    // ASSERT in SetUp skips the test body when no folder could be made.
    ASSERT_NE(mkdtemp(name.data()), nullptr) << std::strerror(errno);
    dir = name.data();
}

void e2e::TearDown()
{
    if (!dir.empty() && nftw(dir.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS) != 0)
        ADD_FAILURE() << "could not remove " << dir << ": " << std::strerror(errno);
}

void e2e::clear() const
{
    // Only top-level entries are listed; each is removed recursively, and the first failure ends
    // the loop.
    for (const std::string& name : entries())
        ASSERT_EQ(nftw(path(name).c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS), 0)
            << name << ": " << std::strerror(errno);
}

void e2e::put(const std::string& name, const bytes& data, mode_t mode)
{
    ASSERT_TRUE(writefile(path(name), data, mode)) << name << ": " << std::strerror(errno);
}

toolresult e2e::run(std::vector<std::string> args, const childsetup& setup) const
{
    args.insert(args.begin(), "tsheight");
    return runtool(args, dir, setup);
}

std::string apartout(const std::string& message)
{
    return message + "\n";
}

std::string aparterr(const std::string& message, const std::string& reason)
{
    return message + ": " + reason + "\n";
}

std::vector<std::string> withflag(const std::string& flag, std::vector<std::string> operands)
{
    if (!flag.empty())
        operands.insert(operands.begin(), flag);
    return operands;
}

bytes headerstream(int headers, bool patched)
{
    bytes stream;
    bytes header = seqheader(1920, 1088);
    // Only the PID 0x100 header takes the patched byte. The 0x101 packets get a fresh, unpatched
    // header each time.
    if (patched)
        header[6] = 0x38;
    for (int i = 0; i < headers; i++) {
        add(stream, {.pid = 0x100, .payload = header});
        add(stream, {.pid = 0x101, .payload = seqheader(1920, 1088)});
    }
    return stream;
}

const bytes& crowdedstream()
{
    static const bytes stream = [] {
        constexpr int32_t block = 4096;
        // Rounds chunksize up to a multiple of 4096 and keeps the excess. For example, a chunksize
        // 3,964 bytes past a multiple of 4096 gives 132.
        constexpr int32_t boundary = (chunksize + block - 1) / block * block - chunksize;
        bytes s;
        s.reserve(static_cast<size_t>(chunksize) + 4000 * 188);
        add(s, {.payload = seqheader(1920, 1088)});
        const bytes filler = packet({.pid = 0x101});
        while (s.size() < static_cast<size_t>(chunksize))
            s.insert(s.end(), filler.begin(), filler.end());
        // The header's last byte at `boundary`: after the packet header and
        // the header's first six bytes.
        bytes first(static_cast<size_t>(boundary - 4 - 6), 0xFF);
        const bytes header = seqheader(1920, 1088);
        first.insert(first.end(), header.begin(), header.end());
        add(s, {.payload = first});
        for (int i = 1; i < 1200; i++)
            add(s, {.payload = header});
        for (int i = 0; i < 2800; i++)
            s.insert(s.end(), filler.begin(), filler.end());
        return s;
    }();
    return stream;
}

const bytes& bigstream()
{
    static const bytes b = [] {
        // Whole packets only, so `packets` spans the chunk and 5,000 packets more (940,000 bytes).
        constexpr int32_t chunkpackets = chunksize / 188;
        constexpr int32_t packets = chunkpackets + 5000;
        const bytes filler = packet({.pid = 0x101, .payload = seqheader(1920, 1088)});
        const bytes selected = packet({.pid = 0x100, .payload = seqheader(1920, 1088)});
        bytes s(static_cast<size_t>(packets) * 188);
        for (int32_t i = 0; i < packets; i++) {
            // Selected headers go at every 50,000th packet, on the last whole packet before the
            // chunk end, and 2,000 packets into the second chunk. Each header is wholly inside a
            // single 188-byte packet.
            bool video = i % 50000 == 0 || i == chunkpackets - 1 || i == chunkpackets + 2000;
            std::memcpy(s.data() + static_cast<size_t>(i) * 188,
                        (video ? selected : filler).data(), 188);
        }
        return s;
    }();
    return b;
}

bytes spreadstream(int headers, int every)
{
    bytes s;
    // headers * every packets in all, and packet 0 is the first 0x100 one. For example, (2, 3)
    // gives PIDs 0x100, 0x101, 0x101, 0x100, 0x101, 0x101.
    for (int i = 0; i < headers * every; i++)
        add(s, {.pid = i % every == 0 ? 0x100 : 0x101, .payload = seqheader(1920, 1088)});
    return s;
}

testing::AssertionResult partialout(const std::optional<bytes>& got, const bytes& input,
                                    const bytes& finished, size_t keep, size_t upto)
{
    if (!got)
        return testing::AssertionFailure() << "no .out";
    if (got->size() < keep || got->size() > upto)
        return testing::AssertionFailure()
               << "size " << got->size() << ", want " << keep << " to " << upto;
    for (size_t i = 0; i < got->size(); i++) {
        uint8_t b = (*got)[i];
        // `input` and `finished` are read at every index of `got`, so both must be at least as
        // long as it. Before `keep` only the finished byte passes; from there on either one does.
        if (i < keep ? b != finished[i] : b != input[i] && b != finished[i])
            return testing::AssertionFailure() << "byte " << i << " is " << int(b);
    }
    return testing::AssertionSuccess();
}

int reap(pid_t pid)
{
    int status = 0;
    // Without WUNTRACED only an exit or a signal ends the wait. EINTR retries.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
