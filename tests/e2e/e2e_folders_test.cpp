// Patterns over folders at any depth: wildcards in every component, ** for
// any number of folders, links to folders, a folder that cannot be listed,
// and a folder named as an operand.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "interposed.h"
#include "tool.h"

namespace {

// A library of recordings, each file with its own number of headers, so
// that a copy made from the wrong input shows: depths 0 to 3 below rec,
// folders whose names the wildcards tell apart, hidden ones, a file that is
// no recording, and a folder that *.ts matches.
const std::map<std::string, int> library = {
    {"top.ts", 1},
    {"rec/a.ts", 2},
    {"rec/b.bin", 3},
    {"rec/2024-01/c.ts", 4},
    {"rec/2025-02/d.ts", 5},
    {"rec/20250/n.ts", 6},
    {"rec/x/e.ts", 7},
    {"rec/x/.i.ts", 8},
    {"rec/x/y/f.ts", 9},
    {"rec/x/y/z/g.ts", 10},
    {"rec/.hidden/h.ts", 11},
};
const std::vector<std::string> libraryfolders = {
    "rec", "rec/2024-01", "rec/2025-02", "rec/20250", "rec/x", "rec/x/y", "rec/x/y/z",
    "rec/.hidden", "rec/dir.ts",
};

class folders : public e2e {
protected:
    void makelibrary()
    {
        for (const std::string& d : libraryfolders)
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0) << d;
        for (const auto& [name, headers] : library)
            put(name, headerstream(headers));
    }

