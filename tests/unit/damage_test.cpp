// -d: the search for where the packets are whole again, cut at every
// position of its input; the pass over damaged files of either kind of
// source in pieces of any size, against the plain reference of
// support/damage.h; and the program tables read on past damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "damage.h"
#include "packets.h"
#include "pass.h"
#include "scan/resync.h"
#include "tables/tables.h"

namespace {

constexpr int video = 0x100;

bytes packets(int n, int pid = video)
{
    bytes b;
    for (int i = 0; i < n; i++)
        add(b, {.pid = pid, .cc = static_cast<uint8_t>(i & 15),
                .payload = i % 4 == 1 ? seqheader(1920, 1088) : bytes{}});
    return b;
}

bytes joined(std::initializer_list<bytes> parts)
{
    bytes b;
    for (const bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

bytes filled(size_t n, uint8_t value)
{
    return bytes(n, value);
}

// Bytes of a noise with no 0x47 in them.
bytes noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n);
    for (uint8_t& v : b) {
        v = static_cast<uint8_t>(rng());
        if (v == 0x47)
            v = 0x46;
    }
    return b;
}

// The first damaged stretch of `data` by the reference: where it starts and
// ends.
stretch firstdamage(const bytes& data, int32_t step)
{
    for (const stretch& s : stretchesof(data, step))
        if (s.damaged)
            return s;
    return {};
}

// Feeds the search the bytes of `data` from `from` on, in the reads `cuts`
// gives (their lengths, the last one the rest); returns where the stretch
// ends, the end of the data where the packets are not whole again. The
// bytes said damaged for certain never reach past that end.
int64_t searched(const bytes& data, int32_t step, size_t from, const std::vector<size_t>& cuts,
                 bool& decidedpast)
{
    resyncsearch r;
    resyncstart(r, step, static_cast<int64_t>(from));
    size_t at = from;
    std::vector<size_t> reads = cuts;
    reads.push_back(data.size() - from);
    int64_t stretchend = static_cast<int64_t>(firstdamage(data, step).to);
    decidedpast = false;
    for (size_t n : reads) {
        n = std::min(n, data.size() - at);
        int32_t used = 0;
        int64_t found = 0;
        if (resyncfeed(r, data.data() + at, static_cast<int32_t>(n), used, found)) {
            EXPECT_EQ(r.at, static_cast<int64_t>(at) + used);
            return found;
        }
        EXPECT_EQ(used, static_cast<int32_t>(n));
        at += n;
        decidedpast = decidedpast || resyncdecided(r) > stretchend;
        if (at == data.size())
            break;
    }
    return resyncatend(r);
}

}  // namespace

