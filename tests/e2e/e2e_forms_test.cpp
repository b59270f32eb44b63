// MPEG-2 video outside a transport stream, end to end: elementary streams
// (what a demultiplexer writes for an editor, ffmpeg's -f mpeg2video) and
// program streams (what a DVB cutter writes: ISO/IEC 13818-1 2.5, ffmpeg's
// -f vob, and the MPEG-1 system stream of its -f mpeg), taken with `auto`
// in every mode and as a stream. Each file's bytes are checked against a
// reference made here: a plain search of the elementary stream, or of each
// video stream's payload in a program stream, read PES packet by PES
// packet; only the vertical_size_value bytes 0x40 of the sequence headers
// found change, to 0x38. Real files are then read by ffprobe as 1080 lines
// and decoded without a word.
#include <map>
#include <set>

#include "mounts.h"
#include "muxed.h"
#include "refscan.h"
#include "tool.h"

namespace {

// What the tool is to make of a file: its bytes, the headers patched and
// the packets walked (the video PES packets of a program stream; 0 for an
// elementary stream).
struct formpatched {
    bytes data;
    long long fixed = 0;
    long long packets = 0;
};

// The headers found over the file's bytes at `at`, in order (one video
// stream's payload): each 00 00 01 B3, a byte, vertical_size_value 0x440,
// patched at its last byte.
void searchbytes(const bytes& file, const std::vector<size_t>& at, formpatched& r)
{
    for (size_t i = 0; i + 7 <= at.size(); i++) {
        auto b = [&](size_t k) { return file[at[i + k]]; };
        if (b(0) == 0x00 && b(1) == 0x00 && b(2) == 0x01 && b(3) == 0xB3 && (b(5) & 0x0F) == 0x04
            && b(6) == 0x40) {
            r.data[at[i + 6]] = 0x38;
            r.fixed++;
        }
    }
}

// An elementary stream: every byte is the video's.
formpatched elementaryref(const bytes& file)
{
    formpatched r{file};
    std::vector<size_t> at(file.size());
    for (size_t i = 0; i < at.size(); i++)
        at[i] = i;
    searchbytes(file, at, r);
    return r;
}

// A program stream, unit by unit from its first byte: the payload of each
// video stream (stream_id 0xE0 to 0xEF) gathered over its PES packets,
// their headers in the MPEG-2 or the MPEG-1 form skipped; every other unit
// passed over whole.
formpatched programref(const bytes& f)
{
    formpatched r{f};
    std::map<int, std::vector<size_t>> payload;
    auto length = [&](size_t p) { return static_cast<size_t>(f[p]) << 8 | f[p + 1]; };
    for (size_t i = 0; i + 4 <= f.size();) {
        if (f[i] != 0x00 || f[i + 1] != 0x00 || f[i + 2] != 0x01) {
            ADD_FAILURE() << "no start code at " << i;
            break;
        }
        uint8_t code = f[i + 3];
        if (code == 0xBA) {
            i += (f[i + 4] & 0xC0) == 0x40 ? 14 + (f[i + 13] & 0x07) : 12;
            continue;
        }
        if (code == 0xB9) {
            i += 4;
            continue;
        }
        size_t end = std::min(i + 6 + length(i + 4), f.size());
        if (code >= 0xE0 && code <= 0xEF) {
            size_t h = i + 6;
            if ((f[h] & 0xC0) == 0x80) {
                h += 3 + f[h + 2];
            } else {
                while (f[h] == 0xFF)
                    h++;
                if ((f[h] & 0xC0) == 0x40)
                    h += 2;
                h += (f[h] & 0xF0) == 0x20 ? 5 : (f[h] & 0xF0) == 0x30 ? 10 : 1;
            }
            for (size_t p = h; p < end; p++)
                payload[code].push_back(p);
            r.packets++;
        }
        i = end;
    }
    for (auto& [id, at] : payload)
        searchbytes(f, at, r);
    return r;
}

// Only bytes 0x40 became 0x38 from `before` to `after`, `fixed` of them.
testing::AssertionResult onlyheaders(const bytes& before, const std::optional<bytes>& after, long long fixed)
{
    if (!after || after->size() != before.size())
        return testing::AssertionFailure() << "the file's length changed";
    long long changed = 0;
    for (size_t i = 0; i < before.size(); i++) {
        if (before[i] == (*after)[i])
            continue;
        if (before[i] != 0x40 || (*after)[i] != 0x38)
            return testing::AssertionFailure() << "byte " << i << " changed otherwise";
        changed++;
    }
    if (changed != fixed)
        return testing::AssertionFailure() << changed << " bytes changed for " << fixed << " headers";
    return testing::AssertionSuccess();
}

// The forms ffmpeg writes: its muxer, the reference, and the name the
// summary line gives, its name's end the form's usual one.
struct formkind {
    const char* muxer;
    const char* name;
    bool program;
};
const formkind kinds[] = {
    {"mpeg2video", "cut.m2v", false},
    {"vob", "cut.vob", true},
    {"mpeg", "cut.mpg", true},
};

// One second of 25 frames of `size` (a sequence header before every 12),
// in `kind`'s form, a program stream with a second of MP2 audio beside
// the video, into `file`; "" when ffmpeg made it, else what it said.
std::string makeform(const std::string& ffmpeg, const formkind& kind, const char* size,
                     const std::string& file)
{
    std::vector<std::string> argv = {ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                      std::string("testsrc=size=") + size + ":rate=25"};
    if (kind.program)
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-c:a", "mp2"});
    argv.insert(argv.end(), {"-t", "1", "-c:v", "mpeg2video", "-g", "12", "-bitexact", "-f", kind.muxer, file});
    commandresult m = runcommand(argv);
    return m.status == 0 ? "" : m.err + "(status " + std::to_string(m.status) + ")";
}

formpatched referenceof(const formkind& kind, const bytes& file)
{
    return kind.program ? programref(file) : elementaryref(file);
}

// The heights that ffprobe gives for the file's video, whatever it names
// the streams by.
std::multiset<std::string> heights(const probed& p)
{
    std::multiset<std::string> h;
    for (const auto& [id, codec] : p.video)
        h.insert(codec);
    return h;
}

// The summary line's name, with the fixed counted as -n counts them.
std::string surveyline(std::string line)
{
    line.replace(line.find("fixed"), 5, "would fix");
    return line;
}

}  // namespace

