// The scan of elementary and program streams against the plain reference
// (tests/support/refprogram.h): hand-built streams for the structural cases
// (a header cut by a PES boundary, two video streams, the pattern in
// streams that are not video, MPEG-1 packs and PES headers, structures that
// break), cut into pieces and chunks at every position; and real streams
// that ffmpeg makes, a program stream's video patched as its elementary
// stream is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "files.h"
#include "refprogram.h"
#include "scan/find.h"
#include "scan/scan.h"

namespace {

// A sequence header of 1920x1088 and of 1440x1088, with the bytes after
// vertical_size_value; and one of 1920x1080, which stays.
const bytes seq1920 = {0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x40, 0x13, 0xFF, 0xFF};
const bytes seq1440 = {0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x40, 0x13, 0xFF, 0xFF};
const bytes seq1080 = {0x00, 0x00, 0x01, 0xB3, 0x78, 0x04, 0x38, 0x13, 0xFF, 0xFF};
// Picture data around them, with start-code prefixes of its own.
const bytes picture = {0x00, 0x00, 0x01, 0x00, 0x01, 0xFA, 0x00, 0x00, 0x00, 0x01, 0xB5, 0x81};

bytes be16(size_t n)
{
    return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// An MPEG-2 pack header with `stuffing` bytes of pack stuffing.
bytes pack2(int stuffing = 0)
{
    bytes b = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3,
               static_cast<uint8_t>(0xF8 | stuffing)};
    b.insert(b.end(), static_cast<size_t>(stuffing), 0xFF);
    return b;
}

// An MPEG-1 pack header.
bytes pack1()
{
    return {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
}

bytes systemheader()
{
    return {0x00, 0x00, 0x01, 0xBB, 0x00, 0x06, 0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF};
}

bytes endcode()
{
    return {0x00, 0x00, 0x01, 0xB9};
}

// A PES packet of `id` whose bytes after PES_packet_length are `head` then
// `payload`.
bytes pes(int id, const bytes& head, const bytes& payload)
{
    bytes b = {0x00, 0x00, 0x01, static_cast<uint8_t>(id)};
    b = concat({b, be16(head.size() + payload.size()), head, payload});
    return b;
}

// The PES headers of the tests: MPEG-2 with a PTS and `extra` bytes of
// header data more; MPEG-1 with stuffing, STD_buffer and PTS and DTS; MPEG-1
// with a PTS alone; MPEG-1 with neither (0x0F).
bytes mpeg2head(int extra = 0)
{
    bytes b = {0x80, 0x80, static_cast<uint8_t>(5 + extra), 0x21, 0x00, 0x01, 0x00, 0x01};
    b.insert(b.end(), static_cast<size_t>(extra), 0xFF);
    return b;
}
const bytes mpeg1full = {0xFF, 0xFF, 0x60, 0xE8, 0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01};
const bytes mpeg1pts = {0x21, 0x00, 0x01, 0x00, 0x01};
const bytes mpeg1none = {0x0F};

bytes video(const bytes& payload, int id = 0xE0)
{
    return pes(id, mpeg2head(), payload);
}

// A hand-built stream and what the reference must say of it.
struct exactcase {
    const char* name;
    streamform form;
    bytes data;
    long long fixed;       // headers the reference patches
    long long packets;     // video PES packets it reads
    long long brokenat;    // where the structure breaks, or -1
};

// Runs the real scan over `data` in pieces of every size from 1 to its
// length, cut once at every position, and in chunks of every size: the
// same bytes, counts and positions as the reference, and a break where it
// is.
void everycut(streamform form, const bytes& data, const formresult& want)
{
    auto same = [&](const realresult& got, const std::string& how) {
        ASSERT_EQ(got.data, want.data) << how;
        ASSERT_EQ(got.fixed, want.fixed) << how;
        ASSERT_EQ(got.packets, want.packets) << how;
        ASSERT_EQ(got.at, want.at) << how;
        ASSERT_EQ(got.broken, want.broken) << how;
        if (!want.broken)
            return;
        if (got.brokenat != got.brokenpiece) {
            ASSERT_EQ(got.brokenat, want.brokenat) << how;
        } else {
            ASSERT_LE(want.brokenat, got.brokenpiece) << how;
        }
        ASSERT_GE(want.brokenat + 4 + 2 + 34, got.brokenpiece) << how;
    };
    int32_t n = static_cast<int32_t>(data.size());
    for (int32_t size = 1; size <= n; size++) {
        same(scanform(form, data, [=] { return size; }), "pieces of " + std::to_string(size));
        bool first = true;
        same(scanform(form, data, [&] {
                 bool f = first;
                 first = false;
                 return f ? size : n;
             }),
             "cut at " + std::to_string(size));
        same(scanform(form, data, [=] { return n; }, static_cast<size_t>(size)),
             "chunks of " + std::to_string(size));
    }
}

std::vector<exactcase> cases()
{
    const bytes body = concat({picture, seq1920, picture});
    bytes twoheaders = concat({seq1920, seq1440, picture, seq1920});
    // The header of one video stream cut by the packets of another in
    // between, and one stream's header cut by its own next packet.
    bytes interleaved = concat({pack2(), video(concat({picture, bytes(seq1920.begin(), seq1920.begin() + 3)}), 0xE0),
                                video(concat({picture, bytes(seq1440.begin(), seq1440.begin() + 5)}), 0xE1),
                                video(bytes(seq1920.begin() + 3, seq1920.end()), 0xE0),
                                pack2(3),
                                video(bytes(seq1440.begin() + 5, seq1440.end()), 0xE1), endcode()});
    // A header begun in E0 and ended in E1 is none.
    bytes crossed = concat({pack2(), video(bytes(seq1920.begin(), seq1920.begin() + 4), 0xE0),
                            video(bytes(seq1920.begin() + 4, seq1920.end()), 0xE1)});
    // The pattern in padding, private streams, audio and a system header
    // stays.
    bytes others = concat({pack2(), systemheader(), pes(0xBE, {}, seq1920), pes(0xBD, {}, seq1920),
                           pes(0xBF, {}, seq1440), pes(0xC0, {}, seq1920), pes(0xDF, mpeg2head(), seq1920),
                           pes(0xBC, {}, seq1920), video(seq1080), endcode()});
    bytes mpeg1 = concat({pack1(), systemheader(), pes(0xE0, mpeg1full, concat({picture, seq1920})),
                          pes(0xC0, mpeg1pts, seq1920), pes(0xE0, mpeg1pts, picture),
                          pack1(), pes(0xE0, mpeg1none, seq1440), pes(0xE0, bytes{0xFF, 0x0F}, seq1920),
                          endcode()});
    bytes stuffed = concat({pack2(7), pes(0xE0, mpeg2head(9), seq1920), pack2(1), video(seq1440), endcode()});
    // One header split over two PES packets at each of its cuts, and over
    // seven packets of one byte each, packs between them.
    bytes split;
    for (size_t cut = 1; cut < seq1920.size(); cut++)
        split = concat({split, pack2(), video(bytes(seq1920.begin(), seq1920.begin() + static_cast<long>(cut))),
                        video(bytes(seq1920.begin() + static_cast<long>(cut), seq1920.end()))});
    bytes bytewise = pack2();
    for (uint8_t b : seq1440)
        bytewise = concat({bytewise, video({b}), pack1()});
    // Streams that break: junk between units, a PES_packet_length of 0, a
    // pack of neither form, an MPEG-1 PES header that does not parse, a PES
    // header longer than its packet, a code that is no unit's, 17 stuffing
    // bytes.
    bytes good = concat({pack2(), video(concat({picture, seq1920}))});
    const long long g = static_cast<long long>(good.size());
    bytes zerolength = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x00};
    bytes zeropadding = {0x00, 0x00, 0x01, 0xBE, 0x00, 0x00};
    bytes badpack = {0x00, 0x00, 0x01, 0xBA, 0x00, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    bytes badmpeg1 = pes(0xE0, bytes{0x01}, seq1920);
    bytes longhead = pes(0xE0, bytes{0x80, 0x80, 0x20, 0x21}, {});
    bytes sequencecode = seq1920;
    bytes cutvideo = video(seq1920);
    cutvideo.resize(8);
    bytes stuffing17 = pes(0xE0, concat({bytes(17, 0xFF), mpeg1none}), seq1920);
    return {
        {"elementary, two sizes and one that stays", streamform::elementary,
         concat({seq1920, body, seq1080, twoheaders, seq1440}), 6, 0, -1},
        {"elementary, a header at the very end", streamform::elementary,
         concat({picture, bytes(seq1920.begin(), seq1920.begin() + 7)}), 1, 0, -1},
        {"elementary, zeros before the code", streamform::elementary,
         concat({bytes(9, 0x00), seq1920, bytes{0x00, 0x00, 0x01, 0xB3, 0x78, 0x04}}), 1, 0, -1},
        {"program, a header cut by PES packets at each cut", streamform::program, split,
         static_cast<long long>(seq1920.size() - 1), static_cast<long long>(2 * (seq1920.size() - 1)), -1},
        {"program, a header a byte a packet", streamform::program, bytewise, 1,
         static_cast<long long>(seq1440.size()), -1},
        {"program, two video streams interleaved", streamform::program, interleaved, 2, 4, -1},
        {"program, a header across two video streams", streamform::program, crossed, 0, 2, -1},
        {"program, the pattern outside video stays", streamform::program, others, 0, 1, -1},
        {"program, MPEG-1 packs and PES headers", streamform::program, mpeg1, 3, 4, -1},
        {"program, stuffing in packs and PES headers", streamform::program, stuffed, 2, 2, -1},
        {"program, cut inside a PES header", streamform::program,
         concat({good, cutvideo}), 1, 1, -1},
        {"program, junk between units", streamform::program, concat({good, bytes{0x00}, good}), 1, 1, g},
        {"program, PES_packet_length 0 (video)", streamform::program, concat({good, zerolength, good}), 1, 1, g},
        {"program, PES_packet_length 0 (padding)", streamform::program, concat({good, zeropadding}), 1, 1, g},
        {"program, a pack of neither form", streamform::program, concat({good, badpack}), 1, 1, g},
        {"program, an MPEG-1 PES header that does not parse", streamform::program,
         concat({good, badmpeg1}), 1, 1, g},
        {"program, a PES header longer than its packet", streamform::program,
         concat({good, longhead, good}), 1, 1, g},
        {"program, a sequence header where a unit must begin", streamform::program,
         concat({good, sequencecode}), 1, 1, g},
        {"program, 17 stuffing bytes", streamform::program, concat({good, stuffing17}), 1, 1, g},
        {"program, broken at its first byte", streamform::program, concat({bytes{0x47}, good}), 0, 0, 0},
    };
}

TEST(PsScan, HandBuiltStreamsCutAnywhere)
{
    for (const exactcase& k : cases()) {
        SCOPED_TRACE(k.name);
        formresult want = k.form == streamform::elementary ? refelementary(k.data) : refprogram(k.data);
        EXPECT_EQ(want.fixed, k.fixed);
        EXPECT_EQ(want.packets, k.packets);
        EXPECT_EQ(want.broken, k.brokenat >= 0);
        if (k.brokenat >= 0) {
            EXPECT_EQ(static_cast<long long>(want.brokenat), k.brokenat);
        }
        // Every change is a 0x40 made 0x38.
        for (size_t p : want.at) {
            EXPECT_EQ(k.data[p], 0x40);
            EXPECT_EQ(want.data[p], 0x38);
        }
        everycut(k.form, k.data, want);
    }
}

// A program stream's video patched as its elementary stream is: the bytes of
// each video stream's payload, taken out, patched by the plain search.
void asitselementary(const bytes& stream, const formresult& got)
{
    std::vector<std::vector<size_t>> payload = refvideopayload(stream);
    long long fixed = 0;
    for (const std::vector<size_t>& at : payload) {
        bytes es;
        for (size_t p : at)
            es.push_back(stream[p]);
        formresult e = refelementary(es);
        fixed += e.fixed;
        for (size_t i = 0; i < at.size(); i++)
            ASSERT_EQ(got.data[at[i]], e.data[i]);
    }
    EXPECT_EQ(got.fixed, fixed);
    // And not a byte outside the video changed.
    std::vector<bool> isvideo(stream.size());
    for (const std::vector<size_t>& at : payload)
        for (size_t p : at)
            isvideo[p] = true;
    for (size_t p = 0; p < stream.size(); p++)
        if (!isvideo[p]) {
            ASSERT_EQ(got.data[p], stream[p]) << p;
        }
}

// Program streams made at random from the parts above: packs of both forms
// with stuffing, system headers, video PES packets of three stream_ids with
// headers of every form, audio, padding and private streams, payloads of
// header pieces, zeros and noise, a break now and then, a file cut short
// now and then; each scanned in random pieces and chunks, against the
// reference, and its video as its elementary streams.
struct psgenerator {
    std::mt19937 rng;
    explicit psgenerator(unsigned seed) : rng(seed) {}

    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }

    bytes soup(int n)
    {
        static const bytes parts[] = {seq1920, seq1440, seq1080, picture, {0x00}, {0x00, 0x00},
                                      {0x00, 0x00, 0x01}, {0x00, 0x00, 0x01, 0xB3}, {0x04, 0x40},
                                      {0x40}, {0xB3}};
        bytes b;
        while (static_cast<int>(b.size()) < n) {
            if (chance(20)) {
                b.push_back(static_cast<uint8_t>(rng()));
            } else {
                const bytes& part = parts[below(static_cast<int>(std::size(parts)))];
                b.insert(b.end(), part.begin(), part.end());
            }
        }
        return b;
    }

    bytes videohead()
    {
        switch (below(5)) {
        case 0: return mpeg2head(below(12));
        case 1: return mpeg1full;
        case 2: return mpeg1pts;
        case 3: return mpeg1none;
        default: return concat({bytes(static_cast<size_t>(below(17)), 0xFF), mpeg1none});
        }
    }

    bytes unit()
    {
        switch (below(12)) {
        case 0: return pack2(below(8));
        case 1: return pack1();
        case 2: return systemheader();
        case 3: return pes(0xC0 + below(32), {}, soup(below(40)));
        case 4: return pes(chance(50) ? 0xBE : chance(50) ? 0xBD : 0xBF, {}, soup(1 + below(40)));
        case 5:
            if (chance(70))
                return endcode();
            [[fallthrough]];
        default: {
            int id = 0xE0 + below(3);
            return pes(id, videohead(), soup(below(60)));
        }
        }
    }

    bytes stream()
    {
        bytes b = pack2();
        int units = 1 + below(60);
        for (int i = 0; i < units; i++) {
            b = concat({b, unit()});
            if (chance(1))
                b.push_back(static_cast<uint8_t>(rng()));  // most often a break
        }
        if (chance(20))
            b.resize(b.size() - static_cast<size_t>(below(static_cast<int>(b.size()))));
        return b;
    }
};

TEST(PsScan, GeneratedProgramStreams)
{
    psgenerator g(33);
    int broken = 0;
    long long fixed = 0;
    for (int i = 0; i < 5000; i++) {
        bytes data = g.stream();
        formresult want = refprogram(data);
        broken += want.broken;
        fixed += want.fixed;
        if (!want.broken)
            asitselementary(data, want);
        int32_t most = 1 + g.below(g.chance(50) ? 16 : 3000);
        size_t chunk = g.chance(50) ? chunksize : static_cast<size_t>(1 + g.below(500));
        std::mt19937 sizes(static_cast<unsigned>(i));
        realresult got = scanform(streamform::program, data,
                                  [&] { return static_cast<int32_t>(1 + sizes() % static_cast<unsigned>(most)); },
                                  chunk, i % 2 == 0 ? findplain : bestfind());
        ASSERT_EQ(got.data, want.data) << i;
        ASSERT_EQ(got.fixed, want.fixed) << i;
        ASSERT_EQ(got.packets, want.packets) << i;
        ASSERT_EQ(got.at, want.at) << i;
        ASSERT_EQ(got.broken, want.broken) << i;
        if (want.broken && got.brokenat != got.brokenpiece) {
            ASSERT_EQ(got.brokenat, want.brokenat) << i;
        }
        // The same bytes as an elementary stream: the plain search's.
        formresult wante = refelementary(data);
        realresult gote = scanform(streamform::elementary, data,
                                   [&] { return static_cast<int32_t>(1 + sizes() % static_cast<unsigned>(most)); },
                                   chunk);
        ASSERT_EQ(gote.data, wante.data) << i;
        ASSERT_EQ(gote.at, wante.at) << i;
        ASSERT_EQ(gote.packets, 0) << i;
    }
    // The streams are what they are made to be: some break, most do not,
    // and they hold many headers to patch.
    EXPECT_GT(broken, 200);
    EXPECT_LT(broken, 3000);
    EXPECT_GT(fixed, 10000);
}

#if !defined(_WIN32)
// Real streams from ffmpeg, 1920x1088 and 1440x1088, as an elementary
// stream, an MPEG-2 program stream (-f vob) and an MPEG-1 system stream
// (-f mpeg): every sequence header patched, in pieces of several sizes, by
// each search.
TEST(PsScan, RealStreamsFromFfmpeg)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ffmpeg";
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
        ("psscan-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::mt19937 rng(7);
    struct made {
        const char* size;
        const char* format;
        const char* file;
        streamform form;
    };
    const made all[] = {
        {"1920x1088", "mpeg2video", "a.m2v", streamform::elementary},
        {"1920x1088", "vob", "a.vob", streamform::program},
        {"1920x1088", "mpeg", "a.mpg", streamform::program},
        {"1440x1088", "mpeg2video", "b.m2v", streamform::elementary},
        {"1440x1088", "vob", "b.vob", streamform::program},
        {"1440x1088", "mpeg", "b.mpg", streamform::program},
    };
    for (const made& m : all) {
        SCOPED_TRACE(m.file);
        std::string path = (dir / m.file).string();
        std::string cmd = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=") + m.size +
            ":rate=25 -t 1 -g 5 -c:v mpeg2video -f " + m.format + " '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::optional<bytes> data = readfile(path);
        ASSERT_TRUE(data);
        formresult want = m.form == streamform::elementary ? refelementary(*data) : refprogram(*data);
        // A sequence header before each group of pictures of five: 25
        // frames, 5 of them.
        EXPECT_EQ(want.fixed, 5);
        EXPECT_FALSE(want.broken);
        if (m.form == streamform::program) {
            EXPECT_GT(want.packets, 20);
            asitselementary(*data, want);
        }
        std::vector<findfn> finds = {findplain, bestfind()};
        for (findfn f : finds) {
            for (int32_t size : {7, 188, 2048, 65536, 1 << 22}) {
                realresult got = scanform(m.form, *data, [=] { return size; }, chunksize, f);
                ASSERT_EQ(got.data, want.data) << size;
                ASSERT_EQ(got.fixed, want.fixed);
                ASSERT_EQ(got.packets, want.packets);
                ASSERT_EQ(got.at, want.at);
                ASSERT_FALSE(got.broken);
            }
            realresult got = scanform(m.form, *data, [&] { return static_cast<int32_t>(rng() % 5000); },
                                      static_cast<size_t>(rng() % 100000 + 1), f);
            ASSERT_EQ(got.data, want.data);
            ASSERT_EQ(got.packets, want.packets);
        }
    }
    std::filesystem::remove_all(dir);
}
#endif

// These forms consult no PID and no packet size, and their chunk ends count
// nothing; `form` takes effect at the next file, and transport comes back.
TEST(PsScan, PidsPacketSizeAndChunksMeanNothing)
{
    bytes data = concat({pack2(), video(concat({picture, seq1920})), pes(0xBE, {}, seq1920), endcode()});
    formresult want = refprogram(data);
    scancontext c;
    const int32_t pids[] = {0x100, 0x2000, 0x3000};
    c.select(std::span<const int32_t>(pids));
    c.packetbytes(m2tspacketsize);
    c.form(streamform::program);
    scanstartfile(c);
    bytes b = data;
    scanstartchunk(c);
    std::vector<position> at(4);
    piecescan r = scanpiece(c, b.data(), static_cast<int32_t>(b.size()), false, at.data(), 4);
    EXPECT_EQ(r.scanned, static_cast<int32_t>(b.size()));
    EXPECT_EQ(r.fixed, 1);
    EXPECT_EQ(r.searches, 1);
    EXPECT_FALSE(r.syncerror);
    EXPECT_EQ(static_cast<size_t>(at[0]), want.at[0]);
    EXPECT_EQ(scanendchunk(c), 0);
    EXPECT_EQ(b, want.data);

    // Back to transport: the same bytes are a bad sync byte at once.
    c.form(streamform::transport);
    scanstartfile(c);
    b = data;
    scanstartchunk(c);
    r = scanpiece(c, b.data(), static_cast<int32_t>(b.size()), true, at.data(), 4);
    EXPECT_TRUE(r.syncerror);
    EXPECT_EQ(r.good, 0);
    EXPECT_EQ(b, data);
}

// After a break the walk stays stopped: a later piece is not walked.
TEST(PsScan, BrokenStaysBroken)
{
    bytes data = concat({pack2(), bytes{0x01}, video(seq1920)});
    scancontext c;
    c.form(streamform::program);
    scanstartfile(c);
    bytes b = data;
    piecescan r = scanpiece(c, b.data(), 20, false, nullptr, 0);
    EXPECT_TRUE(r.syncerror);
    EXPECT_EQ(r.good, 14);
    r = scanpiece(c, b.data() + 20, static_cast<int32_t>(b.size()) - 20, false, nullptr, 0);
    EXPECT_TRUE(r.syncerror);
    EXPECT_EQ(r.fixed, 0);
    EXPECT_EQ(r.good, 0);
    EXPECT_EQ(b, data);
}

}  // namespace
