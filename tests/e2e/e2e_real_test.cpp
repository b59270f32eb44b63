// Real streams: the fixtures of tests/data/, made by ffmpeg's MPEG-2 encoder,
// run through the built tool. Its output differs from the input in exactly
// the bytes it counts, each 0x40 of a 1088-line sequence header of the chosen
// PID made 0x38; ffprobe then sees that PID as 1080 lines and every other
// stream as before, and ffmpeg decodes the whole file without a word.
#include <cstdio>
#include <map>
#include <numeric>

#include "mounts.h"
#include "refscan.h"
#include "tool.h"

namespace {

struct realcase {
    const char* file;
    int pid;
    bool fixes;  // the PID is MPEG-2 video coded with 1088 lines
};

// Every fixture, its 1088-line video PIDs and one PID each that must not
// change: audio, and the video of the 1080 and 720 controls.
const realcase cases[] = {
    {"p1088.ts", 0x100, true},    {"i1088.ts", 0x100, true},   {"twoprog.ts", 0x100, true},
    {"twoprog.ts", 0x200, true},  {"p1088.ts", 0x101, false},  {"twoprog.ts", 0x201, false},
    {"c1080.ts", 0x100, false},   {"c720.ts", 0x100, false},
};

std::string hex(int pid)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", pid);
    return b;
}

// The positions of byte 7 of every 1088-line sequence header in the payload
// of `pid`, found on the joined payload bytes that packets.h gives.
std::vector<int32_t> headers1088(const bytes& stream, int pid)
{
    std::vector<payloadbyte> p = payloadof(stream, pid);
    std::vector<int32_t> found;
    for (size_t i = 0; i + 7 <= p.size(); i++) {
        if (p[i].value == 0x00 && p[i + 1].value == 0x00 && p[i + 2].value == 0x01 &&
            p[i + 3].value == 0xB3 && (p[i + 5].value & 0x0F) == 0x04 && p[i + 6].value == 0x40) {
            found.push_back(p[i + 6].pos);
            i += 6;
        }
    }
    return found;
}

// Where two byte strings of one size differ, as (position, before, after).
struct change {
    size_t pos;
    int from, to;
};
std::vector<change> changes(const bytes& before, const bytes& after)
{
    std::vector<change> c;
    for (size_t i = 0; i < before.size() && i < after.size(); i++)
        if (before[i] != after[i])
            c.push_back({i, before[i], after[i]});
    return c;
}

class realstream : public e2e {
protected:
    // Runs the tool on a copy of the fixture, in place, and checks its
    // summary, its bytes and what is left in the folder; returns the bytes.
    bytes fixedcopy(const realcase& c)
    {
        const bytes input = fixture(c.file);
        put(c.file, input);

        // The plain reference, on the one chunk these files are.
        const patched want = reference(input, c.pid);
        const long long fixed = want.fixed;
        EXPECT_FALSE(want.syncerror);

        std::vector<int32_t> sites = headers1088(input, c.pid);
        EXPECT_EQ(static_cast<long long>(sites.size()), fixed);
        EXPECT_EQ(!sites.empty(), c.fixes);

        toolresult t = run({c.file, hex(c.pid)});
        EXPECT_EQ(t.out, summary(c.file, fixed, want.packets));
        // An audio PID is said to be no video; a video PID is not.
        const bool audio = (c.pid & 0xFF) == 0x01;
        EXPECT_EQ(t.err.rfind("warning: PID " + hex(c.pid) + " (" + std::to_string(c.pid) + ") in " + c.file
                                  + " is not video; ",
                              0),
                  audio ? 0u : std::string::npos)
            << t.err;
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(entries(), std::vector<std::string>{c.file});

        std::optional<bytes> output = get(c.file);
        if (!output) {
            ADD_FAILURE() << c.file << " is gone";
            return {};
        }
        EXPECT_EQ(output->size(), input.size());
        std::vector<change> diff = changes(input, *output);
        EXPECT_EQ(static_cast<long long>(diff.size()), fixed);
        for (size_t i = 0; i < diff.size(); i++) {
            SCOPED_TRACE(testing::Message() << "change " << i << " at " << diff[i].pos);
            EXPECT_EQ(diff[i].from, 0x40);
            EXPECT_EQ(diff[i].to, 0x38);
            if (i < sites.size()) {
                EXPECT_EQ(diff[i].pos, static_cast<size_t>(sites[i]));
            }
        }
        EXPECT_TRUE(*output == want.data) << "output differs from the reference scan's";
        return *output;
    }
};