// Each case's end of its damaged stretch is the reference's, with the
// search's input cut in two at every position, and fed a byte at a time.
TEST(Resync, EndsWhereTheReferenceDoesCutAnywhere)
{
    const bytes good = packets(12);
    bytes lost = good;
    lost.erase(lost.begin() + 188 * 3 + 50, lost.begin() + 188 * 3 + 50 + 57);
    bytes m2ts = resized(good, 4, 0);
    m2ts.erase(m2ts.begin() + 192 * 4 + 10, m2ts.begin() + 192 * 4 + 10 + 57);
    bytes burst = good;
    for (int i = 3; i < 8; i++)
        burst[static_cast<size_t>(i) * 188] = 0x00;
    bytes strays = joined({packets(2), noise(1000, 1)});
    for (int i = 0; i < 4; i++)
        strays[376 + 100 + static_cast<size_t>(i) * 188] = 0x47;  // four in a row: not enough
    bytes lastone = joined({packets(2), filled(300, 0), filled(1, 0x47), filled(100, 0)});
    bytes lasttwo = joined({packets(2), filled(300, 0), filled(1, 0x47), filled(187, 0), filled(1, 0x47),
                            filled(50, 0)});
    bytes truncated = joined({packets(2), noise(77, 2), packets(3)});
    truncated.resize(truncated.size() - 100);
    bytes lone = joined({packets(2), noise(77, 3), packets(1)});
    struct {
        const char* what;
        bytes data;
        int32_t step;
        bool ends;  // the packets are whole again before the end
    } cases[] = {
        {"57 bytes lost", lost, 188, true},
        {"57 bytes lost, M2TS", m2ts, 192, true},
        {"a burst of bad packets", burst, 188, true},
        {"a zero tail", joined({packets(3), filled(3000, 0)}), 188, false},
        {"a stray 0x47 in a zero tail's last bytes", lastone, 188, false},
        {"two one step apart at the end", lasttwo, 188, true},
        {"four sync bytes in a row in noise", strays, 188, false},
        {"a truncated recording's last packets", truncated, 188, true},
        {"one packet left", lone, 188, false},
        {"damage at byte 0", joined({noise(500, 4), packets(6)}), 188, true},
        {"damage at byte 0, M2TS", joined({noise(500, 5), resized(packets(6), 4, 0)}), 192, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stretch want = firstdamage(c.data, c.step);
        ASSERT_TRUE(want.damaged);
        ASSERT_EQ(want.to < c.data.size(), c.ends);
        bool past = false;
        EXPECT_EQ(searched(c.data, c.step, want.from, {}, past), static_cast<int64_t>(want.to));
        EXPECT_FALSE(past);
        for (size_t cut = 0; cut <= c.data.size() - want.from; cut++) {
            ASSERT_EQ(searched(c.data, c.step, want.from, {cut}, past), static_cast<int64_t>(want.to))
                << "cut at " << cut;
            ASSERT_FALSE(past) << "cut at " << cut;
        }
        std::vector<size_t> ones(c.data.size() - want.from, 1);
        EXPECT_EQ(searched(c.data, c.step, want.from, ones, past), static_cast<int64_t>(want.to));
        EXPECT_FALSE(past);
    }
}

namespace {

// A source in memory that gives reads of random lengths, short anywhere as
// a pipe gives them, of either kind.
class memorysource final : public passsource {
public:
    memorysource(kind k, bytes b, unsigned seed) : passsource(k), data(std::move(b)), rng(seed) {}

    platform::error read(uint8_t* buf, int32_t n, int32_t& got, bool& ended) override
    {
        size_t most = std::min(static_cast<size_t>(n), data.size() - at);
        if (what == kind::stream && most > 1 && rng() % 3 == 0)
            most = 1 + rng() % most;
        got = static_cast<int32_t>(most);
        std::memcpy(buf, data.data() + at, most);
        at += most;
        ended = what == kind::file ? got < n : got == 0;
        return {};
    }
    outcome stopping() override { return {}; }
    void progress(int64_t) override {}
    outcome readfailed(const platform::error&) override { return outcome::failure(); }
    outcome syncfailed(int64_t) override { return outcome::failure(); }

    bytes data;
    size_t at = 0;
    std::mt19937 rng;
};

// A sink that keeps what it takes, each chunk at the offset it starts at,
// leaving up to `leave` bytes of a piece but the chunk's last to come again.
class memorysink final : public passsink {
public:
    void start(int64_t offset) override
    {
        if (static_cast<size_t>(offset) != kept.size())
            misplaced = true;
        chunks++;
    }
    platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool last,
                          int32_t& taken) override
    {
        for (position p : patched)
            if (p < 0 || p >= n || buf[p] != vertical1080)
                wrongpatch = true;
        taken = last ? n : std::max(n - leave, 0);
        kept.insert(kept.end(), buf, buf + taken);
        return {};
    }
    platform::error finish() override { return {}; }
    void cutback() override { cutbacks++; }
    outcome writefailed(const platform::error&) override { return outcome::failure(); }

    int32_t leave = 0;
    bytes kept;
    bool wrongpatch = false, misplaced = false;
    int chunks = 0, cutbacks = 0;
};

// A damaged file: packets of two PIDs with headers across their payloads,
// cut, overwritten and ended by the kinds of damage a recording meets.
bytes damagedfile(std::mt19937& rng, int32_t step)
{
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    bytes b;
    int n = 1 + below(60);
    bytes rest[2];  // of each PID, the rest of the header its last payload began
    for (int i = 0; i < n; i++) {
        int pid = below(3) == 0 ? 0x200 : video;
        bytes& left = rest[pid == video];
        bytes payload(184, 0xAA);  // the whole payload: a header cut at its end runs on into the next
        std::copy(left.begin(), left.end(), payload.begin());
        left.clear();
        if (below(3) == 0) {
            bytes h = seqheader(1920, below(5) == 0 ? 1080 : 1088);
            int cut = below(2) == 0 ? 1 + below(6) : 7;  // the rest of it in the PID's packet after
            std::copy(h.begin(), h.begin() + cut, payload.end() - cut);
            left.assign(h.begin() + cut, h.end());
        }
        bytes p = packet({.pid = pid, .cc = static_cast<uint8_t>(i & 15), .payload = payload});
        if (step == 192)
            b.insert(b.end(), {0x00, 0x11, 0x22, 0x33});
        b.insert(b.end(), p.begin(), p.end());
    }
    int damages = below(4);
    for (int d = 0; d < damages && !b.empty(); d++) {
        size_t at = static_cast<size_t>(below(static_cast<int>(b.size())));
        switch (below(6)) {
        case 0:  // bytes lost
            b.erase(b.begin() + static_cast<long>(at),
                    b.begin() + static_cast<long>(std::min(b.size(), at + 1 + static_cast<size_t>(below(300)))));
            break;
        case 1:  // a burst of bad sync bytes
            for (int k = 0; k < 1 + below(8); k++) {
                size_t s = (at / static_cast<size_t>(step) + static_cast<size_t>(k)) * static_cast<size_t>(step)
                           + static_cast<size_t>(step - 188);
                if (s < b.size())
                    b[s] = static_cast<uint8_t>(below(256));
            }
            break;
        case 2:  // a zero or noise tail
            b.resize(at);
            for (int k = below(2000); k > 0; k--)
                b.push_back(below(2) == 0 ? 0 : static_cast<uint8_t>(below(256)));
            break;
        case 3:  // bytes put in
            for (int k = 1 + below(400); k > 0; k--)
                b.insert(b.begin() + static_cast<long>(at), below(4) == 0 ? 0x47 : static_cast<uint8_t>(below(256)));
            break;
        case 4:  // damage at byte 0
            for (int k = 1 + below(400); k > 0; k--)
                b.insert(b.begin(), static_cast<uint8_t>(below(256)));
            break;
        default:  // cut short
            b.resize(at);
            break;
        }
    }
    return b;
}

}  // namespace

