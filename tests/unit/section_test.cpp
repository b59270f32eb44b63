// Sections put together from the packets of their PID: the
// continuity_counter and pointer_field.
#include <gtest/gtest.h>

#include "packets.h"
#include "tables/section.h"

namespace {

// The sections a section reader hands on, each as its bytes, and the PIDs
// it names with them.
class collected : public sectionsink {
public:
    std::vector<bytes> sections;
    std::vector<int32_t> pids;
    void section(int32_t pid, const uint8_t* s, int32_t n) override
    {
        sections.emplace_back(s, s + n);
        pids.push_back(pid);
    }
};

// The sections that the packets of `stream`, all of one PID, give; each
// handed on with that PID.
std::vector<bytes> sectionsof(const bytes& stream)
{
    sectionreader reader;
    collected sink;
    for (size_t at = 0; at + 188 <= stream.size(); at += 188)
        reader.packet(stream.data() + at, sink);
    const int pid = stream.size() >= 3 ? ((stream[1] & 0x1F) << 8) | stream[2] : -1;
    for (int p : sink.pids)
        EXPECT_EQ(p, pid);
    return sink.sections;
}

// The packets of `stream` at `indexes`, in that order.
bytes pick(const bytes& stream, std::initializer_list<size_t> indexes)
{
    bytes b;
    for (size_t i : indexes)
        b.insert(b.end(), stream.begin() + static_cast<long>(i * 188), stream.begin() + static_cast<long>(i * 188 + 188));
    return b;
}

// A private section of `length` bytes in all.
bytes privatesection(size_t length, uint8_t fill)
{
    return section({.tableid = 0xC0, .id = 7, .body = bytes(length - 12, fill)});
}

}  // namespace

// The continuity_counter: a packet sent twice is read once; a third copy,
// or any other step than one, drops the section in progress, also where
// the bytes after the gap would complete it. From 15 the step of one is to
// 0, inside a section too.
TEST(SectionReader, ContinuityCounter)
{
    const bytes s = privatesection(400, 0x5A);
    const bytes two = sectionpackets(0x1000, {s, s});  // three packets each, CC 0 to 5
    ASSERT_EQ(two.size(), 6u * 188);
    const bytes wrapped = sectionpackets(0x1000, {s, s}, false, 14);  // CC 14, 15, 0, then 1 to 3
    struct {
        const char* what;
        bytes stream;
        size_t sections;
    } cases[] = {
        {"in order", two, 2},
        {"each packet twice", pick(two, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}), 2},
        {"the middle packet three times", pick(two, {0, 1, 1, 1, 2, 3, 4, 5}), 1},
        // The second copy's last two packets after the first's first: the
        // bytes of one whole section, with its CRC_32, but two packets lost.
        {"a gap that splices a whole section", pick(two, {0, 4, 5}), 0},
        {"a gap, then a copy from its start", pick(two, {0, 2, 3, 4, 5}), 1},
        {"a packet before the gap sent twice", pick(two, {0, 0, 2, 3, 4, 5}), 1},
        {"the counter from 15 to 0 inside a section", wrapped, 2},
        {"the packet of 15 sent twice", pick(wrapped, {0, 1, 1, 2, 3, 4, 5}), 2},
        {"the packet of 0 lost", pick(wrapped, {0, 1, 3, 4, 5}), 1},
    };
    for (const auto& c : cases) {
        std::vector<bytes> got = sectionsof(c.stream);
        EXPECT_EQ(got.size(), c.sections) << c.what;
        for (const bytes& g : got)
            EXPECT_EQ(g, s) << c.what;
    }

    // A packet without payload does not step the counter: one between the
    // packets of a section, with the counter of the packet before it.
    bytes b = pick(two, {0, 1});
    add(b, {.pid = 0x1000, .aflength = 183, .cc = 1});
    bytes rest = pick(two, {2});
    b.insert(b.end(), rest.begin(), rest.end());
    EXPECT_EQ(sectionsof(b), std::vector<bytes>{s});

    // A section of 22 packets: the counter wraps inside it, once.
    const bytes longest = privatesection(4000, 0x3C);
    const bytes many = sectionpackets(0x1000, {longest});
    ASSERT_EQ(many.size(), 22u * 188);
    EXPECT_EQ(sectionsof(many), std::vector<bytes>{longest});
}

// pointer_field: the bytes before the first new section end the one in
// progress; one they leave short is dropped, not joined to the next. Then
// sections follow back to back up to the end of the packet or a stuffing
// byte.
TEST(SectionReader, PointerField)
{
    const bytes a = privatesection(300, 0x11), b = privatesection(20, 0x22), c = privatesection(30, 0x33);
    const bytes packed = sectionpackets(0x1000, {a, b, c, a}, true);
    EXPECT_EQ(sectionsof(packed), (std::vector<bytes>{a, b, c, a}));
    const size_t room = 188 - 4 - 1;  // after pointer_field

    // Fewer bytes before the pointer's mark than the section in progress
    // lacks: a, cut short, is dropped; b and c are read.
    bytes cut = pick(packed, {0});
    bytes second = {100};
    second.insert(second.end(), a.begin() + 183, a.begin() + 283);
    second.insert(second.end(), b.begin(), b.end());
    second.insert(second.end(), c.begin(), c.end());
    add(cut, {.pid = 0x1000, .flags = 0x40, .cc = 1, .payload = second});
    EXPECT_EQ(sectionsof(cut), (std::vector<bytes>{b, c}));

    // A stuffing byte where a section could start ends the packet's
    // sections.
    bytes stuffed = pick(packed, {0, 1});
    stuffed[188 + 5 + (a.size() - room) + b.size()] = 0xFF;
    EXPECT_EQ(sectionsof(stuffed), (std::vector<bytes>{a, b}));

    // A pointer past the packet's end: nothing of the packet is read, and
    // the section in progress is dropped.
    bytes past = pick(packed, {0, 1});
    past[188 + 4] = 183;
    EXPECT_EQ(sectionsof(past), std::vector<bytes>{});

    // A packet that does not say a section starts in it: after the end of
    // the one in progress, the rest is not read as a section.
    bytes nostart = pick(packed, {0, 1});
    nostart[188 + 1] &= static_cast<uint8_t>(~0x40);
    std::copy(nostart.begin() + 188 + 5, nostart.begin() + 376, nostart.begin() + 188 + 4);
    EXPECT_EQ(sectionsof(nostart), std::vector<bytes>{a});

    // A section_length longer than any table: dropped, and the rest of its
    // packet with it.
    bytes toolong = sectionpackets(0x1000, {b, c}, true);
    toolong[5 + 1] = 0xBF;
    toolong[5 + 2] = 0xFF;
    EXPECT_EQ(sectionsof(toolong), std::vector<bytes>{});
}
