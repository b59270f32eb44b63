// libFuzzer target over the scan: arbitrary bytes as a file of one chunk, or
// of two, patched by the real scan (src/scan) and by the plain reference
// (tests/support/refscan.h), which must agree.
//
// Input: two bytes of PID (big-endian, the low 14 bits: 0x2000 and up select
// nothing; the top bit: the data is M2TS, 192-byte packets, each 188-byte
// packet after a 4-byte header), one byte that splits the data after that
// many whole packets into two chunks (0, or past the end: one chunk), one
// byte that sets the sizes of the pieces the chunks are scanned in, then
// the data. Each piece lies in a buffer of exactly its length, so that a
// read past it is caught. M2TS is checked as its 188-byte packets alone
// (the headers taken off, a last one cut within its header dropped): the
// real scan's bytes, counts and list, its headers left as they were, are
// the reference's over those packets.
//
// Checked, chunk by chunk: both scans see a bad sync byte, or neither does
// (the tool then writes nothing of that chunk, so the rest does not matter
// and the file ends there). Otherwise: `packets` is the reference's; the
// count is the number of bytes changed; every change is a 0x40 made 0x38 at
// the seventh byte of a sequence header of the selected payload; the
// positions the pieces list in `patched` are those changes; and over the whole file
// the bytes and the count are those of the reference run on all the data
// at once (a header cut by the split is found through the carry).
//
// The second bit from the top of the PID bytes turns on -d's reading past
// damage: the data goes through the pass (src/pass.cpp), of 188- or
// 192-byte packets, from a source of the file's kind or, where the split
// byte is odd, a stream's whose reads come short as the piece sizes say,
// into a sink that takes all of each piece; the bytes, the counts and the
// damage met must be those of support/damage.h's reference, which cuts the
// stretches by its own walk and patches each whole one alone. The piece
// buffer is exactly `passbufferbytes` long.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "damage.h"
#include "pass.h"
#include "pieces.h"
#include "refscan.h"
#include "scan/scan.h"

namespace {

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "scan_fuzz: %s\n", what);
        std::abort();
    }
}

// A buffer of exactly `n` bytes holding a copy of `from`.
std::unique_ptr<uint8_t[]> exactcopy(const uint8_t* from, size_t n)
{
    std::unique_ptr<uint8_t[]> b(new uint8_t[n]);
    if (n > 0)
        std::memcpy(b.get(), from, n);
    return b;
}

// The positions of the selected payload, in order, as the reference's cursor
// walks them over the unpatched data.
std::vector<int32_t> payloadpositions(const uint8_t* data, int32_t n, int32_t pid)
{
    std::unique_ptr<uint8_t[]> copy = exactcopy(data, static_cast<size_t>(n));
    refscan walk;
    walk.buffer = copy.get();
    walk.datalen = n;
    walk.pid = pid;
    std::vector<int32_t> pos;
    for (int32_t p = walk.nextbyte(0); p != 0; p = walk.nextbyte(p))
        pos.push_back(p);
    return pos;
}

bool headerbytes(const uint8_t* data, const std::vector<int32_t>& pos, size_t i)
{
    return data[pos[i]] == 0x00 && data[pos[i + 1]] == 0x00 && data[pos[i + 2]] == 0x01 &&
           data[pos[i + 3]] == 0xB3 && (data[pos[i + 5]] & 0x0F) == 0x04 &&
           data[pos[i + 6]] == 0x40;
}

constexpr int32_t lead = m2tspacketsize - packetsize;

// The 188-byte packets of the M2TS `file` (`n` bytes), its headers taken off.
std::vector<uint8_t> packetsof(const uint8_t* file, int32_t n)
{
    std::vector<uint8_t> ts;
    for (int32_t at = 0; at < n; at += m2tspacketsize)
        if (n - at > lead)
            ts.insert(ts.end(), file + at + lead, file + std::min(at + m2tspacketsize, n));
    return ts;
}

// The offset in those packets of the byte at `i` of the file, past a header.
int32_t inpackets(int32_t i)
{
    return i / m2tspacketsize * packetsize + i % m2tspacketsize - lead;
}

