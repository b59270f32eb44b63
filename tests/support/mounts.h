// What the fault and real-stream tests need around the tool: other programs
// run with their output captured, the faultfs file system mounted over a
// folder, a small tmpfs, a read-only bind mount, and the FIFO that holds a
// stalled faultfs call until the test lets it go on.
#pragma once

#include "tool.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

/*-*************************************
*  Other programs
***************************************/

// The full path of `name` as PATH finds it; empty when it is not there.
std::string findprogram(const std::string& name);

using commandresult = toolresult;

// Runs the program at `argv[0]` (a path) with exactly `argv`, standard input
// from /dev/null, and waits for it.
commandresult runcommand(const std::vector<std::string>& argv);

/*-*************************************
*  Mounts, each undone when it goes out of scope
***************************************/

// faultfs (tests/fault/faultfs.cpp) over `source` at `at`, with faults given
// as its --fault options take them ("read:a.ts:0:EIO"). Every mount needs
// root, or fusermount3 for a user.
class faultmount {
public:
    faultmount(const std::string& source, const std::string& at,
               const std::vector<std::string>& faults = {});
    ~faultmount();
    faultmount(const faultmount&) = delete;
    faultmount& operator=(const faultmount&) = delete;

    // Why it is not mounted (for a skip); empty while it is.
    const std::string& error() const { return why; }

    // Unmounts and waits for faultfs to end; records a test failure and
    // returns false when either fails. Done by the destructor otherwise.
    bool unmount();

private:
    std::string at;
    pid_t pid = -1;
    int errpipe = -1;
    std::string why;
    std::string drainerrors();
};

// Why faultfs cannot be used at all here; empty when it can.
std::string faultfsmissing();

// A tmpfs of `size` ("size=1m") at `at`, made for the test.
struct tmpfsmount {
    tmpfsmount(const std::string& at, const std::string& size);
    ~tmpfsmount();
    tmpfsmount(const tmpfsmount&) = delete;
    tmpfsmount& operator=(const tmpfsmount&) = delete;

    std::string at;
    int error = 0;  // errno of the mount; 0 when mounted
};

// `source` seen read-only at `at`: a bind mount, then remounted read-only.
struct readonlybind {
    readonlybind(const std::string& source, const std::string& at);
    ~readonlybind();
    readonlybind(const readonlybind&) = delete;
    readonlybind& operator=(const readonlybind&) = delete;

    std::string at;
    int error = 0;
    bool bound = false;
};

// A file system image of `bytes` at `image`, made by `mkfs` (its argument
// list, the image's path added at the end) and loop-mounted at `at` with
// mount's `options`; unmounted when it goes out of scope. Needs root.
struct imagemount {
    imagemount(const std::string& image, const std::vector<std::string>& mkfs, long long bytes,
               const std::string& at, const std::string& options = "loop");
    ~imagemount();
    imagemount(const imagemount&) = delete;
    imagemount& operator=(const imagemount&) = delete;

    std::string at;
    std::string why;  // why it is not mounted (for a skip); empty while it is
    std::string umount;
};

/*-*************************************
*  Stalls
***************************************/

// The test's end of a faultfs "stall=FIFO": the FIFO is made here; `reached`
// waits until the stalled call has opened it (the call is then held), and
// `release` lets the call go on.
class stallgate {
public:
    explicit stallgate(std::string fifo);
    ~stallgate();
    stallgate(const stallgate&) = delete;
    stallgate& operator=(const stallgate&) = delete;

    const std::string& path() const { return fifo; }
    int error() const { return makeerror; }

    // True once the file system stalls on the FIFO, false after `seconds`.
    bool reached(int seconds);
    void release();

private:
    std::string fifo;
    int makeerror = 0;
    int writer = -1;
};

/*-*************************************
*  The fixture of the faultfs tests
***************************************/

// The inputs lie in src/ and are reached through the mount at mnt/; without
// faultfs the test says SKIPPED and why.
class faulte2e : public e2e {
protected:
    void SetUp() override
    {
        e2e::SetUp();
        std::string missing = faultfsmissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0) << std::strerror(errno);
    }
    std::string src() const { return path("src"); }
    std::string mnt() const { return path("mnt"); }
};
