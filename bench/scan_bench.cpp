// The patch scan over real MPEG-2 video: the bundled sample repeated to
// nearly a whole chunk, scanned as one chunk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "refscan.h"
#include "scan/scan.h"

namespace {

constexpr int videopid = 0x100;
constexpr size_t chunkbytes = 72351612 / 7430 / 188 * 7430 * 188;  // whole samples in one chunk

std::vector<uint8_t> samplechunk()
{
    std::ifstream in(TSHEIGHT_SAMPLE, std::ios::binary);
    std::vector<uint8_t> sample((std::istreambuf_iterator<char>(in)), {});
    if (sample.empty() || sample.size() % packetsize != 0) {
        std::fprintf(stderr, "cannot read %s as whole packets\n", TSHEIGHT_SAMPLE);
        std::exit(1);
    }
    std::vector<uint8_t> chunk;
    while (chunk.size() + sample.size() <= chunkbytes)
        chunk.insert(chunk.end(), sample.begin(), sample.end());
    return chunk;
}

// Times `scan` (chunk, length) -> headers over a fresh copy of the chunk each
// time, so that every header is patched again.
template <class scanner>
void run(benchmark::State& state, scanner scanchunk)
{
    std::vector<uint8_t> chunk = samplechunk();
    int64_t headers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> b = chunk;
        state.ResumeTiming();
        headers = scanchunk(b.data(), static_cast<int32_t>(b.size()));
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
    state.counters["headers"] = static_cast<double>(headers);
}

void fast(benchmark::State& state)
{
    run(state, [](uint8_t* b, int32_t n) {
        scanstartfile();
        scan.buffer = b;
        scan.datalen = n;
        scan.pid = videopid;
        return patchchunk();
    });
}

void reference(benchmark::State& state)
{
    run(state, [](uint8_t* b, int32_t n) {
        refscan r{b, n, videopid};
        return r.patchchunk();
    });
}

BENCHMARK(fast)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
