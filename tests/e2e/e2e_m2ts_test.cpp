// M2TS, end to end: files of 192-byte packets (a 4-byte header of copy
// permission and arrival time stamp before each 188-byte packet), as
// Blu-ray recorders and AVCHD cameras write them. Each is checked byte for
// byte against what the plain reference makes of its 188-byte packets alone:
// the headers taken off, the packets patched as a 188-byte stream, the
// headers put back. Real files from ffmpeg's muxer are then read by ffprobe
// as 1080 lines and decoded without a word.
#include <cstdio>
#include <random>

#include "mounts.h"
#include "muxed.h"
#include "refscan.h"
#include "tool.h"

namespace {

constexpr size_t m2ts = 192;
constexpr size_t tspacket = 188;
constexpr size_t lead = m2ts - tspacket;

// The 188-byte packets of the M2TS `file`, its headers taken off; a last
// packet cut short keeps what it has past its header.
bytes packetsof(const bytes& file)
{
    bytes ts;
    for (size_t at = 0; at < file.size(); at += m2ts)
        if (file.size() - at > lead)
            ts.insert(ts.end(), file.begin() + static_cast<long>(at + lead),
                      file.begin() + static_cast<long>(std::min(at + m2ts, file.size())));
    return ts;
}

// `file` with its 188-byte packets replaced by those of `ts`, the headers
// as they were.
bytes withpackets(bytes file, const bytes& ts)
{
    size_t from = 0;
    for (size_t at = 0; at < file.size(); at += m2ts) {
        for (size_t i = at + lead; i < std::min(at + m2ts, file.size()); i++)
            file[i] = ts[from++];
    }
    return file;
}

// The 188-byte stream `ts` as M2TS: before each packet a header from
// `seed`, some of them bytes that a search across the headers would take
// for part of a sequence header (00 00 01 B3, 04 40, 00 00 01), the rest
// random; `cut` bytes of a last header and packet more, where not 0.
bytes asm2ts(const bytes& ts, unsigned seed, size_t cut = 0)
{
    static const uint8_t tricky[][lead] = {
        {0x00, 0x00, 0x01, 0xB3}, {0x00, 0x04, 0x40, 0x00}, {0x00, 0x00, 0x01, 0x00}, {0x47, 0x47, 0x47, 0x47},
    };
    std::mt19937 random(seed);
    bytes file;
    for (size_t at = 0; at < ts.size(); at += tspacket) {
        uint32_t r = random();
        if (r % 3 == 0)
            file.insert(file.end(), tricky[r / 3 % 4], tricky[r / 3 % 4] + lead);
        else
            for (size_t i = 0; i < lead; i++)
                file.push_back(static_cast<uint8_t>(random()));
        file.insert(file.end(), ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at + tspacket));
    }
    // A cut packet: its header, and what comes of its 188 bytes.
    for (size_t i = 0; i < cut; i++)
        file.push_back(i < lead ? static_cast<uint8_t>(random()) : i == lead ? 0x47 : 0x00);
    return file;
}

// A 188-byte stream that tries the search: a header cut by each packet end
// of the video PID, headers after adaptation fields, packets of other PIDs
// between, a 1080 header and one of PID 0x101 (not asked for in most rows).
bytes trying()
{
    bytes ts = programtables({{{0x02, 0x100}, {0x02, 0x101}}});
    bytes h = seqheader(1920, 1088);
    for (int cutat = 1; cutat < 7; cutat++) {
        bytes tail(tspacket - 4 - static_cast<size_t>(cutat), 0xAA);
        for (int i = 0; i < cutat; i++)
            tail.push_back(h[static_cast<size_t>(i)]);
        add(ts, {.pid = 0x100, .payload = tail});
        add(ts, {.pid = 0x101, .payload = seqheader(1440, 1088)});
        add(ts, {.pid = 0x100, .payload = bytes(h.begin() + cutat, h.end())});
    }
    add(ts, {.pid = 0x100, .aflength = 20, .payload = seqheader(1440, 1088)});
    add(ts, {.pid = 0x100, .payload = seqheader(1920, 1080)});
    add(ts, {.pid = 0x100, .aflength = 183});
    for (int i = 0; i < 40; i++)
        add(ts, {.pid = i % 2 ? 0x100 : 0x1FFF, .payload = bytes(60, 0x00)});
    add(ts, {.pid = 0x100, .payload = seqheader(1920, 1088)});
    return ts;
}

}  // namespace

