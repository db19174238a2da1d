// The script machine's compute loop against the same loop in Lua 5.4 (timed in a child
// process in the same run). Reported as vm_over_lua: the machine's time per loop pass
// divided by Lua's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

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

// Seconds per loop pass of the same computation in Lua, measured inside the child.
double LuaSecondsPerPass()
{
    static double cached = -1;
    if (cached >= 0) {
        return cached;
    }
    std::string cmd = "lua5.4 -e \"local t=os.clock() local i,s=0,0 while i < " + std::to_string(kPasses) +
                      " do s = s + i % 7 * 3 i = i + 1 end print(os.clock()-t, s)\" 2>/dev/null";
    cached = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        double seconds = 0;
        long long sum = 0;
        if (std::fscanf(p, "%lf %lld", &seconds, &sum) == 2) {
            cached = seconds / kPasses;
        }
        pclose(p);
    }
    return cached;
}

void BM_VmComputeLoop(benchmark::State& state)
{
    // the story object makes its window's sprites on the platform's display
    static CHeadlessPlatform headless;
    bool installed = !CPlatform::Exists();
    if (installed) {
        CPlatform::Set(&headless);
    }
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
        bool command = ok && s.RunInstructions();   // the whole loop runs before the command
        vmSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        benchmark::DoNotOptimize(command);
    }
    double lua = LuaSecondsPerPass();
    double vm = runs ? vmSeconds / runs / kPasses : 0;
    state.counters["vm_ns_per_pass"] = vm * 1e9;
    state.counters["lua_ns_per_pass"] = lua * 1e9;
    state.counters["vm_over_lua"] = lua > 0 ? vm / lua : 0;
    std::remove(path.c_str());
    if (installed) {
        CPlatform::Set(nullptr);
    }
}
BENCHMARK(BM_VmComputeLoop)->Unit(benchmark::kMillisecond);

}  // namespace
