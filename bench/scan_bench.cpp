// The patch scan over real MPEG-2 video: the bundled sample repeated to
// 16 MiB of whole packets, scanned as one chunk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "refscan.h"
#include "scan/scan.h"

namespace {

constexpr int videopid = 0x100;
constexpr size_t chunkbytes = 16u << 20;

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

void fast(benchmark::State& state)
{
    std::vector<uint8_t> chunk = samplechunk();
    int64_t headers = 0;
    for (auto _ : state) {
        // A fresh copy each time, so every header is patched again.
        state.PauseTiming();
        std::vector<uint8_t> b = chunk;
        state.ResumeTiming();
        scanstartfile();
        scan.buffer = b.data();
        scan.datalen = static_cast<int32_t>(b.size());
        scan.pid = videopid;
        headers = patchchunk();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
    state.counters["headers"] = static_cast<double>(headers);
}

void reference(benchmark::State& state)
{
    std::vector<uint8_t> chunk = samplechunk();
    int64_t headers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> b = chunk;
        state.ResumeTiming();
        refscan r{b.data(), static_cast<int32_t>(b.size()), videopid};
        headers = r.patchchunk();
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
    state.counters["headers"] = static_cast<double>(headers);
}

BENCHMARK(fast)->Unit(benchmark::kMillisecond);
BENCHMARK(reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