// Real files of each form at both 1088 sizes: patched by `auto` to the
// reference's bytes, only the headers' bytes changed, ffprobe reads 1080
// lines, and ffmpeg decodes them without a word.
TEST_F(e2e, RealFormsRead1080AndDecode)
{
    const std::string ffmpeg = findprogram("ffmpeg"), ffprobe = findprogram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty())
        GTEST_SKIP() << "ffprobe and ffmpeg are not both on PATH (Debian: apt-get install ffmpeg)";
    for (const formkind& kind : kinds) {
        for (const char* size : {"1920x1088", "1440x1088"}) {
            SCOPED_TRACE(testing::Message() << kind.muxer << " " << size);
            clear();
            ASSERT_EQ(makeform(ffmpeg, kind, size, path(kind.name)), "");
            const bytes file = get(kind.name).value_or(bytes{});
            ASSERT_EQ(heights(probevideo(ffprobe, path(kind.name))), std::multiset<std::string>{"mpeg2video 1088"});
            const formpatched want = referenceof(kind, file);
            // 25 frames, a sequence header before every 12.
            ASSERT_EQ(want.fixed, 3);
            ASSERT_EQ(want.packets > 0, kind.program);
            toolresult t = run({kind.name, "auto"});
            EXPECT_EQ(t.out, summary(kind.name, want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_EQ(entries(), std::vector<std::string>{kind.name});
            EXPECT_TRUE(samebytes(get(kind.name), want.data));
            EXPECT_TRUE(onlyheaders(file, get(kind.name), want.fixed));
            probed after = probevideo(ffprobe, path(kind.name));
            EXPECT_EQ(heights(after), std::multiset<std::string>{"mpeg2video 1080"});
            EXPECT_EQ(after.status, 0);
            EXPECT_EQ(after.err, "");
            commandresult d = runcommand({ffmpeg, "-nostdin", "-v", "error", "-i", path(kind.name), "-f", "null", "-"});
            EXPECT_EQ(d.out, "");
            EXPECT_EQ(d.err, "");
            EXPECT_EQ(d.status, 0);
        }
    }
}

// Every mode and the stream run over a file of each form: the lines, the
// status and the bytes of a transport stream's run, with the counts of the
// form; a second run finds nothing more to fix.
TEST_F(e2e, FormsInEveryMode)
{
    const std::string ffmpeg = findprogram("ffmpeg");
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not on PATH (Debian: apt-get install ffmpeg)";
    for (const formkind& kind : kinds) {
        clear();
        ASSERT_EQ(makeform(ffmpeg, kind, "1920x1088", path("made")), "");
        const bytes file = get("made").value_or(bytes{});
        const formpatched want = referenceof(kind, file);
        ASSERT_GT(want.fixed, 0);
        const std::string name = kind.name, line = summary(name, want.fixed, want.packets);
        for (const std::string flag : {"", "-s", "-i", "-n"}) {
            SCOPED_TRACE(testing::Message() << kind.muxer << " '" << flag << "'");
            clear();
            put(name, file);
            toolresult t = run(withflag(flag, {name, "auto"}));
            EXPECT_EQ(t.out, flag == "-n" ? surveyline(line) : line);
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            if (flag == "-s") {
                EXPECT_EQ(entries(), (std::vector<std::string>{name, name + ".out"}));
                EXPECT_TRUE(samebytes(get(name + ".out"), want.data));
            } else {
                EXPECT_EQ(entries(), std::vector<std::string>{name});
            }
            EXPECT_TRUE(samebytes(get(name), flag == "-n" || flag == "-s" ? file : want.data));
            // Patched, nothing is left to fix, and the file is left alone.
            if (flag == "" || flag == "-i") {
                toolresult again = run(withflag(flag, {name, "auto"}));
                EXPECT_EQ(again.out, summary(name, 0, want.packets));
                EXPECT_EQ(again.status, 0);
                EXPECT_TRUE(samebytes(get(name), want.data));
            }
        }
        SCOPED_TRACE(testing::Message() << kind.muxer << " as a stream");
        clear();
        put("in", file);
        toolresult t = run({"-", "auto"}, {.stdoutis = childsetup::output::file, .inputfile = "in",
                                          .outputfile = "out"});
        EXPECT_EQ(t.err, summary("-", want.fixed, want.packets));
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("out"), want.data));
        EXPECT_TRUE(samebytes(get("in"), file));
    }
}

// A PID given for a file of either form is a usage error of that file,
// which stays as it was in every mode; -k goes on to the next, and `auto`
// in the same run patches every kind. The stream says it on standard
// error and writes nothing.
TEST_F(e2e, FormsTakeNoPid)
{
    const std::string ffmpeg = findprogram("ffmpeg");
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not on PATH (Debian: apt-get install ffmpeg)";
    ASSERT_EQ(makeform(ffmpeg, kinds[0], "1920x1088", path("a.m2v")), "");
    ASSERT_EQ(makeform(ffmpeg, kinds[1], "1920x1088", path("b.vob")), "");
    const bytes es = get("a.m2v").value_or(bytes{}), ps = get("b.vob").value_or(bytes{});
    // A transport stream with its tables, for `auto` too.
    bytes ts = programtables({{{0x02, 0x100}}});
    const bytes headers = headerstream(3);
    ts.insert(ts.end(), headers.begin(), headers.end());
    const patched tswant = reference(ts, 0x100);
    ASSERT_EQ(tswant.fixed, 3);
    const bytes& tsfixed = tswant.data;
    const std::string eserror = "Error in a.m2v: an MPEG video elementary stream has no PIDs; give auto to patch it\n";
    const std::string pserror = "Error in b.vob: an MPEG program stream has no PIDs; give auto to patch it\n";
    for (const std::string flag : {"", "-s", "-i", "-n"}) {
        SCOPED_TRACE("'" + flag + "'");
        clear();
        put("a.m2v", es);
        put("b.vob", ps);
        put("c.ts", ts);
        std::vector<std::string> args = withflag(flag, {"a.m2v", "b.vob", "c.ts", "0x100"});
        args.insert(args.begin(), "-k");
        toolresult t = run(args);
        std::string done = summary("c.ts", tswant.fixed, tswant.packets);
        EXPECT_EQ(t.out, eserror + pserror + (flag == "-n" ? surveyline(done) : done));
        EXPECT_EQ(t.err, tally(3, {.fixed = 1, .failed = 2, .survey = flag == "-n"}));
        EXPECT_EQ(t.status, 1);
        std::vector<std::string> names = {"a.m2v", "b.vob", "c.ts"};
        if (flag == "-s")
            names.push_back("c.ts.out");
        EXPECT_EQ(entries(), names);
        EXPECT_TRUE(samebytes(get("a.m2v"), es));
        EXPECT_TRUE(samebytes(get("b.vob"), ps));
        EXPECT_TRUE(samebytes(get(flag == "-s" ? "c.ts.out" : "c.ts"), flag == "-n" ? ts : tsfixed));
        // Without -k the run ends at the first.
        put("c.ts", ts);
        t = run(withflag(flag, {"a.m2v", "b.vob", "c.ts", "0x100,0x101"}));
        EXPECT_EQ(t.out, eserror);
        EXPECT_EQ(t.err, tally(3, {.failed = 1, .notstarted = 2}));
        EXPECT_EQ(t.status, 1);
        EXPECT_TRUE(samebytes(get("a.m2v"), es));
    }
    // `auto` over the three kinds at once.
    clear();
    put("a.m2v", es);
    put("b.vob", ps);
    put("c.ts", ts);
    const formpatched wantes = elementaryref(es), wantps = programref(ps);
    toolresult t = run({"a.m2v", "b.vob", "c.ts", "auto"});
    EXPECT_EQ(t.out, summary("a.m2v", wantes.fixed, 0) + summary("b.vob", wantps.fixed, wantps.packets)
                         + summary("c.ts", tswant.fixed, tswant.packets));
    EXPECT_EQ(t.err, tally(3, {.fixed = 3}));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("a.m2v"), wantes.data));
    EXPECT_TRUE(samebytes(get("b.vob"), wantps.data));
    // The stream with a PID: nothing written.
    for (const char* in : {"a.m2v", "b.vob"}) {
        SCOPED_TRACE(in);
        put(in, in == std::string("a.m2v") ? es : ps);
        toolresult s = run({"-", "0x100"}, {.stdoutis = childsetup::output::file, .inputfile = in,
                                            .outputfile = "out"});
        EXPECT_EQ(s.err, in == std::string("a.m2v")
                             ? "Error in -: an MPEG video elementary stream has no PIDs; give auto to patch it\n"
                             : "Error in -: an MPEG program stream has no PIDs; give auto to patch it\n");
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(samebytes(get("out"), bytes{}));
    }
}

namespace {

// `a`, then `b`.
bytes joined(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A program stream made here, unit by unit, with the bytes the tool is to
// leave in it.
struct madeprogram {
    bytes data, fixed;
    long long headers = 0, packets = 0;

    void add(const bytes& b)
    {
        data.insert(data.end(), b.begin(), b.end());
        fixed.insert(fixed.end(), b.begin(), b.end());
    }
    // An MPEG-2 pack header, 2 stuffing bytes after it.
    void pack()
    {
        add({0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xFA, 0xFF, 0xFF});
    }
    // A PES packet of `id` with the MPEG-2 header (a PTS) or, with `mpeg1`,
    // the MPEG-1 one (stuffing, STD buffer, PTS), around `payload`, whose
    // headers at `patchat` (each its last byte in the payload) the tool
    // patches.
    void pes(uint8_t id, const bytes& payload, std::vector<size_t> patchat = {}, bool mpeg1 = false)
    {
        bytes head = mpeg1 ? bytes{0xFF, 0xFF, 0x40, 0x20, 0x21, 0x00, 0x01, 0x00, 0x01}
                           : bytes{0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        if (id == 0xBE || id == 0xBF)
            head.clear();  // padding and private stream 2: no header past the length
        size_t length = head.size() + payload.size();
        add({0x00, 0x00, 0x01, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        add(head);
        size_t at = fixed.size();
        add(payload);
        for (size_t p : patchat)
            fixed[at + p] = 0x38;
        headers += static_cast<long long>(patchat.size());
        packets += id >= 0xE0 && id <= 0xEF;
    }
};

}  // namespace

// The units of a program stream, made by hand: a header cut by the end of
// a PES packet is found in the next of its stream, each video stream with
// a search of its own, MPEG-1 and MPEG-2 PES headers alike; headers in
// audio, private and padding packets and in the system header stay as
// they are. A structure that breaks is the sync error, the file as it was,
// with no hint.
TEST_F(e2e, ProgramStreamUnits)
{
    const bytes h = seqheader(1920, 1088);
    const bytes first(h.begin(), h.begin() + 4), rest(h.begin() + 4, h.end());
    madeprogram m;
    m.pack();
    // A system header with a header's bytes in it.
    bytes system = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF};
    system.insert(system.end(), h.begin(), h.end());
    system[5] = static_cast<uint8_t>(system.size() - 6);
    m.add(system);
    const size_t firstpes = m.data.size();
    m.pes(0xE0, h, {6});
    // Cut after four bytes; stream 0xE1 and audio come between.
    m.pes(0xE0, joined(bytes(20, 0xAA), first));
    m.pes(0xE1, joined(h, {0x00, 0x00, 0x01}), {6});
    m.pes(0xC0, h);
    const size_t secondpack = m.data.size();
    m.pack();
    m.pes(0xBD, h);
    m.pes(0xBE, h);
    m.pes(0xBF, h);
    m.pes(0xE0, joined(rest, bytes(3, 0x00)), {2}, true);
    // The 00 00 01 that ends 0xE1's packet before starts a header that this
    // one ends.
    m.pes(0xE1, joined({0xB3}, rest), {3});
    m.pes(0xE1, seqheader(1920, 1080));
    m.add({0x00, 0x00, 0x01, 0xB9});
    ASSERT_EQ(m.headers, 4);
    const formpatched want = programref(m.data);
    ASSERT_TRUE(samebytes(want.data, m.fixed));
    // -d reads a damaged transport stream on; it changes nothing here.
    for (const std::string flag : {"", "-s", "-i", "-n", "-d"}) {
        SCOPED_TRACE("'" + flag + "'");
        clear();
        put("cut.mpg", m.data);
        toolresult t = run(withflag(flag, {"cut.mpg", "auto"}));
        std::string line = summary("cut.mpg", m.headers, m.packets);
        EXPECT_EQ(t.out, flag == "-n" ? surveyline(line) : line);
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get(flag == "-s" ? "cut.mpg.out" : "cut.mpg"), flag == "-n" ? m.data : m.fixed));
    }

    // Broken: a start code that is none, where the second pack begins; a
    // PES packet of length 0; a video PES header that does not parse.
    ASSERT_EQ(m.data[secondpack + 3], 0xBA);
    bytes nocode = m.data, nolength = m.data, noheader = m.data;
    nocode[secondpack + 2] = 0x02;
    nolength[firstpes + 4] = 0x00;
    nolength[firstpes + 5] = 0x00;
    noheader[firstpes + 6] = 0x00;
    for (const bytes* bad : {&nocode, &nolength, &noheader}) {
        SCOPED_TRACE(bad - &nocode);
        // A program stream that breaks is no transport stream with a
        // damaged stretch: -d does not read it on.
        for (const std::string flag : {"", "-s", "-i", "-n", "-d", "-ds", "-di"}) {
            SCOPED_TRACE("'" + flag + "'");
            clear();
            put("cut.mpg", *bad);
            toolresult t = run(withflag(flag, {"cut.mpg", "auto"}));
            EXPECT_EQ(t.out, "Error in cut.mpg: missing, bad, or mis-aligned sync\n");
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 1);
            EXPECT_EQ(entries(), std::vector<std::string>{"cut.mpg"});
            EXPECT_TRUE(samebytes(get("cut.mpg"), *bad));
        }
        for (const std::string flag : {"", "-d"}) {
            SCOPED_TRACE("stream '" + flag + "'");
            toolresult s = run(withflag(flag, {"-", "auto"}),
                               {.stdoutis = childsetup::output::file, .inputfile = "cut.mpg", .outputfile = "out"});
            EXPECT_EQ(s.err, "Error in -: missing, bad, or mis-aligned sync\n");
            EXPECT_EQ(s.status, 1);
        }
    }
}