// The M2TS input: the real scan over the file, in pieces, against the
// reference over its 188-byte packets, each chunk apart.
int m2tsinput(int32_t pid, uint8_t cutbyte, uint8_t piecebyte, const uint8_t* data, int32_t datalen)
{
    uint32_t step = 0;
    auto nextsize = [&]() -> int32_t {
        if (piecebyte < 128)
            return piecebyte == 0 ? datalen : 1 + piecebyte * 3;
        step = step * 1103515245u + piecebyte;
        return 1 + static_cast<int32_t>((step >> 16) % 700);
    };
    int32_t cut = cutbyte * m2tspacketsize;
    if (cut == 0 || cut >= datalen)
        cut = datalen;
    const int32_t chunkstart[2] = {0, cut};
    const int32_t chunklen[2] = {cut, datalen - cut};
    scancontext c;
    c.select(pid);
    c.packetbytes(m2tspacketsize);
    scanstartfile(c);
    for (int k = 0; k < 2 && chunklen[k] > 0; k++) {
        const uint8_t* original = data + chunkstart[k];
        std::unique_ptr<uint8_t[]> real = exactcopy(original, static_cast<size_t>(chunklen[k]));
        std::vector<int32_t> listed;
        piecescan got = scaninpieces(c, real.get(), chunklen[k], nextsize, &listed);

        std::vector<uint8_t> ts = packetsof(original, chunklen[k]);
        std::unique_ptr<uint8_t[]> ref = exactcopy(ts.data(), ts.size());
        refscan r;
        r.buffer = ref.get();
        r.datalen = static_cast<int32_t>(ts.size());
        r.pid = pid;
        int64_t fixed = r.patchchunk();
        require(got.syncerror == r.syncerror, "M2TS: the scans disagree on a bad sync byte");
        if (r.syncerror)
            return 0;
        require(got.searches == r.packets, "M2TS: packets differs from the reference's");
        // A header the split cuts is patched by the real scan only.
        std::vector<int32_t> changed;
        for (int32_t i = 0; i < chunklen[k]; i++) {
            if (real[i] == original[i])
                continue;
            require(i % m2tspacketsize >= lead, "M2TS: a header's byte changed");
            require(original[i] == 0x40 && real[i] == 0x38, "M2TS: a change that is not 0x40 to 0x38");
            changed.push_back(i);
            if (k == 0 || i >= 7 * m2tspacketsize)
                require(ref[inpackets(i)] == 0x38, "M2TS: a change the reference does not make");
        }
        require(got.fixed == static_cast<int32_t>(changed.size()), "M2TS: the count is not the bytes changed");
        require(listed == changed, "M2TS: the patch list is not the bytes changed");
        for (size_t i = 0; i < ts.size(); i++)
            if (ref[i] != ts[i])
                require(real[i / packetsize * m2tspacketsize + lead + i % packetsize] == 0x38,
                        "M2TS: a change of the reference's that the real scan does not make");
        require(k == 1 || got.fixed == fixed, "M2TS: the count differs from the reference's");
    }
    return 0;
}

// A source in memory; a stream's reads come as long as `sizes` says.
class memorysource final : public passsource {
public:
    memorysource(kind k, const uint8_t* data, int32_t n, std::function<int32_t()> sizes)
        : passsource(k), data(data), n(n), sizes(std::move(sizes))
    {
    }
    platform::error read(uint8_t* buf, int32_t want, int32_t& got, bool& ended) override
    {
        got = std::min(want, n - at);
        if (what == kind::stream)
            got = std::min(got, sizes());
        std::memcpy(buf, data + at, static_cast<size_t>(got));
        at += got;
        ended = what == kind::file ? got < want : got == 0;
        return {};
    }
    outcome stopping() override { return {}; }
    void progress(int64_t) override {}
    outcome readfailed(const platform::error&) override { return outcome::failure(); }
    outcome syncfailed(int64_t) override { return outcome::failure(); }

private:
    const uint8_t* data;
    int32_t n;
    int32_t at = 0;
    std::function<int32_t()> sizes;
};

// A sink that keeps every byte it is handed.
class memorysink final : public passsink {
public:
    void start(int64_t offset) override { require(offset == static_cast<int64_t>(kept.size()), "-d: a chunk starts elsewhere"); }
    platform::error piece(const uint8_t* buf, int32_t n, std::span<const position> patched, bool,
                          int32_t& taken) override
    {
        for (position p : patched)
            require(p >= 0 && p < n && buf[p] == 0x38, "-d: a patch listed that is not there");
        kept.insert(kept.end(), buf, buf + n);
        taken = n;
        return {};
    }
    platform::error finish() override { return {}; }
    void cutback() override {}
    outcome writefailed(const platform::error&) override { return outcome::failure(); }

    std::vector<uint8_t> kept;
};

