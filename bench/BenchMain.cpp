// tamberin-bench: runs every benchmark (Google Benchmark's usual flags apply), then prints one
// table of every figure as a ratio against its baseline measured in the same run (see
// bench/BenchCommon.h), with the targets the engine is held to.
//
//   --tamberin_markdown=FILE   also write the table as Markdown to FILE
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"

namespace {

// Gathers the counters each benchmark run reports, folds them into table rows and judges these
// against fixed targets. The library calls the collecting reporter as runs finish, and it keeps
// the fastest figure per run name while the usual console lines still appear. After the last run,
// PrintTable has Rows merge the forms of one benchmark at one depth into a single row, looks up
// its target and writes the row to the console and, if a file is open, as Markdown. A negative
// ratio or share stands for no figure.
struct CFigure {
    double ns = 0, ratio = 0, coreShare = -1;
    int depth = 0, form = bench::kNoForm, base = bench::kBaseFrameMemcpy;
};

// One table line: a benchmark at one depth with its forms side by side. The arrays are indexed by
// kPlain, kSse2 and kAvx2, so those values must stay 0 to 2.
struct CRow {
    std::string name;
    int depth = 0, base = bench::kBaseFrameMemcpy;
    double ratio[3] = {-1, -1, -1};   // per form, or ratio[0] alone without forms
    double ns[3] = {0, 0, 0};
    bool forms = false;
    double coreShare = -1;
};

class CCollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, CFigure> figures;   // by full run name
    // Names as first seen, because the map iterates alphabetically and would lose the running
    // order.
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Aggregates such as mean and median are left out, as are skipped runs. Testing for
            // ratio also guards the at() calls below, which throw on a missing counter; Report
            // sets all five together.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || !r.counters.count("ratio"))
                continue;
            const std::string name = r.run_name.str();
            CFigure f;
            f.ns = r.counters.at("ns").value;
            f.ratio = r.counters.at("ratio").value;
            f.depth = int(r.counters.at("depth").value);
            f.form = int(r.counters.at("form").value);
            f.base = int(r.counters.at("base").value);
            if (r.counters.count("core_share"))
                f.coreShare = r.counters.at("core_share").value;
            // Repetitions share one run name. A faster one replaces the whole figure, so ratio and
            // core share stay from the same run as ns.
            auto it = figures.find(name);
            if (it == figures.end()) {
                order.push_back(name);
                figures[name] = f;
            } else if (f.ns < it->second.ns) {
                it->second = f;   // repetitions: the best one
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// What a figure is held to: ratio at most `maxRatio` (at 32 bits for pixel work), and fast
// forms at least `minSpeedup` times their plain form.
struct CTarget {
    const char* name;
    double maxRatio;     // 0: no ratio target
    int depth;           // the depth the ratio target is set at (0: any)
};
const CTarget kTargets[] = {
    {"BM_Crossfade", 2, 32}, {"BM_MaskWipe", 6, 32}, {"BM_Filter", 10, 32},
    {"BM_BlendAlpha256", 3, 32}, {"BM_CompositorFullRedraw", 15, 32}, {"BM_VmComputeLoop", 0.5, 0},
};
constexpr double kMinSpeedup = 4;

// The first target with the row's name and a matching depth, or null. BM_Crossfade at 32 bits
// finds its limit of 2; at 16 bits it gets null and so no ratio limit.
const CTarget* TargetOf(const CRow& r)
{
    for (const CTarget& t : kTargets)
        if (r.name == t.name && (t.depth == 0 || t.depth == r.depth))
            return &t;
    return nullptr;
}

// Negative values, the mark for no figure, become a dash. Values between 0 and 0.1 get four
// decimals whatever was asked, so 0.0375 is not rounded to 0.04; an exact 0 keeps the requested
// count.
std::string Fmt(double v, int decimals = 2)
{
    if (v < 0)
        return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", v < 0.1 && v > 0 ? 4 : decimals, v);
    return b;
}

std::vector<CRow> Rows(const CCollectingReporter& rep)
{
    std::vector<CRow> rows;
    std::map<std::string, size_t> at;
    for (const std::string& full : rep.order) {
        const CFigure& f = rep.figures.at(full);
        const std::string family = full.substr(0, full.find('/'));
        // BM_BlendAlpha256/16/2 yields the key BM_BlendAlpha256@16, so its three forms meet in one
        // row. A name without a slash is taken whole, since find then returns npos.
        const std::string key = family + "@" + std::to_string(f.depth);
        auto it = at.find(key);
        if (it == at.end()) {
            // An index rather than a pointer, as push_back may move the rows.
            at[key] = rows.size();
            CRow r;
            r.name = family;
            r.depth = f.depth;
            r.base = f.base;
            rows.push_back(r);
            it = at.find(key);
        }
        CRow& r = rows[it->second];
        const int slot = f.form < 0 ? 0 : f.form;
        r.forms = r.forms || f.form >= 0;
        r.ratio[slot] = f.ratio;
        r.ns[slot] = f.ns;
        r.coreShare = f.coreShare;
    }
    return rows;
}

void PrintTable(const CCollectingReporter& rep, FILE* md)
{
    const std::vector<CRow> rows = Rows(rep);
    std::printf("\nRatios against baselines measured in this run\n");
    // MemcpyNs caches per size, so a baseline already used for ratios is printed unchanged; one
    // not yet needed is measured here.
    std::printf("  frame memcpy 640x480: 16 bits %.1f us, 24 bits %.1f us, 32 bits %.1f us\n",
                bench::FrameMemcpyNs(16) / 1e3, bench::FrameMemcpyNs(24) / 1e3, bench::FrameMemcpyNs(32) / 1e3);
    std::printf("%-26s %5s %10s %9s %9s %9s %10s %8s %s\n", "figure", "depth", "time(us)", "plain", "sse2", "avx2",
                "fast/plain", "target", "");
    if (md) {
        std::fprintf(md, "Frame memcpy 640x480: 16 bits %.1f us, 24 bits %.1f us, 32 bits %.1f us.\n\n",
                     bench::FrameMemcpyNs(16) / 1e3, bench::FrameMemcpyNs(24) / 1e3,
                     bench::FrameMemcpyNs(32) / 1e3);
        std::fprintf(md, "| figure | depth | baseline | time (us) | plain | SSE2 | AVX2 | fast/plain | target | met |\n");
        std::fprintf(md, "|---|---|---|---|---|---|---|---|---|---|\n");
    }
    for (const CRow& r : rows) {
        // the row's best form and its speed-up over the plain one
        int best = 0;
        // An unmeasured form is passed over, and a measured one replaces an unmeasured plain slot,
        // as when a filter left the plain form out.
        for (int k = 1; k < 3; ++k)
            if (r.ratio[k] >= 0 && (r.ratio[best] < 0 || r.ratio[k] < r.ratio[best]))
                best = k;
        // Both ratios share one baseline, so their quotient compares the times: plain 8 and AVX2
        // 1.6 give 5, above the minimum of 4. It is -1 when plain has no figure or is itself the
        // best, and no speed-up is judged then.
        const double speedup = r.forms && r.ratio[0] > 0 && best > 0 ? r.ratio[0] / r.ratio[best] : -1;
        std::string target, met;
        const CTarget* t = TargetOf(r);
        bool ok = true, any = false;
        if (t) {
            target = "<= " + Fmt(t->maxRatio, 1);
            ok = ok && r.ratio[best] <= t->maxRatio;
            any = true;
        }
        if (r.forms && speedup >= 0) {
            // The 4 is spelled out in this text and has to change together with kMinSpeedup.
            target += std::string(target.empty() ? "" : ", ") + ">= 4x";
            ok = ok && speedup >= kMinSpeedup;
            any = true;
        }
        if (any)
            met = ok ? "met" : "MISSED";
        std::string extra;
        if (r.coreShare >= 0)
            extra = " (" + Fmt(r.coreShare * 100, 3) + "% of a core in real time)";
        const std::string depth = r.depth ? std::to_string(r.depth) : "-";
        const char* baseline = r.base == bench::kBaseLua ? "Lua 5.4" : "frame memcpy";
        if (r.forms) {
            std::printf("%-26s %5s %10s %9s %9s %9s %10s %8s %s\n", r.name.c_str() + 3, depth.c_str(),
                        Fmt(r.ns[best] / 1e3, 1).c_str(), Fmt(r.ratio[0]).c_str(), Fmt(r.ratio[1]).c_str(),
                        Fmt(r.ratio[2]).c_str(), Fmt(speedup, 1).c_str(), target.c_str(), met.c_str());
            if (md)
                std::fprintf(md, "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str() + 3,
                             depth.c_str(), baseline, Fmt(r.ns[best] / 1e3, 1).c_str(), Fmt(r.ratio[0]).c_str(),
                             Fmt(r.ratio[1]).c_str(), Fmt(r.ratio[2]).c_str(), Fmt(speedup, 1).c_str(),
                             target.c_str(), met.c_str());
        } else {
            std::printf("%-26s %5s %10s %9s %9s %9s %10s %8s %s%s\n", r.name.c_str() + 3, depth.c_str(),
                        Fmt(r.ns[0] / 1e3, 3).c_str(), Fmt(r.ratio[0]).c_str(), "", "", "", target.c_str(),
                        met.c_str(), extra.c_str());
            if (md)
                std::fprintf(md, "| %s | %s | %s | %s | %s | | | | %s | %s |\n", r.name.c_str() + 3, depth.c_str(),
                             baseline, Fmt(r.ns[0] / 1e3, 3).c_str(), (Fmt(r.ratio[0]) + extra).c_str(),
                             target.c_str(), met.c_str());
        }
    }
    std::printf("(ratio = time / baseline; the machine's row is against Lua 5.4, every other row against one\n"
                " memcpy of a 640x480 frame at the row's depth, 32 bits for rows without one)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string markdown;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const char* flag = "--tamberin_markdown=";
        // The program's own flag is taken out before the library sees the arguments; left in, it
        // would be reported as unrecognized and end the program with 1.
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            markdown = argv[i] + std::strlen(flag);
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    CCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    FILE* md = markdown.empty() ? nullptr : std::fopen(markdown.c_str(), "w");
    PrintTable(reporter, md);
    if (md)
        std::fclose(md);
    benchmark::Shutdown();
    return 0;
}