// Every mode and way of naming the PIDs, the stream included: an M2TS file
// patched and counted as its 188-byte packets are, each header copied as
// it was.
TEST_F(e2e, M2tsIsPatchedAsItsPacketsOf188)
{
    const bytes ts = trying();
    struct pidrow {
        const char* pid;
        std::vector<int> pids;
    };
    const pidrow pidrows[] = {{"0x100", {0x100}}, {"auto", {0x100, 0x101}}, {"0x101,0x100", {0x101, 0x100}}};
    for (size_t cut : {size_t(0), size_t(3), lead, size_t(100)}) {
        const bytes file = asm2ts(ts, static_cast<unsigned>(cut), cut);
        for (const pidrow& p : pidrows) {
            patched want = reference(packetsof(file), p.pids);
            ASSERT_GT(want.fixed, 0);
            const bytes fixed = withpackets(file, want.data);
            const std::string line = summary("a.m2ts", want.fixed, want.packets);
            for (const std::string flag : {"", "-s", "-i", "-n"}) {
                SCOPED_TRACE(testing::Message() << "cut " << cut << " " << p.pid << " " << flag);
                clear();
                put("a.m2ts", file);
                toolresult t = run(withflag(flag, {"a.m2ts", p.pid}));
                bool survey = flag == "-n";
                std::string out = line;
                if (survey)
                    out.replace(out.find("fixed"), 5, "would fix");
                EXPECT_EQ(t.out, out);
                EXPECT_EQ(t.err, "");
                EXPECT_EQ(t.status, 0);
                // -s: the copy beside the file, which stays as it was.
                if (flag == "-s") {
                    EXPECT_EQ(entries(), (std::vector<std::string>{"a.m2ts", "a.m2ts.out"}));
                    EXPECT_TRUE(samebytes(get("a.m2ts.out"), fixed));
                } else {
                    EXPECT_EQ(entries(), std::vector<std::string>{"a.m2ts"});
                }
                EXPECT_TRUE(samebytes(get("a.m2ts"), survey || flag == "-s" ? file : fixed));
            }
            SCOPED_TRACE(testing::Message() << "cut " << cut << " " << p.pid << " as a stream");
            clear();
            put("in.m2ts", file);
            toolresult t = run({"-", p.pid}, {.stdoutis = childsetup::output::file, .inputfile = "in.m2ts",
                                             .outputfile = "out.m2ts"});
            EXPECT_EQ(t.err, std::string("-") + line.substr(line.find(':')));
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("out.m2ts"), fixed));
        }
    }
}

// With -k a sync error in one M2TS file leaves it as it was and the next is
// done: a bad sync byte in a file read as M2TS is the sync error of any
// file, and its hint does not say what was read anyway.
TEST_F(e2e, M2tsWithABadSyncByteFailsAsAnyFile)
{
    const bytes file = asm2ts(trying(), 7);
    bytes bad = file;
    bad[5 * m2ts + lead] = 0x46;
    put("a.m2ts", bad);
    put("b.m2ts", file);
    toolresult t = run({"-k", "a.m2ts", "b.m2ts", "0x100"});
    patched want = reference(packetsof(file), 0x100);
    EXPECT_EQ(t.out, "Error in a.m2ts: missing, bad, or mis-aligned sync\n" + summary("b.m2ts", want.fixed, want.packets));
    EXPECT_EQ(t.err, tally(2, {.fixed = 1, .failed = 1}));
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(samebytes(get("a.m2ts"), bad));
    EXPECT_TRUE(samebytes(get("b.m2ts"), withpackets(file, want.data)));
    // The stream too: the packets before the bad one written, no hint.
    toolresult s = run({"-", "0x100"}, {.stdoutis = childsetup::output::file, .inputfile = "a.m2ts",
                                        .outputfile = "out.m2ts"});
    EXPECT_EQ(s.err, "Error in -: missing, bad, or mis-aligned sync\n");
    EXPECT_EQ(s.status, 1);
    // A header's sync byte, not its own, is tested: 0x47 at 0 of each
    // 192 bytes with packets behind it that are not there is no M2TS.
    bytes shifted(file.begin() + lead, file.end());
    put("c.m2ts", shifted);
    toolresult c = run({"c.m2ts", "0x100"});
    EXPECT_EQ(c.out, "Error in c.m2ts: missing, bad, or mis-aligned sync\n");
    EXPECT_EQ(c.status, 1);
    EXPECT_TRUE(samebytes(get("c.m2ts"), shifted));
}

// The warnings after a PID that the file lacks, or that its tables list as
// no video, read from the tables in M2TS packets: the lines, the status
// and the bytes of the same run over its 188-byte packets.
TEST_F(e2e, M2tsWarnsAsIts188BytePacketsDo)
{
    const bytes ts = trying();
    const bytes file = asm2ts(ts, 11);
    for (const char* pid : {"0x200", "0x1000", "0x100,0x200"}) {
        SCOPED_TRACE(pid);
        clear();
        put("a.ts", ts);
        put("a.m2ts", file);
        toolresult plain = run({"a.ts", pid});
        toolresult t = run({"a.m2ts", pid});
        auto named = [](std::string text) {
            for (size_t at; (at = text.find("a.ts")) != std::string::npos;)
                text.replace(at, 4, "a.m2ts");
            return text;
        };
        EXPECT_NE(plain.err, "");
        EXPECT_EQ(t.out, named(plain.out));
        EXPECT_EQ(t.err, named(plain.err));
        EXPECT_EQ(t.status, plain.status);
        EXPECT_TRUE(samebytes(get("a.m2ts"), withpackets(file, get("a.ts").value_or(bytes{}))));
    }
}

