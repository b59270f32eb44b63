// The fast scan against the plain reference on generated chunks made to be
// hard: headers and every prefix of one around packet ends, zero runs,
// adaptation fields of every length and control value, payload-less
// selected packets, other PIDs, bad sync bytes, a last packet cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>

#include "closingio.h"
#include "run.h"
#include "packets.h"
#include "pieces.h"
#include "refscan.h"
#include "scan/find.h"
#include "scan/scan.h"

namespace {

constexpr int selectedpid = 0x100;

struct generator {
    std::mt19937 rng;
    // The PIDs whose payload is made to hold headers across packets: one, or
    // several whose packets interleave.
    std::vector<int> pids = {selectedpid};
    explicit generator(unsigned seed) : rng(seed) {}
    generator(unsigned seed, std::vector<int> pids) : rng(seed), pids(std::move(pids)) {}

    // One of `pids`.
    int somepid()
    {
        return pids.size() == 1 ? pids[0] : pids[static_cast<size_t>(below(static_cast<int>(pids.size())))];
    }
    bool made(int pid) const { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }

    uint8_t soupbyte()
    {
        static constexpr uint8_t soup[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x78,
                                           0x04, 0x84, 0x40, 0x38, 0x05, 0xB5, 0x47};
        return chance(15) ? static_cast<uint8_t>(rng()) : soup[below(sizeof soup)];
    }

    int aflength()
    {
        switch (below(4)) {
        case 0: return below(256);
        case 1: return 175 + below(12);  // around the last payload byte
        case 2: return below(3);
        default: return chance(50) ? 182 : 183 + below(73);
        }
    }

    // For each of `pids`, the rest of a header whose start ended its last
    // payload.
    std::map<int, bytes> rest;

    bytes someheader()
    {
        // Widths of 8 and 2872 make the byte after the code 00 and B3.
        static constexpr int widths[] = {1920, 1440, 8, 2872};
        return seqheader(widths[below(4)], chance(80) ? 1088 : 1080);
    }

    // A header, or a prefix of one, written into the payload from `start`
    // so that it ends at `end`; what `n` leaves of it is returned.
    bytes header(bytes& p, size_t start, size_t end)
    {
        bytes h = someheader();
        size_t n = 1 + static_cast<size_t>(below(7));
        for (size_t i = 0; i < n && end - 1 - i >= start; i++)
            p[end - 1 - i] = h[n - 1 - i];
        return bytes(h.begin() + static_cast<std::ptrdiff_t>(n), h.end());
    }

    bytes packet()
    {
        bytes p(188);
        int pid = chance(65) ? somepid() : (chance(50) ? 0x101 : below(0x2000));
        int afc = below(4);
        if (chance(50))
            afc = 1;  // payload only is the common case
        p[0] = syncbyte;
        p[1] = static_cast<uint8_t>((rng() & 0xE0) | (pid >> 8));
        p[2] = static_cast<uint8_t>(pid);
        p[3] = static_cast<uint8_t>((rng() & 0xCF) | (afc << 4));
        size_t start = 4;
        if (afc != 1) {
            int l = aflength();
            p[4] = static_cast<uint8_t>(l);
            start = l > 182 ? 188 : 5 + static_cast<size_t>(l);
        }
        int mode = below(4);
        for (size_t i = afc == 1 ? 4 : 5; i < 188; i++)
            p[i] = mode == 0 ? static_cast<uint8_t>(rng()) : mode == 1 ? 0x00 : soupbyte();
        if (start < 188 && made(pid)) {
            // The header the PID's last payload began, most of the time.
            bytes& r = rest[pid];
            if (!r.empty() && chance(60))
                for (size_t i = 0; i < r.size() && start + i < 188; i++)
                    p[start + i] = r[i];
            r.clear();
        }
        if (start < 188) {
            if (chance(50)) {
                bytes left = header(p, start, 188);  // ending with the payload: a try crosses the end
                if (made(pid))
                    rest[pid] = left;
            }
            if (chance(30))
                header(p, start, std::min<size_t>(188, start + 1 + static_cast<size_t>(below(7))));
        }
        return p;
    }

    bytes chunk()
    {
        bytes b;
        int n = 1 + below(24);
        for (int i = 0; i < n; i++) {
            bytes p = packet();
            b.insert(b.end(), p.begin(), p.end());
        }
        if (chance(8))
            b[static_cast<size_t>(below(n)) * 188] = static_cast<uint8_t>(0x48 + below(100));
        if (chance(25))
            b.resize(b.size() - 1 - static_cast<size_t>(below(187)));
        return b;
    }
};

struct outcome {
    bytes after;
    int32_t count;
    int64_t packets;
    bool syncerror;
    bool operator==(const outcome&) const = default;
};

outcome reference(bytes b, int pid = selectedpid)
{
    refscan r{b.data(), static_cast<int32_t>(b.size()), pid};
    int32_t count = r.patchchunk();
    // After a sync error the chunk is never written and the counts never
    // shown; only the error counts.
    if (r.syncerror)
        return {bytes{}, 0, 0, true};
    return {b, count, r.packets, false};
}

outcome fast(bytes b, findfn find = nullptr, std::vector<int32_t> pids = {selectedpid})
{
    scancontext c;
    c.select(pids);
    c.searchwith(find);
    scanstartfile(c);
    piecescan r = patchchunk(c, b.data(), static_cast<int32_t>(b.size()));
    if (r.syncerror)
        return {bytes{}, 0, 0, true};
    return {b, r.fixed, r.searches, false};
}

TEST(Differential, FastScanEqualsPlainReference)
{
    int chunks = 0, patched = 0, syncerrors = 0;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        generator g(seed);
        for (int i = 0; i < 4000; i++) {
            bytes b = g.chunk();
            outcome want = reference(b);
            if (want.syncerror)
                want.count = 0;
            outcome got = fast(b);
            ASSERT_EQ(got.syncerror, want.syncerror) << "seed " << seed << " chunk " << i;
            ASSERT_EQ(got.packets, want.packets) << "seed " << seed << " chunk " << i;
            ASSERT_EQ(got.count, want.count) << "seed " << seed << " chunk " << i;
            ASSERT_TRUE(got.after == want.after) << "seed " << seed << " chunk " << i;
            chunks++;
            patched += want.count;
            syncerrors += want.syncerror;
        }
    }
    // The generator must reach the cases it is for.
    EXPECT_EQ(chunks, 16000);
    EXPECT_GT(patched, 1000);
    EXPECT_GT(syncerrors, 500);
}

