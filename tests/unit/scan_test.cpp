// The payload cursor and the patch scan on chunks built packet by packet.
#include <gtest/gtest.h>

#include "files.h"
#include "packets.h"
#include "pieces.h"
#include "refscan.h"
#include "scan/scan.h"

namespace {

constexpr int video = 0x100;
constexpr int audio = 0x101;

// One file through the scan, a chunk at a time, each as one piece, and its
// packet searches added up.
struct scanfile {
    scancontext c;
    int64_t packets = 0;

    explicit scanfile(int pid = video)
    {
        c.select(pid);
        scanstartfile(c);
    }

    // Scans `b` as the file's next chunk.
    piecescan chunk(bytes& b)
    {
        piecescan r = patchchunk(c, b.data(), static_cast<int32_t>(b.size()));
        packets += r.searches;
        return r;
    }
};

bytes fill(size_t n, uint8_t v = 0xAA)
{
    return bytes(n, v);
}

// Positions whose bytes differ between two buffers.
std::vector<size_t> changed(const bytes& a, const bytes& b)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i])
            out.push_back(i);
    return out;
}

/*-*************************************
*  Payload walk
***************************************/

// The selected payload positions of a chunk, as the plain cursor yields them.
std::vector<int32_t> positions(bytes b, int pid = video)
{
    refscan r{b.data(), static_cast<int32_t>(b.size()), pid};
    std::vector<int32_t> out;
    for (int32_t p = r.nextbyte(0); p != 0; p = r.nextbyte(p))
        out.push_back(p);
    return out;
}

// Writes a 1088-line header into the selected payload so that its byte 4
// (0xB3) is payload byte number `at`; false when it does not fit.
bool placeheader(bytes& b, size_t at, std::vector<int32_t>& pos)
{
    pos = positions(b);
    if (at < 3 || at + 3 >= pos.size())
        return false;
    bytes h = seqheader(1920, 1088);
    for (size_t k = 0; k < h.size(); k++)
        b[static_cast<size_t>(pos[at - 3 + k])] = h[k];
    return true;
}

// The scan against the plain reference on a copy: same bytes, count, searches
// and sync error.
void sameasreference(bytes& b, const char* what, int pid = video)
{
    bytes copy = b;
    refscan ref{copy.data(), static_cast<int32_t>(copy.size()), pid};
    int32_t want = ref.patchchunk();
    scanfile f(pid);
    piecescan got = f.chunk(b);
    EXPECT_EQ(got.syncerror, ref.syncerror) << what;
    if (ref.syncerror)
        return;
    EXPECT_EQ(got.fixed, want) << what;
    EXPECT_EQ(f.packets, ref.packets) << what;
    EXPECT_EQ(b, copy) << what;
}

TEST(Walk, NoSelectedPacketIsOneSearchThatTestsEverySync)
{
    bytes b;
    for (int i = 0; i < 3; i++)
        add(b, {.pid = audio});
    scanfile f;
    piecescan r = f.chunk(b);
    EXPECT_EQ(r.fixed, 0);
    EXPECT_EQ(f.packets, 1);
    EXPECT_FALSE(r.syncerror);
    EXPECT_FALSE(f.c.found(video));

    b[2 * 188] = 0x46;
    EXPECT_TRUE(scanfile().chunk(b).syncerror);
}

TEST(Walk, BadFirstSyncWhetherOrNotThePidMatches)
{
    for (int pid : {video, audio}) {
        bytes b;
        add(b, {.pid = pid, .sync = 0x00, .payload = seqheader(1920, 1088)});
        add(b, {.pid = video});
        EXPECT_TRUE(scanfile().chunk(b).syncerror) << pid;
    }
}

