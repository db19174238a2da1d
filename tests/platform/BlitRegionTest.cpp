// Copies, keyed and plain, over rectangles of every shape: surfaces up to 700 pixels wide,
// destinations left of, inside and beyond the target, narrowed source rectangles, at every
// depth. The blit must give the pixel-by-pixel result and leave every other byte of the target
// (the row padding too) alone; the vector form of a keyed row must give the plain form's bytes
// without touching the guard bytes around it.
#include <gtest/gtest.h>

#include <random>

#include "platform/PixelSurface.h"
#include "tests/support/GuardedPixels.h"

namespace {

const int kDepths[] = {15, 16, 24, 32};

uint32_t DepthMask(int depth) { return depth == 32 ? 0xFFFFFFFFu : depth == 24 ? 0xFFFFFFu : 0xFFFFu; }

// Runs of the key and of other pixels, long ones in some rows (copied span by span) and short
// ones in others (copied by the keyed row).
void FillRuns(CPixelSurface& s, uint32_t key, std::mt19937& rng)
{
    const uint32_t mask = DepthMask(s.Format().depth);
    for (int y = 0; y < s.Height(); ++y) {
        const int longest = rng() % 2 ? 60 : 3;
        bool hole = rng() % 2;
        int left = 0;
        for (int x = 0; x < s.Width(); ++x) {
            if (left-- <= 0) {
                hole = !hole;
                left = int(rng() % longest);
            }
            s.SetPixel(x, y, hole ? key : uint32_t(rng()) & mask);
        }
    }
}

}  // namespace

TEST(BlitRegions, CopiesMatchPixelByPixelAndStayInTheirRectangle)
{
    std::mt19937 rng(40);
    for (int depth : kDepths)
        for (int i = 0; i < 60; ++i) {
            const CPixelFormat f = CPixelFormat::FromDepth(depth);
            const int sw = 1 + int(rng() % 700), sh = 1 + int(rng() % 5);
            const int dw = 1 + int(rng() % 700), dh = 1 + int(rng() % 5);
            CPixelSurface src(sw, sh, f), dst(dw, dh, f);
            const uint32_t key = uint32_t(rng()) & DepthMask(depth);
            FillRuns(src, key, rng);
            for (size_t k = 0; k < size_t(dst.Pitch()) * dh; ++k)
                dst.Bits()[k] = uint8_t(rng());   // the row padding too
            src.SetColorKey(key);
            const bool keyed = rng() % 2;
            Rect part{int(rng() % sw) - 3, int(rng() % sh) - 1, 0, 0};
            part.right = part.left + 1 + int(rng() % (sw + 6));
            part.bottom = part.top + 1 + int(rng() % (sh + 2));
            const int x = int(rng() % (dw + sw + 20)) - sw - 10, y = int(rng() % (dh + 4)) - 2;
            // the clip as the blit documents it: the source cut to its surface first, then the
            // destination to the target with the source moved along
            auto reference = [&](const CPixelSurface& before) {
                CPixelSurface ref = before;
                Rect s = part;
                s.left = std::max(s.left, 0);
                s.top = std::max(s.top, 0);
                s.right = std::min(s.right, sw);
                s.bottom = std::min(s.bottom, sh);
                for (int r = s.top; r < s.bottom; ++r)
                    for (int c = s.left; c < s.right; ++c) {
                        const int tx = x + (c - s.left), ty = y + (r - s.top);
                        if (tx < 0 || ty < 0 || tx >= dw || ty >= dh)
                            continue;
                        const uint32_t v = src.GetPixel(c, r);
                        if (!keyed || v != src.ColorKey())
                            ref.SetPixel(tx, ty, v);
                    }
                return ref;
            };
            // a picture copied again unchanged takes its spans; a changed one (pixels written, a
            // new key) makes them again
            for (int round = 0; round < 5; ++round) {
                if (round == 2)
                    for (int k = 0; k < 40; ++k)
                        src.SetPixel(int(rng() % sw), int(rng() % sh), rng() % 2 ? key : uint32_t(rng()) & DepthMask(depth));
                if (round == 4)
                    src.SetColorKey(src.GetPixel(int(rng() % sw), int(rng() % sh)));
                CPixelSurface target = dst;
                const CPixelSurface ref = reference(target);
                ASSERT_EQ(target.BltFast(x, y, src, &part, keyed ? uint32_t(TB_BLT_KEYSRC) : 0u), TB_OK);
                ASSERT_EQ(std::memcmp(target.Bits(), ref.Bits(), size_t(dst.Pitch()) * dh), 0)
                    << "depth " << depth << (keyed ? " keyed" : " plain") << " round " << round << ", source " << sw
                    << "x" << sh << " part (" << part.left << "," << part.top << ")-(" << part.right << ","
                    << part.bottom << "), target " << dw << "x" << dh << " at " << x << "," << y;
            }
        }
}

TEST(BlitRegions, VectorKeyedRowEqualsPlainInsideGuards)
{
    std::mt19937 rng(41);
    for (int depth : kDepths)
        for (int i = 0; i < 80; ++i) {
            const int bpp = CPixelFormat::FromDepth(depth).bytesPerPixel;
            const int w = i < 16 ? i + 1 : 1 + int(rng() % 700);
            CGuardedPixels src(w, 1, bpp, rng), dst(w, 1, bpp, rng);
            const uint32_t key = uint32_t(rng()) & DepthMask(depth);
            for (int x = 0; x < w; ++x)
                if (rng() % 3 == 0)
                    std::memcpy(src.At(x, 0), &key, bpp);
            CGuardedPixels plain = dst, quick = dst;
            CopyKeyedRow(plain.Bits(), src.Bits(), w, bpp, key, false);
            CopyKeyedRow(quick.Bits(), src.Bits(), w, bpp, key, true);
            const std::string where = "depth " + std::to_string(depth) + " width " + std::to_string(w);
            ASSERT_EQ(plain.GuardDamage() + quick.GuardDamage() + src.GuardDamage(), "") << where;
            ASSERT_TRUE(quick.SamePixels(plain)) << where;
            for (int x = 0; x < w; ++x) {
                const bool isKey = std::memcmp(src.At(x, 0), &key, bpp) == 0;
                ASSERT_EQ(std::memcmp(plain.At(x, 0), isKey ? dst.At(x, 0) : src.At(x, 0), bpp), 0) << where << " at " << x;
            }
        }
}