// A damaged file through the pass with -d, from a file or a stream in reads
// of any length and pieces of any size, into a sink that leaves any part of
// a piece: the sink holds the reference's bytes, each chunk starting where
// the one before ended, and the counts and the damage are the reference's.
TEST(DamagedPass, EqualsEachWholeStretchPatchedAlone)
{
    std::mt19937 rng(33);
    const std::vector<int32_t> pids = {video, 0x200};
    long long stretches = 0, atzero = 0, fixed = 0;
    for (int file = 0; file < 3000 && !testing::Test::HasFailure(); file++) {
        int32_t step = file % 4 == 3 ? 192 : 188;
        bytes in = damagedfile(rng, step);
        damagedpatched want = damagereference(in, {video, 0x200}, step);
        passsource::kind kind = file % 2 ? passsource::kind::stream : passsource::kind::file;
        int32_t piecebytes = rng() % 3 == 0 ? 1 + static_cast<int32_t>(rng() % 40)
                                            : 1 + static_cast<int32_t>(rng() % 5000);
        memorysource src(kind, in, static_cast<unsigned>(file));
        memorysink sink;
        sink.leave = static_cast<int32_t>(rng() % 300);
        std::vector<uint8_t> piece(passbufferbytes(piecebytes));
        std::vector<position> patchlist(piece.size() / headerlength + 2);
        passresult r = pass(src, sink, {.pids = pids, .piecebytes = piecebytes, .packetbytes = step,
                                        .buffers = {piece, patchlist}, .damaged = true});
        SCOPED_TRACE(testing::Message() << "file " << file << ", " << in.size() << " bytes, pieces of "
                                        << piecebytes << ", step " << step);
        ASSERT_FALSE(r.status);
        ASSERT_TRUE(sink.kept == want.data);
        ASSERT_FALSE(sink.wrongpatch);
        ASSERT_FALSE(sink.misplaced);
        ASSERT_EQ(r.fixed, want.fixed);
        ASSERT_EQ(r.searches, want.packets);
        ASSERT_EQ(r.stretches, want.stretches);
        ASSERT_EQ(r.damagedbytes, want.damagedbytes);
        ASSERT_EQ(r.firstdamage, want.first);
        ASSERT_EQ(r.length, static_cast<int64_t>(in.size()));
        stretches += want.stretches;
        atzero += want.first == 0;
        fixed += want.fixed;
    }
    // The damage was there to be read past.
    EXPECT_GT(stretches, 1500);
    EXPECT_GT(atzero, 100);
    EXPECT_GT(fixed, 5000);
}

// Without damage -d changes nothing: the same bytes and counts as a pass
// without it.
TEST(DamagedPass, UndamagedIsAsWithout)
{
    const bytes in = packets(300);
    for (bool d : {false, true}) {
        memorysource src(passsource::kind::file, in, 1);
        memorysink sink;
        std::vector<uint8_t> piece(passbufferbytes(1000));
        std::vector<position> patchlist(piece.size() / headerlength + 2);
        const std::vector<int32_t> pids = {video};
        passresult r = pass(src, sink, {.pids = pids, .piecebytes = 1000, .buffers = {piece, patchlist},
                                        .damaged = d});
        patched want = reference(in, video);
        EXPECT_TRUE(sink.kept == want.data);
        EXPECT_EQ(r.fixed, want.fixed);
        EXPECT_EQ(r.searches, want.packets);
        EXPECT_EQ(r.stretches, 0);
        EXPECT_EQ(r.firstdamage, -1);
        EXPECT_EQ(sink.chunks, 1);
    }
}