// A bad sync byte stops the scan at its packet, which it says: the bytes of
// the whole packets before it, with one PID selected, with several, and with
// none, wherever the bad packet is, the last one that the chunk's end cuts
// included; the packets before it are patched.
TEST(Walk, BadSyncSaysWhereTheScanStopped)
{
    struct {
        const char* what;
        std::vector<int32_t> pids;
        int32_t bad;    // the packet with the bad sync byte, of five and a cut one
        int32_t fixed;  // the headers before it of the PIDs selected
    } cases[] = {
        {"first, one PID", {video}, 0, 0},
        {"second, one PID", {video}, 1, 1},
        {"fifth, one PID", {video}, 4, 2},
        {"cut last, one PID", {video}, 5, 3},
        {"first, two PIDs", {video, audio}, 0, 0},
        {"fourth, two PIDs", {video, audio}, 3, 2},
        {"cut last, two PIDs", {video, audio}, 5, 4},
        {"third, none", {}, 2, 0},
        {"cut last, none", {}, 5, 0},
    };
    // Video and audio packets by turns, each with a header but the first
    // audio one.
    for (const auto& c : cases) {
        bytes b;
        for (int32_t i = 0; i < 6; i++)
            add(b, {.pid = i % 2 == 0 ? video : audio, .sync = static_cast<uint8_t>(i == c.bad ? 0x46 : 0x47),
                    .payload = i == 1 ? bytes{} : seqheader(1920, 1088)});
        b.resize(5 * 188 + 20);
        scancontext sc;
        sc.select(c.pids);
        scanstartfile(sc);
        scanstartchunk(sc);
        std::vector<position> at(8);
        piecescan r = scanpiece(sc, b.data(), static_cast<int32_t>(b.size()), true, at.data(), 8);
        EXPECT_TRUE(r.syncerror) << c.what;
        EXPECT_EQ(r.good, c.bad * 188) << c.what;
        EXPECT_EQ(r.fixed, c.fixed) << c.what;
    }
}

// Selected packets with other PIDs between them: one search at the start,
// one past each payload's end, none inside.
TEST(Walk, PayloadRunsAcrossOtherPids)
{
    bytes b;
    add(b, {.pid = video});
    add(b, {.pid = audio});
    add(b, {.pid = video, .aflength = 7});
    scanfile f;
    f.chunk(b);
    EXPECT_EQ(f.packets, 3);
    EXPECT_TRUE(f.c.found(video));

    // A header whose code ends the first payload goes on after the other PID.
    std::vector<int32_t> pos;
    ASSERT_TRUE(placeheader(b, 183, pos));
    EXPECT_EQ(pos[184], 376 + 5 + 7);
    bytes before = b;
    sameasreference(b, "across");
    EXPECT_EQ(changed(before, b), std::vector<size_t>{static_cast<size_t>(pos[186])});
}

// A header straddling the packet between two selected packets, whatever
// that packet's header says.
TEST(Walk, AdaptationFieldLengths)
{
    struct {
        const char* what;
        packetspec middle;
        int32_t after187;      // the payload position after 187
    } cases[] = {
        {"length 0", {.aflength = 0}, 188 + 5},
        {"length 182 leaves the last byte", {.aflength = 182}, 188 + 187},
        {"length 183 is no payload", {.aflength = 183}, 376 + 4},
        {"length 255 is no payload", {.aflength = 255}, 376 + 4},
        {"control '00' has a length byte", {.aflength = 9, .afc = 0x00}, 188 + 5 + 9},
        {"control '10' has a length byte", {.aflength = 9, .afc = 0x20}, 188 + 5 + 9},
        {"top bits of byte 1 are ignored", {.flags = 0xE0}, 188 + 4},
    };
    for (const auto& c : cases) {
        for (size_t code = 181; code <= 186; code++) {
            bytes b;
            add(b, {.pid = video});
            add(b, c.middle);
            add(b, {.pid = video});
            std::vector<int32_t> pos;
            ASSERT_TRUE(placeheader(b, code, pos)) << c.what;
            EXPECT_EQ(pos[184], c.after187) << c.what;
            bytes before = b;
            sameasreference(b, c.what);
            EXPECT_EQ(changed(before, b), std::vector<size_t>{static_cast<size_t>(pos[code + 3])})
                << c.what << " " << code;
        }
    }
}

TEST(Walk, PidAboveThirteenBitsNeverMatches)
{
    bytes b;
    add(b, {.pid = 0x1FFF, .payload = seqheader(1920, 1088)});
    scanfile above(0x1FFF + 0x2000);
    EXPECT_EQ(above.chunk(b).fixed, 0);
    EXPECT_FALSE(above.c.found(0x1FFF + 0x2000));
    EXPECT_EQ(scanfile(0x1FFF).chunk(b).fixed, 1);
}