    // Every file below the scratch folder, folders as "name/", links not
    // followed, in byte order.
    std::vector<std::string> tree(const std::string& sub = "") const
    {
        std::vector<std::string> all;
        for (const std::string& name : entries(sub)) {
            std::string rel = sub.empty() ? name : sub + "/" + name;
            struct stat st;
            if (lstat(path(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                all.push_back(rel + "/");
                for (const std::string& below : tree(rel))
                    all.push_back(below);
            } else {
                all.push_back(rel);
            }
        }
        return all;
    }

    // The summary lines of the library's files `saved`, each name as
    // `printed` gives it, their counts added to `counts`; each copy beside
    // its file expected patched.
    template <class printfn>
    std::string copiesof(const std::vector<std::string>& saved, tallied& counts, printfn printed) const
    {
        std::string out;
        for (const std::string& m : saved) {
            int h = library.at(m);
            out += summary(printed(m), h, h + 1);
            (h > 0 ? counts.fixed : counts.nothing)++;
            EXPECT_TRUE(samebytes(get(m + ".out"), headerstream(h, true))) << m;
        }
        return out;
    }
    std::string copiesof(const std::vector<std::string>& saved, tallied& counts) const
    {
        return copiesof(saved, counts, [](const std::string& m) { return m; });
    }

    // Every file of the library as makelibrary() put it.
    void expectlibrary() const
    {
        for (const auto& [name, headers] : library)
            EXPECT_TRUE(samebytes(get(name), headerstream(headers))) << name;
    }

    // The library's files and folders, and the copies of `saved`.
    std::vector<std::string> librarytree(const std::vector<std::string>& saved) const
    {
        std::vector<std::string> all;
        for (const auto& [name, headers] : library)
            all.push_back(name);
        for (const std::string& d : libraryfolders)
            all.push_back(d + "/");
        for (const std::string& name : saved)
            all.push_back(name + ".out");
        std::sort(all.begin(), all.end());
        return all;
    }
};

// Each pattern's matches, in byte order of their whole paths, each once,
// patched into a copy beside it, every other file as it was.
TEST_F(folders, WildcardsInEveryComponent)
{
    struct row {
        std::string pattern;
        std::vector<std::string> matches;  // in the order processed, as the library names them
        std::string given = "";            // the matches' names as printed begin so, for ""
    };
    const row rows[] = {
        {"rec/*/*.ts", {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/x/e.ts"}},
        {"rec/20?\?-*/*.ts", {"rec/2024-01/c.ts", "rec/2025-02/d.ts"}},
        {"rec/*/*/*/*.ts", {"rec/x/y/z/g.ts"}},
        {"rec/?/y/*", {"rec/x/y/f.ts"}},
        {"*/x/y/*.ts", {"rec/x/y/f.ts"}},
        {"rec/**/*.ts",
         {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/a.ts", "rec/x/e.ts",
          "rec/x/y/f.ts", "rec/x/y/z/g.ts"}},
        {"**/*.ts",
         {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/a.ts", "rec/x/e.ts",
          "rec/x/y/f.ts", "rec/x/y/z/g.ts", "top.ts"}},
        {"rec/**/**/*.ts",
         {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/a.ts", "rec/x/e.ts",
          "rec/x/y/f.ts", "rec/x/y/z/g.ts"}},
        {"rec/**",
         {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/a.ts", "rec/b.bin",
          "rec/x/e.ts", "rec/x/y/f.ts", "rec/x/y/z/g.ts"}},
        {"rec/x/**/*.ts", {"rec/x/e.ts", "rec/x/y/f.ts", "rec/x/y/z/g.ts"}},
        {"rec/**/y/*.ts", {"rec/x/y/f.ts"}},
        {"rec/**/z/**/g.ts", {"rec/x/y/z/g.ts"}},
        // Hidden names only where the component begins with '.'.
        {"rec/**/.*", {"rec/x/.i.ts"}},
        {"rec/.*/*.ts", {"rec/.hidden/h.ts"}},
        {"rec/**/.hidden/*", {"rec/.hidden/h.ts"}},
        // ** within a component is two stars.
        {"rec/a**s", {"rec/a.ts"}},
        {"rec/x**/*.ts", {"rec/x/e.ts"}},
        // The pattern's own text, its separators too, up to the first wildcard.
        {"./rec/*/*.ts", {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/x/e.ts"}, "./"},
        {"rec//2024-01//*.ts", {"rec/2024-01/c.ts"}, "rec//2024-01//"},
        {"rec/*//y/*.ts", {"rec/x/y/f.ts"}, "rec/x//y/"},
    };
    // How `name` of the library is printed for a row that begins it so.
    auto printed = [](const row& r, const std::string& name) {
        if (r.given.empty())
            return name;
        if (r.given == "./")
            return "./" + name;
        // rec/2024-01/c.ts as rec//2024-01//c.ts, rec/x/y/f.ts as rec/x//y/f.ts
        return r.given + name.substr(name.rfind('/') + 1);
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        makelibrary();
        toolresult t = run({"-s", r.pattern, "0x100"});
        tallied counts;
        std::string out = copiesof(r.matches, counts, [&](const std::string& m) { return printed(r, m); });
        EXPECT_EQ(t.out, out);
        int n = static_cast<int>(r.matches.size());
        EXPECT_EQ(t.err, n > 1 ? tally(n, counts) : "");
        EXPECT_EQ(t.status, 0);
        expectlibrary();
        EXPECT_EQ(tree(), librarytree(r.matches));
        clear();
    }
}

// A name with wildcards in a folder's component that names a file, as a
// shell hands over one that matched nothing else: that file alone, not a
// pattern walked into its neighbours (folders d* and dx, each with x.ts).
TEST_F(folders, NameWithWildcardsThatNamesAFileIsThatFileAlone)
{
    struct row {
        const char* flag;
        std::string out;
        std::vector<std::string> left;  // in d*
    };
    const row rows[] = {
        {"-n", "d*/x.ts: would fix 2 sequence headers in 3 packets\n", {"x.ts"}},
        {"-s", summary("d*/x.ts", 2, 3), {"x.ts", "x.ts.out"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.flag);
        clear();
        ASSERT_EQ(mkdir(path("d*").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("dx").c_str(), 0755), 0);
        put("d*/x.ts", headerstream(2));
        put("dx/x.ts", headerstream(3));
        toolresult t = run({r.flag, "d*/x.ts", "0x100"});
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries("d*"), r.left);
        EXPECT_EQ(entries("dx"), std::vector<std::string>{"x.ts"});
        EXPECT_TRUE(samebytes(get("d*/x.ts"), headerstream(2)));
        EXPECT_TRUE(samebytes(get("dx/x.ts"), headerstream(3)));
    }
}

// Replacing each file, and patching in place: the files a run makes are
// never matched by it, and a second run finds every file done.
TEST_F(folders, EveryDepthReplacedOnce)
{
    const std::vector<std::string> matches = {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts",
                                              "rec/a.ts",         "rec/x/e.ts",       "rec/x/y/f.ts",
                                              "rec/x/y/z/g.ts"};
    for (const char* option : {"", "-i"}) {
        SCOPED_TRACE(option);
        makelibrary();
        std::vector<std::string> args = {"rec/**/*.ts", "0x100"};
        if (*option)
            args.insert(args.begin(), option);
        for (int pass = 0; pass < 2; pass++) {
            toolresult t = run(args);
            std::string out;
            tallied counts;
            for (const std::string& m : matches) {
                out += summary(m, pass == 0 ? library.at(m) : 0, library.at(m) + 1);
                (pass == 0 && library.at(m) > 0 ? counts.fixed : counts.nothing)++;
            }
            EXPECT_EQ(t.out, out);
            EXPECT_EQ(t.err, tally(static_cast<int>(matches.size()), counts));
            EXPECT_EQ(t.status, 0);
        }
        for (const auto& [name, headers] : library) {
            bool matched = std::find(matches.begin(), matches.end(), name) != matches.end();
            EXPECT_TRUE(samebytes(get(name), headerstream(headers, matched))) << name;
        }
        EXPECT_EQ(tree(), librarytree({}));
        clear();
    }
}

// Links to folders: one that points back up would make the walk go round
// for ever, and one to a folder elsewhere would reach files outside the
// folder given, or one file twice; neither ** nor a wildcard component
// follows them. A link the pattern names itself is followed, as the user
// named it; a link to a file is a file, as in one folder.
TEST_F(folders, LinksToFoldersAreNotFollowed)
{
    makelibrary();
    ASSERT_EQ(mkdir(path("other").c_str(), 0755), 0);
    put("other/o.ts", headerstream(12));
    ASSERT_EQ(symlink("..", path("rec/x/up").c_str()), 0);
    ASSERT_EQ(symlink("../other", path("rec/elsewhere").c_str()), 0);
    ASSERT_EQ(symlink("x/e.ts", path("rec/e.ts").c_str()), 0);
    struct row {
        std::string pattern;
        std::vector<std::pair<std::string, std::string>> matches;  // as printed, and the file it is
    };
    const row rows[] = {
        {"rec/**/*.ts",
         {{"rec/2024-01/c.ts", ""}, {"rec/2025-02/d.ts", ""}, {"rec/20250/n.ts", ""}, {"rec/a.ts", ""},
          {"rec/e.ts", "rec/x/e.ts"}, {"rec/x/e.ts", ""}, {"rec/x/y/f.ts", ""}, {"rec/x/y/z/g.ts", ""}}},
        {"rec/*/*.ts",
         {{"rec/2024-01/c.ts", ""}, {"rec/2025-02/d.ts", ""}, {"rec/20250/n.ts", ""}, {"rec/x/e.ts", ""}}},
        {"rec/x/*/*.ts", {{"rec/x/y/f.ts", ""}}},
        {"rec/elsewhere/*.ts", {{"rec/elsewhere/o.ts", "other/o.ts"}}},
        {"rec/elsewhere/**/*.ts", {{"rec/elsewhere/o.ts", "other/o.ts"}}},
        {"rec/x/up/*.ts", {{"rec/x/up/a.ts", "rec/a.ts"}, {"rec/x/up/e.ts", "rec/x/e.ts"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        toolresult t = run({"-s", r.pattern, "0x100"});
        std::string out;
        std::vector<std::string> made;
        tallied counts;
        for (const auto& [name, file] : r.matches) {
            int h = file.empty() ? library.at(name) : file == "other/o.ts" ? 12 : library.at(file);
            out += summary(name, h, h + 1);
            (h > 0 ? counts.fixed : counts.nothing)++;
            EXPECT_TRUE(samebytes(get(name + ".out"), headerstream(h, true))) << name;
            made.push_back(name + ".out");
        }
        EXPECT_EQ(t.out, out);
        int n = static_cast<int>(r.matches.size());
        EXPECT_EQ(t.err, n > 1 ? tally(n, counts) : "");
        EXPECT_EQ(t.status, 0);
        for (const std::string& name : made)
            ASSERT_EQ(unlink(path(name).c_str()), 0) << name;
    }
    std::vector<std::string> want = librarytree({});
    for (const char* more : {"other/", "other/o.ts", "rec/e.ts", "rec/elsewhere", "rec/x/up"})
        want.push_back(more);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tree(), want);
    EXPECT_TRUE(samebytes(get("other/o.ts"), headerstream(12)));
}

// A folder named as an operand is no file to do; its reason says the
// pattern that takes the files in it and below, the operand as typed with
// one separator. Among names a shell gave, the others are done.
TEST_F(folders, FolderOperandSaysThePatternBelowIt)
{
    makelibrary();
    auto reason = [](const std::string& operand, const std::string& pattern) {
        return "No files match \"" + operand + "\": Is a directory; for the files in it and below, give \"" + pattern
               + "\"\n";
    };
    struct row {
        std::vector<std::string> args;
        std::string out, err;
        std::vector<std::string> saved = {};
    };
    const row rows[] = {
        {{"rec", "0x100"}, "No files match \"rec\"\n", reason("rec", "rec/**/*.ts")},
        {{"-s", "rec/", "0x100"}, "No files match \"rec/\"\n", reason("rec/", "rec/**/*.ts")},
        {{"-i", "rec/x//", "auto"}, "No files match \"rec/x//\"\n", reason("rec/x//", "rec/x//**/*.ts")},
        {{"./rec/x/y", "0x100"}, "No files match \"./rec/x/y\"\n", reason("./rec/x/y", "./rec/x/y/**/*.ts")},
        {{"rec/dir.ts", "0x100"}, "No files match \"rec/dir.ts\"\n", reason("rec/dir.ts", "rec/dir.ts/**/*.ts")},
        {{"-s", "top.ts", "rec/x", "rec/a.ts", "0x100"},
         summary("top.ts", 1, 2) + "No files match \"rec/x\"\n" + summary("rec/a.ts", 2, 3),
         reason("rec/x", "rec/x/**/*.ts") + tally(2, {.fixed = 2}), {"rec/a.ts", "top.ts"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        toolresult t = run(r.args);
        EXPECT_EQ(t.out, r.out);
        EXPECT_EQ(t.err, r.err);
        EXPECT_EQ(t.status, 1);
        EXPECT_EQ(tree(), librarytree(r.saved));
        for (const std::string& name : r.saved)
            ASSERT_EQ(unlink(path(name + ".out").c_str()), 0) << name;
    }
    expectlibrary();
}

// With -s the copies made beside each file are the run's own: a second run
// over every name below refuses to write a copy over one of its matches,
// and leaves every file as it was.
TEST_F(folders, CopiesBelowAreGuarded)
{
    makelibrary();
    toolresult t = run({"-s", "rec/x/**/*.ts", "0x100"});
    EXPECT_EQ(t.out, summary("rec/x/e.ts", 7, 8) + summary("rec/x/y/f.ts", 9, 10) + summary("rec/x/y/z/g.ts", 10, 11));
    EXPECT_EQ(t.status, 0);
    const std::vector<std::string> copies = {"rec/x/e.ts", "rec/x/y/f.ts", "rec/x/y/z/g.ts"};
    EXPECT_EQ(tree(), librarytree(copies));

    t = run({"-s", "rec/x/**", "0x100"});
    const std::string refused = "Error opening file \"rec/x/e.ts.out\" for writing";
    EXPECT_EQ(t.out, apartout(refused));
    EXPECT_EQ(t.err, aparterr(refused, "File exists, and is one of this run's own matches")
                         + tally(6, {.failed = 1, .notstarted = 5}));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(tree(), librarytree(copies));
    for (const std::string& name : copies)
        EXPECT_TRUE(samebytes(get(name + ".out"), headerstream(library.at(name), true))) << name;
}

// A folder of the walk whose listing fails part way, or that cannot be
// closed, at any depth, as the pattern's own folder: a listing that fails
// gives no file of the operand and ends the run; a folder that cannot be
// closed is said after the operand's files, all done, and one that gave
// no file at all is a listing that failed.
TEST_F(folders, ListingThatFailsAtAnyDepth)
{
    if (std::string why = interposermissing(dir); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> below = {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts",
                                            "rec/a.ts",         "rec/x/e.ts",       "rec/x/y/f.ts",
                                            "rec/x/y/z/g.ts"};
    const std::string failed = "Error reading next file", notclosed = "Couldn't close search handle.";
    struct row {
        std::string pattern, rules;
        std::vector<std::string> done;
        std::string out;  // after the summary lines of `done`
    };
    const row rows[] = {
        {"rec/**/*.ts", "readdir:y:1:EIO", {}, failed},
        {"rec/**/*.ts", "readdir:rec:1:EIO", {}, failed},
        {"rec/*.ts", "readdir:rec:1:EIO", {}, failed},
        {"rec/*/*/z/*.ts", "readdir:x:1:EIO", {}, failed},
        {"rec/**/*.ts", "closedir:y:1:EIO", below, notclosed},
        {"rec/**/*.ts", "closedir:dir.ts:1:EIO", below, notclosed},
        {"rec/**/*.ts", "closedir:rec:1:EIO", below, notclosed},
        {"rec/*/*.ts", "closedir:rec:1:EIO", {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts", "rec/x/e.ts"},
         notclosed},
        {"rec/dir.ts/*.ts", "closedir:dir.ts:1:EIO", {}, failed},
        {"rec/*/*.mpg", "closedir:x:1:EIO", {}, failed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern + " " + r.rules);
        makelibrary();
        toolresult t = run({"-s", r.pattern, "0x100"}, interposed(r.rules));
        tallied counts;
        std::string out = copiesof(r.done, counts);
        EXPECT_EQ(t.out, out + apartout(r.out));
        int n = static_cast<int>(r.done.size());
        EXPECT_EQ(t.err, aparterr(r.out, "Input/output error") + (n > 1 ? tally(n, counts) : ""));
        EXPECT_EQ(t.status, 1);
        expectlibrary();
        EXPECT_EQ(tree(), librarytree(r.done));
        clear();
    }
}

// With -k a listing that fails part way, or a folder that cannot be closed,
// fails its operand only: its message and reason where it comes, the other
// operands' files done, status 1 at the end. Without -k it ends the run
// there, the next operand not started.
TEST_F(folders, KeepGoingPastAListingThatFails)
{
    if (std::string why = interposermissing(dir); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> below = {"rec/2024-01/c.ts", "rec/2025-02/d.ts", "rec/20250/n.ts",
                                            "rec/a.ts",         "rec/x/e.ts",       "rec/x/y/f.ts",
                                            "rec/x/y/z/g.ts"};
    struct row {
        std::string rules;
        bool keepgoing;
        std::vector<std::string> done;  // of the walk's operand, before its message
        std::string message;
        bool otherdone;                 // o.ts, the operand after it
    };
    const row rows[] = {
        {"readdir:y:1:EIO", true, {}, "Error reading next file", true},
        {"readdir:y:1:EIO", false, {}, "Error reading next file", false},
        {"closedir:y:1:EIO", true, below, "Couldn't close search handle.", true},
        {"closedir:y:1:EIO", false, below, "Couldn't close search handle.", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.rules + (r.keepgoing ? " -k" : ""));
        makelibrary();
        put("o.ts", headerstream(2));
        std::vector<std::string> args = {"-s", "rec/**/*.ts", "o.ts", "0x100"};
        if (r.keepgoing)
            args.insert(args.begin(), "-k");
        toolresult t = run(args, interposed(r.rules));
        std::vector<std::string> saved = r.done;
        tallied counts;
        std::string out = copiesof(r.done, counts);
        out += apartout(r.message);
        // The walk's files and o.ts; without -k the run ends at the message.
        int n = static_cast<int>(r.done.size()) + 1;
        (r.otherdone ? counts.fixed : counts.notstarted)++;
        const std::string tallyline = n > 1 ? tally(n, counts) : "";
        if (r.otherdone) {
            out += summary("o.ts", 2, 3);
            EXPECT_TRUE(samebytes(get("o.ts.out"), headerstream(2, true)));
        } else {
            EXPECT_FALSE(get("o.ts.out").has_value());
        }
        EXPECT_EQ(t.out, out);
        EXPECT_EQ(t.err, aparterr(r.message, "Input/output error") + tallyline);
        EXPECT_EQ(t.status, 1);
        expectlibrary();
        std::vector<std::string> want = librarytree(saved);
        want.push_back("o.ts");
        if (r.otherdone)
            want.push_back("o.ts.out");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(tree(), want);
        clear();
    }
}

// The line of a survey (-n) for a file of `headers` headers.
std::string wouldfix(const std::string& name, int headers)
{
    return name + ": would fix " + std::to_string(headers) + " sequence headers in " + std::to_string(headers + 1)
           + " packets\n";
}

// A folder of the walk that cannot be listed (uid 65534 before a folder of
// root's, mode 0700, as lost+found is, or one it may enter and write,
// 0733): below the pattern's own folder, it is said on standard error, once,
// in one whole line with its reason, and skipped; every other match is done
// in byte order, and the run fails at its end, with -k or without, as find
// does. Merged, the line comes where the folder's files would have. The
// pattern's own folder is said by the pattern, as in one folder, and gives
// nothing. A folder it can enter but not list, named by the pattern, needs
// no listing.
TEST_F(folders, UnlistableFolderBelow)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to uid 65534 needs root";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    makelibrary();
    ASSERT_EQ(chmod(path("rec/x/y").c_str(), 0700), 0);
    ASSERT_EQ(chmod(path("rec/2025-02").c_str(), 0733), 0);
    ASSERT_EQ(chmod(path("rec/x").c_str(), 0777), 0);
    // The files are uid 65534's, so that the survey of -i foretells no
    // refusal of them.
    for (const auto& [name, headers] : library)
        ASSERT_EQ(chown(path(name).c_str(), 65534, 65534), 0) << name;
    const std::string denied = "Permission denied\n";
    const std::string skipy = "Error listing folder \"rec/x/y\": Permission denied\n";
    const std::string skip02 = "Error listing folder \"rec/2025-02\": Permission denied\n";
    struct row {
        std::string pattern;
        std::string out, err;
        int status;
        std::string merged = "";  // standard error on standard output, where not ""
    };
    const row rows[] = {
        {"rec/**/*.ts",
         wouldfix("rec/2024-01/c.ts", 4) + wouldfix("rec/20250/n.ts", 6) + wouldfix("rec/a.ts", 2)
             + wouldfix("rec/x/e.ts", 7),
         skip02 + skipy, 1,
         wouldfix("rec/2024-01/c.ts", 4) + skip02 + wouldfix("rec/20250/n.ts", 6) + wouldfix("rec/a.ts", 2)
             + wouldfix("rec/x/e.ts", 7) + skipy},
        {"rec/x/**/*.ts", wouldfix("rec/x/e.ts", 7), skipy, 1, wouldfix("rec/x/e.ts", 7) + skipy},
        {"rec/x/**", wouldfix("rec/x/e.ts", 7), skipy, 1},
        {"rec/x/*/*.ts", "No files match \"rec/x/*/*.ts\"\n", skipy, 1,
         skipy + "No files match \"rec/x/*/*.ts\"\n"},
        {"rec/*/*/*.ts", "No files match \"rec/*/*/*.ts\"\n", skip02 + skipy, 1},
        {"rec/*/*.ts", wouldfix("rec/2024-01/c.ts", 4) + wouldfix("rec/20250/n.ts", 6) + wouldfix("rec/x/e.ts", 7),
         skip02, 1},
        {"rec/x/y/**/*.ts", "No files match \"rec/x/y/**/*.ts\"\n", "No files match \"rec/x/y/**/*.ts\": " + denied,
         1},
        {"rec/x/y/*/*.ts", "No files match \"rec/x/y/*/*.ts\"\n", "No files match \"rec/x/y/*/*.ts\": " + denied, 1},
        {"rec/2025-02/*.ts", "No files match \"rec/2025-02/*.ts\"\n",
         "No files match \"rec/2025-02/*.ts\": " + denied, 1},
        {"rec/2*/d.ts", wouldfix("rec/2025-02/d.ts", 5), "", 0},
        {"rec/*/e.ts", wouldfix("rec/x/e.ts", 7), "", 0},
    };
    for (const row& r : rows) {
        for (bool keepgoing : {false, true}) {
            SCOPED_TRACE(r.pattern + (keepgoing ? " -k" : ""));
            std::vector<std::string> args = {"-n", "-i", r.pattern, "0x100"};
            if (keepgoing)
                args.insert(args.begin(), "-k");
            toolresult t = run(args, {.asnobody = true});
            if (t.status == 126)
                GTEST_SKIP() << "uid 65534 cannot run the tool here";
            // The files the walk found, with their tally where more than one.
            int n = 0;
            for (size_t at = r.out.find(": would fix "); at != std::string::npos; at = r.out.find(": would fix ", at + 1))
                n++;
            const std::string counted = n > 1 ? tally(n, {.fixed = n, .survey = true}) : "";
            EXPECT_EQ(t.out, r.out);
            EXPECT_EQ(t.err, r.err + counted);
            EXPECT_EQ(t.status, r.status);
            if (!r.merged.empty()) {
                t = run(args, {.asnobody = true, .errortooutput = true});
                EXPECT_EQ(t.out, r.merged + counted);
                EXPECT_EQ(t.status, r.status);
            }
            EXPECT_EQ(tree(), librarytree({}));
        }
    }
    // Files made: the copies of a walk past a folder it may not read.
    toolresult t = run({"-s", "rec/x/**/*.ts", "0x100"}, {.asnobody = true});
    EXPECT_EQ(t.out, summary("rec/x/e.ts", 7, 8));
    EXPECT_EQ(t.err, skipy);
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("rec/x/e.ts.out"), headerstream(7, true)));
    EXPECT_EQ(tree(), librarytree({"rec/x/e.ts"}));
    ASSERT_EQ(unlink(path("rec/x/e.ts.out").c_str()), 0);
    // The next operand done too, and in place, as a user patches a library.
    t = run({"-n", "-i", "rec/x/**/*.ts", "top.ts", "0x100"}, {.asnobody = true});
    EXPECT_EQ(t.out, wouldfix("rec/x/e.ts", 7) + wouldfix("top.ts", 1));
    EXPECT_EQ(t.err, skipy + tally(2, {.fixed = 2, .survey = true}));
    EXPECT_EQ(t.status, 1);
    t = run({"-k", "-i", "rec/x/**/*.ts", "0x100"}, {.asnobody = true});
    EXPECT_EQ(t.out, summary("rec/x/e.ts", 7, 8));
    EXPECT_EQ(t.err, skipy);
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("rec/x/e.ts"), headerstream(7, true)));
    EXPECT_EQ(tree(), librarytree({}));
    for (const char* d : {"rec/x/y", "rec/2025-02"})
        ASSERT_EQ(chmod(path(d).c_str(), 0755), 0);
}

// In every folder a walk reaches, a component with wildcards is a pattern:
// an entry that bears its very text (a file "*.ts", a folder "*.ts") is one
// match among the others, or one folder that is no match, and drops none
// of them. An operand that names a file as a whole is that file alone.
TEST_F(folders, EveryComponentOfAWalkIsAPattern)
{
    for (const char* d : {"rec", "rec/sub", "rec/x", "rec/x/*.ts", "d*", "dx"})
        ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0) << d;
    const std::map<std::string, int> files = {
        {"rec/c.ts", 1}, {"rec/sub/a.ts", 2}, {"rec/sub/b.ts", 3}, {"rec/sub/*.ts", 4},
        {"rec/x/e.ts", 5}, {"d*/x.ts", 6}, {"dx/x.ts", 7},
    };
    for (const auto& [name, headers] : files)
        put(name, headerstream(headers));
    struct row {
        std::string operand;
        std::vector<std::string> matches;  // in the order done
    };
    const row rows[] = {
        {"rec/**/*.ts", {"rec/c.ts", "rec/sub/*.ts", "rec/sub/a.ts", "rec/sub/b.ts", "rec/x/e.ts"}},
        {"rec/*/*.ts", {"rec/sub/*.ts", "rec/sub/a.ts", "rec/sub/b.ts", "rec/x/e.ts"}},
        {"rec/s*/*", {"rec/sub/*.ts", "rec/sub/a.ts", "rec/sub/b.ts"}},
        {"rec/**", {"rec/c.ts", "rec/sub/*.ts", "rec/sub/a.ts", "rec/sub/b.ts", "rec/x/e.ts"}},
        // The whole operand names a file: that alone.
        {"rec/sub/*.ts", {"rec/sub/*.ts"}},
        {"d*/x.ts", {"d*/x.ts"}},
        // It names none: each component a pattern.
        {"d?/x.ts", {"d*/x.ts", "dx/x.ts"}},
        {"d*/*.ts", {"d*/x.ts", "dx/x.ts"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.operand);
        toolresult t = run({"-n", r.operand, "0x100"});
        std::string out;
        for (const std::string& m : r.matches)
            out += wouldfix(m, files.at(m));
        EXPECT_EQ(t.out, out);
        int n = static_cast<int>(r.matches.size());
        EXPECT_EQ(t.err, n > 1 ? tally(n, {.fixed = n, .survey = true}) : "");
        EXPECT_EQ(t.status, 0);
    }
    // A folder that the whole operand names keeps its reason.
    toolresult t = run({"-n", "rec/x/*.ts", "0x100"});
    EXPECT_EQ(t.out, "No files match \"rec/x/*.ts\"\n");
    EXPECT_EQ(t.err, "No files match \"rec/x/*.ts\": Is a directory; for the files in it and below, give "
                     "\"rec/x/*.ts/**/*.ts\"\n");
    EXPECT_EQ(t.status, 1);
    for (const auto& [name, headers] : files)
        EXPECT_TRUE(samebytes(get(name), headerstream(headers))) << name;
}

// A pattern's bytes that form no whole UTF-8 character are matched as bytes,
// one character each, and never as the start of a name's character: *
// after them takes whole characters only.
TEST_F(folders, BytesThatFormNoCharacter)
{
    const std::map<std::string, int> files = {
        {"\xc3\x80.ts", 1},  // À
        {"\xc3.ts", 2},      // a lead byte alone
        {"\xff.ts", 3},
        {"\xe2\x82\xac.ts", 4},  // €
    };
    for (const auto& [name, headers] : files)
        put(name, headerstream(headers));
    struct row {
        std::string pattern;
        std::vector<std::string> matches;
    };
    const row rows[] = {
        {"\xc3*", {"\xc3.ts"}},
        {"\xc3?ts", {"\xc3.ts"}},
        {"\xc3\x80*", {"\xc3\x80.ts"}},
        {"\xe2\x82*", {}},
        {"\xff*", {"\xff.ts"}},
        {"?.ts", {"\xc3.ts", "\xc3\x80.ts", "\xe2\x82\xac.ts", "\xff.ts"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern);
        toolresult t = run({"-n", r.pattern, "0x100"});
        std::string out;
        for (const std::string& m : r.matches)
            out += wouldfix(m, files.at(m));
        if (r.matches.empty())
            out = "No files match \"" + r.pattern + "\"\n";
        EXPECT_EQ(t.out, out);
        int n = static_cast<int>(r.matches.size());
        EXPECT_EQ(t.err, n > 1 ? tally(n, {.fixed = n, .survey = true}) : "");
        EXPECT_EQ(t.status, 0);
    }
}

}  // namespace

TEST_F(e2e, PatternWithADirectory)
{
    struct row {
        std::string pattern;
        bool save;
        std::string name;  // as printed
    };
    const row rows[] = {
        {"rec/*.ts", false, "rec/a.ts"},
        {"rec/*.ts", true, "rec/a.ts"},
        {"./rec/?.t?", false, "./rec/a.ts"},
        {"rec/a.ts", true, "rec/a.ts"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.pattern + (r.save ? " -s" : ""));
        ASSERT_EQ(mkdir(path("rec").c_str(), 0755), 0);
        put("rec/a.ts", headerstream(2), 0640);
        put("rec/b.bin", headerstream(1));
        put("a.ts", headerstream(3));
        toolresult t = run(withflag(r.save ? "-s" : "", {r.pattern, "0x100"}));
        EXPECT_EQ(t.out, summary(r.name, 2, 3));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), (std::vector<std::string>{"a.ts", "rec"}));
        EXPECT_EQ(get("a.ts"), headerstream(3));
        EXPECT_EQ(get("rec/b.bin"), headerstream(1));
        if (r.save) {
            EXPECT_EQ(entries("rec"), (std::vector<std::string>{"a.ts", "a.ts.out", "b.bin"}));
            EXPECT_EQ(get("rec/a.ts"), headerstream(2));
            EXPECT_EQ(get("rec/a.ts.out"), headerstream(2, true));
            EXPECT_EQ(modeof(path("rec/a.ts.out")), 0640);
        } else {
            EXPECT_EQ(entries("rec"), (std::vector<std::string>{"a.ts", "b.bin"}));
            EXPECT_EQ(get("rec/a.ts"), headerstream(2, true));
            EXPECT_EQ(modeof(path("rec/a.ts")), 0640);
        }
        clear();
    }
}
