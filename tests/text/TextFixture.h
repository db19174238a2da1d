// A story screen for the text tests: a headless platform at a chosen depth, a settings record
// whose data directory holds a graphic archive with the window's pictures, and the compositor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "platform/PixelSurface.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "tests/support/TestSupport.h"

namespace textfixture {

struct Rgb {
    int r, g, b;
};

// Frame colours of the test pictures.
constexpr Rgb kFrameColor{16, 32, 96};      // sg022 everywhere but the name plate
constexpr Rgb kPlateColor{64, 16, 16};      // sg022's name plate (offset 48, 8; 120 x 26)
constexpr Rgb kButtonColor[3] = {{60, 60, 60}, {40, 40, 140}, {140, 40, 40}};   // sg024 states

// A "BM" 24-bit picture, rows bottom first, as the picture reader reads it.
inline std::string Bmp24(int w, int h, const std::vector<Rgb>& pixels)
{
    int row = (w * 3 + 3) & ~3;
    uint32_t size = 54 + uint32_t(row) * h;
    std::string b(size, '\0');
    auto put16 = [&](size_t o, uint32_t v) { b[o] = char(v); b[o + 1] = char(v >> 8); };
    auto put32 = [&](size_t o, uint32_t v) { put16(o, v & 0xFFFF); put16(o + 2, v >> 16); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(row) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = pixels[size_t(y) * w + x];
            size_t o = 54 + size_t(h - 1 - y) * row + size_t(x) * 3;
            b[o] = char(c.b);
            b[o + 1] = char(c.g);
            b[o + 2] = char(c.r);
        }
    return b;
}

template <class F>
std::string Picture(int w, int h, F colourAt)
{
    std::vector<Rgb> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = colourAt(x, y);
    return Bmp24(w, h, px);
}

class CTextScene {
public:
    explicit CTextScene(int depth = 32) : scope_(dir_, depth)
    {
        CArcWriter arc;
        arc.Add("sg022", Picture(632, 130, [](int x, int y) {
                    return (x >= 48 && x < 168 && y >= 8 && y < 34) ? kPlateColor : kFrameColor;
                }));
        // click icon: black (keyed) with frame i as a square of grey 20 * (i + 1)
        arc.Add("sg023", Picture(162, 18, [](int x, int y) {
                    int i = x / 18, c = 20 * (i + 1);
                    return (x % 18 >= 4 && x % 18 < 14 && y >= 4 && y < 14) ? Rgb{c, c, c} : Rgb{0, 0, 0};
                }));
        arc.Add("sg024", Picture(584, 108, [](int, int y) { return kButtonColor[y / 36]; }));
        arc.Add("sg025", Picture(128, 137, [](int, int) { return Rgb{30, 90, 30}; }));
        arc.Add("sg026", Picture(768, 140, [](int x, int y) {
                    return y >= 76 && y < 132 ? Rgb{200, 40 * (x / 128), 40} : Rgb{0, 0, 0};
                }));
        arc.Add("sg027", Picture(48, 24, [](int x, int) { return x < 2 ? Rgb{0, 0, 0} : Rgb{220, 220, 220}; }));
        arc.Add("sg028", Picture(280, 24, [](int x, int) {
                    return x % 40 < 2 ? Rgb{0, 0, 0} : Rgb{100 + 20 * (x / 40), 10, 10};
                }));
        arc.Write(dir_.File("graphic.arc"));
        config_ = std::make_unique<CConfig>();
        config_->SetDataPath(dir_.Path().c_str());
        g_config = config_.get();
        OpenArchives();
        ResetFrameDirtyRegion();
        screen_ = std::make_unique<CScreen>();
        g_screen = screen_.get();
        StopSkipping();
        autoSpeedIndex = 0;
    }
    ~CTextScene()
    {
        StopSkipping();
        screen_.reset();
        g_screen = nullptr;
        CloseArchives();
        g_config = nullptr;
    }

    CHeadlessPlatform& Platform() { return scope_.Platform(); }
    const CTempDir& Dir() const { return dir_; }
    CScreen& Screen() { return *screen_; }

private:
    CTempDir dir_;
    CHeadlessScope scope_;
    std::unique_ptr<CConfig> config_;
    std::unique_ptr<CScreen> screen_;
};

}  // namespace textfixture
