// What the run never does to files that are not its own: it writes through
// no link planted at NAME.out, destroys no match that is another's NAME.out,
// lets no message land in a file when standard streams are closed, and says
// so when standard output cannot take its lines; it leaves a file that
// another process holds locked at once. A name without wildcards needs no
// listing of its folder.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tool.h"

namespace {

const char* modename(bool save)
{
    return save ? "-s" : "replace";
}

bool islink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

nlink_t links(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// An old a.ts.out that is a symbolic link to another file, a hard link of
// one, or a read-only copy from an earlier run: it is replaced by a new file
// of its own, and the other file keeps its bytes and its mode.
TEST_F(e2e, OldOutIsNeverWrittenThrough)
{
    enum class old { symlink, hardlink, readonly };
    const bytes victim = {'k', 'e', 'e', 'p', '\n'};
    for (old o : {old::symlink, old::hardlink, old::readonly}) {
        for (bool save : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(o) << ", " << modename(save));
            clear();
            put("a.ts", headerstream(2), 0640);  // one its user may write, or it is not replaced
            put("victim.txt", victim, 0600);
            if (o == old::symlink) {
                ASSERT_EQ(symlink("victim.txt", path("a.ts.out").c_str()), 0);
            } else if (o == old::hardlink) {
                ASSERT_EQ(link(path("victim.txt").c_str(), path("a.ts.out").c_str()), 0);
            } else {
                put("a.ts.out", headerstream(5), 0444);
            }
            toolresult t = run(withflag(save ? "-s" : "", {"a.ts", "0x100"}));
            EXPECT_EQ(t.out, summary("a.ts", 2, 3));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("victim.txt"), victim));
            EXPECT_EQ(modeof(path("victim.txt")), 0600);
            EXPECT_EQ(links(path("victim.txt")), 1u);
            const std::string result = save ? "a.ts.out" : "a.ts";
            EXPECT_FALSE(islink(path(result)));
            EXPECT_EQ(links(path(result)), 1u);
            EXPECT_TRUE(samebytes(get(result), headerstream(2, true)));
            EXPECT_EQ(modeof(path(result)), 0640);
            std::vector<std::string> left = {"a.ts", "victim.txt"};
            if (save) {
                left.insert(left.begin() + 1, "a.ts.out");
                EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2)));
            }
            EXPECT_EQ(entries(), left);
        }
    }
}

// A match whose NAME.out is another match: that file is not started, and
// nothing is written; the files before it are done.
TEST_F(e2e, OutputThatIsAMatchIsNeverDestroyed)
{
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::string done, refused;  // the lines before, the file refused
        std::string tally;
    };
    const std::string exists = "Error opening file \"rec.out\" for writing";
    const std::string firstoftwo = tally(2, {.failed = 1, .notstarted = 1});
    const row rows[] = {
        {{"rec*", "0x100"}, {"rec", "rec.out"}, "", exists, firstoftwo},
        {{"-s", "rec*", "0x100"}, {"rec", "rec.out"}, "", exists, firstoftwo},
        {{"rec", "rec.out", "0x100"}, {"rec", "rec.out"}, "", exists, firstoftwo},
        // After `tsheight -s '*' 0x100`, the same without -s.
        {{"*", "0x100"}, {"a", "a.out", "b", "b.out"}, "", "Error opening file \"a.out\" for writing",
         tally(4, {.failed = 1, .notstarted = 3})},
        {{"*", "0x100"}, {"0", "rec", "rec.out"}, summary("0", 2, 3), exists,
         tally(3, {.fixed = 1, .failed = 1, .notstarted = 1})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.args[0] << " " << r.args[1]);
        clear();
        for (size_t i = 0; i < r.files.size(); i++)
            put(r.files[i], headerstream(static_cast<int>(i) + 2), 0640);
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.done + apartout(r.refused));
        EXPECT_EQ(t.err, aparterr(r.refused, "File exists, and is one of this run's own matches") + r.tally);
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), r.files);
        for (size_t i = 0; i < r.files.size(); i++) {
            bool done = r.files[i] == "0";
            EXPECT_TRUE(samebytes(get(r.files[i]), headerstream(static_cast<int>(i) + 2, done)))
                << r.files[i];
            EXPECT_EQ(modeof(path(r.files[i])), 0640);
        }
    }
}

