// Multi-program streams: ffmpeg's muxer with four programs, GStreamer's
// mpegtsmux with two, and streams made by hand where one PID's sequence
// header is cut across packets with another selected PID's packets between
// its pieces, and across the chunk boundary. Every video PID is patched in
// one pass, by `auto` and by the PID list, copied, replaced, in place and as
// a stream, and surveyed by -n; the result is what running each PID alone,
// one after the other, makes of the same bytes, with the fixed headers and
// the packet searches of those runs summed in the one summary line. ffprobe
// reads 1088 lines on every video stream before and 1080 after.
#include <cstdio>

#include "mounts.h"
#include "muxed.h"
#include "refscan.h"
#include "scan/scan.h"
#include "tool.h"

namespace {

std::string hex(int pid)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", pid);
    return b;
}

// "0x200,0x201,...": the PIDs in the order given.
std::string pidlist(const std::vector<int>& pids)
{
    std::string list;
    for (int pid : pids)
        list += (list.empty() ? "" : ",") + hex(pid);
    return list;
}

struct multicase {
    std::string what;
    bytes data;
    std::vector<int> pids;  // every MPEG-2 video PID of its tables
    long long fixed;        // headers of 1088 lines over all of them
};

// A packet's whole payload (184 bytes, without an adaptation field): bytes
// of 0xAA, then `tail`, the first bytes of a header.
bytes endingin(const bytes& tail)
{
    bytes p(184 - tail.size(), 0xAA);
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

bytes part(const bytes& b, size_t from, size_t to)
{
    return bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Two programs, MPEG-2 video on 0x100 (with audio on 0x101) and MPEG-1
// video on 0x200. For every cut of a 1920x1088 header, 0x100's header
// begins at the end of one of its packets and ends in the next, a packet
// of 0x200 with the start of a header of its own, and one of the audio with
// a whole one, between them; 0x200's header ends in the packet after. 12
// headers, 6 on each PID, none of them whole in one packet.
bytes interleaved()
{
    bytes s = programtables({{{0x02, 0x100}, {0x03, 0x101}}, {{0x01, 0x200}}});
    const bytes h = seqheader(1920, 1088);
    for (size_t cut = 1; cut < h.size(); cut++) {
        const size_t other = h.size() - cut;
        add(s, {.pid = 0x100, .payload = endingin(part(h, 0, cut))});
        add(s, {.pid = 0x200, .payload = endingin(part(h, 0, other))});
        add(s, {.pid = 0x101, .payload = h});
        add(s, {.pid = 0x100, .payload = part(h, cut, h.size())});
        add(s, {.pid = 0x200, .payload = part(h, other, h.size())});
    }
    return s;
}

// Across the first chunk's end: its last two packets, of 0x100 and 0x200,
// each end in the start of a header that the second chunk's first two
// packets, 0x200's first, finish; null packets before. The patched bytes'
// offsets in `at`.
bytes acrosschunks(std::vector<size_t>* at)
{
    bytes s = programtables({{{0x02, 0x100}}, {{0x02, 0x200}}});
    const size_t chunkpackets = static_cast<size_t>(chunksize) / packetsize;
    s.reserve(static_cast<size_t>(chunksize) + 4 * packetsize);
    const bytes null = packet({.pid = 0x1FFF});
    while (s.size() < (chunkpackets - 2) * packetsize)
        s.insert(s.end(), null.begin(), null.end());
    const bytes h = seqheader(1920, 1088);
    add(s, {.pid = 0x100, .payload = endingin(part(h, 0, 5))});
    add(s, {.pid = 0x200, .payload = endingin(part(h, 0, 2))});
    add(s, {.pid = 0x200, .payload = part(h, 2, h.size())});
    at->push_back(s.size() - packetsize + 4 + 4);
    add(s, {.pid = 0x100, .payload = part(h, 5, h.size())});
    at->push_back(s.size() - packetsize + 4 + 1);
    return s;
}

// What a run prints for a file: its summary's counts read back.
struct counts {
    long long fixed = -1, packets = -1;
};
counts countsof(const std::string& name, const std::string& line)
{
    counts c;
    if (std::sscanf(line.c_str(), (name + ": fixed %lld sequence headers in %lld packets\n").c_str(), &c.fixed,
                    &c.packets) != 2 ||
        line != summary(name, c.fixed, c.packets))
        return {};
    return c;
}

class multiprogram : public e2e {
protected:
    // Each PID of `c` run alone: on the same bytes its counts, and all of
    // them one after the other on one copy, the bytes they make together.
    struct single {
        counts total{0, 0};
        bytes data;
    };
    single eachalone(const multicase& c)
    {
        single s;
        put("each.ts", c.data);
        for (int pid : c.pids) {
            SCOPED_TRACE("alone: " + hex(pid));
            put("f.ts", c.data);
            toolresult t = run({"-s", "f.ts", hex(pid)});
            counts one = countsof("f.ts", t.out);
            EXPECT_GT(one.fixed, 0) << t.out;
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            s.total.fixed += one.fixed;
            s.total.packets += one.packets;
            t = run({"each.ts", hex(pid)});
            EXPECT_EQ(t.out, summary("each.ts", one.fixed, one.packets));
            EXPECT_EQ(t.status, 0);
        }
        s.data = get("each.ts").value_or(bytes{});
        clear();
        return s;
    }

    // Every way of selecting all of `c`'s video PIDs in one run: the same
    // bytes as each alone in turn, the counts summed.
    void allinone(const multicase& c)
    {
        ASSERT_FALSE(c.data.empty());
        const single want = eachalone(c);
        EXPECT_EQ(want.total.fixed, c.fixed);
        EXPECT_NE(want.data, c.data);

        // The list in another order, a PID given twice: counted once.
        std::vector<int> shuffled(c.pids.rbegin(), c.pids.rend());
        shuffled.push_back(c.pids.back());
        struct runcase {
            std::vector<std::string> args;
            const char* result;  // the file the patched bytes are in
        };
        const runcase runs[] = {
            {{"-s", "f.ts", "auto"}, "f.ts.out"},
            {{"-s", "f.ts", pidlist(c.pids)}, "f.ts.out"},
            {{"f.ts", "auto"}, "f.ts"},
            {{"f.ts", pidlist(shuffled)}, "f.ts"},
            {{"-i", "f.ts", "AUTO"}, "f.ts"},
            {{"-i", "f.ts", pidlist(shuffled)}, "f.ts"},
        };
        for (const runcase& r : runs) {
            std::string line;
            for (const std::string& a : r.args)
                line += " " + a;
            SCOPED_TRACE(line);
            put("f.ts", c.data);
            toolresult t = run(r.args);
            EXPECT_EQ(t.out, summary("f.ts", want.total.fixed, want.total.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get(r.result), want.data));
            if (r.args[0] == "-s") {
                EXPECT_TRUE(samebytes(get("f.ts"), c.data));
                EXPECT_EQ(entries(), (std::vector<std::string>{"f.ts", "f.ts.out"}));
            } else {
                EXPECT_EQ(entries(), std::vector<std::string>{"f.ts"});
            }
            clear();
        }

        // A survey: the same counts, in its own words, and nothing written.
        for (const std::string& pid : {std::string("auto"), pidlist(shuffled)}) {
            SCOPED_TRACE("-n " + pid);
            put("f.ts", c.data);
            toolresult t = run({"-n", "f.ts", pid});
            EXPECT_EQ(t.out, "f.ts: would fix " + std::to_string(want.total.fixed) + " sequence headers in "
                                 + std::to_string(want.total.packets) + " packets\n");
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_EQ(entries(), std::vector<std::string>{"f.ts"});
            EXPECT_TRUE(samebytes(get("f.ts"), c.data));
            clear();
        }

        // As a stream: the same bytes on standard output, the summary of "-".
        for (const std::string& pid : {std::string("auto"), pidlist(shuffled)}) {
            SCOPED_TRACE("- " + pid);
            put("f.ts", c.data);
            toolresult t = run({"-", pid}, {.stdoutis = childsetup::output::file,
                                            .inputfile = "f.ts",
                                            .outputfile = "o.ts"});
            EXPECT_EQ(t.out, "");
            EXPECT_EQ(t.err, summary("-", want.total.fixed, want.total.packets));
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("o.ts"), want.data));
            EXPECT_TRUE(samebytes(get("f.ts"), c.data));
            clear();
        }
    }
};

