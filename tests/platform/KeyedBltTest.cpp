// Colour-keyed copies and fills against a pixel-by-pixel reference at every depth, over
// widths that leave partial groups at the row ends and sources offset into the picture.
#include <gtest/gtest.h>

#include <random>

#include "platform/PixelSurface.h"

namespace {

TEST(KeyedBlt, MatchesPixelByPixelReference)
{
    for (int depth : {15, 16, 24, 32}) {
        const CPixelFormat f = CPixelFormat::FromDepth(depth);
        // Seeding with the depth gives the same pixels on each run, so a failure repeats.
        std::mt19937 rng{uint32_t(depth)};
        CPixelSurface src(37, 9, f), dst(41, 11, f), ref(41, 11, f);
        const uint32_t key = f.Pack(0, 0, 0);
        // Random values are cut to the bits a pixel stores, so what is read back can be compared
        // with the key.
        const uint32_t mask = depth == 32 ? 0xFFFFFFFFu : depth == 24 ? 0xFFFFFFu : 0xFFFFu;
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x)
                src.SetPixel(x, y, rng() % 3 == 0 ? key : uint32_t(rng()) & mask);
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x) {
                const uint32_t v = uint32_t(rng()) & mask;
                dst.SetPixel(x, y, v);
                // Both surfaces start with the same noise, so a stray write outside the copied
                // rectangle shows up in the comparison.
                ref.SetPixel(x, y, v);
            }
        src.SetColorKey(key);
        // Right and bottom are exclusive, which makes 33 by 8 pixels. Placed at (5,2) they cover
        // columns 5 to 37 and rows 2 to 9, inside the 41 by 11 target, so nothing is clipped.
        const Rect part{3, 1, 36, 9};
        ASSERT_EQ(dst.BltFast(5, 2, src, &part, TB_BLT_KEYSRC), TB_OK);
        for (int y = 0; y < part.Height(); ++y)
            for (int x = 0; x < part.Width(); ++x) {
                const uint32_t v = src.GetPixel(part.left + x, part.top + y);
                if (v != key)
                    ref.SetPixel(5 + x, 2 + y, v);
            }
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x)
                ASSERT_EQ(dst.GetPixel(x, y), ref.GetPixel(x, y)) << "depth " << depth << " at " << x << "," << y;

        // The target has just been found equal to the reference, which therefore serves as the
        // background around the filled 37 by 7 pixels.
        const Rect fill{2, 3, 39, 10};
        const uint32_t colour = f.Pack(200, 100, 50);
        ASSERT_EQ(dst.Fill(&fill, colour), TB_OK);
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x) {
                const bool inside = x >= fill.left && x < fill.right && y >= fill.top && y < fill.bottom;
                ASSERT_EQ(dst.GetPixel(x, y), inside ? colour : ref.GetPixel(x, y)) << depth << " " << x << "," << y;
            }
    }
}

}  // namespace
