// The recipes of the README and the man page, run as a user pastes them
// (a shell, the tool on PATH as `tsheight`) where their programs are
// installed: a recorder's hook, a tuner's stream through curl from a local
// web server, a library through xargs and through GNU parallel on this
// machine. Each is skipped, with the reason, where a program is missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "tool.h"

namespace {

bool installed(const std::string& program)
{
    return system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// The lines of `text`, sorted: the order of parallel jobs' lines varies.
std::vector<std::string> sortedlines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A local web server over a folder: python3's http.server on a free port
// of the loopback address, stopped when the test ends.
class webserver {
public:
    explicit webserver(const std::string& root)
    {
        std::string command = "echo $$; exec /usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory '"
                              + root + "' 2>/dev/null";
        pipe = popen(command.c_str(), "r");
        char line[512];
        if (!pipe || !fgets(line, sizeof line, pipe))
            return;
        pid = std::atoi(line);
        // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
        if (fgets(line, sizeof line, pipe)) {
            const char* at = std::strstr(line, " port ");
            port = at ? std::atoi(at + 6) : 0;
        }
    }
    ~webserver()
    {
        if (pid > 0)
            kill(pid, SIGTERM);
        if (pipe)
            pclose(pipe);
    }
    int port = 0;

private:
    FILE* pipe = nullptr;
    int pid = 0;
};

class recipes : public e2e {
protected:
    void SetUp() override
    {
        e2e::SetUp();
        // `tsheight` on PATH, as installed.
        ASSERT_EQ(mkdir(path("bin").c_str(), 0755), 0);
        std::string wrapper = "#!/bin/sh\nexec " + toolcommand() + " \"$@\"\n";
        put("bin/tsheight", bytes(wrapper.begin(), wrapper.end()), 0755);
        // The sample patched, as the file run leaves it.
        put("sample.ts", demostream());
        ASSERT_EQ(run({"-s", "sample.ts", "0x100"}).status, 0);
        patched = *get("sample.ts.out");
    }
    // Runs `command` in a shell in the scratch folder.
    toolresult shell(const std::string& command) const
    {
        return runprogram("/bin/sh", {"sh", "-c", "PATH=\"$PWD/bin:$PATH\"; export PATH; " + command}, dir);
    }
    // rec/ with recordings in two folders, one name with blanks.
    void library()
    {
        for (const char* d : {"rec", "rec/news", "rec/film night"})
            ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
        for (const char* f : {"rec/news/a.ts", "rec/news/b.ts", "rec/film night/c d.ts"})
            put(f, demostream());
    }
    void librarypatched(const std::string& out)
    {
        EXPECT_EQ(sortedlines(out),
                  sortedlines(summary("rec/film night/c d.ts", 6, 7408) + summary("rec/news/a.ts", 6, 7408)
                              + summary("rec/news/b.ts", 6, 7408)));
        for (const char* f : {"rec/news/a.ts", "rec/news/b.ts", "rec/film night/c d.ts"})
            EXPECT_TRUE(samebytes(get(f), patched)) << f;
    }
    bytes patched;
};

// The hook a recorder runs with the recording's path: 0 when it is patched
// or has nothing to patch (an H.264 recording too), 1 with the message when
// it is left as it was: one without a PAT gets no PID.
TEST_F(recipes, RecorderHook)
{
    put("rec.ts", demostream());
    toolresult r = shell("file=rec.ts; tsheight -i \"$file\" auto");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, summary("rec.ts", 6, 7408));
    EXPECT_TRUE(samebytes(get("rec.ts"), patched));
    r = shell("file=rec.ts; tsheight -i \"$file\" auto");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, summary("rec.ts", 0, 7408));

    bytes h264 = concat({programtables({{{0x1B, 0x100}, {0x0F, 0x101}}}), headerstream(4)});
    put("h264.ts", h264);
    r = shell("file=h264.ts; tsheight -i \"$file\" auto");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "h264.ts: holds no MPEG-2 video; left as it is\n");
    EXPECT_TRUE(samebytes(get("h264.ts"), h264));

    bytes notables = headerstream(4);
    put("bare.ts", notables);
    r = shell("file=bare.ts; tsheight -i \"$file\" auto");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Error in bare.ts: no program association table (PAT) in its first 16 MiB; give the PID to patch\n");
    EXPECT_TRUE(samebytes(get("bare.ts"), notables));
}

// A tuner's channel through curl, recorded patched on the fly.
TEST_F(recipes, TunerStreamThroughCurl)
{
    if (!installed("curl") || !installed("/usr/bin/python3"))
        GTEST_SKIP() << "curl and /usr/bin/python3 (its http.server) are not both installed";
    ASSERT_EQ(mkdir(path("tuner").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("tuner/auto").c_str(), 0755), 0);
    put("tuner/auto/v5.1", demostream());
    webserver tuner(path("tuner"));
    ASSERT_NE(tuner.port, 0) << "the web server did not start";
    std::string url = "http://127.0.0.1:" + std::to_string(tuner.port) + "/auto/v5.1";
    toolresult r = shell("curl -s --max-time 60 " + url + " | tsheight - auto > rec.ts");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, summary("-", 6, 7408));
    EXPECT_TRUE(samebytes(get("rec.ts"), patched));
}

TEST_F(recipes, LibraryThroughXargs)
{
    if (!installed("xargs") || !installed("find"))
        GTEST_SKIP() << "find and xargs are not both installed";
    library();
    toolresult r = shell("find rec -name '*.ts' -print0 | xargs -0 -I{} -P 2 tsheight -i {} auto");
    EXPECT_EQ(r.status, 0);
    librarypatched(r.out);
}

// GNU parallel, with this machine as its one login: the same job as on
// several machines that mount the same storage.
TEST_F(recipes, LibraryThroughGnuParallel)
{
    if (!installed("parallel"))
        GTEST_SKIP() << "GNU parallel is not installed (Debian: apt-get install parallel)";
    library();
    toolresult r = shell("find rec -name '*.ts' -print0 | parallel -0 --will-cite --sshlogin 2/: tsheight -i {} auto");
    EXPECT_EQ(r.status, 0);
    librarypatched(r.out);
}

}  // namespace
