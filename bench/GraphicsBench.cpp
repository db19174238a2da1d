// Whole graphics operations against one memcpy of a 640x480 frame at the same depth
// (bench/BenchCommon.h): a dissolve step and a shake step through the transition engine, the
// compositor redrawing all twelve layers over the full frame, and LoadFromArchive of a 640x480
// "CM" and "AM" picture from a graphic archive.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/StoryFlags.h"
#include "bench/BenchCommon.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "kit/mask/MaskMaker.h"
#include "platform/Files.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"

namespace {

constexpr int kW = bench::kFrameW, kH = bench::kFrameH;

// A picture like the demo's: smooth gradients with a band of fine detail, black (the key)
// where `keyed` leaves a hole, alpha rising across the picture for "AM".
std::string Picture(int kind, int seed, bool keyed, int w = kW, int h = kH)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    uint32_t noise = 12345u + uint32_t(seed) * 7919u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            noise = noise * 1103515245u + 12345u;
            const int detail = (y / 40) % 3 == 1 ? int(noise >> 27) : 0;
            p[0] = uint8_t(8 + (x * 200 / kW + seed * 17 + detail) % 240);
            p[1] = uint8_t(8 + (y * 200 / kH + seed * 29) % 240);
            p[2] = uint8_t(8 + ((x + y) * 100 / kW + seed * 43 + detail) % 240);
            p[3] = kind == kImageAM ? uint8_t(x * 255 / (kW - 1)) : 255;
            const bool hole = keyed && ((x + seed * 53) % kW < kW / 2 || (y + seed * 31) % kH < kH / 4);
            if (hole)
                p[0] = p[1] = p[2] = 0;
        }
    ImageEncodeOptions o;
    o.kind = kind;
    o.bits = 24;
    std::string out, error;
    if (!EncodeImage(w, h, rgba.data(), o, &out, &error))
        std::fprintf(stderr, "tamberin-bench: picture %d: %s\n", seed, error.c_str());
    return out;
}

// The data directory of these benchmarks, made once: graphic.arc and mask.arc. The graphic
// archive also holds the message window's click icon, which every story object loads.
struct CGraphicsData {
    std::string dir = "/tmp/tamberin-bench-data";
    CConfig config;
    CTransition transition;
    CGraphicsData()
    {
        bench::SharedPlatform().Files().MakeDirs(dir);
        CArcWriter g;
        g.Add("bg", Picture(kImageCM, 0, false));
        for (int i = 1; i < kScreenLayers; ++i)
            g.Add(("layer" + std::to_string(i)).c_str(), Picture(kImageCM, i, true));
        g.Add("cm", Picture(kImageCM, 3, false));
        g.Add("am", Picture(kImageAM, 4, false));
        g.Add("sg023", Picture(kImageCM, 5, true, 162, 18));
        g.Write(dir + "/graphic.arc");
        CArcWriter m;
        CMaskPicture mask;
        MakeMask("top_to_bottom", mask);
        m.Add("top_to_bottom", EncodeMaskMember(mask));
        m.Write(dir + "/mask.arc");
        config.SetDataPath(dir.c_str());
        g_config = &config;
        CloseArchives();
        OpenArchives();
        transition.Open((dir + "/mask.arc").c_str());
        g_transition = &transition;
    }
};

CGraphicsData& Data()
{
    bench::SharedPlatform();
    static CGraphicsData d;
    return d;
}

}  // namespace

void bench::SharedGraphicData() { Data(); }

namespace {

void Noise(CPixelSurface& s, uint32_t seed)
{
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (s.Lock(&bits, &pitch) != TB_OK)
        return;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < pitch; ++x) {
            seed = seed * 1103515245u + 12345u;
            bits[size_t(y) * pitch + x] = uint8_t(seed >> 24);
        }
    s.Unlock();
}

