// The 256-level alpha blend of a 640x480 sprite at 16, 24 and 32 bits, per form (0 plain,
// 1 SSE2, 2 AVX2), against one memcpy of the frame at the same depth (bench/BenchCommon.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchCommon.h"
#include "platform/CpuFeatures.h"
#include "resource/AlphaBlend.h"

namespace {

// Times BlendAlpha256 over a full frame of random pixels and weights, once per depth and form.
// Each run builds its buffers, selects the form by overriding the processor features, hands the
// loop to TimeAgainstFrame and resets the features afterwards. The size must equal the baseline's
// frame, or the ratio loses its meaning.
constexpr int kW = 640, kH = 480;

void BM_BlendAlpha256(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const int level = int(state.range(1));
    CCpuFeatures f;
    f.sse2 = level >= 1 && CpuFeatures().sse2;
    f.avx2 = level >= 2 && CpuFeatures().avx2;
    // Skipping comes before the override, so there is nothing to reset; the summary table leaves
    // such runs out.
    if ((level == 1 && !f.sse2) || (level == 2 && !f.avx2)) {
        state.SkipWithError("form not available on this processor");
        return;
    }
    const CPixelFormat format = CPixelFormat::FromDepth(depth);
    const int pitch = kW * format.bytesPerPixel;
    const size_t bytes = size_t(pitch) * kH;
    std::vector<uint8_t> target(bytes), main(bytes), work(bytes);
    std::vector<uint16_t> weights(size_t(kW) * kH);
    std::vector<uint8_t> weights3(size_t(kW) * kH * 3);
    // The fixed seed gives every form at one depth the same pixels and weights.
    std::mt19937 rng(7);
    for (size_t i = 0; i < bytes; ++i) {
        target[i] = uint8_t(rng());
        work[i] = uint8_t(rng());
    }
    // Modulo 257 rather than 256, so that the weight 256 itself occurs.
    for (auto& w : weights)
        w = uint16_t(rng() % 257);
    for (auto& w : weights3)
        w = uint8_t(rng());
    AlphaSpriteView v;
    v.width = kW;
    v.height = kH;
    v.depth = depth;
    v.alphaWidth = kW;
    v.alphaHeight = kH;
    v.alphaWords = weights.data();
    v.alpha3 = weights3.data();
    LockedSurface t{target.data(), pitch, kW, kH}, m{main.data(), pitch, kW, kH}, w{work.data(), pitch, kW, kH};

    OverrideCpuFeatures(f);
    bench::TimeAgainstFrame(state, depth, level, [&] {
        BlendAlpha256(v, t, m, w, format);
        benchmark::DoNotOptimize(main.data());
    });
    // Without this the override would still apply to the benchmarks that run later.
    ResetCpuFeatures();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(BM_BlendAlpha256)->ArgsProduct({{16, 24, 32}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace
