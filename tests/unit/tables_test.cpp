// The video PIDs that a stream's PAT and PMT list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "files.h"
#include "packets.h"
#include "tables/tables.h"

namespace {

// The video PIDs of the tables in `data`, a stream's first `len` bytes.
std::vector<int32_t> mpeg2videopids(const uint8_t* data, int32_t len)
{
    tablereader tables;
    tables.feed(data, len);
    return tables.videopids();
}

std::vector<int32_t> pidsof(const bytes& b)
{
    return mpeg2videopids(b.data(), static_cast<int32_t>(b.size()));
}

// `s` with its last four bytes made its CRC_32.
bytes withcrc(bytes s)
{
    uint32_t crc = crc32mpeg(s.data(), s.size() - 4);
    for (int i = 0; i < 4; i++)
        s[s.size() - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return s;
}

TEST(ProgramTables, RealStreams)
{
    struct {
        const char* file;
        std::vector<int32_t> pids;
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
    // PAT: program 1 -> PMT 0x1000, behind pointer_field 0.
    bytes pat = withcrc({0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0, 0, 0, 0});
    pat.insert(pat.begin(), 0x00);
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
    pmt = withcrc(pmt);

    bytes b;
    add(b, {.pid = 0x1FFF});
    add(b, {.pid = 0, .flags = 0x40, .payload = pat});
    // pointer_field 2, then the section fills the rest of the packet.
    bytes first(pmt.begin(), pmt.begin() + 181);
    first.insert(first.begin(), {0x02, 0xFF, 0xFF});
    add(b, {.pid = 0x1000, .flags = 0x40, .payload = first});
    add(b, {.pid = 0x100});
    add(b, {.pid = 0x1000, .cc = 1, .payload = bytes(pmt.begin() + 181, pmt.end())});
    EXPECT_EQ(pidsof(b), (std::vector<int32_t>{0x042, 0x111}));

    // Cut before the PMT's second part, it lists nothing.
    b.resize(4 * 188);
    EXPECT_EQ(pidsof(b), std::vector<int32_t>{});
}

TEST(ProgramTables, NoTablesOrBadSync)
{
    bytes b;
    for (int i = 0; i < 20; i++)
        add(b, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    EXPECT_EQ(pidsof(b), std::vector<int32_t>{});

    bytes real = fixture("p1088.ts");
    real[0] = 0x00;
    EXPECT_EQ(pidsof(real), std::vector<int32_t>{});
    EXPECT_EQ(mpeg2videopids(real.data(), 100), std::vector<int32_t>{});
}

// Fed a piece at a time, of any number of whole packets, the reader gives
// what it gives for the stream at once, and says it is done at the packet
// that completes the last PMT, not before.
TEST(ProgramTables, FedInPieces)
{
    struct {
        const char* file;
        std::vector<int32_t> pids;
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
    EXPECT_EQ(t.videopids(), std::vector<int32_t>{0x100});

    tablereader part;
    EXPECT_FALSE(part.feed(first.data(), 188 + 187));
    EXPECT_EQ(part.videopids(), std::vector<int32_t>{});
    EXPECT_TRUE(part.feed(first.data() + 188, 188));
    EXPECT_EQ(part.videopids(), std::vector<int32_t>{0x100});

    bytes bad = first;
    bad[188] = 0x46;
    tablereader stopped;
    EXPECT_FALSE(stopped.feed(bad.data(), 188));
    EXPECT_TRUE(stopped.feed(bad.data() + 188, 188));
    EXPECT_TRUE(stopped.feed(first.data() + 188, 188));
    EXPECT_EQ(stopped.videopids(), std::vector<int32_t>{});
}

// The generated tables that the end-to-end tests use: what they say, in
// order, each PID once; other stream types left out.
TEST(ProgramTables, GeneratedTables)
{
    struct {
        std::vector<std::vector<elementary>> programs;
        std::vector<int32_t> pids;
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

// Which sections count: a PAT and PMTs with their CRC_32 right and current,
// every section of the PAT, the PMT of each program on its PID, program 0
// not; and the reading is done at the packet that completes the last.
TEST(ProgramTables, WhichSectionsCount)
{
    auto pat = [](std::vector<patentry> e, sectionspec s = {}) {
        s.tableid = 0x00;
        s.body = patbody(e);
        return section(s);
    };
    auto pmt = [](int program, std::vector<elementary> e, sectionspec s = {}) {
        s.tableid = 0x02;
        s.id = program;
        s.body = pmtbody(e);
        return section(s);
    };
    struct {
        const char* what;
        bytes stream;
        std::vector<int32_t> pids;
        int32_t packets;  // read when done; -1: not done
    } cases[] = {
        {"a network PID in the PAT",
         concat({sectionpackets(0, {pat({{0, 0x10}, {1, 0x1000}})}), sectionpackets(0x1000, {pmt(1, {{0x02, 0x100}})})}),
         {0x100}, 2},
        {"the PAT's two sections, the second of another version",
         concat({sectionpackets(0, {pat({{1, 0x1000}}, {.number = 0, .last = 1}),
                                    pat({{2, 0x1001}}, {.version = 1, .number = 1, .last = 1}),
                                    pat({{3, 0x1002}}, {.version = 1, .number = 0, .last = 1})}),
                 sectionpackets(0x1000, {pmt(1, {{0x02, 0x100}})}), sectionpackets(0x1001, {pmt(2, {{0x02, 0x200}})}),
                 sectionpackets(0x1002, {pmt(3, {{0x02, 0x300}})})}),
         {0x200, 0x300}, 6},
        {"a PAT section without the long form",
         [&] {
             bytes p = pat({{1, 0x1000}});
             p[1] &= 0x7F;
             return concat({sectionpackets(0, {p}), sectionpackets(0x1000, {pmt(1, {{0x02, 0x100}})})});
         }(),
         {}, -1},
        {"two programs on one PID, a PMT twice",
         concat({sectionpackets(0, {pat({{1, 0x1000}, {2, 0x1000}})}),
                 sectionpackets(0x1000, {pmt(1, {{0x02, 0x100}}), pmt(1, {{0x02, 0x180}}), pmt(2, {{0x1B, 0x200}})})}),
         {0x100}, 4},
        {"an empty PAT", sectionpackets(0, {pat({})}), {}, 1},
        // 300 bytes of program descriptors: two packets, counted 15 and 0.
        {"a PMT whose counter goes from 15 to 0",
         concat({sectionpackets(0, {pat({{1, 0x1000}})}),
                 sectionpackets(0x1000, {section({.tableid = 0x02, .body = pmtbody({{0x02, 0x100}}, bytes(300, 0xAA))})},
                                false, 15)}),
         {0x100}, 3},
    };
    for (const auto& c : cases) {
        tablereader t;
        int32_t packets = 0, all = static_cast<int32_t>(c.stream.size() / 188);
        while (packets < all && !t.feed(c.stream.data() + packets * 188, 188))
            packets++;
        EXPECT_EQ(t.done() ? packets + 1 : -1, c.packets) << c.what;
        EXPECT_EQ(t.videopids(), c.pids) << c.what;
        EXPECT_FALSE(t.syncerror()) << c.what;
    }
}

// The PMTs that the PAT read names and that did not come whole and current:
// none before the PAT, the rest by program_number as the PMTs come, none
// once the last is read; the network PID is no program and needs none.
TEST(ProgramTables, MissingPmts)
{
    auto pat = [](std::vector<patentry> e) { return section({.tableid = 0x00, .body = patbody(e)}); };
    auto pmt = [](int program, sectionspec s = {}) {
        s.tableid = 0x02;
        s.id = program;
        s.body = pmtbody({{0x02, 0x100 + program}});
        return section(s);
    };
    using missing = std::vector<tablereader::missingpmt>;
    struct {
        const char* what;
        std::vector<bytes> packets;  // fed in turn
        std::vector<missing> after;  // the PMTs missing after each
    } cases[] = {
        {"one program", {sectionpackets(0, {pat({{1, 0x1000}})}), sectionpackets(0x1000, {pmt(1)})},
         {{{1, 0x1000}}, {}}},
        {"before the PAT", {packet({.pid = 0x1000}), sectionpackets(0, {pat({{1, 0x1000}})})},
         {{}, {{1, 0x1000}}}},
        {"by program_number, not as the PAT lists them",
         {sectionpackets(0, {pat({{3, 0x1002}, {0, 0x10}, {1, 0x1000}, {2, 0x1001}})}),
          sectionpackets(0x1000, {pmt(1)}), sectionpackets(0x1002, {pmt(3)}), sectionpackets(0x1001, {pmt(2)})},
         {{{1, 0x1000}, {2, 0x1001}, {3, 0x1002}}, {{2, 0x1001}, {3, 0x1002}}, {{2, 0x1001}}, {}}},
        {"two programs on one PID",
         {sectionpackets(0, {pat({{2, 0x1000}, {1, 0x1000}})}), sectionpackets(0x1000, {pmt(2)})},
         {{{1, 0x1000}, {2, 0x1000}}, {{1, 0x1000}}}},
        {"a PMT with a bad CRC_32, and one not current",
         {sectionpackets(0, {pat({{1, 0x1000}})}), sectionpackets(0x1000, {pmt(1, {.badcrc = true})}),
          sectionpackets(0x1000, {pmt(1, {.current = false})}, false, 1)},
         {{{1, 0x1000}}, {{1, 0x1000}}, {{1, 0x1000}}}},
        {"a PMT cut short", {sectionpackets(0, {pat({{1, 0x1000}})}), packet({.pid = 0x1000, .flags = 0x40,
                                                                              .payload = {0x00, 0x02, 0xB0, 0x40}})},
         {{{1, 0x1000}}, {{1, 0x1000}}}},
        {"only the network PID", {sectionpackets(0, {pat({{0, 0x10}})})}, {{}}},
    };
    for (const auto& c : cases) {
        tablereader t;
        for (size_t i = 0; i < c.packets.size(); i++) {
            t.feed(c.packets[i].data(), static_cast<int32_t>(c.packets[i].size()));
            EXPECT_EQ(t.missingpmts(), c.after[i]) << c.what << " " << i;
            EXPECT_EQ(t.done(), t.patread() && c.after[i].empty()) << c.what << " " << i;
        }
    }
}

// The PIDs listed as other streams; a bad sync byte, also at the start of a
// packet cut short at the end.
TEST(ProgramTables, OtherStreamsAndSync)
{
    bytes b = programtables({{{0x02, 0x100}, {0x03, 0x101}}, {{0x0F, 0x100}, {0x06, 0x102}}});
    tablereader t;
    EXPECT_TRUE(t.feed(b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(t.videopids(), std::vector<int32_t>{0x100});
    EXPECT_TRUE(t.listedother(0x101));
    EXPECT_TRUE(t.listedother(0x102));
    EXPECT_FALSE(t.listedother(0x100));  // also listed as video
    EXPECT_FALSE(t.listedother(0x103));
    EXPECT_TRUE(t.listedother(0x1000));  // the PMTs' own PIDs
    EXPECT_TRUE(t.listedother(0x1001));
    EXPECT_FALSE(t.listedother(0x0000));

    for (int32_t cut : {1, 100, 187}) {
        bytes part = b;
        part.resize(188 + static_cast<size_t>(cut));
        tablereader good, bad;
        EXPECT_FALSE(good.feed(part.data(), static_cast<int32_t>(part.size())));
        EXPECT_FALSE(good.syncerror());
        part[188] = 0x00;
        EXPECT_TRUE(bad.feed(part.data(), static_cast<int32_t>(part.size())));
        EXPECT_TRUE(bad.syncerror());
        EXPECT_EQ(bad.videopids(), std::vector<int32_t>{});
    }
}
