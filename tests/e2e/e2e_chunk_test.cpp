// Files of a whole chunk and more: the read that finds nothing after a full
// chunk, and a sequence header that the chunk boundary cuts in two.
#include <cstdio>
#include <cstring>

#include "refscan.h"
#include "tool.h"

namespace {

constexpr int32_t chunksize = 72351612;  // what one read asks for
constexpr int32_t chunkpackets = chunksize / 188;  // 384,849
static_assert(chunkpackets * 188 == chunksize);

const bytes& fillerpacket()
{
    // Another PID, carrying a header the tool must leave alone.
    static const bytes p = packet({.pid = 0x101, .payload = seqheader(1920, 1088)});
    return p;
}

// `count` filler packets with the given packets of PID 0x100 in place.
bytes streamof(int32_t count, const std::vector<std::pair<int32_t, packetspec>>& selected)
{
    bytes s(static_cast<size_t>(count) * 188);
    for (int32_t i = 0; i < count; i++)
        std::memcpy(s.data() + static_cast<size_t>(i) * 188, fillerpacket().data(), 188);
    for (const auto& [index, layout] : selected) {
        bytes p = packet(layout);
        std::memcpy(s.data() + static_cast<size_t>(index) * 188, p.data(), 188);
    }
    return s;
}

bytes tail(const bytes& end, size_t room = 184)
{
    bytes b(room - end.size(), 0xFF);
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// The first chunk, 384,849 packets, six of PID 0x100:
//   0        a 1088-line header at its first payload byte          patched
//   1000     payload (after an adaptation field of 178) ends in
//            00 00 01 B3 78; 1001 is another PID; 1002 starts with
//            04 40: a header across packets                        patched
//   2000     payload ends in 00 00 01 B3 78 04; 2001 starts with 41: a
//            try that fails at its 7th byte, after reading across
//            the end of 2000
//   384848   the last packet: payload ends in 00 00 01 B3 78 04, the
//            first six bytes of a header
// Packet searches in the chunk: one to find the first payload, one past the
// end of each of the six selected packets (the last finds none), and one
// more each time a try that fails reads across a packet end, which the scan
// then crosses again: the try at 2000 and the one at the end of 384848 (whose
// search finds the chunk's end). A successful try crosses too (1000 to 1002),
// but the scan goes on from the header's last byte, so that end is searched
// only once.
constexpr int64_t firstchunkselected = 6;
constexpr int64_t firstchunkfailedcrossings = 2;
constexpr int64_t firstchunksearches = firstchunkselected + 1 + firstchunkfailedcrossings;
constexpr int64_t firstchunkfixed = 2;
const bytes cut = {0x00, 0x00, 0x01, 0xB3, 0x78, 0x04};

bytes firstchunk()
{
    bytes split1 = {0x00, 0x00, 0x01, 0xB3, 0x78};
    bytes split2 = {0x04, 0x40};
    return streamof(chunkpackets,
                    {{0, {.payload = seqheader(1920, 1088)}},
                     {1000, {.aflength = 178, .payload = split1}},
                     {1002, {.payload = split2}},
                     {2000, {.payload = tail(cut)}},
                     {2001, {.payload = {0x41}}},
                     {chunkpackets - 1, {.payload = tail(cut)}}});
}

// The patch positions of the first chunk, as built above.
const std::vector<size_t> firstchunkpatches = {0 * 188 + 4 + 6, 1002 * 188 + 4 + 1};

// The second chunk of the longer file: packet 0 another PID, packet 1 of PID
// 0x100 starts with the 40 that ends the header cut at the boundary, then a
// whole header. One selected packet: two searches; two headers, of which the
// scan of this chunk alone finds only the second.
constexpr int64_t secondchunksearches = 1 + 1;
constexpr int64_t secondchunkfixed = 2;

bytes secondchunk()
{
    bytes payload = {0x40};
    bytes header = seqheader(1920, 1088);
    payload.insert(payload.end(), header.begin(), header.end());
    return streamof(3, {{1, {.payload = payload}}});
}

const std::vector<size_t> secondchunkpatches = {188 + 4, 188 + 4 + 7};

bytes patchedat(bytes data, const std::vector<size_t>& positions, size_t offset = 0)
{
    for (size_t p : positions) {
        EXPECT_EQ(data[offset + p], 0x40) << offset + p;
        data[offset + p] = 0x38;
    }
    return data;
}

}  // namespace

// A file of exactly one chunk: the second read finds nothing, and the file
// is finished and replaced like any other.
TEST_F(e2e, FileOfExactlyOneChunk)
{
    bytes input = firstchunk();
    ASSERT_EQ(input.size(), static_cast<size_t>(chunksize));
    bytes expected = patchedat(input, firstchunkpatches);

    const patched ref = reference(input);
    ASSERT_EQ(ref.fixed, firstchunkfixed);
    ASSERT_EQ(ref.packets, firstchunksearches);
    ASSERT_TRUE(samebytes(ref.data, expected));

    put("big.ts", input, 0640);
    toolresult t = run({"big.ts", "0x100"});
    EXPECT_EQ(t.out, summary("big.ts", firstchunkfixed, firstchunksearches));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), std::vector<std::string>{"big.ts"});
    EXPECT_TRUE(samebytes(get("big.ts"), expected));
    EXPECT_EQ(modeof(path("big.ts")), 0640);
}