// The streams muxed by real muxers, each skipped without its programs.
std::vector<multicase> muxedcases(std::string* skipped)
{
    std::vector<multicase> cases;
    for (const auto& [what, m] : {std::pair<const char*, const muxedstream*>{"ffmpeg, four programs",
                                                                              &ffmpegprograms()},
                                  {"GStreamer, two programs", &gstreamerprograms()}}) {
        if (m->missing) {
            *skipped += std::string(what) + ": " + m->why + "\n";
            continue;
        }
        EXPECT_EQ(m->why, "") << what;
        // Three sequence headers on each PID: six frames, one every two.
        cases.push_back({what, m->data, m->videopids, 3 * static_cast<long long>(m->videopids.size())});
    }
    return cases;
}

}  // namespace

// Headers of each PID cut across packets, the other PID's packets between
// their pieces: each PID's partial match its own.
TEST_F(multiprogram, HeadersCutAcrossPacketsOfAnotherPid)
{
    const bytes s = interleaved();
    // The plain reference, each PID in turn, agrees with the runs alone.
    patched first = reference(s, 0x100);
    patched both = reference(first.data, 0x200);
    EXPECT_EQ(first.fixed, 6);
    EXPECT_EQ(both.fixed, 6);
    allinone({"interleaved", s, {0x100, 0x200}, 12});
    put("f.ts", s);
    toolresult t = run({"f.ts", "0x100,0x200"});
    EXPECT_EQ(t.out, summary("f.ts", 12, first.packets + both.packets));
    EXPECT_TRUE(samebytes(get("f.ts"), both.data));
}

