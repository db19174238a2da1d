// Transition and filter pixel loops against memcpy of the same 640x480 frame, plain and fast
// forms side by side. Each benchmark reports "x_memcpy": its time per step divided by the
// time of one memcpy of the frame at the same depth, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/TransitionKernels.h"

namespace {

constexpr int kW = 640, kH = 480;

struct CFrames {
    int format, bpp, pitch;
    std::vector<uint8_t> before, after, out;
    explicit CFrames(int f) : format(f), bpp(FormatBytes(f)), pitch(kW * FormatBytes(f))
    {
        std::mt19937 rng(1);
        before.resize(static_cast<size_t>(pitch) * kH);
        after.resize(before.size());
        out.resize(before.size());
        for (auto& b : before)
            b = uint8_t(rng());
        for (auto& b : after)
            b = uint8_t(rng());
    }
    CMixRows Rows()
    {
        CMixRows r;
        r.out = out.data();
        r.before = before.data();
        r.after = after.data();
        r.outPitch = r.beforePitch = r.afterPitch = pitch;
        r.width = kW;
        r.height = kH;
        return r;
    }
};

// Nanoseconds of one memcpy of the frame (best of a few runs).
double MemcpyNs(size_t bytes)
{
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / 20;
        best = std::min(best, ns);
    }
    return best;
}

const CTransitionKernels* Form(int index)
{
    switch (index) {
    case 0: return &PlainTransitionKernels();
    case 1: return Sse2TransitionKernels();
    default: return (__builtin_cpu_supports("avx2")) ? Avx2TransitionKernels() : nullptr;
    }
}

const int kFormatsByArg[] = {kFormat565, kFormat24, kFormat32};

template <class Fn>
void Measure(benchmark::State& state, CFrames& f, Fn&& fn)
{
    const double base = MemcpyNs(f.before.size());
    int64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fn();
        benchmark::ClobberMemory();
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    state.counters["x_memcpy"] = n ? ns / n / base : 0;
}

void BM_Memcpy(benchmark::State& state)
{
    CFrames f(kFormatsByArg[state.range(0)]);
    Measure(state, f, [&] { std::memcpy(f.out.data(), f.before.data(), f.before.size()); });
}

void BM_Crossfade(benchmark::State& state)
{
    const CTransitionKernels* k = Form(int(state.range(0)));
    if (!k) {
        state.SkipWithError("form not available");
        return;
    }
    CFrames f(kFormatsByArg[state.range(1)]);
    state.SetLabel(k->name);
    Measure(state, f, [&] { k->crossfade(f.format, f.Rows(), 100); });
}

// The heaviest wipe step: every pixel eligible and still fading.
void BM_MaskWipe(benchmark::State& state)
{
    const CTransitionKernels* k = Form(int(state.range(0)));
    if (!k) {
        state.SkipWithError("form not available");
        return;
    }
    CFrames f(kFormatsByArg[state.range(1)]);
    state.SetLabel(k->name);
    std::vector<uint16_t> mask(kW * kH, 0), alpha(kW * kH, 0);
    int steps = 0;
    Measure(state, f, [&] {
        if (++steps == 200) {
            // start over before any pixel finishes (1 per step from 0)
            std::fill(alpha.begin(), alpha.end(), 0);
            steps = 0;
        }
        CWipeRows s;
        s.mask = mask.data();
        s.alpha = alpha.data();
        s.pitch = kW;
        s.threshold = 256;
        s.increment = 1;
        s.eligible = kW * kH;
        s.remaining = kW * kH;
        benchmark::DoNotOptimize(k->wipe(f.format, f.Rows(), s));
    });
}

void BM_Filter(benchmark::State& state)
{
    const CTransitionKernels* k = Form(int(state.range(0)));
    if (!k) {
        state.SkipWithError("form not available");
        return;
    }
    CFrames f(kFormatsByArg[state.range(1)]);
    state.SetLabel(k->name);
    Measure(state, f, [&] { k->filter(f.format, f.before.data(), f.pitch, f.out.data(), f.pitch, kW, kH); });
}

// args: form (0 plain, 1 sse2, 2 avx2), depth (0 16-bit, 1 24-bit, 2 32-bit)
BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crossfade)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskWipe)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Filter)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace
