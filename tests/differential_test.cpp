// The fast scan against the plain reference on generated chunks made to be
// hard: headers and every prefix of one around packet ends, zero runs,
// adaptation fields of every length and control value, payload-less
// selected packets, other PIDs, bad sync bytes, a last packet cut short.
#include <gtest/gtest.h>

#include <random>

#include "packets.h"
#include "refscan.h"
#include "scan/scan.h"

namespace {

constexpr int selectedpid = 0x100;

struct generator {
    std::mt19937 rng;
    explicit generator(unsigned seed) : rng(seed) {}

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

    // A header, or a prefix of one, written into the payload from `start`
    // so that it ends at `end`.
    void header(bytes& p, size_t start, size_t end)
    {
        bytes h = seqheader(chance(50) ? 1920 : 1440, chance(80) ? 1088 : 1080);
        size_t n = 1 + static_cast<size_t>(below(7));
        for (size_t i = 0; i < n && end - 1 - i >= start; i++)
            p[end - 1 - i] = h[n - 1 - i];
    }

    bytes packet()
    {
        bytes p(188);
        int pid = chance(65) ? selectedpid : (chance(50) ? 0x101 : below(0x2000));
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
        if (start < 188) {
            if (chance(50))
                header(p, start, 188);  // ending with the payload: a try crosses the end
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

outcome reference(bytes b)
{
    refscan r{b.data(), static_cast<int32_t>(b.size()), selectedpid};
    int32_t count = r.patchchunk();
    return {r.syncerror ? bytes{} : b, count, r.packets, r.syncerror};
}

outcome fast(bytes b)
{
    scanstartfile();
    scan.buffer = b.data();
    scan.datalen = static_cast<int32_t>(b.size());
    scan.pid = selectedpid;
    int32_t count = patchchunk();
    // After a sync error the chunk is never written; its bytes do not count.
    return {scan.syncerror ? bytes{} : b, scan.syncerror ? 0 : count, scan.packets, scan.syncerror};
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

// Payload positions of a chunk as the reference cursor yields them.
std::vector<int32_t> payload(bytes& b)
{
    refscan r{b.data(), static_cast<int32_t>(b.size()), selectedpid};
    std::vector<int32_t> out;
    for (int32_t p = r.nextbyte(0); p != 0; p = r.nextbyte(p))
        out.push_back(p);
    return out;
}

// Over a file of several chunks, the patches are those of the whole file's
// payload as one sequence, and the searches those of each chunk alone.
TEST(Differential, ChunksOfOneFileEqualTheWholePayload)
{
    generator g(7);
    int across = 0;
    for (int file = 0; file < 2000; file++) {
        std::vector<bytes> chunks;
        int n = 2 + g.below(4);
        for (int i = 0; i < n; i++) {
            bytes b;
            int packets = 1 + g.below(4);
            for (int k = 0; k < packets; k++) {
                bytes p = g.packet();
                b.insert(b.end(), p.begin(), p.end());
            }
            chunks.push_back(b);
        }
        // Most boundaries cut a header: its first bytes end the last packet
        // of one chunk, the rest starts the first packet of the next.
        bytes h = seqheader(1920, 1088);
        for (int i = 0; i + 1 < n; i++) {
            if (g.chance(30))
                continue;
            bytes& a = chunks[static_cast<size_t>(i)];
            bytes& b = chunks[static_cast<size_t>(i + 1)];
            size_t split = 1 + static_cast<size_t>(g.below(6));
            size_t last = a.size() - 188;
            a[last + 1] = selectedpid >> 8;
            a[last + 2] = selectedpid & 0xFF;
            a[last + 3] = 0x10;
            std::copy(h.begin(), h.begin() + static_cast<long>(split), a.end() - static_cast<long>(split));
            b[1] = selectedpid >> 8;
            b[2] = selectedpid & 0xFF;
            b[3] = 0x10;
            std::copy(h.begin() + static_cast<long>(split), h.end(), b.begin() + 4);
        }

        // What the whole file's payload holds: every matching window.
        std::vector<std::pair<int, int32_t>> seq;  // chunk, position
        for (int i = 0; i < n; i++)
            for (int32_t p : payload(chunks[static_cast<size_t>(i)]))
                seq.push_back({i, p});
        std::vector<bytes> want = chunks;
        int32_t wantcount = 0;
        int64_t wantpackets = 0;
        for (size_t s = 0; s + 7 <= seq.size(); s++) {
            static constexpr int anyvalue = -1;
            const int test[7] = {0x00, 0x00, 0x01, 0xB3, anyvalue, 0x04, 0x40};
            bool match = true;
            for (size_t k = 0; k < 7 && match; k++) {
                auto [ci, p] = seq[s + k];
                uint8_t v = chunks[static_cast<size_t>(ci)][static_cast<size_t>(p)];
                match = test[k] == anyvalue || (k == 5 ? (v & 0x0F) == test[k] : v == test[k]);
            }
            if (match) {
                auto [ci, p] = seq[s + 6];
                want[static_cast<size_t>(ci)][static_cast<size_t>(p)] = 0x38;
                wantcount++;
                across += seq[s].first != ci;
            }
        }
        for (bytes b : chunks) {
            refscan r{b.data(), static_cast<int32_t>(b.size()), selectedpid};
            r.patchchunk();
            wantpackets += r.packets;
        }

        scanstartfile();
        scan.pid = selectedpid;
        int32_t count = 0;
        for (bytes& b : chunks) {
            scan.buffer = b.data();
            scan.datalen = static_cast<int32_t>(b.size());
            count += patchchunk();
            ASSERT_FALSE(scan.syncerror);
        }
        ASSERT_EQ(count, wantcount) << "file " << file;
        ASSERT_EQ(chunks, want) << "file " << file;
        ASSERT_EQ(scan.packets, wantpackets) << "file " << file;
    }
    EXPECT_GT(across, 1000);
}

}  // namespace