// One stream as ffprobe describes it: its keys and values.
using streaminfo = std::map<std::string, std::string>;

// ffprobe's view of every stream of `file`, keyed by the stream's id (its
// PID as "0x100").
std::map<std::string, streaminfo> probe(const std::string& ffprobe, const std::string& file)
{
    commandresult r = runcommand({ffprobe, "-v", "error", "-show_entries", "stream", "-of",
                                  "flat", file});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::map<std::string, streaminfo> byindex;
    size_t from = 0;
    while (from < r.out.size()) {
        size_t end = r.out.find('\n', from);
        std::string line = r.out.substr(from, end == std::string::npos ? end : end - from);
        from = end == std::string::npos ? r.out.size() : end + 1;
        // streams.stream.INDEX.KEY=VALUE
        const std::string prefix = "streams.stream.";
        if (line.rfind(prefix, 0) != 0)
            continue;
        size_t dot = line.find('.', prefix.size());
        size_t eq = line.find('=', dot);
        if (dot == std::string::npos || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        byindex[line.substr(prefix.size(), dot - prefix.size())][line.substr(dot + 1, eq - dot - 1)] =
            value;
    }
    std::map<std::string, streaminfo> byid;
    for (auto& [index, info] : byindex)
        byid[info["id"]] = info;
    return byid;
}

// "N:D" of a ratio, reduced.
std::string ratio(long long n, long long d)
{
    long long g = std::gcd(n, d);
    return std::to_string(n / g) + ":" + std::to_string(d / g);
}

}  // namespace

// The tool alone, for every fixture and PID: the summary, the bytes changed.
TEST_F(realstream, OnlyTheHeightBytesOfTheChosenPidChange)
{
    for (const realcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " PID " << hex(c.pid));
        fixedcopy(c);
        clear();
    }
}

// What a real demultiplexer and decoder make of the output.
TEST_F(realstream, FfprobeSees1080LinesAndFfmpegDecodesIt)
{
    const std::string ffprobe = findprogram("ffprobe");
    const std::string ffmpeg = findprogram("ffmpeg");
    if (ffprobe.empty() || ffmpeg.empty())
        GTEST_SKIP() << "ffprobe and ffmpeg are not both on PATH (Debian: apt-get install ffmpeg)";

    for (const realcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " PID " << hex(c.pid));
        const std::map<std::string, streaminfo> before =
            probe(ffprobe, std::string(TSHEIGHT_SOURCE "/tests/data/") + c.file);
        ASSERT_TRUE(before.count(hex(c.pid))) << "ffprobe lists no stream " << hex(c.pid);
        if (c.fixes) {
            ASSERT_EQ(before.at(hex(c.pid)).at("codec_name"), "mpeg2video");
            ASSERT_EQ(before.at(hex(c.pid)).at("height"), "1088");
        }

        fixedcopy(c);
        std::map<std::string, streaminfo> after = probe(ffprobe, path(c.file));

        // The chosen stream: 1080 lines, the same display aspect ratio, and so
        // the sample aspect ratio that these give; nothing else changed.
        std::map<std::string, streaminfo> want = before;
        if (c.fixes) {
            streaminfo& s = want[hex(c.pid)];
            s["height"] = "1080";
            long long dn = 0, dd = 0;
            ASSERT_EQ(std::sscanf(s["display_aspect_ratio"].c_str(), "%lld:%lld", &dn, &dd), 2);
            s["sample_aspect_ratio"] = ratio(dn * 1080, dd * std::stoll(s["width"]));
        }
        EXPECT_EQ(after.size(), want.size());
        for (const auto& [id, info] : want) {
            SCOPED_TRACE("stream " + id);
            ASSERT_TRUE(after.count(id));
            for (const auto& [key, value] : info)
                EXPECT_EQ(after[id][key], value) << key;
            EXPECT_EQ(after[id].size(), info.size());
        }

        commandresult d = runcommand({ffmpeg, "-nostdin", "-v", "error", "-i", path(c.file),
                                      "-f", "null", "-"});
        EXPECT_EQ(d.out, "");
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.status, 0);
        clear();
    }
}