// The last six payload bytes of the first chunk and the first payload byte
// of the second make a header: it is patched in the second chunk and
// counted, and the packet searches stay those of each chunk on its own.
TEST_F(e2e, HeaderAcrossTheChunkBoundary)
{
    bytes input = firstchunk();
    bytes second = secondchunk();
    input.insert(input.end(), second.begin(), second.end());
    bytes expected = patchedat(patchedat(input, firstchunkpatches), secondchunkpatches, chunksize);

    // The reference scan, chunk by chunk, knows nothing of the cut header.
    patched ref = reference(input, 0x100, chunksize);
    ASSERT_EQ(ref.fixed, firstchunkfixed + secondchunkfixed - 1);
    ASSERT_EQ(ref.packets, firstchunksearches + secondchunksearches);
    ref.data[chunksize + secondchunkpatches[0]] = 0x38;
    ASSERT_TRUE(samebytes(ref.data, expected));

    put("big.ts", input, 0600);
    toolresult t = run({"-s", "big.ts", "0x100"});
    EXPECT_EQ(t.out, summary("big.ts", firstchunkfixed + secondchunkfixed,
                             firstchunksearches + secondchunksearches));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.ts", "big.ts.out"}));
    EXPECT_TRUE(samebytes(get("big.ts"), input));
    EXPECT_TRUE(samebytes(get("big.ts.out"), expected));
    EXPECT_EQ(modeof(path("big.ts.out")), 0600);
}

// Two PIDs whose headers the chunk boundary cuts, their packets interleaved
// on both sides of it, the one cut last finished first: the run of the list
// patches what a run of each PID alone patches, and its line adds up theirs,
// copied, in place and streamed.
TEST_F(e2e, SeveralPidsAcrossTheChunkBoundary)
{
    const bytes five = {0x00, 0x00, 0x01, 0xB3, 0x78};
    bytes input = streamof(chunkpackets, {{0, {.payload = seqheader(1920, 1088)}},
                                          {chunkpackets - 2, {.pid = 0x200, .payload = tail(five)}},
                                          {chunkpackets - 1, {.payload = tail(cut)}}});
    bytes second = streamof(4, {{0, {.pid = 0x200, .payload = {0x04, 0x40}}},
                                {2, {.payload = {0x40}}},
                                {3, {.pid = 0x200, .payload = seqheader(1440, 1088)}}});
    input.insert(input.end(), second.begin(), second.end());

    // Each PID alone: two headers each, one of them across the boundary.
    bytes want = input;
    long long fixed = 0, packets = 0;
    for (const char* pid : {"0x100", "0x200"}) {
        SCOPED_TRACE(pid);
        put("big.ts", input);
        toolresult t = run({"-s", "big.ts", pid});
        long long f = -1, p = -1;
        ASSERT_EQ(std::sscanf(t.out.c_str(), "big.ts: fixed %lld sequence headers in %lld packets", &f, &p),
                  2);
        ASSERT_EQ(f, 2);
        ASSERT_EQ(t.status, 0);
        std::optional<bytes> one = get("big.ts.out");
        ASSERT_TRUE(one && one->size() == input.size());
        for (size_t i = 0; i < input.size(); i++)
            if ((*one)[i] != input[i])
                want[i] = (*one)[i];
        fixed += f;
        packets += p;
        clear();
    }
    const std::string line = summary("big.ts", fixed, packets);

    put("big.ts", input);
    toolresult t = run({"-s", "big.ts", "0x100,0x200"});
    EXPECT_EQ(t.out, line);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("big.ts.out"), want));
    clear();

    put("big.ts", input);
    t = run({"-i", "big.ts", "0x200,0x100"});
    EXPECT_EQ(t.out, line);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("big.ts"), want));
    clear();

    put("in.ts", input);
    t = run({"-", "0x100,0x200"},
            {.stdoutis = childsetup::output::file, .inputfile = "in.ts", .outputfile = "out.ts"});
    EXPECT_EQ(t.err, summary("-", fixed, packets));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("out.ts"), want));
}
