// The replacement of an input by its patched copy and what it keeps: the
// owner and group, a symbolic link given as the input, and a file its user
// may not write.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "interposed.h"
#include "mounts.h"
#include "refscan.h"
#include "tool.h"

namespace {

struct ownership {
    long long user = -1;
    long long group = -1;
    bool operator==(const ownership&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ownership& w)
{
    return o << w.user << ":" << w.group;
}

// The owner and group of `path`, a link not followed; -1 when not there.
ownership ownerof(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid};
}

// The target of the symbolic link `path`; empty when it is no link.
std::string linkof(const std::string& path)
{
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// A scratch folder where uid 65534 may make files, and may run the tool.
class replacee2e : public e2e {
protected:
    void SetUp() override
    {
        e2e::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "owners other than one's own, and dropping to uid 65534, need root";
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        if (run({"--version"}, {.asnobody = true}).status != 0)
            GTEST_SKIP() << "uid 65534 cannot run the tool in " << dir;
    }
    // `name` with `data`, given `owner` and `mode`.
    void putas(const std::string& name, const bytes& data, ownership owner, mode_t mode)
    {
        put(name, data, mode);
        ASSERT_EQ(chown(path(name).c_str(), static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)), 0)
            << std::strerror(errno);
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    }
};

const ownership root{0, 0};
const ownership nobody{65534, 65534};

}  // namespace

/*-*************************************
*  Owner and group
***************************************/

// The copy takes the input's owner and group, and then its mode, whoever
// runs: root for a recording of another user's (owner, group or both), a
// user for a file of their own, which needs no change of owner at all, or
// only its group back where a set-group-ID folder gives a new file the
// folder's. Kept with -s too, where the system lets the runner give them.
TEST_F(replacee2e, ReplacementKeepsTheOwnerAndGroup)
{
    struct row {
        const char* what;
        ownership owner;
        mode_t mode;
        bool asnobody;
        bool setgid;  // in a folder of root's with the set-group-ID bit
    };
    const row rows[] = {
        {"root, a file of 65534:65534", nobody, 0640, false, false},
        {"root, a file of 0:65534", {0, 65534}, 0640, false, false},
        {"root, a file of 65534:0", {65534, 0}, 0600, false, false},
        {"uid 65534, its own file", nobody, 0640, true, false},
        {"uid 65534, its own file in a set-group-ID folder of group 0", nobody, 0640, true, true},
    };
    for (const row& r : rows) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (save ? ", -s" : ""));
            ASSERT_EQ(mkdir(path("d").c_str(), 0777), 0);
            ASSERT_EQ(chmod(path("d").c_str(), r.setgid ? 02777 : 0777), 0);
            putas("d/a.ts", headerstream(3), r.owner, r.mode);
            toolresult t = run(withflag(save ? "-s" : "", {"d/a.ts", "0x100"}), {.asnobody = r.asnobody});
            EXPECT_EQ(t.out, summary("d/a.ts", 3, 4));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            const std::string copy = save ? "d/a.ts.out" : "d/a.ts";
            EXPECT_EQ(entries("d"), save ? (std::vector<std::string>{"a.ts", "a.ts.out"})
                                         : std::vector<std::string>{"a.ts"});
            EXPECT_TRUE(samebytes(get(copy), headerstream(3, true)));
            EXPECT_EQ(ownerof(path(copy)), r.owner);
            EXPECT_EQ(modeof(path(copy)), static_cast<int>(r.mode));
            clear();
        }
    }
}