// -d: the pass over the data against the reference of damage.h.
int damagedinput(int32_t pid, bool m2ts, uint8_t splitbyte, uint8_t piecebyte, const uint8_t* data,
                 int32_t datalen)
{
    uint32_t step = 0;
    auto nextsize = [&]() -> int32_t {
        if (piecebyte < 128)
            return piecebyte == 0 ? std::max(datalen, 1) : 1 + piecebyte * 3;
        step = step * 1103515245u + piecebyte;
        return 1 + static_cast<int32_t>((step >> 16) % 700);
    };
    const int32_t packetbytes = m2ts ? m2tspacketsize : packetsize;
    const int32_t piecebytes = nextsize();
    memorysource src(splitbyte % 2 ? passsource::kind::stream : passsource::kind::file, data, datalen, nextsize);
    memorysink sink;
    const size_t room = passbufferbytes(piecebytes);
    std::unique_ptr<uint8_t[]> piece(new uint8_t[room]);
    std::vector<position> patched(room / headerlength + 2);
    const std::vector<int32_t> pids = {pid};
    passresult r = pass(src, sink, {.pids = pids, .piecebytes = piecebytes, .packetbytes = packetbytes,
                                    .buffers = {{piece.get(), room}, patched}, .damaged = true});
    require(!r.status, "-d: the pass failed");
    damagedpatched want = damagereference(bytes(data, data + datalen), {pid}, packetbytes);
    require(sink.kept == want.data, "-d: the bytes differ from the reference's");
    require(r.fixed == want.fixed, "-d: the count differs from the reference's");
    require(r.searches == want.packets, "-d: packets differs from the reference's");
    require(r.stretches == want.stretches && r.damagedbytes == want.damagedbytes && r.firstdamage == want.first,
            "-d: the damage differs from the reference's");
    require(r.length == datalen, "-d: the length is not the data's");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    constexpr size_t head = 4;
    if (size < head || size - head > static_cast<size_t>(chunksize))
        return 0;
    const int32_t pid = ((input[0] << 8) | input[1]) & 0x3FFF;
    const bool m2ts = (input[0] & 0x80) != 0;
    const uint8_t* data = input + head;
    const int32_t datalen = static_cast<int32_t>(size - head);
    if ((input[0] & 0x40) != 0)
        return damagedinput(pid, m2ts, input[2], input[3], data, datalen);
    if (m2ts)
        return m2tsinput(pid, input[2], input[3], data, datalen);
    // Pieces: one size, or sizes that step through a small cycle.
    const uint8_t piecebyte = input[3];
    uint32_t step = 0;
    auto nextsize = [&]() -> int32_t {
        if (piecebyte < 128)
            return piecebyte == 0 ? datalen : 1 + piecebyte * 3;
        step = step * 1103515245u + piecebyte;
        return 1 + static_cast<int32_t>((step >> 16) % 700);
    };
    int32_t cut = input[2] * packetsize;
    if (cut == 0 || cut >= datalen)
        cut = datalen;
    const int32_t chunkstart[2] = {0, cut};
    const int32_t chunklen[2] = {cut, datalen - cut};

    // The real scan, as the tool runs it over one file.
    scancontext c;
    c.select(pid);
    scanstartfile(c);
    std::vector<uint8_t> patched(data, data + datalen);
    int64_t count = 0;
    int64_t packets = 0, refpackets = 0;
    for (int k = 0; k < 2 && chunklen[k] > 0; k++) {
        const uint8_t* original = data + chunkstart[k];
        std::unique_ptr<uint8_t[]> real = exactcopy(original, static_cast<size_t>(chunklen[k]));
        std::unique_ptr<uint8_t[]> ref = exactcopy(original, static_cast<size_t>(chunklen[k]));
        std::vector<int32_t> listed;
        piecescan got = scaninpieces(c, real.get(), chunklen[k], nextsize, &listed);
        int32_t n = got.fixed;
        packets += got.searches;

        refscan r;
        r.buffer = ref.get();
        r.datalen = chunklen[k];
        r.pid = pid;
        r.patchchunk();
        require(got.syncerror == r.syncerror, "the scans disagree on a bad sync byte");
        if (r.syncerror)
            return 0;
        refpackets += r.packets;
        require(packets == refpackets, "packets differs from the reference's");

        std::vector<int32_t> changed;
        for (int32_t i = 0; i < chunklen[k]; i++) {
            if (real[i] == original[i])
                continue;
            require(original[i] == 0x40 && real[i] == 0x38, "a change that is not 0x40 to 0x38");
            changed.push_back(i);
        }
        require(n == static_cast<int32_t>(changed.size()), "the count is not the bytes changed");
        require(listed == changed, "the patch list is not the bytes changed");
        std::memcpy(patched.data() + chunkstart[k], real.get(), static_cast<size_t>(chunklen[k]));
        count += n;
    }

    // Every change sits at byte 7 of a header of the selected payload.
    std::vector<int32_t> pos = payloadpositions(data, datalen, pid);
    size_t at = 0;
    int64_t changes = 0;
    for (int32_t i = 0; i < datalen; i++) {
        if (patched[i] == data[i])
            continue;
        changes++;
        while (at < pos.size() && pos[at] < i)
            at++;
        require(at < pos.size() && pos[at] == i && at >= 6 && headerbytes(data, pos, at - 6),
                "a change outside byte 7 of a header of the selected payload");
    }
    require(changes == count, "the counts do not add up to the bytes changed");
    if (datalen == 0)
        return 0;

    // The same as the reference over the whole file at once.
    std::unique_ptr<uint8_t[]> whole = exactcopy(data, static_cast<size_t>(datalen));
    refscan w;
    w.buffer = whole.get();
    w.datalen = datalen;
    w.pid = pid;
    int64_t wholecount = w.patchchunk();
    require(!w.syncerror, "the reference finds a bad sync byte over the whole file only");
    require(count == wholecount, "the count differs from the reference's over the whole file");
    require(std::memcmp(patched.data(), whole.get(), static_cast<size_t>(datalen)) == 0,
            "the bytes differ from the reference's over the whole file");
    return 0;
}