// A final packet that the end of the file cuts short: its sync byte is
// tested, it is selected only when its PID bytes are there, and its payload
// runs to the end of the chunk. A header that ends the payload before it
// goes on into it.
TEST(Walk, PacketCutShort)
{
    struct {
        const char* what;
        packetspec last;
        int32_t keep;          // bytes of the last packet in the chunk
        int32_t payload;       // its payload bytes
        bool syncerror;
    } cases[] = {
        {"sync byte only", {}, 1, 0, false},
        {"bad sync byte only", {.sync = 0x00}, 1, 0, true},
        {"PID cut", {}, 2, 0, false},
        {"adaptation_field_control cut", {}, 3, 0, false},
        {"payload start cut", {}, 4, 0, false},
        {"one payload byte", {}, 5, 1, false},
        {"length byte cut", {.aflength = 2}, 4, 0, false},
        {"payload after field cut", {.aflength = 2}, 7, 0, false},
        {"payload after field", {.aflength = 2}, 10, 3, false},
        {"four payload bytes", {}, 8, 4, false},
    };
    for (const auto& c : cases) {
        bytes b;
        add(b, {.pid = video});
        add(b, c.last);
        b.resize(188 + static_cast<size_t>(c.keep));
        std::vector<int32_t> pos = positions(b);
        EXPECT_EQ(pos.size(), static_cast<size_t>(184 + c.payload)) << c.what;
        EXPECT_EQ(scanfile().chunk(b).syncerror, c.syncerror) << c.what;
        // Headers ending in each of the cut packet's payload bytes.
        for (int32_t k = 0; k < c.payload; k++) {
            bytes h = b;
            ASSERT_TRUE(placeheader(h, 184 - 3 + static_cast<size_t>(k), pos)) << c.what;
            sameasreference(h, c.what);
            EXPECT_EQ(h[static_cast<size_t>(pos[184 + static_cast<size_t>(k)])], 0x38) << c.what;
        }
        sameasreference(b, c.what);
    }
}

/*-*************************************
*  Patch scan
***************************************/

struct scanresult {
    int32_t count;
    int64_t packets;
    std::vector<size_t> changes;
};

scanresult patch(bytes& b, int pid = video)
{
    bytes before = b;
    scanfile f(pid);
    int32_t count = f.chunk(b).fixed;
    return {count, f.packets, changed(before, b)};
}

TEST(Patch, HeaderAtFirstPayloadByte)
{
    bytes b;
    add(b, {.aflength = 3, .payload = seqheader(1920, 1088)});
    scanresult r = patch(b);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.changes, std::vector<size_t>{4 + 1 + 3 + 6});
    EXPECT_EQ(b[14], 0x38);
    EXPECT_EQ(r.packets, 2);
}

TEST(Patch, MatchRules)
{
    struct {
        const char* what;
        bytes payload;
        int32_t count;
    } cases[] = {
        {"1920 wide", seqheader(1920, 1088), 1},
        {"1440 wide", seqheader(1440, 1088), 1},
        {"byte 6 0x84", {0, 0, 1, 0xB3, 0x78, 0x84, 0x40}, 1},
        {"vertical 0x540", {0, 0, 1, 0xB3, 0x78, 0x05, 0x40}, 0},
        {"1080 already", seqheader(1920, 1080), 0},
        {"extension code B5", {0, 0, 1, 0xB5, 0x78, 0x04, 0x40}, 0},
        {"extra zero before", {0, 0, 0, 1, 0xB3, 0x78, 0x04, 0x40}, 1},
        {"two back to back", concat({seqheader(1920, 1088), seqheader(1440, 1088)}), 2},
        {"cut by the packet end", {0xFF, 0, 0, 1, 0xB3, 0x78, 0x04}, 0},
    };
    for (const auto& c : cases) {
        bytes b;
        bytes payload = concat({fill(184 - c.payload.size()), c.payload});
        add(b, {.payload = payload});
        bytes before = b;
        scanresult r = patch(b);
        EXPECT_EQ(r.count, c.count) << c.what;
        EXPECT_EQ(r.changes.size(), static_cast<size_t>(c.count)) << c.what;
        for (size_t pos : r.changes) {
            EXPECT_EQ(before[pos], 0x40) << c.what;
            EXPECT_EQ(b[pos], 0x38) << c.what;
        }
    }
}

