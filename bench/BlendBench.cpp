// The 256-level alpha blend of a 640x480 sprite at 16 and 32 bits, per form (0 plain,
// 1 SSE2, 2 AVX2). The counter "x_memcpy" is one blend's time divided by the time memcpy
// takes for the same number of bytes (one surface's pixels), measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "platform/CpuFeatures.h"
#include "resource/AlphaBlend.h"

namespace {

constexpr int kW = 640, kH = 480;

double BlendMemcpyNs(size_t bytes)
{
    std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
    const int reps = 200;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps;
}

void BM_BlendAlpha256(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const int level = int(state.range(1));
    CCpuFeatures f;
    f.sse2 = level >= 1 && CpuFeatures().sse2;
    f.avx2 = level >= 2 && CpuFeatures().avx2;
    if ((level == 1 && !f.sse2) || (level == 2 && !f.avx2)) {
        state.SkipWithError("form not available on this processor");
        return;
    }
    const CPixelFormat format = CPixelFormat::FromDepth(depth);
    const int pitch = kW * format.bytesPerPixel;
    const size_t bytes = size_t(pitch) * kH;
    std::vector<uint8_t> target(bytes), main(bytes), work(bytes);
    std::vector<uint16_t> weights(size_t(kW) * kH);
    std::mt19937 rng(7);
    for (size_t i = 0; i < bytes; ++i) {
        target[i] = uint8_t(rng());
        work[i] = uint8_t(rng());
    }
    for (auto& w : weights)
        w = uint16_t(rng() % 257);
    AlphaSpriteView v;
    v.width = kW;
    v.height = kH;
    v.depth = depth;
    v.alphaWidth = kW;
    v.alphaHeight = kH;
    v.alphaWords = weights.data();
    LockedSurface t{target.data(), pitch, kW, kH}, m{main.data(), pitch, kW, kH}, w{work.data(), pitch, kW, kH};

    const double base = BlendMemcpyNs(bytes);
    OverrideCpuFeatures(f);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        BlendAlpha256(v, t, m, w, format);
        benchmark::DoNotOptimize(main.data());
        benchmark::ClobberMemory();
    }
    auto t1 = std::chrono::steady_clock::now();
    ResetCpuFeatures();
    double perIter = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(state.iterations());
    state.counters["x_memcpy"] = perIter / base;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(BM_BlendAlpha256)->ArgsProduct({{16, 32}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace
