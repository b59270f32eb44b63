// The scan over real MPEG-2 video: the bundled sample, 1.4 MB, more than a
// processor's L2 cache holds, scanned a piece at a time as the tool reads
// it, by each way of searching inside the payloads, and by the plain
// reference; and one piece of it scanned again and again, as it stays in the
// cache between the tool's read of it and its scan. And the sample's video
// dealt out over four PIDs, scanned for the four and for one of them. And
// the sample's video as an elementary stream and as a program stream of
// 2048-byte packs, scanned as those forms, beside a plain copy of the same
// bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "refprogram.h"
#include "refscan.h"
#include "scan/find.h"
#include "scan/scan.h"
#include "settings.h"

namespace {

constexpr int videopid = 0x100;

std::vector<uint8_t> sample()
{
    std::ifstream in(TSHEIGHT_SAMPLE, std::ios::binary);
    std::vector<uint8_t> s((std::istreambuf_iterator<char>(in)), {});
    if (s.empty() || s.size() % packetsize != 0) {
        std::fprintf(stderr, "cannot read %s as whole packets\n", TSHEIGHT_SAMPLE);
        std::exit(1);
    }
    return s;
}

// The sample with its video packets dealt out in turn to PIDs 0x100 to
// 0x103, as a multiplex of four video streams interleaves them.
std::vector<uint8_t> fourvideos()
{
    std::vector<uint8_t> s = sample();
    int next = 0;
    for (size_t at = 0; at < s.size(); at += packetsize) {
        int pid = (s[at + 1] & pidhighmask) << 8 | s[at + 2];
        if (pid != videopid)
            continue;
        pid = videopid + next;
        next = (next + 1) % 4;
        s[at + 1] = static_cast<uint8_t>((s[at + 1] & ~pidhighmask) | pid >> 8);
        s[at + 2] = static_cast<uint8_t>(pid);
    }
    return s;
}

// The first `len` bytes of `source` as one chunk in pieces of `piecesize`,
// scanned for `pids`; the patched bytes are put back after each pass, so
// that every pass patches the same headers, those the plain search patches
// for each PID.
void pieces(benchmark::State& state, findfn find, size_t len, const std::vector<uint8_t>& source,
            const std::vector<int32_t>& pids)
{
    std::vector<uint8_t> data = source;
    data.resize(std::min(len, data.size()));
    std::vector<position> patched(piecesize / headerlength + 2);
    std::vector<size_t> at;
    int64_t headers = 0;
    scancontext c;
    bool syncerror = false;
    for (auto _ : state) {
        c.select(pids);
        c.searchwith(find);
        scanstartfile(c);
        scanstartchunk(c);
        at.clear();
        // A piece that cuts a packet leaves it for the next, as the tool's
        // reads do.
        for (size_t from = 0; from < data.size();) {
            int32_t n = static_cast<int32_t>(std::min<size_t>(piecesize, data.size() - from));
            piecescan r = scanpiece(c, data.data() + from, n, from + static_cast<size_t>(n) == data.size(),
                                    patched.data(), static_cast<int32_t>(patched.size()));
            syncerror |= r.syncerror;
            for (int32_t i = 0; i < r.fixed; i++)
                at.push_back(from + static_cast<size_t>(patched[static_cast<size_t>(i)]));
            from += static_cast<size_t>(r.scanned);
        }
        scanendchunk(c);
        headers = static_cast<int64_t>(at.size());
        for (size_t p : at)
            data[p] = vertical1088;
        benchmark::DoNotOptimize(data.data());
    }
    int64_t want = 0;
    for (int32_t pid : pids) {
        std::vector<uint8_t> copy = data;
        refscan ref{copy.data(), static_cast<int32_t>(copy.size()), pid};
        want += ref.patchchunk();
    }
    if (headers != want || syncerror)
        state.SkipWithError("not the headers the plain search patches");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["headers"] = static_cast<double>(headers);
}

// The whole sample.
constexpr size_t whole = SIZE_MAX;

void pieces(benchmark::State& state, findfn find, size_t len)
{
    pieces(state, find, len, sample(), {videopid});
}

void plain(benchmark::State& state) { pieces(state, findplain, whole); }
BENCHMARK(plain)->Unit(benchmark::kMicrosecond);

#if defined(__x86_64__) || defined(__i386__)
void sse2(benchmark::State& state) { pieces(state, findsse2, whole); }
BENCHMARK(sse2)->Unit(benchmark::kMicrosecond);

void avx2(benchmark::State& state)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2 here");
        return;
    }
    pieces(state, findavx2, whole);
}
BENCHMARK(avx2)->Unit(benchmark::kMicrosecond);

void avx512(benchmark::State& state)
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx512bw")) {
        state.SkipWithError("no AVX-512BW here");
        return;
    }
    pieces(state, findavx512, whole);
}
BENCHMARK(avx512)->Unit(benchmark::kMicrosecond);
#endif

#if defined(__aarch64__)
void neon(benchmark::State& state) { pieces(state, findneon, whole); }
BENCHMARK(neon)->Unit(benchmark::kMicrosecond);
#endif