// A header whose first `split` bytes end one selected packet's payload and
// whose rest starts the next, with the given packets between them.
TEST(Patch, HeaderAcrossPackets)
{
    std::vector<std::pair<const char*, std::vector<packetspec>>> betweens = {
        {"adjacent", {}},
        {"other PIDs between", {{.pid = audio}, {.pid = 0}}},
        {"payload-less selected packet between", {{.aflength = 183}}},
    };
    bytes h = seqheader(1920, 1088);
    for (const auto& [what, between] : betweens) {
        for (size_t split = 1; split < 7; split++) {
            bytes b;
            add(b, {.payload = concat({fill(184 - split), bytes(h.begin(), h.begin() + split)})});
            for (const packetspec& p : between)
                add(b, p);
            add(b, {.payload = bytes(h.begin() + split, h.end())});
            bytes copy = b;
            scanresult r = patch(b);
            EXPECT_EQ(r.count, 1) << what << " split " << split;
            ASSERT_EQ(r.changes.size(), 1u) << what << " split " << split;
            EXPECT_EQ(r.changes[0], b.size() - 188 + 4 + (6 - split)) << what << " split " << split;

            refscan ref{copy.data(), static_cast<int32_t>(copy.size()), video};
            EXPECT_EQ(ref.patchchunk(), 1);
            EXPECT_EQ(r.packets, ref.packets) << what << " split " << split;
            EXPECT_EQ(copy, b);
        }
    }
}

// Each ask across a packet end is a packet search, also the asks of a try
// that fails and is backed up over.
TEST(Patch, FailedTriesAcrossAPacketEndCountAgain)
{
    bytes b;
    add(b, {.payload = concat({fill(182), {0x00, 0x00}})});
    add(b, {.payload = {0x05}});
    scanresult r = patch(b);
    EXPECT_EQ(r.count, 0);
    // The first search; the tries at 186 and 187 each ask past 187; the
    // scan itself steps past 187; the last search finds nothing.
    EXPECT_EQ(r.packets, 5);
    EXPECT_TRUE(r.changes.empty());
}

TEST(Patch, NothingToPatchLeavesTheChunkAsItWas)
{
    bytes b;
    for (int i = 0; i < 50; i++)
        add(b, {.pid = i % 3 ? video : audio, .aflength = i % 5 ? -1 : i,
                .payload = bytes(100, static_cast<uint8_t>(i))});
    scanresult r = patch(b);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.changes.empty());
}

TEST(Patch, SyncErrorAfterAHeader)
{
    bytes b;
    add(b, {.payload = seqheader(1920, 1088)});
    add(b, {.pid = audio});
    add(b, {.pid = audio, .sync = 0x48});
    EXPECT_TRUE(scanfile().chunk(b).syncerror);
}

/*-*************************************
*  Across chunks
***************************************/

// The first chunk ends with `split` bytes of a header, the second starts
// with the rest: the second chunk's byte is patched, the first is untouched,
// and the packet searches are those of each chunk on its own.
TEST(Carry, HeaderAcrossChunks)
{
    bytes h = seqheader(1920, 1088);
    for (size_t split = 1; split < 7; split++) {
        bytes a, b;
        add(a, {.payload = concat({fill(184 - split), bytes(h.begin(), h.begin() + split)})});
        add(a, {.pid = audio});
        add(b, {.pid = audio});
        add(b, {.payload = bytes(h.begin() + split, h.end())});
        bytes a0 = a, b0 = b;

        scanfile f;
        EXPECT_EQ(f.chunk(a).fixed, 0) << split;
        int64_t first = f.packets;
        EXPECT_EQ(f.chunk(b).fixed, 1) << split;
        EXPECT_EQ(a, a0);
        EXPECT_EQ(changed(b0, b), std::vector<size_t>{188 + 4 + 6 - split}) << split;

        refscan ra{a0.data(), static_cast<int32_t>(a0.size()), video};
        refscan rb{b0.data(), static_cast<int32_t>(b0.size()), video};
        ra.patchchunk();
        rb.patchchunk();
        EXPECT_EQ(first, ra.packets) << split;
        EXPECT_EQ(f.packets, ra.packets + rb.packets) << split;
    }
}