// Where the system refuses the input's owner and group to the copy (a
// user's copy of root's file, also of one in the user's group, whose group
// alone it could keep; root's, with the call failed by the interposer, as
// on a share that maps root to nobody), the input is not replaced: it
// stays as it was, owner and all, and the copy is removed before a byte is
// copied. With -s the copy is made all the same, the
// runner's own file with the input's mode.
TEST_F(replacee2e, ReplacementThatCannotKeepTheOwnerIsNotMade)
{
    struct row {
        const char* what;
        ownership owner;   // the input's
        mode_t mode;
        bool asnobody;
        bool interposed;   // fchown of the copy fails with EPERM
        ownership runner;  // the owner of a copy that cannot take the input's
    };
    const row rows[] = {
        {"uid 65534, a file of root's it may write", root, 0666, true, false, nobody},
        {"uid 65534, a file of root's in its group, which it could keep alone", {0, 65534}, 0664, true,
         false, nobody},
        {"root, fchown refused", nobody, 0640, false, true, root},
    };
    for (const row& r : rows) {
        if (r.interposed) {
            std::string missing = interposermissing(dir);
            if (!missing.empty()) {
                std::cout << "[  SKIPPED ] " << r.what << ": " << missing << "\n";
                continue;
            }
        }
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.what << (save ? ", -s" : ""));
            putas("a.ts", headerstream(3), r.owner, r.mode);
            childsetup setup = r.interposed ? interposed("fchown:a.ts.out:1:EPERM") : childsetup{};
            setup.asnobody = r.asnobody;
            toolresult t = run(withflag(save ? "-s" : "", {"a.ts", "0x100"}), setup);
            EXPECT_TRUE(samebytes(get("a.ts"), headerstream(3)));
            EXPECT_EQ(ownerof(path("a.ts")), r.owner);
            EXPECT_EQ(modeof(path("a.ts")), static_cast<int>(r.mode));
            if (save) {
                EXPECT_EQ(t.out, summary("a.ts", 3, 4));
                EXPECT_EQ(t.err, "");
                EXPECT_EQ(t.status, 0);
                EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out"}));
                EXPECT_TRUE(samebytes(get("a.ts.out"), headerstream(3, true)));
                EXPECT_EQ(ownerof(path("a.ts.out")), r.runner);
                EXPECT_EQ(modeof(path("a.ts.out")), static_cast<int>(r.mode));
            } else {
                const std::string message = "Error giving file \"a.ts.out\" the owner and group of \"a.ts\"";
                EXPECT_EQ(t.out, apartout(message));
                EXPECT_EQ(t.err, aparterr(message, "Operation not permitted"));
                EXPECT_EQ(t.status, 1);
                EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
            }
            clear();
        }
    }
}

/*-*************************************
*  A file its user may not write
***************************************/

// A file its user may not write is not replaced either: the default mode
// asks the open that -i makes, before the copy, and fails with -i's
// message and reason, leaving nothing behind; the files before are done
// and the rest not started. Root may write a file of mode 0444 (as its -i
// does), so root's run replaces it, mode kept; the immutable flag stops
// root too. -s still makes the copy, with the input's mode.
TEST_F(replacee2e, DefaultModeRefusesAFileItsUserMayNotWrite)
{
    const std::string chattr = findprogram("chattr");
    const std::string opening = "Error opening file \"b.ts\" for writing";
    const std::string refused = summary("a.ts", 2, 3) + apartout(opening);
    struct row {
        const char* what;
        bool asnobody;
        bool immutable;
        std::string err;  // of the default mode and -i; empty: b.ts is done
    };
    const row rows[] = {
        {"uid 65534, its own file of mode 0444", true, false, "Permission denied"},
        {"root, a file of mode 0444", false, false, ""},
        {"root, chattr +i", false, true, "Operation not permitted"},
    };
    for (const row& r : rows) {
        if (r.immutable && chattr.empty()) {
            std::cout << "[  SKIPPED ] " << r.what << ": chattr is not installed\n";
            continue;
        }
        for (const std::string flag : {"", "-i", "-s"}) {
            SCOPED_TRACE(testing::Message() << r.what << " " << flag);
            const ownership owner = r.asnobody ? nobody : root;
            putas("a.ts", headerstream(2), owner, 0644);
            putas("b.ts", headerstream(3), owner, 0444);
            putas("c.ts", headerstream(1), owner, 0644);
            if (r.immutable) {
                commandresult c = runcommand({chattr, "+i", path("b.ts")});
                if (c.status != 0) {
                    std::cout << "[  SKIPPED ] " << r.what << ": chattr +i is refused here: " << c.err;
                    clear();
                    break;
                }
            }
            toolresult t = run(withflag(flag, {"*.ts", "0x100"}), {.asnobody = r.asnobody});
            if (r.immutable) {
                EXPECT_EQ(runcommand({chattr, "-i", path("b.ts")}).status, 0);
            }
            const bool done = flag == "-s" || r.err.empty();
            EXPECT_EQ(t.out, done ? summary("a.ts", 2, 3) + summary("b.ts", 3, 4) + summary("c.ts", 1, 2) : refused);
            EXPECT_EQ(t.err, done ? tally(3, {.fixed = 3})
                                  : aparterr(opening, r.err) + tally(3, {.fixed = 1, .failed = 1, .notstarted = 1}));
            EXPECT_EQ(t.status, done ? 0 : 1);
            const bool saved = flag == "-s";
            std::vector<std::string> left = {"a.ts", "b.ts", "c.ts"};
            if (saved)
                left = {"a.ts", "a.ts.out", "b.ts", "b.ts.out", "c.ts", "c.ts.out"};
            EXPECT_EQ(entries(), left);
            EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2, !saved)));
            EXPECT_TRUE(samebytes(get("b.ts"), headerstream(3, done && !saved)));
            EXPECT_TRUE(samebytes(get("c.ts"), headerstream(1, done && !saved)));
            EXPECT_EQ(modeof(path("b.ts")), 0444);
            EXPECT_EQ(ownerof(path("b.ts")), owner);
            if (saved) {
                EXPECT_TRUE(samebytes(get("b.ts.out"), headerstream(3, true)));
                EXPECT_EQ(modeof(path("b.ts.out")), 0444);
                EXPECT_EQ(ownerof(path("b.ts.out")), owner);
            }
            clear();
        }
    }
}

