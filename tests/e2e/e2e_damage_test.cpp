// -d, end to end: real recordings made by ffmpeg (tests/data) damaged by
// exact byte surgery, in every mode, as a stream, with PID lists and auto,
// M2TS, and across the 72 MB chunk boundary; each checked byte for byte
// against the plain reference of support/damage.h (the stretches cut by its
// own walk, each whole one patched alone), with the exact lines and status.
// A damaged capture patched so still reads as 1080 lines, and decodes with
// no more errors than before.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "damage.h"
#include "mounts.h"
#include "muxed.h"
#include "tool.h"

namespace {

constexpr size_t chunk = 72351612;

// The warning line of a file or stream `name` with the damage of `w`.
std::string damageline(const std::string& name, const damagedpatched& w)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "warning: %s: %lld damaged stretch%s (%lld bytes) copied as they were; the first at offset "
                  "0x%llx (%lld)\n",
                  name.c_str(), w.stretches, w.stretches == 1 ? "" : "es", w.damagedbytes,
                  static_cast<unsigned long long>(w.first), w.first);
    return line;
}

std::string surveyline(const std::string& name, long long fixed, long long packets)
{
    return name + ": would fix " + std::to_string(fixed) + " sequence headers in " + std::to_string(packets) +
           " packets\n";
}

bytes noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// The kinds of damage a recording meets, made on `file` (packets of
// `step`) by exact surgery.
struct surgery {
    const char* what;
    std::function<bytes(bytes, size_t)> cut;
};

const std::vector<surgery>& surgeries()
{
    static const std::vector<surgery> all = {
        {"57 bytes lost in the middle",
         [](bytes f, size_t step) {
             size_t at = f.size() / 2 / step * step + 50;
             f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 57));
             return f;
         }},
        {"a zero tail",
         [](bytes f, size_t step) {
             f.resize(f.size() * 2 / 3 / step * step + 77);
             f.insert(f.end(), 300000, 0x00);
             return f;
         }},
        {"a burst of bad packets",
         [](bytes f, size_t step) {
             size_t at = f.size() / 3 / step * step;
             for (size_t i = 0; i < 20; i++)
                 f[at + i * step + step - 188] = static_cast<uint8_t>(i * 13);
             return f;
         }},
        {"damage at byte 0",
         [](bytes f, size_t step) {
             for (size_t i = 0; i < 3; i++)
                 f[i * step + step - 188] = 0x00;
             return f;
         }},
        {"noise put in, a stray sync byte in it, and a noise tail",
         [](bytes f, size_t step) {
             bytes n = noise(5000, 7);
             n[100] = 0x47;
             f.insert(f.begin() + static_cast<long>(f.size() / 4 / step * step + 1000), n.begin(), n.end());
             bytes t = noise(999, 8);
             t[990] = 0x47;
             f.insert(f.end(), t.begin(), t.end());
             return f;
         }},
    };
    return all;
}

}  // namespace