TEST(Carry, HeaderOverThreeChunks)
{
    bytes a, b, c;
    add(a, {.payload = concat({fill(182), {0x00, 0x00}})});
    add(b, {.pid = audio});
    add(b, {.aflength = 182, .payload = {0x01}});  // one payload byte
    add(c, {.payload = {0xB3, 0x78, 0x04, 0x40}});
    scanfile f;
    EXPECT_EQ(f.chunk(a).fixed, 0);
    EXPECT_EQ(f.chunk(b).fixed, 0);
    EXPECT_EQ(f.chunk(c).fixed, 1);
    EXPECT_EQ(c[7], 0x38);
}

TEST(Carry, NoFalseMatchAndNothingKeptAcrossFiles)
{
    bytes h = seqheader(1920, 1088);
    bytes a, b;
    add(a, {.payload = concat({fill(178), bytes(h.begin(), h.begin() + 6)})});
    add(b, {.payload = {0x41}});
    bytes b0 = b;
    scanfile f;
    f.chunk(a);
    EXPECT_EQ(f.chunk(b).fixed, 0);
    EXPECT_EQ(b, b0);

    // A new file starts with nothing carried, in the same context too.
    bytes c;
    add(c, {.payload = {0x40}});
    f.chunk(a);
    scanstartfile(f.c);
    EXPECT_EQ(f.chunk(c).fixed, 0);
    EXPECT_EQ(c[4], 0x40);
}

TEST(Carry, ChunkWithoutSelectedPayloadKeepsTheCarry)
{
    bytes h = seqheader(1920, 1088);
    bytes a, b, c;
    add(a, {.payload = concat({fill(181), bytes(h.begin(), h.begin() + 3)})});
    add(b, {.pid = audio});
    add(b, {.aflength = 183});
    add(c, {.payload = bytes(h.begin() + 3, h.end())});
    scanfile f;
    f.chunk(a);
    EXPECT_EQ(f.chunk(b).fixed, 0);
    EXPECT_EQ(f.chunk(c).fixed, 1);
    EXPECT_EQ(c[7], 0x38);
}

// Two files scanned side by side, each with its own context: a chunk of the
// other between a file's two chunks changes nothing of what it carries.
TEST(Carry, EachContextCarriesItsOwn)
{
    bytes h = seqheader(1920, 1088);
    bytes a, other, b;
    add(a, {.payload = concat({fill(181), bytes(h.begin(), h.begin() + 3)})});
    add(other, {.payload = fill(184, 0x00)});
    add(b, {.payload = bytes(h.begin() + 3, h.end())});
    bytes a0 = a, b0 = b;
    scanfile alone;
    alone.chunk(a0);
    EXPECT_EQ(alone.chunk(b0).fixed, 1);

    scanfile f, g;
    f.chunk(a);
    g.chunk(other);
    EXPECT_EQ(f.chunk(b).fixed, 1);
    EXPECT_EQ(b, b0);
    EXPECT_EQ(f.packets, alone.packets);
}

}  // namespace

/*-*************************************
*  Several PIDs
***************************************/

namespace {

// The chunks of one file scanned for `pids`, each chunk in pieces of
// `piece` bytes: the bytes, the headers patched and the packet searches.
struct filescan {
    std::vector<bytes> chunks;
    int64_t patched = 0, packets = 0;
    bool operator==(const filescan&) const = default;
};

filescan scanchunks(std::vector<bytes> chunks, const std::vector<int32_t>& pids, int32_t piece = chunksize)
{
    scancontext c;
    c.select(pids);
    scanstartfile(c);
    filescan f;
    for (bytes& b : chunks) {
        piecescan r = scaninpieces(c, b.data(), static_cast<int32_t>(b.size()), [piece] { return piece; });
        EXPECT_FALSE(r.syncerror);
        f.patched += r.fixed;
        f.packets += r.searches;
    }
    f.chunks = chunks;
    return f;
}

// The same file scanned for each PID of `pids` alone, one after the other.
filescan eachalone(std::vector<bytes> chunks, const std::vector<int32_t>& pids)
{
    filescan all{chunks};
    for (int32_t pid : pids) {
        filescan one = scanchunks(all.chunks, {pid});
        all.chunks = one.chunks;
        all.patched += one.patched;
        all.packets += one.packets;
    }
    return all;
}

}  // namespace

