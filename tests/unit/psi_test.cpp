// The video PIDs that a stream's PAT and PMT list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "files.h"
#include "packets.h"
#include "scan/psi.h"

namespace {

// The video PIDs of the tables in `data`, a stream's first `len` bytes.
std::vector<int> mpeg2videopids(const uint8_t* data, int32_t len)
{
    tablereader tables;
    tables.feed(data, len);
    return tables.videopids();
}

std::vector<int> pidsof(const bytes& b)
{
    return mpeg2videopids(b.data(), static_cast<int32_t>(b.size()));
}

TEST(ProgramTables, RealStreams)
{
    struct {
        const char* file;
        std::vector<int> pids;
    } cases[] = {
        {"p1088.ts", {0x100}},
        {"i1088.ts", {0x100}},
        {"twoprog.ts", {0x100, 0x200}},
        {"c1080.ts", {0x100}},
        {"c720.ts", {0x100}},
    };
    for (const auto& c : cases) {
        bytes b = fixture(c.file);
        ASSERT_FALSE(b.empty()) << c.file;
        EXPECT_EQ(pidsof(b), c.pids) << c.file;
    }
}

// A section put together from a packet in which it starts after a pointer
// and the next packet of its PID.
TEST(ProgramTables, SectionsOverTwoPackets)
{
    // PAT: program 1 -> PMT 0x1000. CRCs are not checked.
    bytes pat = {0x00, 0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00,
                 0x00, 0x01, 0xF0, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
    // PMT with 200 bytes of program descriptors, then an MPEG-2 video, an
    // audio stream and an MPEG-1 video stream.
    bytes pmt = {0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 200};
    pmt.insert(pmt.end(), 200, 0xAA);
    for (bytes es : {bytes{0x02, 0xE1, 0x11, 0xF0, 0x00}, bytes{0x04, 0xE1, 0x12, 0xF0, 0x00},
                     bytes{0x01, 0xE0, 0x42, 0xF0, 0x00}})
        pmt.insert(pmt.end(), es.begin(), es.end());
    pmt.insert(pmt.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    size_t length = pmt.size() - 3;
    pmt[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
    pmt[2] = static_cast<uint8_t>(length);

    bytes b;
    add(b, {.pid = 0x1FFF});
    add(b, {.pid = 0, .flags = 0x40, .payload = pat});
    // pointer_field 2, then the section fills the rest of the packet.
    bytes first(pmt.begin(), pmt.begin() + 181);
    first.insert(first.begin(), {0x02, 0xFF, 0xFF});
    add(b, {.pid = 0x1000, .flags = 0x40, .payload = first});
    add(b, {.pid = 0x100});
    add(b, {.pid = 0x1000, .payload = bytes(pmt.begin() + 181, pmt.end())});
    EXPECT_EQ(pidsof(b), (std::vector<int>{0x042, 0x111}));

    // Cut before the PMT's second part, it lists nothing.
    b.resize(4 * 188);
    EXPECT_EQ(pidsof(b), std::vector<int>{});
}

TEST(ProgramTables, NoTablesOrBadSync)
{
    bytes b;
    for (int i = 0; i < 20; i++)
        add(b, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    EXPECT_EQ(pidsof(b), std::vector<int>{});

    bytes real = fixture("p1088.ts");
    real[0] = 0x00;
    EXPECT_EQ(pidsof(real), std::vector<int>{});
    EXPECT_EQ(mpeg2videopids(real.data(), 100), std::vector<int>{});
}

// Fed a piece at a time, of any number of whole packets, the reader gives
// what it gives for the stream at once, and says it is done at the packet
// that completes the last PMT, not before.
TEST(ProgramTables, FedInPieces)
{
    struct {
        const char* file;
        std::vector<int> pids;
    } cases[] = {
        {"p1088.ts", {0x100}},
        {"twoprog.ts", {0x100, 0x200}},
        {"c720.ts", {0x100}},
    };
    for (const auto& c : cases) {
        bytes b = fixture(c.file);
        ASSERT_FALSE(b.empty()) << c.file;
        const int32_t packets = static_cast<int32_t>(b.size() / 188);

        // One packet at a time: where it ends.
        tablereader one;
        int32_t last = 0;
        while (last < packets && !one.feed(b.data() + last * 188, 188))
            last++;
        ASSERT_LT(last, packets) << c.file;
        EXPECT_EQ(one.videopids(), c.pids) << c.file;
        EXPECT_EQ(mpeg2videopids(b.data(), (last + 1) * 188), c.pids) << c.file;
        EXPECT_NE(mpeg2videopids(b.data(), last * 188), c.pids) << c.file;

        for (int32_t piece : {2, 3, 7, 701, packets}) {
            tablereader t;
            int32_t fed = 0;
            while (fed < packets && !t.done()) {
                int32_t n = std::min(piece, packets - fed);
                EXPECT_EQ(t.feed(b.data() + fed * 188, n * 188), fed + n > last) << c.file << " " << piece;
                fed += n;
            }
            EXPECT_TRUE(t.done()) << c.file << " " << piece;
            EXPECT_EQ(fed, (last / piece + 1) * piece) << c.file << " " << piece;
            EXPECT_EQ(t.videopids(), c.pids) << c.file << " " << piece;
        }
    }
}

// Once done, later tables change nothing; a part packet at the end of a
// piece is not read; a bad sync byte ends the reading.
TEST(ProgramTables, DoneStaysDone)
{
    bytes first = programtables({{{0x02, 0x100}, {0x03, 0x101}}});
    bytes second = programtables({{{0x02, 0x300}}, {{0x01, 0x400}}});
    tablereader t;
    EXPECT_FALSE(t.feed(first.data(), 188));
    EXPECT_TRUE(t.feed(first.data() + 188, 188));
    EXPECT_TRUE(t.feed(second.data(), static_cast<int32_t>(second.size())));
    EXPECT_EQ(t.videopids(), std::vector<int>{0x100});

    tablereader part;
    EXPECT_FALSE(part.feed(first.data(), 188 + 187));
    EXPECT_EQ(part.videopids(), std::vector<int>{});
    EXPECT_TRUE(part.feed(first.data() + 188, 188));
    EXPECT_EQ(part.videopids(), std::vector<int>{0x100});

    bytes bad = first;
    bad[188] = 0x46;
    tablereader stopped;
    EXPECT_FALSE(stopped.feed(bad.data(), 188));
    EXPECT_TRUE(stopped.feed(bad.data() + 188, 188));
    EXPECT_TRUE(stopped.feed(first.data() + 188, 188));
    EXPECT_EQ(stopped.videopids(), std::vector<int>{});
}

// The generated tables that the end-to-end tests use: what they say, in
// order, each PID once; other stream types left out.
TEST(ProgramTables, GeneratedTables)
{
    struct {
        std::vector<std::vector<elementary>> programs;
        std::vector<int> pids;
    } cases[] = {
        {{{{0x02, 0x1E1}, {0x04, 0x1E2}}}, {0x1E1}},
        {{{{0x1B, 0x100}, {0x0F, 0x101}}}, {}},
        {{{{0x02, 0x300}}, {{0x01, 0x100}, {0x02, 0x300}}}, {0x100, 0x300}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        bytes b = programtables(c.programs);
        tablereader t;
        EXPECT_TRUE(t.feed(b.data(), static_cast<int32_t>(b.size()))) << c.programs.size();
        EXPECT_EQ(t.videopids(), c.pids) << c.programs.size();
    }
}

}  // namespace
