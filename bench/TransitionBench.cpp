// Transition and filter pixel loops against memcpy of the same 640x480 frame, plain and fast
// forms side by side (args: depth 16, 24 or 32, then form 0 plain, 1 SSE2, 2 AVX2). Counters
// as bench/BenchCommon.h describes them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchCommon.h"
#include "graphics/TransitionKernels.h"

namespace {

// Each benchmark looks up a kernel table by form, fills a set of frames in the requested depth and
// hands one kernel call, wrapped in a lambda, to bench::TimeAgainstFrame. The lookup comes first,
// so a form that cannot run here is reported as skipped before any frame is allocated. The frames
// have to outlive the timing, because the kernels get raw pointers into them.
constexpr int kW = 640, kH = 480;

struct CFrames {
    int format, bpp, pitch;
    std::vector<uint8_t> before, after, out;
    explicit CFrames(int f) : format(f), bpp(FormatBytes(f)), pitch(kW * FormatBytes(f))
    {
        // The fixed seed gives the same bytes in every run, so the forms of one depth work on
        // identical pixels.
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

const CTransitionKernels* Form(int index)
{
    switch (index) {
    case 0: return &PlainTransitionKernels();
    case 1: return Sse2TransitionKernels();
    // The processor is asked before the AVX2 table is, and null tells the caller to skip. Any
    // index other than 0 and 1 lands here.
    default: return bench::HasAvx2() ? Avx2TransitionKernels() : nullptr;
    }
}

void BM_Crossfade(benchmark::State& state)
{
    const int depth = int(state.range(0)), form = int(state.range(1));
    const CTransitionKernels* k = Form(form);
    if (!k) {
        state.SkipWithError("form not available");
        return;
    }
    CFrames f(depth);
    state.SetLabel(k->name);
    bench::TimeAgainstFrame(state, depth, form, [&] { k->crossfade(f.format, f.Rows(), 100); });
}

// The heaviest wipe step: every pixel eligible and still fading.
void BM_MaskWipe(benchmark::State& state)
{
    const int depth = int(state.range(0)), form = int(state.range(1));
    const CTransitionKernels* k = Form(form);
    if (!k) {
        state.SkipWithError("form not available");
        return;
    }
    CFrames f(depth);
    state.SetLabel(k->name);
    // An all-zero mask lies below the threshold of 256 set further down, which agrees with
    // eligible counting all 307200 pixels.
    std::vector<uint16_t> mask(kW * kH, 0), alpha(kW * kH, 0);
    int steps = 0;
    bench::TimeAgainstFrame(state, depth, form, [&] {
        // The counter is raised before the test, so calls 1 to 199 add up to 199 per pixel. Call
        // 200 clears alpha and then still runs a step, so later rounds reach 200.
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
    const int depth = int(state.range(0)), form = int(state.range(1));
    const CTransitionKernels* k = Form(form);
    if (!k) {
        state.SkipWithError("form not available");
        return;
    }
    CFrames f(depth);
    state.SetLabel(k->name);
    // Source and destination are separate buffers, so each pass filters the same input instead of
    // its own last result.
    bench::TimeAgainstFrame(state, depth, form, [&] { k->filter(f.format, f.before.data(), f.pitch, f.out.data(), f.pitch, kW, kH); });
}

BENCHMARK(BM_Crossfade)->ArgsProduct({{16, 24, 32}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskWipe)->ArgsProduct({{16, 24, 32}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Filter)->ArgsProduct({{16, 24, 32}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

}  // namespace