// Headers of two selected PIDs, 0x100 and 0x200, each cut across two packets
// of its PID, with the other's packets between, crossed and nested, with
// packets without payload and of a PID not selected between, and across a
// chunk boundary: each PID's payload is its own sequence, so that the scan
// of both patches what each scan alone does, in one piece or in pieces of
// any size, with the counts added up.
TEST(Patch, HeadersOfSeveralPidsAcrossTheirPackets)
{
    constexpr int other = 0x200;
    const bytes h = seqheader(1920, 1088);
    auto cut = [&](size_t n) { return h.begin() + static_cast<long>(n); };
    auto head = [&](int pid, size_t n) {
        return packetspec{.pid = pid, .payload = concat({fill(184 - n), bytes(h.begin(), cut(n))})};
    };
    auto rest = [&](int pid, size_t n) { return packetspec{.pid = pid, .payload = bytes(cut(n), h.end())}; };
    struct layout {
        const char* what;
        std::vector<std::vector<packetspec>> chunks;
        int64_t headers;
    };
    for (size_t a = 1; a < 7; a++) {
        size_t b = 7 - a;
        const layout layouts[] = {
            {"the other's whole header between", {{head(video, a), {.pid = other, .payload = h}, rest(video, a)}}, 2},
            {"crossed", {{head(video, a), head(other, b), rest(video, a), rest(other, b)}}, 2},
            {"nested", {{head(video, a), head(other, b), rest(other, b), rest(video, a)}}, 2},
            {"no payload and a PID not selected between",
             {{head(video, a), {.pid = other, .aflength = 183}, {.pid = audio, .payload = h}, head(other, b),
               {.pid = video, .aflength = 183}, rest(video, a), rest(other, b)}},
             2},
            {"the other's start where this one's rest is due",
             {{head(video, a), {.pid = other, .payload = bytes(cut(a), h.end())}, rest(video, a)}},
             1},
            {"across the chunk boundary, crossed",
             {{{.pid = audio}, head(video, a), head(other, b)}, {rest(other, b), {.pid = audio}, rest(video, a)}},
             2},
        };
        for (const layout& l : layouts) {
            SCOPED_TRACE(testing::Message() << l.what << ", split " << a);
            std::vector<bytes> chunks;
            for (const auto& packets : l.chunks) {
                bytes c;
                for (const packetspec& p : packets)
                    add(c, p);
                chunks.push_back(c);
            }
            filescan want = eachalone(chunks, {video, other});
            EXPECT_EQ(want.patched, l.headers);
            for (int32_t piece : {chunksize, 1, 5, 187, 189, 376}) {
                SCOPED_TRACE(testing::Message() << "pieces of " << piece);
                EXPECT_TRUE(scanchunks(chunks, {video, other}, piece) == want);
                EXPECT_TRUE(scanchunks(chunks, {other, video}, piece) == want);
            }
        }
    }
}

// Every PID selected, in either order: each PID's payload patched as its
// scan alone patches it, and the counts the sums of those of each; nothing
// of the tables' size is copied per piece.
TEST(Walk, EveryPidSelected)
{
    bytes b;
    const bytes h = seqheader(1920, 1088);
    for (int pid : {0x0, 0x100, 0x1FFF, 0x101, 0x1000, 0x100, 0x1FFF, 0x42})
        add(b, {.pid = pid, .payload = concat({fill(100), h, fill(74), bytes(h.begin(), h.begin() + 3)})});
    add(b, {.pid = 0x42, .payload = bytes(h.begin() + 3, h.end())});
    std::vector<int32_t> all;
    for (int32_t pid = 0; pid <= maxpid; pid++)
        all.push_back(pid);
    std::vector<int32_t> backwards(all.rbegin(), all.rend());
    filescan want = eachalone({b}, all);
    EXPECT_EQ(want.patched, 9);
    EXPECT_EQ(scanchunks({b}, all), want);
    EXPECT_EQ(scanchunks({b}, backwards, 1000), want);
    // Numbers above 0x1FFF beside them each ask once, in vain.
    backwards.push_back(0x2000);
    backwards.push_back(-1);
    filescan beyond = want;
    beyond.packets += 2;
    EXPECT_EQ(scanchunks({b}, backwards), beyond);
}
