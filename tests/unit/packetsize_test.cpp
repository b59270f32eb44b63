// The packet size a stream's first bytes show: 188, 192 (M2TS) or 204 (with
// parity), from where its first packets' sync bytes sit.
#include <gtest/gtest.h>

#include "packets.h"
#include "packetsize.h"

namespace {

// `packets` packets of 188 bytes, each with `before` bytes of 0x00 before it
// and `after` after it.
bytes spaced(int packets, size_t before, size_t after)
{
    bytes b;
    for (int i = 0; i < packets; i++) {
        b.insert(b.end(), before, 0x00);
        add(b, {.pid = 0x1FFF});
        b.insert(b.end(), after, 0x00);
    }
    return b;
}

TEST(PacketSize, FromTheFirstPackets)
{
    bytes m2tsbadthird = spaced(3, 4, 0);
    m2tsbadthird[2 * 192 + 4] = 0x46;
    struct {
        const char* what;
        bytes data;
        int32_t spacing;
    } cases[] = {
        {"188", spaced(3, 0, 0), 188},
        {"188, the bad packet further on", spaced(2, 0, 0), 188},
        {"M2TS: a time stamp before each", spaced(3, 4, 0), 192},
        {"M2TS, two packets only", spaced(2, 4, 0), 192},
        {"M2TS, the third's sync byte bad", m2tsbadthird, 0},
        {"204: parity after each", spaced(3, 0, 16), 204},
        {"204, two packets only", spaced(2, 0, 16), 204},
        {"one packet of 204: too short to tell", spaced(1, 0, 16), 0},
        {"no sync byte", bytes(spacingprobe, 0x00), 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes probe(c.data.begin(), c.data.begin() + std::min<size_t>(c.data.size(), spacingprobe));
        EXPECT_EQ(packetspacing(probe.data(), static_cast<int32_t>(probe.size())), c.spacing);
    }
}

// The size a stream is read in: M2TS only where each sync byte stands
// after a 4-byte header, 188 for everything else, 204 and the unknown among
// it (they fail at their first bad sync byte).
TEST(PacketSize, ReadAsM2tsOnlyWithItsHeaderBeforeEachPacket)
{
    bytes m2tsbadthird = spaced(3, 4, 0);
    m2tsbadthird[2 * 192 + 4] = 0x46;
    bytes m2tsbadfourth = spaced(4, 4, 0);
    m2tsbadfourth[3 * 192 + 4] = 0x46;
    const bytes two = spaced(2, 4, 0);
    // 188-byte packets that hold 0x47 at 4, 196 and 388 as well.
    bytes both = spaced(3, 0, 0);
    for (size_t at : {4, 196, 388})
        both[at] = 0x47;
    struct {
        const char* what;
        bytes data;
        int32_t size;
    } cases[] = {
        {"188", spaced(3, 0, 0), 188},
        {"M2TS", spaced(3, 4, 0), 192},
        {"M2TS, two packets only", spaced(2, 4, 0), 192},
        {"M2TS, the second packet cut after its sync byte", bytes(two.begin(), two.begin() + 197), 192},
        {"M2TS, the second packet cut before its sync byte", bytes(two.begin(), two.begin() + 196), 188},
        {"one packet of M2TS: too short to tell", spaced(1, 4, 0), 188},
        {"M2TS, the third's sync byte bad", m2tsbadthird, 188},
        {"M2TS, the fourth's sync byte bad: past what is looked at", m2tsbadfourth, 192},
        {"192 apart, 4 bytes after each", spaced(3, 0, 4), 188},
        {"192 apart, 2 bytes before and after each", spaced(3, 2, 2), 188},
        {"188 apart and 192 apart from 4: 188", both, 188},
        {"204", spaced(3, 0, 16), 188},
        {"no sync byte", bytes(spacingprobe, 0x00), 188},
        {"empty", {}, 188},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes probe(c.data.begin(), c.data.begin() + std::min<size_t>(c.data.size(), spacingprobe));
        EXPECT_EQ(readpacketbytes(probe.data(), static_cast<int32_t>(probe.size())), c.size);
    }
}

}  // namespace

// What a stream is, from its first four bytes: a sequence header's start
// code begins an elementary stream, a pack header's a program stream, and
// anything else (another start code, a sync byte, fewer than four bytes)
// is read as a transport stream.
TEST(PacketSize, FormFromTheFirstBytes)
{
    const bytes es = {0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x40};
    const bytes ps = {0x00, 0x00, 0x01, 0xBA, 0x44};
    struct {
        const char* what;
        bytes data;
        streamform form;
    } cases[] = {
        {"a sequence header", es, streamform::elementary},
        {"a pack header", ps, streamform::program},
        {"a pack header alone", bytes(ps.begin(), ps.begin() + 4), streamform::program},
        {"three bytes of one", bytes(ps.begin(), ps.begin() + 3), streamform::transport},
        {"a PES packet first", {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00}, streamform::transport},
        {"the end code", {0x00, 0x00, 0x01, 0xB9}, streamform::transport},
        {"a sequence header one byte in", {0x00, 0x00, 0x00, 0x01, 0xB3}, streamform::transport},
        {"packets", spaced(3, 0, 0), streamform::transport},
        {"M2TS whose first header is 00 00 01 BA", [] {
             bytes b = spaced(3, 4, 0);
             b[2] = 0x01;
             b[3] = 0xBA;
             return b;
         }(), streamform::transport},
        {"M2TS whose first header is 00 00 01 B3", [] {
             bytes b = spaced(2, 4, 0);
             b[2] = 0x01;
             b[3] = 0xB3;
             return b;
         }(), streamform::transport},
        {"empty", {}, streamform::transport},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readform(c.data.data(), static_cast<int32_t>(c.data.size())), c.form) << c.what;
}
