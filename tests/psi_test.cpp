// The video PIDs that a stream's PAT and PMT list.
#include <gtest/gtest.h>

#include <fstream>

#include "packets.h"
#include "scan/psi.h"

namespace {

bytes fixture(const char* name)
{
    std::ifstream in(std::string(TSHEIGHT_SOURCE) + "/tests/data/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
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

}  // namespace