// The same `-s` run over a folder a second time: the first run's copies are
// matches too, and the first of them is not written over; the reason says
// that it is one of the run's own matches.
TEST_F(e2e, SecondSaveRunOverAFolderSaysItsOwnMatch)
{
    ASSERT_EQ(mkdir(path("rec").c_str(), 0755), 0);
    put("rec/x.ts", headerstream(2));
    toolresult first = run({"-s", "rec/*", "0x100"});
    EXPECT_EQ(first.out, summary("rec/x.ts", 2, 3));
    EXPECT_EQ(first.status, 0);
    toolresult second = run({"-s", "rec/*", "0x100"});
    const std::string refused = "Error opening file \"rec/x.ts.out\" for writing";
    EXPECT_EQ(second.out, apartout(refused));
    EXPECT_EQ(second.err, aparterr(refused, "File exists, and is one of this run's own matches")
                              + tally(2, {.failed = 1, .notstarted = 1}));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(entries("rec"), (std::vector<std::string>{"x.ts", "x.ts.out"}));
    EXPECT_TRUE(samebytes(get("rec/x.ts"), headerstream(2)));
    EXPECT_TRUE(samebytes(get("rec/x.ts.out"), headerstream(2, true)));
}

// A NAME.out that is another name of a match (a hard link here; a name
// that differs in letter case on a folder that folds it): compared by
// identity, not by spelling, it is refused as a match spelled alike is.
TEST_F(e2e, OutputThatIsAnotherNameOfAMatchIsNeverDestroyed)
{
    for (bool save : {false, true}) {
        SCOPED_TRACE(modename(save));
        clear();
        put("a.ts", headerstream(2), 0640);
        put("b.ts", headerstream(3), 0640);
        ASSERT_EQ(link(path("b.ts").c_str(), path("a.ts.out").c_str()), 0) << std::strerror(errno);
        toolresult t = run(withflag(save ? "-s" : "", {"*.ts", "0x100"}));
        const std::string refused = "Error opening file \"a.ts.out\" for writing";
        EXPECT_EQ(t.out, apartout(refused));
        EXPECT_EQ(t.err, aparterr(refused, "File exists, and is one of this run's own matches")
                             + tally(2, {.failed = 1, .notstarted = 1}));
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out", "b.ts"}));
        EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2)));
        EXPECT_TRUE(samebytes(get("b.ts"), headerstream(3)));
        EXPECT_EQ(links(path("b.ts")), 2u);
    }
}

// A NAME.out that is a match spelled alike, whose file another match's run
// replaced (through a link to it) after the guard had stamped it: its
// spelling alone tells it, and the file under it is not made anew. Here
// l.ts.out is there, so the guard stamps every match at l.ts's turn;
// l.ts's run then puts a new file under a.ts.out.
TEST_F(e2e, OutputSpelledAsAMatchIsRefusedAfterTheMatchWasReplaced)
{
    put("a.ts", headerstream(2), 0640);
    put("a.ts.out", headerstream(3), 0640);
    put("l.ts.out", {}, 0640);
    ASSERT_EQ(symlink("a.ts.out", path("l.ts").c_str()), 0) << std::strerror(errno);
    toolresult t = run({"l.ts", "a.ts", "a.ts.out", "0x100"});
    EXPECT_EQ(t.out, summary("l.ts", 3, 4) + apartout("Error opening file \"a.ts.out\" for writing"));
    // What a run over several files may say after its files is not this one's.
    EXPECT_TRUE(t.err.starts_with(
        aparterr("Error opening file \"a.ts.out\" for writing", "File exists, and is one of this run's own matches")))
        << t.err;
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out", "l.ts", "l.ts.out"}));
    EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2)));
    EXPECT_TRUE(samebytes(get("a.ts.out"), headerstream(3, true)));
    EXPECT_TRUE(islink(path("l.ts")));
}

// Standard output full, closed, or a pipe whose reader has quit: each file
// is finished as its mode says, the run ends after the first whose summary
// line is lost, with the reason on standard error and status 1, and no
// message ever lands in a file of the run (standard input closed too, as
// some daemons start programs).
TEST_F(e2e, StandardOutputThatCannotBeWritten)
{
    using output = childsetup::output;
    struct row {
        output o;
        bool stdinclosed, save;
        std::string err;
    };
    const row rows[] = {
        {output::full, false, true, "No space left on device"},
        {output::full, false, false, "No space left on device"},
        {output::closed, false, true, "Bad file descriptor"},
        {output::closed, true, true, "Bad file descriptor"},
        {output::closed, true, false, "Bad file descriptor"},
        {output::broken, false, false, "Broken pipe"},
        {output::broken, false, true, "Broken pipe"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.o) << (r.stdinclosed ? ", stdin closed, " : ", ")
                                        << modename(r.save));
        clear();
        put("a.ts", headerstream(2));
        put("b.ts", headerstream(3));
        toolresult t = run(withflag(r.save ? "-s" : "", {"*.ts", "0x100"}),
                           {.stdinclosed = r.stdinclosed, .stdoutis = r.o});
        EXPECT_EQ(t.out, "");
        EXPECT_EQ(t.err, "Error writing to standard output: " + r.err + "\n");
        EXPECT_EQ(t.status, 1);
        // a.ts is done, b.ts never started.
        if (r.save) {
            EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "a.ts.out", "b.ts"}));
            EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2)));
        } else {
            EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "b.ts"}));
        }
        EXPECT_TRUE(samebytes(get(r.save ? "a.ts.out" : "a.ts"), headerstream(2, true)));
        EXPECT_TRUE(samebytes(get("b.ts"), headerstream(3)));
    }
}