// A program stream without video counts nothing in no packets: no line of
// a file without MPEG-2 video; an elementary stream of 1080 lines the same,
// in 0 packets.
TEST_F(e2e, FormsWithNothingToFix)
{
    const std::string ffmpeg = findprogram("ffmpeg");
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not on PATH (Debian: apt-get install ffmpeg)";
    commandresult m = runcommand({ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000", "-t", "1", "-c:a", "mp2",
                                  "-bitexact", "-f", "vob", path("audio.vob")});
    ASSERT_EQ(m.status, 0) << m.err;
    m = runcommand({ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25",
                    "-t", "1", "-c:v", "mpeg2video", "-bitexact", "-f", "mpeg2video", path("hd.m2v")});
    ASSERT_EQ(m.status, 0) << m.err;
    const bytes audio = get("audio.vob").value_or(bytes{}), hd = get("hd.m2v").value_or(bytes{});
    ASSERT_EQ(audio[3], 0xBA);
    ASSERT_EQ(hd[3], 0xB3);
    toolresult t = run({"audio.vob", "hd.m2v", "auto"});
    EXPECT_EQ(t.out, summary("audio.vob", 0, 0) + summary("hd.m2v", 0, 0));
    EXPECT_EQ(t.err, tally(2, {.nothing = 2}));
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(samebytes(get("audio.vob"), audio));
    EXPECT_TRUE(samebytes(get("hd.m2v"), hd));
    EXPECT_EQ(entries(), (std::vector<std::string>{"audio.vob", "hd.m2v"}));
}