// One visible step of a dissolve (kind 2, one step every 10 ms) or a shake (kind 3, pattern
// 3, a step every 10 ms) on the virtual clock; the transition starts again when it ends.
void TransitionSteps(benchmark::State& state, int kind)
{
    CGraphicsData& d = Data();
    CHeadlessPlatform& p = bench::SharedPlatform();
    const int depth = int(state.range(0));
    const CPixelFormat fmt = CPixelFormat::FromDepth(depth);
    CPixelSurface before(kW, kH, fmt), after(kW, kH, fmt);
    Noise(before, 1);
    Noise(after, 2);
    TransitionDesc desc;
    desc.kind = kind;
    desc.before = &before;
    desc.after = &after;
    desc.p0 = kind == kTransitionDissolve ? 10 : 1 << 30;
    desc.p1 = 10;
    desc.p2 = 3;
    const double base = bench::FrameMemcpyNs(depth);
    double ns = 0;
    int64_t steps = 0;
    bool running = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!running) {
            d.transition.Start(&desc);
            d.transition.startTick = p.Ticks();
            running = true;
        }
        p.Sleep(11);
        state.ResumeTiming();
        int changed = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if (d.transition.Step(changed) == 1) {
            d.transition.Finish();
            running = false;
        }
        ns += bench::SinceNs(t0);
        ++steps;
        benchmark::DoNotOptimize(changed);
    }
    d.transition.Finish();
    bench::Report(state, ns, steps, base, depth, bench::kNoForm);
}

void BM_DissolveStep(benchmark::State& state) { TransitionSteps(state, kTransitionDissolve); }
void BM_ShakeStep(benchmark::State& state) { TransitionSteps(state, kTransitionShake); }
BENCHMARK(BM_DissolveStep)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShakeStep)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

// The compositor's full redraw: twelve 640x480 layers (an opaque background, ten colour-keyed
// pictures with holes and one alpha picture pre-mixed over them) drawn bottom to top onto
// the back buffer with the whole frame dirty. The display is the shared platform's (32 bits).
void BM_CompositorFullRedraw(benchmark::State& state)
{
    Data();
    CHeadlessPlatform& p = bench::SharedPlatform();
    skipAll = skipActive = false;
    ResetFrameDirtyRegion();
    (void)p;
    std::unique_ptr<CPixelSurface> owned = CreateSurface(kW, kH);
    CPixelSurface* target = owned.get();
    SetBackBuffer(target);
    const int depth = target->Format().depth;
    {
        CScreen screen;
        screen.transitionsEnabled = 0;
        screen.CreateLayer(0, "bg", 1, 0, 0, 0);
        for (int i = 1; i < kScreenLayers; ++i)
            screen.CreateLayer(i, i == 6 ? "am" : ("layer" + std::to_string(i)).c_str(), 1, 0, 0, 1);
        screen.Update();
        bench::TimeAgainstFrame(state, depth, bench::kNoForm, [&] {
            MarkFrameDirty(&kFullFrame);
            screen.Draw(target);
            MarkFrameDirty(nullptr);
            benchmark::DoNotOptimize(WasBackBufferDrawn());
            ClearBackBufferDrawn();
        });
    }
    SetBackBuffer(nullptr);
    owned.reset();
    ResetFrameDirtyRegion();
}
BENCHMARK(BM_CompositorFullRedraw)->Unit(benchmark::kMicrosecond);

// LoadFromArchive: the member found, read and unpacked into a bitmap in memory.
void LoadPicture(benchmark::State& state, const char* name)
{
    Data();
    CImageReaderAM reader;
    DecodedPicture picture;
    ImageInfo info;
    bool ok = true;
    bench::TimeAgainstFrame(state, 24, bench::kNoForm, [&] {
        ok = reader.LoadFromArchive(&picture, &info, name) && ok;
        benchmark::DoNotOptimize(picture.pixels.data());
        reader.ReleaseAlphaPlane();   // a sprite takes the plane over after each load
    });
    if (!ok)
        state.SkipWithError("the picture did not load");
}
void BM_LoadFromArchiveCM(benchmark::State& state) { LoadPicture(state, "cm"); }
void BM_LoadFromArchiveAM(benchmark::State& state) { LoadPicture(state, "am"); }
BENCHMARK(BM_LoadFromArchiveCM)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromArchiveAM)->Unit(benchmark::kMicrosecond);

}  // namespace