// One piece of whole packets, the sample's first, by the search the tool
// chooses on this processor.
void piece(benchmark::State& state)
{
    pieces(state, bestfind(), piecesize / packetsize * packetsize);
}
BENCHMARK(piece)->Unit(benchmark::kMicrosecond);

// The four videos, each a PID of its own, scanned in one pass for all four,
// and for one of them, by the search the tool chooses.
void fourpids(benchmark::State& state)
{
    pieces(state, bestfind(), whole, fourvideos(), {videopid, videopid + 1, videopid + 2, videopid + 3});
}
BENCHMARK(fourpids)->Unit(benchmark::kMicrosecond);

void oneoffour(benchmark::State& state)
{
    pieces(state, bestfind(), whole, fourvideos(), {videopid});
}
BENCHMARK(oneoffour)->Unit(benchmark::kMicrosecond);

// The plain byte-by-byte search over the same bytes as one chunk.
void reference(benchmark::State& state)
{
    std::vector<uint8_t> data = sample();
    int64_t headers = 0;
    for (auto _ : state) {
        std::vector<uint8_t> b = data;
        refscan r{b.data(), static_cast<int32_t>(b.size()), videopid};
        headers = r.patchchunk();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["headers"] = static_cast<double>(headers);
}
BENCHMARK(reference)->Unit(benchmark::kMicrosecond);

// The sample's video payload, the elementary stream that its packets carry.
std::vector<uint8_t> samplevideo()
{
    std::vector<uint8_t> s = sample(), es;
    for (size_t at = 0; at < s.size(); at += packetsize) {
        const uint8_t* p = s.data() + at;
        int pid = (p[pidhighbyte] & pidhighmask) << 8 | p[pidlowbyte];
        if (pid != videopid || (p[afcbyte] & afcpayloadonly) == 0)
            continue;
        size_t start = (p[afcbyte] & afcmask) == afcpayloadonly ? payloadonlystart
                                                                 : afpayloadstart + size_t{p[aflengthbyte]};
        if (start < packetsize)
            es.insert(es.end(), p + start, p + packetsize);
    }
    return es;
}

// The same video as a program stream, as a DVD's: packs of 2048 bytes, each
// a pack header and one video PES packet with a PTS.
std::vector<uint8_t> sampleprogram()
{
    std::vector<uint8_t> es = samplevideo(), ps;
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    constexpr size_t packbytes = 2048, pesfixed = 6 + 3 + 5;
    constexpr size_t room = packbytes - sizeof pack - pesfixed;
    for (size_t at = 0; at < es.size(); at += room) {
        size_t n = std::min(room, es.size() - at);
        size_t length = 3 + 5 + n;
        const uint8_t pes[] = {0x00, 0x00, 0x01, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                               0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        ps.insert(ps.end(), pack, pack + sizeof pack);
        ps.insert(ps.end(), pes, pes + sizeof pes);
        ps.insert(ps.end(), es.begin() + static_cast<long>(at), es.begin() + static_cast<long>(at + n));
    }
    ps.insert(ps.end(), {0x00, 0x00, 0x01, 0xB9});
    return ps;
}

// `data` scanned as `form` in pieces of `piecesize`, the patched bytes put
// back after each pass; the headers must be those the plain reference
// patches.
void formpieces(benchmark::State& state, streamform form, const std::vector<uint8_t>& source)
{
    std::vector<uint8_t> data = source;
    std::vector<position> patched(piecesize / headerlength + 2);
    std::vector<size_t> at;
    bool broken = false;
    scancontext c;
    c.form(form);
    for (auto _ : state) {
        scanstartfile(c);
        scanstartchunk(c);
        at.clear();
        for (size_t from = 0; from < data.size();) {
            int32_t n = static_cast<int32_t>(std::min<size_t>(piecesize, data.size() - from));
            piecescan r = scanpiece(c, data.data() + from, n, false, patched.data(),
                                    static_cast<int32_t>(patched.size()));
            broken |= r.syncerror;
            for (int32_t i = 0; i < r.fixed; i++)
                at.push_back(from + static_cast<size_t>(patched[static_cast<size_t>(i)]));
            from += static_cast<size_t>(r.scanned);
        }
        scanendchunk(c);
        for (size_t p : at)
            data[p] = vertical1088;
        benchmark::DoNotOptimize(data.data());
    }
    formresult want = form == streamform::elementary ? refelementary(source) : refprogram(source);
    if (broken || static_cast<long long>(at.size()) != want.fixed || want.fixed == 0)
        state.SkipWithError("not the headers the plain search patches");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["headers"] = static_cast<double>(at.size());
}

void elementary(benchmark::State& state) { formpieces(state, streamform::elementary, samplevideo()); }
BENCHMARK(elementary)->Unit(benchmark::kMicrosecond);

void program(benchmark::State& state) { formpieces(state, streamform::program, sampleprogram()); }
BENCHMARK(program)->Unit(benchmark::kMicrosecond);

// A copy of the program stream's bytes, piece by piece: what memory speed
// is for the two above.
void copy(benchmark::State& state)
{
    std::vector<uint8_t> data = sampleprogram(), to(data.size());
    for (auto _ : state) {
        for (size_t from = 0; from < data.size(); from += piecesize)
            std::memcpy(to.data() + from, data.data() + from, std::min<size_t>(piecesize, data.size() - from));
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(copy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