/*-*************************************
*  Symbolic links
***************************************/

// A symbolic link given as the input: the file it leads to is replaced,
// its copy made beside it, and the link stays a link, as -i patches the
// file through it; relative and absolute targets and a chain of links
// alike, the target's mode kept, and the summary naming the name given.
// With -s the copy is made beside the name given. A link that leads
// nowhere is no file: "No files match", and it stays.
TEST_F(e2e, ReplacementFollowsSymbolicLinks)
{
    struct row {
        std::string flag, name;
        std::string copy;  // where the patched copy is; empty: lib/film.ts itself
    };
    const row rows[] = {
        {"", "view/film.ts", ""},
        {"", "chain.ts", ""},
        {"", "abs.ts", ""},
        {"", "view/*.ts", ""},
        {"-s", "view/film.ts", "view/film.ts.out"},
        {"-s", "chain.ts", "chain.ts.out"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.flag + " " + r.name);
        ASSERT_EQ(mkdir(path("lib").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("view").c_str(), 0755), 0);
        put("lib/film.ts", headerstream(3), 0640);
        ASSERT_EQ(symlink("../lib/film.ts", path("view/film.ts").c_str()), 0);
        ASSERT_EQ(symlink("view/film.ts", path("chain.ts").c_str()), 0);
        ASSERT_EQ(symlink(path("lib/film.ts").c_str(), path("abs.ts").c_str()), 0);
        struct stat before;
        ASSERT_EQ(stat(path("lib/film.ts").c_str(), &before), 0);

        toolresult t = run(withflag(r.flag, {r.name, "0x100"}));
        const std::string given = r.name == "view/*.ts" ? "view/film.ts" : r.name;
        EXPECT_EQ(t.out, summary(given, 3, 4));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(linkof(path("view/film.ts")), "../lib/film.ts");
        EXPECT_EQ(linkof(path("chain.ts")), "view/film.ts");
        EXPECT_EQ(linkof(path("abs.ts")), path("lib/film.ts"));
        EXPECT_EQ(entries("lib"), std::vector<std::string>{"film.ts"});
        if (r.copy.empty()) {
            EXPECT_EQ(entries(), (std::vector<std::string>{"abs.ts", "chain.ts", "lib", "view"}));
            EXPECT_EQ(entries("view"), std::vector<std::string>{"film.ts"});
            EXPECT_TRUE(samebytes(get("lib/film.ts"), headerstream(3, true)));
            EXPECT_EQ(modeof(path("lib/film.ts")), 0640);
            struct stat after;
            ASSERT_EQ(stat(path("lib/film.ts").c_str(), &after), 0);
            EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written into
        } else {
            EXPECT_TRUE(samebytes(get("lib/film.ts"), headerstream(3)));
            EXPECT_TRUE(samebytes(get(r.copy), headerstream(3, true)));
            EXPECT_EQ(modeof(path(r.copy)), 0640);
            struct stat st;
            ASSERT_EQ(lstat(path(r.copy).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
        clear();
    }

    ASSERT_EQ(mkdir(path("view").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../lib/gone.ts", path("view/gone.ts").c_str()), 0);
    for (const std::string flag : {"", "-s"}) {
        SCOPED_TRACE("a link to nothing " + flag);
        toolresult t = run(withflag(flag, {"view/gone.ts", "0x100"}));
        EXPECT_EQ(t.out, "No files match \"view/gone.ts\"\n");
        EXPECT_EQ(t.err, "No files match \"view/gone.ts\": No such file or directory\n");
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries("view"), std::vector<std::string>{"gone.ts"});
        EXPECT_EQ(linkof(path("view/gone.ts")), "../lib/gone.ts");
    }
}

// A chain of symbolic links as long as the system follows in one path (40
// on Linux) leads to the file, which is replaced; one link more is no file:
// "No files match", with the system's reason, and nothing is changed.
TEST_F(e2e, ReplacementFollowsAChainOfLinksToTheSystemsLimit)
{
    const bytes film = headerstream(3);
    put("film.ts", film, 0640);
    // l41.ts -> l40.ts -> ... -> l1.ts -> film.ts
    std::string previous = "film.ts";
    for (int i = 1; i <= 41; i++) {
        std::string name = "l";  // (a + here trips GCC 12's -Wrestrict)
        name += std::to_string(i);
        name += ".ts";
        ASSERT_EQ(symlink(previous.c_str(), path(name).c_str()), 0) << std::strerror(errno);
        previous = name;
    }
    toolresult t = run({"l41.ts", "0x100"});
    EXPECT_EQ(t.out, "No files match \"l41.ts\"\n");
    EXPECT_EQ(t.err, aparterr("No files match \"l41.ts\"", std::strerror(ELOOP)));
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("film.ts"), film));
    t = run({"l40.ts", "0x100"});
    EXPECT_EQ(t.out, summary("l40.ts", 3, 4));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("film.ts"), headerstream(3, true)));
    EXPECT_EQ(modeof(path("film.ts")), 0640);
    EXPECT_EQ(linkof(path("l1.ts")), "film.ts");
    EXPECT_EQ(entries().size(), 42u);
}