// Both standard streams closed and both files taken: the messages of the
// second file's failure go nowhere, and still no file holds them.
TEST_F(e2e, ClosedStandardStreamsAreNeverTakenByAFile)
{
    put("a.ts", headerstream(2));
    put("b.ts", headerstream(1));
    toolresult t = run({"-s", "a.ts", "b.ts", "0x100"},
                       {.stdinclosed = true, .stdoutis = childsetup::output::closed});
    EXPECT_EQ(t.err, "Error writing to standard output: Bad file descriptor\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts.out"), headerstream(2, true)));
    EXPECT_TRUE(samebytes(get("a.ts"), headerstream(2)));
    EXPECT_FALSE(get("b.ts.out"));
}

// A file whose lock another process holds (flock, as a run in progress
// holds it) is left at once in every mode: the message, status 1, the file
// as it was and nothing made beside it. The lock is tried, never waited
// for: a run that waits for it is ended by its deadline and fails.
TEST_F(e2e, LockedInputIsLeftAtOnce)
{
    const bytes input = headerstream(3);
    put("a.ts", input);
    int held = open(path("a.ts").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0) << std::strerror(errno);
    ASSERT_EQ(flock(held, LOCK_EX), 0) << std::strerror(errno);
    for (const char* mode : {"", "-s", "-i"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"a.ts", "0x100"};
        if (*mode)
            args.insert(args.begin(), mode);
        toolresult t = run(args, {.deadline = 30});
        if (t.status == 128 + SIGALRM) {
            ADD_FAILURE() << "still waiting for the lock after 30 s";
            break;
        }
        EXPECT_EQ(t.out, "Error in a.ts: another run is processing the file\n");
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.ts"});
        EXPECT_TRUE(samebytes(get("a.ts"), input));
    }
    EXPECT_EQ(close(held), 0) << std::strerror(errno);
}

// A folder that can be entered but not listed (a drop folder, 0733): a name
// in it is found without a listing, and one that is not there, or no file,
// is said with its reason; a pattern with wildcards there is a search that
// failed, said with its reason; a folder that is not there holds no match.
TEST_F(e2e, NameWithoutWildcardsNeedsNoListing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to uid 65534 needs root";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("drop").c_str(), 0755), 0);
    put("drop/a.ts", headerstream(2), 0644);
    ASSERT_EQ(mkdir(path("drop/sub").c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("drop").c_str(), 0733), 0);
    struct row {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    };
    const row rows[] = {
        {{"-s", "drop/a.ts", "0x100"}, summary("drop/a.ts", 2, 3), "", 0},
        {{"-s", "drop/*.ts", "0x100"}, "No files match \"drop/*.ts\"\n",
         "No files match \"drop/*.ts\": Permission denied\n", 1},
        {{"-s", "drop/a.t?", "0x100"}, "No files match \"drop/a.t?\"\n",
         "No files match \"drop/a.t?\": Permission denied\n", 1},
        {{"-s", "drop/sub", "0x100"}, "No files match \"drop/sub\"\n",
         "No files match \"drop/sub\": Is a directory; for the files in it and below, give \"drop/sub/**/*.ts\"\n", 1},
        {{"-s", "drop/none.ts", "0x100"}, "No files match \"drop/none.ts\"\n",
         "No files match \"drop/none.ts\": No such file or directory\n", 1},
        {{"-s", "nowhere/*.ts", "0x100"}, "No files match \"nowhere/*.ts\"\n", "", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[1]);
        toolresult t = run(r.args, {.asnobody = true});
        if (t.status == 126)
            GTEST_SKIP() << "uid 65534 cannot run the tool here";
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, r.status);
        EXPECT_TRUE(samebytes(get("drop/a.ts"), headerstream(2)));
    }
    EXPECT_TRUE(samebytes(get("drop/a.ts.out"), headerstream(2, true)));
    ASSERT_EQ(chmod(path("drop").c_str(), 0755), 0);
}

}  // namespace