// Every way of searching inside a payload, the one this processor would not
// choose too, gives the same.
TEST(Differential, EverySearchPathEqualsPlainReference)
{
    std::vector<std::pair<const char*, findfn>> paths = {{"plain", findplain}};
#if defined(__x86_64__) || defined(__i386__)
    paths.push_back({"sse2", findsse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        paths.push_back({"avx2", findavx2});
    if (__builtin_cpu_supports("avx512bw"))
        paths.push_back({"avx512", findavx512});
#endif
#if defined(__aarch64__)
    paths.push_back({"neon", findneon});
#endif
    for (auto [name, find] : paths) {
        generator g(5);
        int patched = 0;
        for (int i = 0; i < 4000; i++) {
            bytes b = g.chunk();
            outcome want = reference(b);
            outcome got = fast(b, find);
            ASSERT_TRUE(got == want) << name << " chunk " << i;
            patched += want.count;
        }
        EXPECT_GT(patched, 250) << name;
    }
}

// Payload positions of a chunk as the reference cursor yields them.
std::vector<int32_t> payload(bytes& b, int pid)
{
    refscan r{b.data(), static_cast<int32_t>(b.size()), pid};
    std::vector<int32_t> out;
    for (int32_t p = r.nextbyte(0); p != 0; p = r.nextbyte(p))
        out.push_back(p);
    return out;
}

// A file of several small chunks; most boundaries cut a header: its first
// bytes end the last packet of one chunk, the rest starts the first packet
// of the next.
std::vector<bytes> chunkedfile(generator& g, int maxpackets)
{
    std::vector<bytes> chunks;
    int n = 2 + g.below(4);
    for (int i = 0; i < n; i++) {
        bytes b;
        int packets = 1 + g.below(maxpackets);
        for (int k = 0; k < packets; k++) {
            bytes p = g.packet();
            b.insert(b.end(), p.begin(), p.end());
        }
        chunks.push_back(b);
    }
    bytes h = seqheader(1920, 1088);
    for (int i = 0; i + 1 < n; i++) {
        if (g.chance(30))
            continue;
        bytes& a = chunks[static_cast<size_t>(i)];
        bytes& b = chunks[static_cast<size_t>(i + 1)];
        size_t split = 1 + static_cast<size_t>(g.below(6));
        size_t last = a.size() - 188;
        int pid = g.somepid();
        a[last + 1] = static_cast<uint8_t>(pid >> 8);
        a[last + 2] = pid & 0xFF;
        a[last + 3] = 0x10;
        std::copy(h.begin(), h.begin() + static_cast<long>(split), a.end() - static_cast<long>(split));
        b[1] = static_cast<uint8_t>(pid >> 8);
        b[2] = pid & 0xFF;
        b[3] = 0x10;
        std::copy(h.begin() + static_cast<long>(split), h.end(), b.begin() + 4);
    }
    return chunks;
}

// What a file of these chunks must become: the patches are those of the
// whole file's payload as one sequence, the searches those of each chunk
// alone, as the plain reference makes them.
struct filewant {
    std::vector<bytes> chunks;
    int64_t count = 0;
    int64_t packets = 0;
    int across = 0;  // headers across a chunk boundary
};

filewant wholefile(const std::vector<bytes>& chunks, int pid = selectedpid)
{
    filewant w{chunks};
    std::vector<std::pair<size_t, int32_t>> seq;  // chunk, position
    for (size_t i = 0; i < chunks.size(); i++) {
        bytes b = chunks[i];
        for (int32_t p : payload(b, pid))
            seq.push_back({i, p});
    }
    for (size_t s = 0; s + 7 <= seq.size(); s++) {
        static constexpr int anyvalue = -1;
        const int test[7] = {0x00, 0x00, 0x01, 0xB3, anyvalue, 0x04, 0x40};
        bool match = true;
        for (size_t k = 0; k < 7 && match; k++) {
            auto [ci, p] = seq[s + k];
            uint8_t v = chunks[ci][static_cast<size_t>(p)];
            match = test[k] == anyvalue || (k == 5 ? (v & 0x0F) == test[k] : v == test[k]);
        }
        if (match) {
            auto [ci, p] = seq[s + 6];
            w.chunks[ci][static_cast<size_t>(p)] = 0x38;
            w.count++;
            w.across += seq[s].first != ci;
        }
    }
    for (bytes b : chunks) {
        refscan r{b.data(), static_cast<int32_t>(b.size()), pid};
        r.patchchunk();
        w.packets += r.packets;
    }
    return w;
}

// The same for the PIDs of `pids`, each PID's payload its own, one after the
// other: the bytes each patches, and the counts added up. A number above
// 0x1FFF patches nothing and asks once a chunk.
filewant wholefile(const std::vector<bytes>& chunks, const std::vector<int32_t>& pids)
{
    filewant w{chunks};
    for (int32_t pid : pids) {
        filewant one = wholefile(w.chunks, pid);
        w.chunks = one.chunks;
        w.count += one.count;
        w.packets += one.packets;
        w.across += one.across;
    }
    return w;
}

// Scans the chunks of one file, each in pieces of the sizes `sizes` gives, and
// says whether that gives what `want` says.
testing::AssertionResult scansto(std::vector<bytes> chunks, const filewant& want,
                                 const std::function<int32_t()>& sizes,
                                 const std::vector<int32_t>& pids = {selectedpid})
{
    scancontext c;
    c.select(pids);
    scanstartfile(c);
    int64_t count = 0, packets = 0;
    for (bytes& b : chunks) {
        piecescan r = scaninpieces(c, b.data(), static_cast<int32_t>(b.size()), sizes);
        if (r.syncerror)
            return testing::AssertionFailure() << "a bad sync byte";
        count += r.fixed;
        packets += r.searches;
    }
    if (count != want.count)
        return testing::AssertionFailure() << "count " << count << ", want " << want.count;
    if (packets != want.packets)
        return testing::AssertionFailure() << "packets " << packets << ", want " << want.packets;
    if (chunks != want.chunks)
        return testing::AssertionFailure() << "other bytes";
    return testing::AssertionSuccess();
}

TEST(Differential, ChunksOfOneFileEqualTheWholePayload)
{
    generator g(7);
    int across = 0;
    for (int file = 0; file < 2000; file++) {
        std::vector<bytes> chunks = chunkedfile(g, 4);
        filewant want = wholefile(chunks);
        // Each chunk whole, as one piece.
        ASSERT_TRUE(scansto(chunks, want, [] { return chunksize; })) << "file " << file;
        across += want.across;
    }
    EXPECT_GT(across, 1000);
}

/*-*************************************
*  Pieces
***************************************/

// Piece sizes as reads may give them: single bytes, parts of a packet, a few
// packets and a bit, and pieces larger than the chunk.
std::function<int32_t()> piecesizes(generator& g)
{
    return [&g]() {
        switch (g.below(5)) {
        case 0: return 1 + g.below(8);
        case 1: return 1 + g.below(400);
        case 2: return 188 * (1 + g.below(30)) + g.below(3) - 1;
        case 3: return 1 + g.below(64 << 10);
        default: return 1 + g.below(6 << 20);
        }
    };
}

// Chunks that go through the scan in pieces of every size give what they
// give whole: the bytes, the count, the searches and a bad sync byte.
TEST(Differential, PiecesChangeNothingInAChunk)
{
    int patched = 0, syncerrors = 0;
    for (unsigned seed : {11u, 12u}) {
        generator g(seed);
        auto sizes = piecesizes(g);
        for (int i = 0; i < 4000; i++) {
            bytes b = g.chunk();
            outcome want = fast(b);
            scancontext c;
            c.select(selectedpid);
            scanstartfile(c);
            std::vector<int32_t> at;
            piecescan r = scaninpieces(c, b.data(), static_cast<int32_t>(b.size()), sizes, &at);
            outcome got = r.syncerror ? outcome{bytes{}, 0, 0, true}
                                      : outcome{b, r.fixed, r.searches, false};
            ASSERT_EQ(got.syncerror, want.syncerror) << "seed " << seed << " chunk " << i;
            ASSERT_EQ(got.packets, want.packets) << "seed " << seed << " chunk " << i;
            ASSERT_EQ(got.count, want.count) << "seed " << seed << " chunk " << i;
            ASSERT_TRUE(got.after == want.after) << "seed " << seed << " chunk " << i;
            syncerrors += got.syncerror;
            if (got.syncerror)
                continue;
            ASSERT_EQ(at.size(), static_cast<size_t>(got.count)) << "seed " << seed << " chunk " << i;
            for (int32_t p : at)
                ASSERT_EQ(b[static_cast<size_t>(p)], 0x38) << "seed " << seed << " chunk " << i;
            patched += want.count;
        }
    }
    EXPECT_GT(patched, 500);
    EXPECT_GT(syncerrors, 250);
}

// The chunk `b` of 188-byte packets as M2TS: before each packet, a last one
// cut short too, a 4-byte header, some of them bytes that a search across
// the headers would take for part of a header, the rest random.
bytes asm2ts(const bytes& b, generator& g)
{
    static const uint8_t tricky[][4] = {{0x00, 0x00, 0x01, 0xB3}, {0x00, 0x04, 0x40, 0x00},
                                        {0x00, 0x00, 0x01, 0x00}, {0x47, 0x00, 0x00, 0x00}};
    bytes m;
    for (size_t at = 0; at < b.size(); at += 188) {
        if (g.below(2) == 0) {
            const uint8_t* h = tricky[g.below(4)];
            m.insert(m.end(), h, h + 4);
        } else {
            for (int i = 0; i < 4; i++)
                m.push_back(static_cast<uint8_t>(g.below(256)));
        }
        m.insert(m.end(), b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(at + 188, b.size())));
    }
    return m;
}

// M2TS chunks through the scan in pieces of every size, one PID selected
// and several: the reference's bytes, counts and bad sync bytes over their
// 188-byte packets alone, every header as it was, and the patched
// positions listed.
TEST(Differential, M2tsEqualsItsPacketsOf188)
{
    int patched = 0, syncerrors = 0;
    for (unsigned seed : {21u, 22u}) {
        generator g(seed, seed == 21u ? std::vector<int>{selectedpid} : std::vector<int>{selectedpid, 0x1E1});
        auto sizes = piecesizes(g);
        for (int i = 0; i < 3000; i++) {
            bytes ts = g.chunk();
            bytes m = asm2ts(ts, g);
            const bytes before = m;
            outcome want = fast(ts, nullptr, {g.pids.begin(), g.pids.end()});
            outcome plain = reference(ts, selectedpid);
            if (g.pids.size() == 1) {
                // The fast scan of the 188-byte packets is the reference's.
                ASSERT_EQ(want.syncerror, plain.syncerror) << "seed " << seed << " chunk " << i;
                ASSERT_TRUE(want.syncerror || want == plain) << "seed " << seed << " chunk " << i;
            }
            scancontext c;
            c.select(std::vector<int32_t>(g.pids.begin(), g.pids.end()));
            c.packetbytes(192);
            scanstartfile(c);
            std::vector<int32_t> at;
            piecescan r = scaninpieces(c, m.data(), static_cast<int32_t>(m.size()), sizes, &at);
            ASSERT_EQ(r.syncerror, want.syncerror) << "seed " << seed << " chunk " << i;
            syncerrors += r.syncerror;
            if (r.syncerror)
                continue;
            ASSERT_EQ(r.searches, want.packets) << "seed " << seed << " chunk " << i;
            ASSERT_EQ(r.fixed, want.count) << "seed " << seed << " chunk " << i;
            bytes back;
            for (size_t p = 0; p < m.size(); p += 192) {
                for (size_t k = p; k < std::min(p + 4, m.size()); k++)
                    ASSERT_EQ(m[k], before[k]) << "seed " << seed << " chunk " << i << " header byte " << k;
                if (m.size() > p + 4)
                    back.insert(back.end(), m.begin() + static_cast<long>(p + 4),
                                m.begin() + static_cast<long>(std::min(p + 192, m.size())));
            }
            ASSERT_TRUE(back == want.after) << "seed " << seed << " chunk " << i;
            ASSERT_EQ(at.size(), static_cast<size_t>(r.fixed)) << "seed " << seed << " chunk " << i;
            for (int32_t p : at)
                ASSERT_TRUE(m[static_cast<size_t>(p)] == 0x38 && before[static_cast<size_t>(p)] == 0x40)
                    << "seed " << seed << " chunk " << i;
            patched += r.fixed;
        }
    }
    EXPECT_GT(patched, 500);
    EXPECT_GT(syncerrors, 200);
}

// Files of several chunks, small ones and some of several MB dense with
// headers and their prefixes at the payload ends, in pieces of every size:
// the whole file's payload is patched, across chunk boundaries too.
TEST(Differential, PiecesChangeNothingInAFile)
{
    generator g(13);
    auto sizes = piecesizes(g);
    int across = 0;
    for (int file = 0; file < 1000; file++) {
        bool large = file % 250 == 0;
        std::vector<bytes> chunks = chunkedfile(g, large ? 20000 : 6);
        filewant want = wholefile(chunks);
        ASSERT_TRUE(scansto(chunks, want, sizes)) << "file " << file;
        across += want.across;
    }
    EXPECT_GT(across, 500);
}

/*-*************************************
*  Several PIDs
***************************************/

// The PIDs whose packets the generator interleaves, and lists of them to
// select: in any order, with a PID twice, with a number no packet has, and
// one PID alone of several in the stream.
const std::vector<int> interleaved = {0x100, 0x101, 0x102};
const std::vector<std::vector<int32_t>> lists = {
    {0x100, 0x101}, {0x102, 0x100, 0x101}, {0x101}, {0x100, 0x2000, 0x102}, {0x102, 0x102, 0x100},
};

// `pids` each once, in the order of their first mention.
std::vector<int32_t> once(const std::vector<int32_t>& pids)
{
    std::vector<int32_t> out;
    for (int32_t pid : pids)
        if (std::find(out.begin(), out.end(), pid) == out.end())
            out.push_back(pid);
    return out;
}

// Chunks whose selected PIDs' packets interleave, each PID's headers cut
// across its packets with the other PIDs' packets between: scanned for a list
// of PIDs, whole and in pieces of every size, each PID's payload is patched as
// the plain reference patches that PID alone, and the counts are the sums;
// the patched positions come in ascending order.
TEST(Differential, SeveralPidsEachScannedAsItsOwn)
{
    generator g(21, interleaved);
    auto sizes = piecesizes(g);
    int patched = 0, syncerrors = 0, several = 0;
    for (int i = 0; i < 6000; i++) {
        SCOPED_TRACE(testing::Message() << "chunk " << i);
        bytes b = g.chunk();
        const std::vector<int32_t>& list = lists[static_cast<size_t>(i) % lists.size()];
        outcome want{b, 0, 0, false};
        int patching = 0;
        for (int32_t pid : once(list)) {
            outcome one = reference(want.after, pid);
            if (one.syncerror) {
                want = one;
                break;
            }
            want.after = one.after;
            want.count += one.count;
            want.packets += one.packets;
            patching += one.count > 0;
        }
        ASSERT_TRUE(fast(b, nullptr, list) == want);

        scancontext c;
        c.select(list);
        scanstartfile(c);
        std::vector<int32_t> at;
        bytes p = b;
        piecescan r = scaninpieces(c, p.data(), static_cast<int32_t>(p.size()), sizes, &at);
        outcome got = r.syncerror ? outcome{bytes{}, 0, 0, true} : outcome{p, r.fixed, r.searches, false};
        ASSERT_TRUE(got == want);
        syncerrors += got.syncerror;
        if (got.syncerror)
            continue;
        ASSERT_EQ(at.size(), static_cast<size_t>(got.count));
        ASSERT_TRUE(std::is_sorted(at.begin(), at.end()));
        for (int32_t x : at)
            ASSERT_EQ(p[static_cast<size_t>(x)], 0x38);
        patched += want.count;
        several += patching > 1;
    }
    EXPECT_GT(patched, 1000);
    EXPECT_GT(syncerrors, 250);
    EXPECT_GT(several, 500);
}

// Files of several chunks whose boundaries cut the headers of one PID or
// another, in pieces of every size and each chunk whole: each PID's payload
// over the whole file is its own sequence, carried across the boundaries.
TEST(Differential, SeveralPidsInTheChunksOfAFile)
{
    generator g(23, interleaved);
    auto sizes = piecesizes(g);
    int across = 0;
    for (int file = 0; file < 1000; file++) {
        const std::vector<int32_t>& list = lists[static_cast<size_t>(file) % lists.size()];
        bool large = file % 250 == 0;
        std::vector<bytes> chunks = chunkedfile(g, large ? 20000 : 6);
        filewant want = wholefile(chunks, once(list));
        ASSERT_TRUE(scansto(chunks, want, sizes, list)) << "file " << file;
        ASSERT_TRUE(scansto(chunks, want, [] { return chunksize; }, list)) << "file " << file;
        across += want.across;
    }
    EXPECT_GT(across, 300);
}

/*-*************************************
*  In place against a copy
***************************************/

namespace fs = std::filesystem;

bytes filebytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void putfile(const fs::path& p, const bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}

struct runresult {
    int status;
    std::string out;
};

// A run over g.ts with pieces of `piece` bytes and a list of `bound`
// patches.
runresult runfile(bool inplace, int32_t piece, int32_t bound)
{
    closingio io;
    runsettings s;
    s.piecebytes = piece;
    s.patchbound = bound;
    options o;
    o.how = inplace ? mode::inplace : mode::keep;
    o.names = {"g.ts"};
    o.pids = {selectedpid};
    testing::internal::CaptureStdout();
    int status = run(o, s, io);
    return {status, testing::internal::GetCapturedStdout()};
}

// Each generated stream made a file, run with -s and with -i, in pieces of
// any size and with lists of any bound: the same line and status, and -i
// leaves the bytes -s writes, or where -s fails the file as it was. Both
// give the counts and bytes of the plain reference.
TEST(Differential, InPlaceEqualsACopy)
{
    fs::path dir = fs::temp_directory_path() / ("inplace." + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    fs::current_path(dir);
    generator g(17);
    int patched = 0, failed = 0, twice = 0;
    for (int i = 0; i < 300 && !testing::Test::HasFailure(); i++) {
        SCOPED_TRACE(testing::Message() << "file " << i);
        bytes input = g.chunk();
        if (g.chance(30)) {
            bytes more = g.chunk();
            input.insert(input.end(), more.begin(), more.end());
        }
        int32_t piece = g.chance(50) ? piecesize : 1 + g.below(2000);
        int32_t bound = g.chance(50) ? g.below(3) : 1 << 16;

        putfile("g.ts", input);
        runresult copy = runfile(false, piece, bound);
        bytes copied = filebytes("g.ts.out");
        fs::remove("g.ts.out");
        runresult inplace = runfile(true, piece, bound);
        bytes after = filebytes("g.ts");
        ASSERT_FALSE(fs::exists("g.ts.out"));

        outcome want = reference(input);
        ASSERT_EQ(inplace.status, copy.status);
        ASSERT_EQ(inplace.out, copy.out);
        ASSERT_EQ(copy.status, want.syncerror ? 1 : 0);
        if (want.syncerror) {
            ASSERT_EQ(copy.out, "Error in g.ts: missing, bad, or mis-aligned sync\n");
            ASSERT_TRUE(after == input);
            failed++;
            continue;
        }
        ASSERT_EQ(copy.out, "g.ts: fixed " + std::to_string(want.count) + " sequence headers in " +
                                std::to_string(want.packets) + " packets\n");
        ASSERT_TRUE(copied == want.after);
        ASSERT_TRUE(after == want.after);
        patched += want.count;
        twice += want.count > bound;
    }
    fs::current_path(old);
    fs::remove_all(dir);
    EXPECT_GT(patched, 50);
    EXPECT_GT(failed, 20);
    EXPECT_GT(twice, 10);
}

}  // namespace