// Files of more than one chunk (72,351,612 bytes): a header that the chunk
// boundary cuts is patched in either form, in a copy, in place and in the
// stream alike, as where no boundary were.
TEST_F(e2e, FormsAcrossTheChunkBoundary)
{
    constexpr size_t chunk = 72351612;
    const bytes h = seqheader(1440, 1088);
    // An elementary stream: a header at its start, one from 3 bytes before
    // the boundary, one at its end.
    bytes es(chunk + 1000, 0xAA);
    std::copy(h.begin(), h.end(), es.begin());
    std::copy(h.begin(), h.end(), es.begin() + static_cast<long>(chunk - 3));
    std::copy(h.begin(), h.end(), es.end() - 7);
    bytes esfixed = es;
    for (size_t at : {size_t(6), chunk + 3, es.size() - 1})
        esfixed[at] = 0x38;
    // A program stream: video PES packets of filler, the one that crosses
    // the boundary with a header from 5 bytes before it.
    madeprogram m;
    m.pack();
    m.pes(0xE0, joined(h, bytes(1000, 0xAA)), {6});
    while (chunk - 5 - (m.data.size() + 14) > 60000)
        m.pes(0xE0, bytes(60000, 0xAA));
    size_t into = chunk - 5 - (m.data.size() + 14);
    m.pes(0xE0, joined(joined(bytes(into, 0xAA), h), bytes(100, 0xAA)), {into + 6});
    m.pes(0xE0, bytes(100, 0xAA));
    m.add({0x00, 0x00, 0x01, 0xB9});
    ASSERT_EQ(m.data[chunk - 5], 0x00);
    ASSERT_EQ(m.data[chunk - 5 + 6], 0x40);
    ASSERT_EQ(m.headers, 2);
    struct row {
        const char* name;
        const bytes& data;
        const bytes& fixed;
        long long headers, packets;
    } rows[] = {{"a.m2v", es, esfixed, 3, 0}, {"a.mpg", m.data, m.fixed, 2, m.packets}};
    for (const row& r : rows) {
        for (const std::string flag : {"-s", "-i"}) {
            SCOPED_TRACE(std::string(r.name) + " " + flag);
            clear();
            put(r.name, r.data);
            toolresult t = run({flag, r.name, "auto"});
            EXPECT_EQ(t.out, summary(r.name, r.headers, r.packets));
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get(flag == "-s" ? std::string(r.name) + ".out" : r.name), r.fixed));
        }
        SCOPED_TRACE(std::string(r.name) + " as a stream");
        clear();
        put("in", r.data);
        toolresult t = run({"-", "auto"}, {.stdoutis = childsetup::output::file, .inputfile = "in",
                                          .outputfile = "out"});
        EXPECT_EQ(t.err, summary("-", r.headers, r.packets));
        EXPECT_EQ(t.status, 0);
        EXPECT_TRUE(samebytes(get("out"), r.fixed));
    }
}

