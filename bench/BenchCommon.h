// What every benchmark shares: the baselines measured in the same run and the counters the
// summary table (BenchMain.cpp) reads.
//
// Baselines:
//   - pixel work: one memcpy of a 640x480 frame at the same depth (FrameMemcpyNs);
//   - the script machine: the same computation in Lua 5.4, timed in a child process;
//   - sound: one memcpy of a 640x480 frame at 32 bits as well, so every figure in the table is
//     measured against the same yardstick (the sound rows add their share of real time).
// Counters every row sets (through Report):
//   ns       time of one iteration in nanoseconds (measured by the benchmark itself)
//   ratio    ns divided by the baseline's time
//   depth    the pixel depth of the row (0 when it has none)
//   form     -1 no pixel-loop form, 0 plain, 1 SSE2, 2 AVX2
//   base     0 frame memcpy, 1 Lua 5.4
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessPlatform.h"

namespace bench {

constexpr int kFrameW = 640, kFrameH = 480;

enum : int { kBaseFrameMemcpy = 0, kBaseLua = 1 };
enum : int { kNoForm = -1, kPlain = 0, kSse2 = 1, kAvx2 = 2 };

inline int BytesOfDepth(int depth) { return depth == 24 ? 3 : depth == 32 ? 4 : 2; }

// Nanoseconds of one memcpy of `bytes` bytes between two warm buffers: the best of several
// runs, so that the baseline is the machine's real copying speed and ratios err high.
inline double MemcpyNs(size_t bytes)
{
    static std::map<size_t, double> cache;
    if (auto it = cache.find(bytes); it != cache.end())
        return it->second;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 0);
    std::memcpy(b.data(), a.data(), bytes);
    double best = 1e30;
    for (int run = 0; run < 9; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        constexpr int kReps = 20;
        for (int i = 0; i < kReps; ++i) {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ns / kReps);
    }
    cache[bytes] = best;
    return best;
}

// One memcpy of a 640x480 frame at `depth` (15 and 16 share two bytes a pixel).
inline double FrameMemcpyNs(int depth) { return MemcpyNs(size_t(kFrameW) * kFrameH * BytesOfDepth(depth)); }

// Seconds per pass of a Lua 5.4 loop body run `passes` times, timed inside the child (its
// os.clock, so start-up is left out). The body sees locals i (the pass) and s (the sum).
// 0 when lua5.4 cannot be run.
inline double LuaSecondsPerPass(const std::string& body, long passes)
{
    static std::map<std::string, double> cache;
    const std::string key = body + "#" + std::to_string(passes);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    std::string cmd = "lua5.4 -e \"local best=1e9 for run=1,5 do local t=os.clock() local i,s=0,0 while i < " +
                      std::to_string(passes) + " do " + body +
                      " end local e=os.clock()-t if e < best then best=e end end print(best)\" 2>/dev/null";
    double seconds = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &seconds) != 1)
            seconds = 0;
        pclose(p);
    }
    const double per = seconds > 0 ? seconds / double(passes) : 0;
    cache[key] = per;
    return per;
}

// Sets the counters of one row from the time the benchmark measured itself.
inline void Report(benchmark::State& state, double totalNs, int64_t iterations, double baselineNs, int depth,
                   int form = kNoForm, int base = kBaseFrameMemcpy)
{
    const double ns = iterations > 0 ? totalNs / double(iterations) : 0;
    state.counters["ns"] = ns;
    state.counters["ratio"] = baselineNs > 0 ? ns / baselineNs : 0;
    state.counters["depth"] = depth;
    state.counters["form"] = form;
    state.counters["base"] = base;
}

// Times the benchmark's loop around fn() and reports against the frame memcpy at `depth`.
template <class Fn>
void TimeAgainstFrame(benchmark::State& state, int depth, int form, Fn&& fn)
{
    const double base = FrameMemcpyNs(depth);
    int64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fn();
        benchmark::ClobberMemory();
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    Report(state, ns, n, base, depth, form);
}

inline double SinceNs(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// The headless platform the benchmarks that need one share (32-bit display), its trace sent
// to a file so that reports do not interleave with the table. Installed on first use.
inline CHeadlessPlatform& SharedPlatform()
{
    static std::unique_ptr<CHeadlessPlatform> p = [] {
        auto q = std::make_unique<CHeadlessPlatform>(32);
        q->SetTraceFile("/tmp/tamberin-bench-trace.txt");
        CPlatform::Set(q.get());
        return q;
    }();
    if (!CPlatform::Exists())
        CPlatform::Set(p.get());
    return *p;
}

// The graphic and mask archives the benchmarks share (bench/GraphicsBench.cpp), opened on
// first use: every picture a benchmark's game objects load is in them.
void SharedGraphicData();

// The processor features the AVX2 form needs.
inline bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace bench
