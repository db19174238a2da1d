// The script machine's compute loop against the same loop in Lua 5.4 (timed in a child
// process in the same run, bench/BenchCommon.h): "ratio" is the machine's time per loop pass
// divided by Lua's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchCommon.h"
#include "kit/story/StoryCompiler.h"
#include "platform/headless/HeadlessPlatform.h"
#include "script/Script.h"

namespace {

constexpr int kPasses = 1000000;

std::string StorySource()
{
    return "block main\n"
           " var i\n"
           " var s\n"
           " i = 0\n"
           " s = 0\n"
           " while i < " + std::to_string(kPasses) + "\n"
           "  s = s + i % 7 * 3\n"
           "  i = i + 1\n"
           " end\n"
           " AllowMenu 1\n"
           "end\n";
}

// `threaded`: the translated form (the game's); otherwise the plain interpreter.
void RunComputeLoop(benchmark::State& state, bool threaded)
{
    CScript::SetThreadedCode(threaded);
    // the story object makes its window's sprites on the platform's display
    bench::SharedPlatform();
    bench::SharedGraphicData();   // the window's click icon
    StoryCompileResult r = CompileStory("bench.story", StorySource());
    if (!r.ok) {
        state.SkipWithError("the bench story did not compile");
        return;
    }
    std::string path = "/tmp/tamberin-vmbench.sct";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(r.script.data(), 1, r.script.size(), f);
        std::fclose(f);
    }
    double vmSeconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CScript s;
        bool ok = s.OpenScript(path.c_str());
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        // the whole loop runs before the command (over more than one frame's slice if the
        // machine is slow)
        bool command = false;
        while (ok && !command && !s.Halted())
            command = s.RunInstructions();
        vmSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        benchmark::DoNotOptimize(command);
    }
    const double lua = bench::LuaSecondsPerPass("s = s + i % 7 * 3 i = i + 1", kPasses);
    bench::Report(state, vmSeconds * 1e9, runs * kPasses, lua * 1e9, 0, bench::kNoForm, bench::kBaseLua);
    std::remove(path.c_str());
    CScript::SetThreadedCode(true);
}

void BM_VmComputeLoop(benchmark::State& state) { RunComputeLoop(state, true); }
void BM_VmComputeLoopPlain(benchmark::State& state) { RunComputeLoop(state, false); }
BENCHMARK(BM_VmComputeLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmComputeLoopPlain)->Unit(benchmark::kMillisecond);

}  // namespace