// A header of each PID across the chunk boundary, cut at other bytes: each
// PID's carry its own.
TEST_F(multiprogram, HeadersAcrossTheChunkBoundaryOnTwoPids)
{
    std::vector<size_t> at;
    const bytes s = acrosschunks(&at);
    bytes want = s;
    for (size_t i : at) {
        ASSERT_EQ(want[i], 0x40);
        want[i] = 0x38;
    }
    put("f.ts", s);
    toolresult t = run({"-s", "f.ts", "0x200,0x100"});
    EXPECT_EQ(countsof("f.ts", t.out).fixed, 2) << t.out;
    EXPECT_TRUE(samebytes(get("f.ts.out"), want));
    clear();
    allinone({"across the chunk boundary", s, {0x100, 0x200}, 2});
}

// Real muxers' multi-program streams: every video PID in one pass.
TEST_F(multiprogram, RealMuxersEveryVideoPidInOnePass)
{
    std::string skipped;
    for (const multicase& c : muxedcases(&skipped)) {
        SCOPED_TRACE(c.what);
        allinone(c);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// What ffprobe reads: 1088 lines on every video stream before, 1080 after,
// and ffmpeg decodes the result without a word.
TEST_F(multiprogram, FfprobeReads1080OnEveryVideoStream)
{
    const std::string ffprobe = findprogram("ffprobe");
    const std::string ffmpeg = findprogram("ffmpeg");
    if (ffprobe.empty() || ffmpeg.empty())
        GTEST_SKIP() << "ffprobe and ffmpeg are not both on PATH (Debian: apt-get install ffmpeg)";
    std::string skipped;
    for (const multicase& c : muxedcases(&skipped)) {
        SCOPED_TRACE(c.what);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"f.ts", "auto"}, {"-i", "f.ts", pidlist(c.pids)}}) {
            SCOPED_TRACE(args[0]);
            put("f.ts", c.data);
            std::map<std::string, std::string> before, after;
            for (int pid : c.pids) {
                before[hex(pid)] = "mpeg2video 1088";
                after[hex(pid)] = "mpeg2video 1080";
            }
            probed p = probevideo(ffprobe, path("f.ts"));
            EXPECT_EQ(p.video, before);
            EXPECT_EQ(p.err, "");
            EXPECT_EQ(p.status, 0);

            toolresult t = run(args);
            EXPECT_EQ(countsof("f.ts", t.out).fixed, c.fixed) << t.out;
            EXPECT_EQ(t.status, 0);
            p = probevideo(ffprobe, path("f.ts"));
            EXPECT_EQ(p.video, after);
            EXPECT_EQ(p.err, "");
            EXPECT_EQ(p.status, 0);

            commandresult d = runcommand({ffmpeg, "-nostdin", "-v", "error", "-i", path("f.ts"), "-map", "0:v",
                                          "-f", "null", "-"});
            EXPECT_EQ(d.err, "");
            EXPECT_EQ(d.status, 0);
            clear();
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}
