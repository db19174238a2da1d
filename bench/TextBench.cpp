// Text speed: one glyph (drawn at three times its size, reduced to coverage, mixed with the
// picture under it) and one page of the message window, each against one memcpy of a
// 640x480 frame at the same depth (bench/BenchCommon.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/StoryFlags.h"
#include "bench/BenchCommon.h"
#include "graphics/Sprite.h"
#include "platform/Encoding.h"
#include "platform/Fonts.h"
#include "platform/PixelSurface.h"
#include "platform/headless/HeadlessPlatform.h"
#include "text/GlyphBlend.h"
#include "text/MessageWindow.h"

namespace {

const char kGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// One full-width glyph of the default font (10 x 20, drawn at 30 x 60): render, count, mix.
void BM_GlyphWrite(benchmark::State& state)
{
    bench::SharedPlatform();
    CFontDevice& fonts = CPlatform::Get().Fonts();
    CFont* font = fonts.CreateFont(kGothic, 60, 30);
    CPixelFormat fmt = CPixelFormat::FromDepth(int(state.range(0)));
    CPixelSurface dest(544, 80, fmt), back(632, 130, fmt);
    back.Fill(nullptr, fmt.Pack(20, 40, 120));
    std::vector<uint8_t> scratch(60 * 60), counts(20 * 20);
    const std::string chars = Utf8ToSjis("あ漢字を書く");
    const double base = bench::FrameMemcpyNs(int(state.range(0)));
    size_t i = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint8_t* ch = reinterpret_cast<const uint8_t*>(chars.data()) + (i % (chars.size() / 2)) * 2;
        std::memset(scratch.data(), 0, scratch.size());
        fonts.DrawChar(font, ch[0], ch[1], scratch.data(), 60, 60, 60, 0, 0);
        ComputeCoverage(scratch.data(), 60, 10, 20, counts.data());
        BlendCoverage(dest, 20 * int(i % 25), 0, &back, 48, 46, counts.data(), 20, 20, fmt.Pack(255, 255, 255));
        benchmark::DoNotOptimize(dest.Bits());
        ++i;
    }
    bench::Report(state, bench::SinceNs(t0), int64_t(state.iterations()), base, int(state.range(0)));
}
BENCHMARK(BM_GlyphWrite)->Arg(16)->Arg(24)->Arg(32);

// A whole page (three lines of 25 full-width characters, with shadow) through the window's
// own writing, against copying the text layer's pixels once.
void BM_MessagePage(benchmark::State& state)
{
    bench::SharedPlatform();
    CMessageWindow w(true);
    CSprite* layer = NewSprite(0);
    layer->CreateBlank(Size{544, 80}, 1);
    w.textLayer = layer;
    w.textShadow = true;
    std::string page;
    const std::string line = Utf8ToSjis("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当");
    for (int l = 0; l < 3; ++l)
        page += line.substr(0, 50);
    CPixelSurface* s = layer->GetSurface();
    const int depth = s->Format().depth;
    const double base = bench::FrameMemcpyNs(depth);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        w.NewPage();
        w.ShowText(page.c_str());
        // skipping writes the whole text in one tick
        w.SetAutoText(false, 0);
        skipAll = true;
        w.TickText();
        skipAll = false;
        benchmark::DoNotOptimize(s->Bits());
    }
    bench::Report(state, bench::SinceNs(t0), int64_t(state.iterations()), base, depth);
    w.textLayer = nullptr;
    DeleteSprite(layer);
}
BENCHMARK(BM_MessagePage);

}  // namespace