// An M2TS file whose 4-byte headers are start codes of either form (a time
// stamp may be any 4 bytes): its packets show it as M2TS, and it is read
// so, a PID given or `auto`, as a file and as a stream.
TEST_F(e2e, M2tsThatBeginsWithAStartCodeIsM2ts)
{
    const bytes& demo = demostream();
    const patched want = reference(demo, 0x100);
    ASSERT_GT(want.fixed, 0);
    for (uint8_t code : {0xB3, 0xBA}) {
        SCOPED_TRACE(static_cast<int>(code));
        const uint8_t header[] = {0x00, 0x00, 0x01, code};
        bytes file, fixed;
        for (size_t at = 0; at < demo.size(); at += 188) {
            for (bytes* b : {&file, &fixed})
                b->insert(b->end(), header, header + 4);
            file.insert(file.end(), demo.begin() + static_cast<long>(at), demo.begin() + static_cast<long>(at + 188));
            fixed.insert(fixed.end(), want.data.begin() + static_cast<long>(at),
                         want.data.begin() + static_cast<long>(at + 188));
        }
        for (const char* pid : {"auto", "0x100"}) {
            SCOPED_TRACE(pid);
            clear();
            put("cam.m2ts", file);
            toolresult t = run({"-s", "cam.m2ts", pid});
            EXPECT_EQ(t.out, summary("cam.m2ts", want.fixed, want.packets));
            EXPECT_EQ(t.err, "");
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(samebytes(get("cam.m2ts.out"), fixed));
            toolresult s = run({"-", pid}, {.stdoutis = childsetup::output::file, .inputfile = "cam.m2ts",
                                            .outputfile = "out"});
            EXPECT_EQ(s.err, summary("-", want.fixed, want.packets));
            EXPECT_EQ(s.status, 0);
            EXPECT_TRUE(samebytes(get("out"), fixed));
        }
    }
}
