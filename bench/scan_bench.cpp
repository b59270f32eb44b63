// The scan over real MPEG-2 video: the bundled sample, 1.4 MB, more than a
// processor's L2 cache holds, scanned a piece at a time as the tool reads
// it, by each way of searching inside the payloads, and by the plain
// reference; and one piece of it scanned again and again, as it stays in the
// cache between the tool's read of it and its scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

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

// The first `len` bytes of the sample as one chunk in pieces of
// `piecesize`; the patched bytes are put back after each pass, so that every
// pass patches the same headers, those the plain search patches.
void pieces(benchmark::State& state, findfn find, size_t len)
{
    std::vector<uint8_t> data = sample();
    data.resize(std::min(len, data.size()));
    std::vector<position> patched(piecesize / headerlength + 2);
    std::vector<size_t> at;
    int64_t headers = 0;
    scancontext c;
    bool syncerror = false;
    for (auto _ : state) {
        c.select(videopid);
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
            for (int32_t i = 0; i < r.patched; i++)
                at.push_back(from + static_cast<size_t>(patched[static_cast<size_t>(i)]));
            from += static_cast<size_t>(r.scanned);
        }
        scanendchunk(c);
        headers = static_cast<int64_t>(at.size());
        for (size_t p : at)
            data[p] = vertical1088;
        benchmark::DoNotOptimize(data.data());
    }
    std::vector<uint8_t> copy = sample();
    copy.resize(data.size());
    refscan ref{copy.data(), static_cast<int32_t>(copy.size()), videopid};
    if (headers != ref.patchchunk() || syncerror)
        state.SkipWithError("not the headers the plain search patches");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["headers"] = static_cast<double>(headers);
}

// The whole sample.
constexpr size_t whole = SIZE_MAX;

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

}  // namespace

BENCHMARK_MAIN();