// A link to a file on another file system (a tmpfs): the copy is made beside
// the file, on its file system, so that the rename over it is one; the link
// stays, and nothing is left beside it.
TEST_F(e2e, ReplacementOfALinksTargetOnAnotherFileSystem)
{
    char other[] = "/dev/shm/tsheight-target-XXXXXX";
    if (!mkdtemp(other))
        GTEST_SKIP() << "no folder in /dev/shm: " << std::strerror(errno);
    std::string there = other;
    there += "/film.ts";
    struct stat here, away;
    bool apart = stat(dir.c_str(), &here) == 0 && stat(other, &away) == 0 && here.st_dev != away.st_dev;
    toolresult t;
    if (apart && writefile(there, headerstream(3), 0640) && symlink(there.c_str(), path("film.ts").c_str()) == 0)
        t = run({"film.ts", "0x100"});
    std::optional<bytes> patched = readfile(there);
    std::vector<std::string> beside = listdir(other);
    for (const std::string& name : beside) {
        std::string left = other;
        left += "/";
        left += name;
        (void)unlink(left.c_str());
    }
    ASSERT_EQ(rmdir(other), 0) << std::strerror(errno);
    if (!apart)
        GTEST_SKIP() << "/dev/shm is on the scratch folder's file system";
    EXPECT_EQ(t.out, summary("film.ts", 3, 4));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(patched, headerstream(3, true)));
    EXPECT_EQ(beside, std::vector<std::string>{"film.ts"});
    EXPECT_EQ(entries(), std::vector<std::string>{"film.ts"});
    EXPECT_EQ(linkof(path("film.ts")), there);
}

/*-*************************************
*  Permission bits
***************************************/

// The output takes the input's permission bits whatever the umask (022
// here), in place of the input or beside it. Mode 0444 is replaced only
// where the user may write it all the same (root), as -i patches it.
TEST_F(e2e, ReplacementKeepsThePermissionBits)
{
    for (bool save : {false, true}) {
        for (mode_t mode : {0600, 0640, 0664, 0755, 0444}) {
            if (!save && mode == 0444 && geteuid() != 0)
                continue;  // refused: DefaultModeRefusesAFileItsUserMayNotWrite
            SCOPED_TRACE(testing::Message() << (save ? "-s " : "") << std::oct << mode);
            put("a.ts", headerstream(3), mode);
            toolresult t = run(withflag(save ? "-s" : "", {"a.ts", "0x100"}));
            EXPECT_EQ(t.out, summary("a.ts", 3, 4));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            if (save) {
                EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out"}));
                EXPECT_EQ(get("a.ts"), headerstream(3));
                EXPECT_EQ(modeof(path("a.ts")), static_cast<int>(mode));
                EXPECT_EQ(get("a.ts.out"), headerstream(3, true));
                EXPECT_EQ(modeof(path("a.ts.out")), static_cast<int>(mode));
                ASSERT_EQ(unlink(path("a.ts.out").c_str()), 0);
            } else {
                EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
                EXPECT_EQ(get("a.ts"), headerstream(3, true));
                EXPECT_EQ(modeof(path("a.ts")), static_cast<int>(mode));
            }
            ASSERT_EQ(unlink(path("a.ts").c_str()), 0);
        }
    }
}