// Every kind of damage in every mode, as a stream, with a PID list and with
// auto, of 188- and 192-byte packets: the reference's bytes and counts, the
// warning after the summary line, status 0; without -d the sync error as
// ever, the file untouched.
TEST_F(e2e, DamagedRecordingsInEveryMode)
{
    struct source {
        const char* fixture;
        size_t step;
        const char* pid;
        std::vector<int> pids;
    } sources[] = {
        {"p1088.ts", 188, "0x100", {0x100}},
        {"p1088.ts", 188, "auto", {0x100}},
        {"twoprog.ts", 188, "0x200,0x100", {0x200, 0x100}},
        {"twoprog.ts", 188, "auto", {0x100, 0x200}},
        {"i1088.ts", 192, "auto", {0x100}},
    };
    for (const source& s : sources) {
        bytes real = fixture(s.fixture);
        if (s.step == 192)
            real = resized(real, 4, 0);
        for (const surgery& g : surgeries()) {
            // The packet size is told from the first three packets: an M2TS
            // file damaged there is read as 188-byte packets (see below).
            if (s.step == 192 && std::strcmp(g.what, "damage at byte 0") == 0)
                continue;
            const bytes in = g.cut(real, s.step);
            const damagedpatched want = damagereference(in, s.pids, static_cast<int32_t>(s.step), chunk);
            ASSERT_GT(want.stretches, 0) << g.what;
            ASSERT_GT(want.fixed, 0) << g.what;
            const std::string name = s.step == 192 ? "a.m2ts" : "a.ts";
            const std::string warning = damageline(name, want);
            for (const std::string flag : {"", "-s", "-i", "-n"}) {
                SCOPED_TRACE(testing::Message() << s.fixture << " " << s.step << " " << s.pid << ", "
                                                << g.what << ", '" << flag << "'");
                clear();
                put(name, in);
                std::vector<std::string> args = withflag(flag, {name, s.pid});
                toolresult t = run(args);
                EXPECT_EQ(t.out, "Error in " + name + ": missing, bad, or mis-aligned sync\n");
                EXPECT_EQ(t.status, 1);
                EXPECT_TRUE(samebytes(get(name), in));
                clear();
                put(name, in);
                args.insert(args.begin(), "-d");
                t = run(args);
                EXPECT_EQ(t.out, flag == "-n" ? surveyline(name, want.fixed, want.packets)
                                               : summary(name, want.fixed, want.packets));
                EXPECT_EQ(t.err, warning);
                EXPECT_EQ(t.status, 0);
                bool untouched = flag == "-s" || flag == "-n";
                EXPECT_TRUE(samebytes(get(name), untouched ? in : want.data));
                if (flag == "-s") {
                    EXPECT_TRUE(samebytes(get(name + ".out"), want.data));
                }
                EXPECT_EQ(entries().size(), flag == "-s" ? 2u : 1u);
            }
            SCOPED_TRACE(testing::Message() << s.fixture << " " << s.pid << ", " << g.what << ", the stream");
            clear();
            put(name, in);
            toolresult t = run({"-d", "-", s.pid}, {.stdoutis = childsetup::output::file, .inputfile = name,
                                                   .outputfile = "o.ts"});
            EXPECT_EQ(t.err, summary("-", want.fixed, want.packets) + damageline("-", want));
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("o.ts"), want.data));
        }
    }
}

// An M2TS file whose first packets are damaged is told as one of 188-byte
// packets, as without -d: with a PID given, one damaged stretch of the whole
// file, copied as it is, nothing patched; with auto it has no PAT.
TEST_F(e2e, M2tsDamagedAtItsStartIsOneStretch)
{
    bytes in = resized(fixture("i1088.ts"), 4, 0);
    in[4] = 0x00;
    put("a.m2ts", in);
    toolresult t = run({"-d", "-s", "a.m2ts", "0x100"});
    damagedpatched want;
    want.stretches = 1;
    want.damagedbytes = static_cast<long long>(in.size());
    want.first = 0;
    EXPECT_EQ(t.out, summary("a.m2ts", 0, 0));
    EXPECT_EQ(t.err, damageline("a.m2ts", want)
                         + "warning: PID 0x100 (256) is not in a.m2ts; the file's tables list no MPEG-2 video PID\n");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("a.m2ts.out"), in));
    t = run({"-d", "-s", "a.m2ts", "auto"});
    EXPECT_EQ(t.out, "Error in a.m2ts: no program association table (PAT) in its first 16 MiB; give the PID to patch\n");
    EXPECT_EQ(t.status, 1);
}

// With -k a damaged file beside a whole one and a name that is not there:
// both done, the damaged one with its warning, the name failing, the tally.
TEST_F(e2e, DamagedAmongOthersWithKeepGoing)
{
    const bytes whole = fixture("p1088.ts");
    const bytes in = surgeries()[0].cut(whole, 188);
    const damagedpatched want = damagereference(in, {0x100}, 188, chunk);
    const patched clean = reference(whole, 0x100);
    put("a.ts", in);
    put("b.ts", whole);
    toolresult t = run({"-dk", "a.ts", "b.ts", "c.ts", "0x100"});
    EXPECT_EQ(t.out, summary("a.ts", want.fixed, want.packets) + summary("b.ts", clean.fixed, clean.packets)
                         + "No files match \"c.ts\"\n");
    EXPECT_EQ(t.err, damageline("a.ts", want) + "No files match \"c.ts\": No such file or directory\n"
                         + tally(2, {.fixed = 2}));
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.ts"), want.data));
    EXPECT_TRUE(samebytes(get("b.ts"), clean.data));
}

