// The coverage blend at every position: destinations up to 700 pixels wide, blocks left of,
// inside and beyond them, backgrounds read from offsets that leave their surface, at every
// depth. Every pixel must be the per-component mix, and no other byte of the destination (the
// row padding too) may change.
#include <gtest/gtest.h>

#include <random>

#include "platform/PixelSurface.h"
#include "text/GlyphBlend.h"

TEST(GlyphRegions, BlendMatchesTheMixAndStaysInItsBlock)
{
    std::mt19937 rng(50);
    for (int depth : {15, 16, 24, 32})
        for (int i = 0; i < 60; ++i) {
            const CPixelFormat f = CPixelFormat::FromDepth(depth);
            const int dw = 1 + int(rng() % 700), dh = 1 + int(rng() % 8);
            const int bw = 1 + int(rng() % 700), bh = 1 + int(rng() % 8);
            const int cw = 1 + int(rng() % 60), ch = 1 + int(rng() % 10);
            CPixelSurface dest(dw, dh, f), back(bw, bh, f);
            for (size_t k = 0; k < size_t(dest.Pitch()) * dh; ++k)
                dest.Bits()[k] = uint8_t(rng());
            for (size_t k = 0; k < size_t(back.Pitch()) * bh; ++k)
                back.Bits()[k] = uint8_t(rng());
            std::vector<uint8_t> counts(size_t(cw) * ch);
            for (auto& c : counts)
                c = uint8_t(rng() % 10);
            const int x = int(rng() % (dw + cw + 10)) - cw - 5, y = int(rng() % (dh + ch)) - ch;
            const int bx = int(rng() % (bw + 20)) - 10, by = int(rng() % (bh + 4)) - 2;
            const bool withBack = rng() % 4 != 0;
            const uint32_t k = f.Pack(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
            CPixelSurface ref = dest;
            for (int r = 0; r < ch; ++r)
                for (int c = 0; c < cw; ++c) {
                    const uint32_t t = counts[size_t(r) * cw + c];
                    if (t == 0 || x + c < 0 || x + c >= dw || y + r < 0 || y + r >= dh)
                        continue;
                    const uint32_t g = withBack ? back.GetPixel(bx + c, by + r) : 0;   // 0 outside the surface
                    uint32_t v = 0;
                    for (uint32_t m : {f.rMask, f.gMask, f.bMask}) {
                        const int s = __builtin_ctz(m);
                        v |= ((((k & m) >> s) * t + ((g & m) >> s) * (9 - t)) / 9) << s;
                    }
                    ref.SetPixel(x + c, y + r, t >= 9 ? k : v);
                }
            BlendCoverage(dest, x, y, withBack ? &back : nullptr, bx, by, counts.data(), cw, ch, k);
            ASSERT_EQ(std::memcmp(dest.Bits(), ref.Bits(), size_t(dest.Pitch()) * dh), 0)
                << "depth " << depth << ", destination " << dw << "x" << dh << ", block " << cw << "x" << ch << " at "
                << x << "," << y << ", background " << bw << "x" << bh << (withBack ? "" : " (none)") << " from " << bx
                << "," << by;
        }
}