namespace {

// The video PIDs that a table reader reads past damage from `stream`, fed
// in pieces of `n` bytes.
std::vector<int32_t> readpast(const bytes& stream, int32_t step, int32_t n)
{
    tablereader t;
    t.packets(step);
    t.readpastdamage();
    for (size_t at = 0; at < stream.size() && !t.done(); at += static_cast<size_t>(n))
        t.feed(stream.data() + at, static_cast<int32_t>(std::min(static_cast<size_t>(n), stream.size() - at)));
    EXPECT_FALSE(t.syncerror());
    return t.videopids();
}

}  // namespace

// The tables after damage are read in pieces of any length; a section that
// a stretch cuts is dropped, and the next one counts; without -d the bad
// sync byte ends the reading.
TEST(DamagedTables, ReadOnPastDamage)
{
    const bytes tables = programtables({{{0x02, 0x100}}});
    const bytes other = programtables({{{0x02, 0x300}}});
    // A PAT whose section runs over two packets, of which the second is
    // lost to damage.
    bytes bigpat = sectionpackets(0x0000, {section({.tableid = 0x00, .id = 7,
                                                    .body = patbody(std::vector<patentry>(60, {1, 0x1000}))})});
    ASSERT_EQ(bigpat.size(), 2u * 188);
    bytes cutpat(bigpat.begin(), bigpat.begin() + 188);
    struct {
        const char* what;
        bytes stream;
        int32_t step;
        std::vector<int32_t> want;
    } cases[] = {
        {"damage before the tables, read again from the bytes kept", joined({packets(3, 0x44), noise(57, 1), tables, packets(3, 0x44)}), 188, {0x100}},
        {"damage at byte 0", joined({noise(300, 2), packets(5, 0x44), tables}), 188, {0x100}},
        {"a PAT cut by a stretch, then the tables", joined({cutpat, noise(1000, 3), packets(5, 0x44), other}), 188, {0x300}},
        {"M2TS", resized(joined({packets(3, 0x44)}), 4, 0), 192, {}},
    };
    cases[3].stream = joined({resized(packets(3, 0x44), 4, 0), noise(99, 4), resized(joined({packets(5, 0x44), tables}), 4, 0)});
    cases[3].want = {0x100};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t n = 1; n <= 2 * c.step + 1; n++)
            ASSERT_EQ(readpast(c.stream, c.step, n), c.want) << "pieces of " << n;
        ASSERT_EQ(readpast(c.stream, c.step, static_cast<int32_t>(c.stream.size())), c.want);
        tablereader t;
        t.packets(c.step);
        t.feed(c.stream.data(), static_cast<int32_t>(c.stream.size() / static_cast<size_t>(c.step)
                                                     * static_cast<size_t>(c.step)));
        EXPECT_TRUE(t.syncerror());
    }
}

// A header whose first bytes end the PID's last whole packet before a
// damaged stretch and whose rest begins its first packet after it is not
// patched: the search starts afresh there. The same packets without the
// stretch between them patch it, as a header cut by a packet end is.
TEST(DamagedPass, HeaderAcrossAStretchIsNotPatched)
{
    const bytes h = seqheader(1920, 1088);
    for (int cut : {1, 3, 4, 6}) {
        SCOPED_TRACE(cut);
        bytes before(184, 0xAA), after(184, 0xAA);
        std::copy(h.begin(), h.begin() + cut, before.end() - cut);
        std::copy(h.begin() + cut, h.end(), after.begin());
        bytes whole = packet({.pid = video, .payload = before});
        bytes next = packet({.pid = video, .cc = 1, .payload = after});
        bytes other = packet({.pid = 0x200, .payload = bytes(184, 0xAA)});
        bytes bad = other;
        bad[0] = 0x00;
        for (bool damage : {false, true}) {
            bytes in = whole;
            if (damage)
                in.insert(in.end(), bad.begin(), bad.end());
            for (int i = 0; i < 6; i++) {
                const bytes& p = i == 0 ? next : other;
                in.insert(in.end(), p.begin(), p.end());
            }
            memorysource src(passsource::kind::file, in, 1);
            memorysink sink;
            std::vector<uint8_t> piece(passbufferbytes(1000));
            std::vector<position> patchlist(piece.size() / headerlength + 2);
            const std::vector<int32_t> pids = {video};
            passresult r = pass(src, sink, {.pids = pids, .piecebytes = 1000, .buffers = {piece, patchlist},
                                            .damaged = true});
            EXPECT_FALSE(r.status);
            EXPECT_EQ(r.stretches, damage ? 1 : 0);
            EXPECT_EQ(r.fixed, damage ? 0 : 1);
            bytes want = in;
            if (!damage)
                want[188 + 4 + (6 - cut)] = 0x38;
            EXPECT_TRUE(sink.kept == want);
        }
    }
}
