// The pass between a source and a sink in memory: the bytes and patches the
// sink is handed, whatever it takes of each piece, and how a pass ends after
// a bad sync byte or a failed write, as the source's kind says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "packets.h"
#include "pass.h"
#include "refscan.h"

namespace {

constexpr int video = 0x100;

// A source of bytes in memory, of either kind, that reads as a file or a
// pipe ends: a file at a short read, a pipe at an empty one.
class memorysource final : public passsource {
public:
    memorysource(kind k, bytes b) : passsource(k), data(std::move(b)) {}

    platform::error read(uint8_t* buf, int32_t n, int32_t& got, bool& ended) override
    {
        got = static_cast<int32_t>(std::min(static_cast<size_t>(n), data.size() - at));
        std::memcpy(buf, data.data() + at, static_cast<size_t>(got));
        at += static_cast<size_t>(got);
        ended = what == kind::file ? got < n : got == 0;
        return {};
    }
    outcome stopping() override { return {}; }
    void progress(int64_t) override {}
    outcome readfailed(const platform::error&) override { return outcome::failure(); }
    outcome syncfailed(int64_t) override
    {
        syncs++;
        return outcome::failure();
    }

    bytes data;
    size_t at = 0;  // bytes read
    int syncs = 0;
};

// A sink that keeps what it takes, leaving `leave` bytes of each piece but
// the chunk's last to come again, and fails its piece number `failat`.
class memorysink final : public passsink {
public:
    void start(int64_t) override {}
    platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool last,
                          int32_t& taken) override
    {
        if (pieces++ == failat)
            return {EIO};
        // Each position is a patched header's last byte in `buf` (the
        // sample's headers each lie in one payload).
        for (position p : patched)
            if (p < headerlength - 1 || p >= n || buf[p] != vertical1080 || buf[p - 3] != 0xB3)
                wrongpatch = true;
        taken = last ? n : std::max(n - leave, 0);
        kept.insert(kept.end(), buf, buf + taken);
        return {};
    }
    platform::error finish() override { return {}; }
    void cutback() override { cutbacks++; }
    outcome writefailed(const platform::error&) override
    {
        writefails++;
        return outcome::failure();
    }

    int32_t leave = 0;
    int failat = -1;
    int pieces = 0;
    bytes kept;
    bool wrongpatch = false;
    int cutbacks = 0, writefails = 0;
};

// Packets of the video PID, a header in every third, and some of another
// PID between.
bytes sample(int n)
{
    bytes b;
    for (int i = 0; i < n; i++)
        add(b, {.pid = i % 5 == 4 ? 0x101 : video, .payload = i % 3 == 0 ? seqheader(1920, 1088) : bytes{}});
    return b;
}

// One pass of the video PID from `src` into `sink`, `piecebytes` at a time.
passresult run(memorysource& src, memorysink& sink, int32_t piecebytes)
{
    static const std::vector<int32_t> pids = {video};
    std::vector<uint8_t> piece(static_cast<size_t>(piecebytes) + packetsize + platform::sharealign);
    std::vector<position> patched(piece.size() / headerlength + 2);
    return pass(src, sink, {.pids = pids, .piecebytes = piecebytes, .buffers = {piece, patched}});
}

}  // namespace

// Whatever the pieces and whatever the sink leaves of each, it is handed
// the bytes a whole-chunk scan makes, once each, and the positions of the
// patches in the bytes it is handed, of either kind of source.
TEST(Pass, SinkGetsThePatchedBytesAndWhereThePatchesAre)
{
    const bytes in = sample(40);
    const patched want = reference(in, video);
    ASSERT_GT(want.fixed, 10);
    for (passsource::kind k : {passsource::kind::file, passsource::kind::stream})
        for (int32_t piecebytes : {188, 300, 1000, 4096})
            for (int32_t leave : {0, 10, 200}) {
                memorysource src(k, in);
                memorysink sink;
                sink.leave = leave;
                passresult r = run(src, sink, piecebytes);
                std::string what = std::to_string(piecebytes) + " leave " + std::to_string(leave);
                EXPECT_FALSE(r.status) << what;
                EXPECT_EQ(sink.kept, want.data) << what;
                EXPECT_FALSE(sink.wrongpatch) << what;
                EXPECT_EQ(r.fixed, want.fixed) << what;
                EXPECT_EQ(r.searches, want.packets) << what;
                EXPECT_EQ(r.length, static_cast<int64_t>(in.size())) << what;
            }
}

// After a bad sync byte or a failed write a file's pass reads the chunk on
// to its end and cuts the sink back; a stream's stops at once, the packets
// before a bad one handed on, the piece after a failed write not read.
TEST(Pass, FailuresEndAsTheSourceKindSays)
{
    constexpr int32_t piecebytes = 2 * 188;
    struct {
        const char* what;
        passsource::kind kind;
        bool badsync;          // the ninth packet's sync byte is bad, else the sink's third piece fails
        size_t read;           // bytes of the source read
        size_t kept;           // bytes the sink holds
        int cutbacks, syncs, writefails;
    } cases[] = {
        {"file, bad sync", passsource::kind::file, true, 20 * 188, 8 * 188, 1, 1, 0},
        {"stream, bad sync", passsource::kind::stream, true, 10 * 188, 8 * 188, 0, 1, 0},
        {"file, failed write", passsource::kind::file, false, 20 * 188, 4 * 188, 1, 0, 1},
        {"stream, failed write", passsource::kind::stream, false, 6 * 188, 4 * 188, 0, 0, 1},
    };
    // The bytes the sink takes are those of a whole scan of the sound file.
    const bytes patchedin = reference(sample(20), video).data;
    for (const auto& c : cases) {
        bytes in = sample(20);
        if (c.badsync)
            in[8 * 188] = 0x46;
        memorysource src(c.kind, in);
        memorysink sink;
        if (!c.badsync)
            sink.failat = 2;
        passresult r = run(src, sink, piecebytes);
        EXPECT_EQ(r.status.what(), outcome::kind::failed) << c.what;
        EXPECT_EQ(src.at, c.read) << c.what;
        EXPECT_EQ(sink.kept.size(), c.kept) << c.what;
        EXPECT_TRUE(std::equal(sink.kept.begin(), sink.kept.end(), patchedin.begin())) << c.what;
        EXPECT_EQ(sink.cutbacks, c.cutbacks) << c.what;
        EXPECT_EQ(src.syncs, c.syncs) << c.what;
        EXPECT_EQ(sink.writefails, c.writefails) << c.what;
    }
}