// A stretch that the 72 MB chunk boundary cuts; one from the boundary on,
// the second chunk's first packet bad; one just past it and a burst in the
// second chunk, the first whole stretch longer than a chunk:
// the chunks of each whole stretch counted from its own start; -s, -i and
// the stream alike.
TEST_F(e2e, DamageAcrossTheChunkBoundary)
{
    const bytes real = fixture("p1088.ts");
    bytes big;
    while (big.size() < chunk + 3000000)
        big.insert(big.end(), real.begin(), real.end());
    struct row {
        const char* what;
        size_t lostat;  // where 57 bytes go
        size_t burstat;  // where bad sync bytes start, 0 for none
    } rows[] = {
        {"lost across the boundary", chunk - 100, 0},
        {"a burst from the boundary on", 0, chunk},
        {"lost past the boundary, and a burst after", chunk + 188 * 10 + 3, chunk + 2000000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        bytes in = big;
        if (r.burstat != 0)
            for (size_t i = 0; i < 12; i++)
                in[r.burstat / 188 * 188 + i * 188] = 0x00;
        if (r.lostat != 0)
            in.erase(in.begin() + static_cast<long>(r.lostat), in.begin() + static_cast<long>(r.lostat + 57));
        const damagedpatched want = damagereference(in, {0x100}, 188, chunk);
        ASSERT_GT(want.stretches, 0);
        for (const std::string flag : {"-s", "-i"}) {
            SCOPED_TRACE(flag);
            clear();
            put("big.ts", in);
            toolresult t = run({"-d", flag, "big.ts", "auto"});
            EXPECT_EQ(t.out, summary("big.ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, damageline("big.ts", want));
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get(flag == "-s" ? "big.ts.out" : "big.ts"), want.data));
        }
        clear();
        put("big.ts", in);
        toolresult t = run({"-d", "-", "0x100"}, {.stdoutis = childsetup::output::file, .inputfile = "big.ts",
                                                 .outputfile = "o.ts"});
        EXPECT_EQ(t.err, summary("-", want.fixed, want.packets) + damageline("-", want));
        EXPECT_TRUE(samebytes(get("o.ts"), want.data));
    }
}

// A damaged capture from ffmpeg, patched with -d: ffprobe reads 1080 lines,
// and ffmpeg decodes it with no more errors than the damaged capture as it
// was.
TEST_F(e2e, RealDamagedCaptureReads1080AndDecodes)
{
    const std::string ffmpeg = findprogram("ffmpeg"), ffprobe = findprogram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty())
        GTEST_SKIP() << "ffprobe and ffmpeg are not both on PATH (Debian: apt-get install ffmpeg)";
    commandresult m = runcommand({ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=1920x1088:rate=25", "-t", "3", "-c:v", "mpeg2video", "-g", "12",
                                  "-bitexact", "-f", "mpegts", path("cap.ts")});
    ASSERT_EQ(m.status, 0) << m.err;
    const bytes real = get("cap.ts").value_or(bytes{});
    ASSERT_EQ(real.size() % 188, 0u);
    bytes damaged = surgeries()[0].cut(real, 188);
    damaged = surgeries()[2].cut(damaged, 188);
    const damagedpatched want = damagereference(damaged, {0x100}, 188, chunk);
    ASSERT_EQ(want.stretches, 2);
    put("cap.ts", damaged);
    put("before.ts", damaged);
    toolresult t = run({"-d", "cap.ts", "auto"});
    EXPECT_EQ(t.out, summary("cap.ts", want.fixed, want.packets));
    EXPECT_EQ(t.err, damageline("cap.ts", want));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("cap.ts"), want.data));
    probed after = probevideo(ffprobe, path("cap.ts"));
    EXPECT_EQ(after.video, (std::map<std::string, std::string>{{"0x100", "mpeg2video 1080"}}));
    auto errors = [&](const std::string& file) {
        commandresult d = runcommand({ffmpeg, "-nostdin", "-v", "error", "-i", path(file), "-f", "null", "-"});
        EXPECT_EQ(d.status, 0) << d.err;
        return std::count(d.err.begin(), d.err.end(), '\n');
    };
    long before = errors("before.ts");
    EXPECT_GT(before, 0);  // the damage is there to see
    EXPECT_LE(errors("cap.ts"), before);
}
