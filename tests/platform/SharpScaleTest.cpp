// The processor's sharp scale: the same picture as blowing the frame up without smoothing to
// the next whole multiple and smoothing that down to the size shown, at the sizes a window or a
// screen gives (up to a 4K screen's), and a plain copy of frame pixels at a whole multiple.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/SharpScale.h"

namespace {

// The two steps done the long way: nearest blow-up by the next multiple, then a bilinear sample
// of it at each output pixel's centre.
std::vector<uint32_t> Reference(const std::vector<uint32_t>& src, int sw, int sh, int dw, int dh)
{
    const int s = std::max((dw + sw - 1) / sw, (dh + sh - 1) / sh);
    const int bw = sw * s, bh = sh * s;
    auto big = [&](int x, int y) { return src[size_t(y / s) * sw + x / s]; };
    std::vector<uint32_t> out(size_t(dw) * dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            const double u = std::clamp((x + 0.5) * bw / dw - 0.5, 0.0, bw - 1.0);
            const double v = std::clamp((y + 0.5) * bh / dh - 0.5, 0.0, bh - 1.0);
            const int ix = int(u), iy = int(v);
            const int jx = std::min(ix + 1, bw - 1), jy = std::min(iy + 1, bh - 1);
            const double fx = u - ix, fy = v - iy;
            uint32_t p = 0;
            for (int c = 0; c < 32; c += 8) {
                auto ch = [&](int px, int py) { return double((big(px, py) >> c) & 255); };
                const double top = ch(ix, iy) * (1 - fx) + ch(jx, iy) * fx;
                const double bottom = ch(ix, jy) * (1 - fx) + ch(jx, jy) * fx;
                p |= uint32_t(std::lround(top * (1 - fy) + bottom * fy)) << c;
            }
            out[size_t(y) * dw + x] = p;
        }
    return out;
}

int MaxChannelDiff(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int c = 0; c < 32; c += 8)
        d = std::max(d, std::abs(int((a >> c) & 255) - int((b >> c) & 255)));
    return d;
}

}  // namespace

TEST(SharpScale, MatchesTheBlowUpAndSmoothScaleAtEverySize)
{
    std::mt19937 rng(7);
    const int sw = 640, sh = 480;
    std::vector<uint32_t> src(size_t(sw) * sh);
    for (uint32_t& p : src)
        p = rng();
    // window and screen sizes (aspect kept): 800x600, 1366x768, 1920x1080, 2560x1440, 3840x2160,
    // and one a pixel short of a multiple
    struct Size {
        int w, h;
    };
    for (Size d : {Size{800, 600}, Size{1024, 768}, Size{1440, 1080}, Size{1920, 1440}, Size{2880, 2160}, Size{1279, 959}}) {
        CSharpScale scale;
        scale.Prepare(sw, sh, d.w, d.h);
        std::vector<uint32_t> out(size_t(d.w) * d.h);
        scale.Scale(src.data(), sw * 4, out.data(), d.w * 4);
        const std::vector<uint32_t> want = Reference(src, sw, sh, d.w, d.h);
        int worst = 0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, MaxChannelDiff(out[i], want[i]));
        // 1/256 steps of a blown-up pixel and truncated mixing: a grey level or two
        EXPECT_LE(worst, 2) << d.w << "x" << d.h;
    }
}

TEST(SharpScale, AWholeMultipleCopiesFramePixels)
{
    const int sw = 64, sh = 48;
    std::vector<uint32_t> src(size_t(sw) * sh);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint32_t(i * 2654435761u);
    CSharpScale scale;
    scale.Prepare(sw, sh, sw * 3, sh * 3);
    std::vector<uint32_t> out(size_t(sw) * 3 * sh * 3);
    scale.Scale(src.data(), sw * 4, out.data(), sw * 3 * 4);
    for (int y = 0; y < sh * 3; ++y)
        for (int x = 0; x < sw * 3; ++x)
            ASSERT_EQ(out[size_t(y) * sw * 3 + x], src[size_t(y / 3) * sw + x / 3]) << x << "," << y;
}