// A file of more than one chunk: 384,849 packets of 192 bytes each, as of
// 188 bytes, so that a header the chunk boundary cuts is patched and
// counted as in the 188-byte stream of the same packets.
TEST_F(e2e, M2tsChunksHoldTheSamePacketsAs188)
{
    constexpr size_t chunkpacketcount = 72351612 / tspacket;
    bytes ts;
    ts.reserve((chunkpacketcount + 4) * tspacket);
    bytes h = seqheader(1920, 1088);
    add(ts, {.payload = h});
    while (ts.size() < (chunkpacketcount - 1) * tspacket)
        add(ts, {.pid = 0x101});
    // The chunk's last packet ends with three bytes of a header.
    bytes tail(tspacket - 4 - 3, 0xAA);
    for (size_t i = 0; i < 3; i++)
        tail.push_back(h[i]);
    add(ts, {.payload = tail});
    add(ts, {.payload = bytes(h.begin() + 3, h.end())});
    add(ts, {.payload = h});
    const bytes file = asm2ts(ts, 3);
    patched want = reference(packetsof(file), 0x100, 72351612);
    // The cut header is patched, as the reference, which knows no carry
    // between chunks, does not: the second chunk's fourth byte of
    // payload, its first packet's eighth byte.
    ASSERT_EQ(want.fixed, 2);
    ASSERT_EQ(want.data[chunkpacketcount * tspacket + 4 + 3], 0x40);
    want.data[chunkpacketcount * tspacket + 4 + 3] = 0x38;
    // The counts are those of the 188-byte packets alone, a cut header
    // counted in its second chunk.
    put("a.ts", packetsof(file));
    toolresult plain = run({"-s", "a.ts", "0x100"});
    EXPECT_EQ(plain.out, summary("a.ts", want.fixed + 1, want.packets));
    put("a.m2ts", file);
    toolresult t = run({"-s", "a.m2ts", "0x100"});
    EXPECT_EQ(t.out, summary("a.m2ts", want.fixed + 1, want.packets));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("a.m2ts.out"), withpackets(file, want.data)));
}

// Real M2TS from ffmpeg's muxer at both 1088 sizes: the tool's bytes are
// the reference's, ffprobe reads 1080 lines, ffmpeg decodes it cleanly.
TEST_F(e2e, RealM2tsReads1080AndDecodes)
{
    const std::string ffmpeg = findprogram("ffmpeg"), ffprobe = findprogram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty())
        GTEST_SKIP() << "ffprobe and ffmpeg are not both on PATH (Debian: apt-get install ffmpeg)";
    for (const char* size : {"1920x1088", "1440x1088"}) {
        SCOPED_TRACE(size);
        clear();
        commandresult m = runcommand({ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      std::string("testsrc=size=") + size + ":rate=25", "-t", "2",
                                      "-c:v", "mpeg2video", "-g", "12", "-bitexact", "-f", "mpegts",
                                      "-mpegts_m2ts_mode", "1", path("cam.m2ts")});
        ASSERT_EQ(m.status, 0) << m.err;
        bytes file = get("cam.m2ts").value_or(bytes{});
        ASSERT_EQ(file.size() % m2ts, 0u);
        ASSERT_EQ(file[lead], 0x47);
        probed before = probevideo(ffprobe, path("cam.m2ts"));
        ASSERT_EQ(before.video, (std::map<std::string, std::string>{{"0x1011", "mpeg2video 1088"}}));
        patched want = reference(packetsof(file), 0x1011);
        ASSERT_GT(want.fixed, 0);
        toolresult t = run({"cam.m2ts", "auto"});
        EXPECT_EQ(t.out, summary("cam.m2ts", want.fixed, want.packets));
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("cam.m2ts"), withpackets(file, want.data)));
        probed after = probevideo(ffprobe, path("cam.m2ts"));
        EXPECT_EQ(after.video, (std::map<std::string, std::string>{{"0x1011", "mpeg2video 1080"}}));
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(after.err, "");
        commandresult d = runcommand({ffmpeg, "-nostdin", "-v", "error", "-i", path("cam.m2ts"), "-f", "null", "-"});
        EXPECT_EQ(d.out, "");
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.status, 0);
    }
}
