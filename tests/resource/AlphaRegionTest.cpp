// The alpha blends over rectangles of every shape: pictures and targets up to 700 pixels wide,
// sprites left of, inside and beyond the target, narrowed source rectangles as tiles use them,
// at every pixel format, on buffers with guard bytes around them. The fast 256-level rows must
// give the plain form's pixels; no form may write outside what it was given.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/CpuFeatures.h"
#include "resource/AlphaBlend.h"
#include "tests/support/GuardedPixels.h"

namespace {

const int kDepths[] = {15, 16, 24, 32};

LockedSurface Locked(CGuardedPixels& p) { return LockedSurface{p.Bits(), p.Pitch(), p.Width(), p.Height()}; }

std::vector<BlendLevel> FastLevels()
{
    std::vector<BlendLevel> v;
    const CCpuFeatures& f = CpuFeatures();
    if (BestBlendLevel() == BlendLevel::Plain)
        return v;
    if (f.sse2)
        v.push_back(BlendLevel::Sse2);
    if (f.avx2)
        v.push_back(BlendLevel::Avx2);
    return v;
}

struct Weights {
    std::vector<uint8_t> bytes;     // 17 levels, or the 24-bit three per pixel
    std::vector<uint16_t> words;
};

// A picture's weights as the loader prepares them for the depth.
Weights MakeWeights(int depth, int w, int h, bool seventeen, std::mt19937& rng)
{
    Weights a;
    const size_t n = size_t(w) * h;
    if (seventeen) {
        a.bytes.resize(n);
        for (auto& v : a.bytes)
            v = uint8_t(rng() % 17);
        return a;
    }
    if (depth == 24) {
        a.bytes.resize(3 * n);
        for (size_t i = 0; i < n; ++i)
            a.bytes[3 * i] = a.bytes[3 * i + 1] = a.bytes[3 * i + 2] = uint8_t(rng());
    } else {
        a.words.resize(n);
        for (auto& v : a.words) {
            v = uint16_t(rng() % 256);
            if (depth != 32 && v == 255)
                v = 256;
        }
    }
    return a;
}

// One rectangle of the 256-level blend as tiles use it: source rectangle (sx, sy, w, h) of the
// picture over the target at (tx, ty), weights from the same place, into a surface of its own
// size at the same place; outside tile mode the rectangle is the whole picture.
struct RectCase {
    int pictureW, pictureH, targetW, targetH;
    int tx, ty, sx, sy, w, h;
};

std::vector<RectCase> RectCases(std::mt19937& rng)
{
    std::vector<RectCase> v = {
        {640, 3, 640, 3, 0, 0, 0, 0, 640, 3},     {360, 2, 640, 4, -3, 1, 0, 0, 360, 2},
        {540, 3, 300, 3, 100, -1, 0, 0, 540, 3},  {700, 4, 700, 4, 0, 0, 13, 1, 301, 2},
        {5, 1, 640, 1, 636, 0, 0, 0, 5, 1},       {1, 1, 1, 1, 0, 0, 0, 0, 1, 1},
    };
    for (int i = 0; i < 50; ++i) {
        RectCase c;
        c.pictureW = 1 + int(rng() % 700);
        c.pictureH = 1 + int(rng() % 5);
        c.targetW = 1 + int(rng() % 700);
        c.targetH = 1 + int(rng() % 5);
        c.tx = int(rng() % (c.targetW + c.pictureW + 20)) - c.pictureW - 10;
        c.ty = int(rng() % (c.targetH + 4)) - 2;
        if (rng() % 2) {
            c.sx = c.sy = 0;
            c.w = c.pictureW;
            c.h = c.pictureH;
        } else {
            c.sx = int(rng() % c.pictureW);
            c.sy = int(rng() % c.pictureH);
            c.w = 1 + int(rng() % (c.pictureW - c.sx + 10));
            c.h = 1 + int(rng() % (c.pictureH - c.sy + 1));
        }
        v.push_back(c);
    }
    return v;
}

// One case at one depth: the picture, the target and the surface drawn into, each with guard
// bytes, and the picture's weights as the sprite the blends read (256 levels, or 17).
struct Scene {
    CPixelFormat f;
    int bpp;
    CGuardedPixels picture, target, out;
    Weights a;
    AlphaSpriteView sp;
    Scene(int depth, const RectCase& c, bool seventeen, std::mt19937& rng)
        : f(CPixelFormat::FromDepth(depth)), bpp(f.bytesPerPixel), picture(c.pictureW, c.pictureH, bpp, rng),
          target(c.targetW, c.targetH, bpp, rng), out(c.pictureW, c.pictureH, bpp, rng),
          a(MakeWeights(depth, c.pictureW, c.pictureH, seventeen, rng))
    {
        sp.width = c.pictureW;
        sp.height = c.pictureH;
        sp.depth = depth;
        sp.alphaWidth = c.pictureW;
        sp.alphaHeight = c.pictureH;
        if (seventeen) {
            sp.x = c.tx;
            sp.y = c.ty;
            sp.alpha17 = a.bytes.data();
        } else {
            sp.alpha3 = depth == 24 ? a.bytes.data() : nullptr;
            sp.alphaWords = depth == 24 ? nullptr : a.words.data();
        }
    }
};

std::string Describe(int depth, const RectCase& c)
{
    return "depth " + std::to_string(depth) + ", picture " + std::to_string(c.pictureW) + "x" +
           std::to_string(c.pictureH) + ", target " + std::to_string(c.targetW) + "x" + std::to_string(c.targetH) +
           " at " + std::to_string(c.tx) + "," + std::to_string(c.ty) + ", source " + std::to_string(c.sx) + "," +
           std::to_string(c.sy) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
}

}  // namespace

TEST(AlphaRegions, Blend256WritesWholeGroupsInsideItsRectangleAndFastEqualsPlain)
{
    std::mt19937 rng(30);
    const std::vector<RectCase> cases = RectCases(rng);
    const std::vector<BlendLevel> levels = FastLevels();
    if (levels.empty())
        GTEST_SKIP() << "no fast forms on this processor";
    for (BlendLevel level : levels)
        for (int depth : kDepths)
            for (const RectCase& c : cases) {
                Scene scene(depth, c, false, rng);
                auto& [f, bpp, picture, target, out, a, sp] = scene;
                CGuardedPixels plain = out, quick = out;
                BlendAlpha256Rect(sp, Locked(target), c.tx, c.ty, Locked(picture), c.sx, c.sy, Locked(plain), c.sx,
                                  c.sy, c.w, c.h, c.sx, c.sy, f, BlendLevel::Plain);
                BlendAlpha256Rect(sp, Locked(target), c.tx, c.ty, Locked(picture), c.sx, c.sy, Locked(quick), c.sx,
                                  c.sy, c.w, c.h, c.sx, c.sy, f, level);
                // what may change: the rectangle cut to every buffer, in whole groups of 8 bytes
                const int j0 = std::max({0, -c.tx}), j1 = std::min({c.w, c.pictureW - c.sx, c.targetW - c.tx});
                const int i0 = std::max({0, -c.ty}), i1 = std::min({c.h, c.pictureH - c.sy, c.targetH - c.ty});
                const int bytes = j1 > j0 && i1 > i0 ? (j1 - j0) * bpp / 8 * 8 : 0;
                const std::string where = Describe(depth, c) + (level == BlendLevel::Avx2 ? ", avx2" : ", sse2");
                for (const CGuardedPixels* p : {&plain, &quick})
                    ASSERT_EQ(p->ChangedOutsideBytes(out, (c.sx + j0) * bpp, c.sy + i0, bytes, i1 - i0), "")
                        << (p == &plain ? "plain, " : "") << where;
                ASSERT_TRUE(quick.SamePixels(plain)) << where;
                ASSERT_EQ(picture.GuardDamage() + target.GuardDamage(), "") << where;
            }
}

// The 17-level blend has one form: each visible pixel with a weight is the channel mix, every
// other byte (weight 0, columns and rows off the target, the guards) stays.
TEST(AlphaRegions, Blend17WritesVisibleWeightedPixelsOnly)
{
    std::mt19937 rng(31);
    const std::vector<RectCase> cases = RectCases(rng);
    for (int depth : kDepths)
        for (const RectCase& c : cases) {
            Scene scene(depth, c, true, rng);
            // the picture is the work surface the blend reads, `out` the main one it writes
            auto& [f, bpp, work, target, main, a, sp] = scene;
            CGuardedPixels out = main;
            BlendAlpha17(sp, Locked(target), Locked(out), Locked(work), f);
            const std::string where = Describe(depth, c);
            ASSERT_EQ(out.GuardDamage() + work.GuardDamage() + target.GuardDamage(), "") << where;
            const uint32_t masks[3] = {f.rMask, f.gMask, f.bMask};
            for (int r = 0; r < c.pictureH; ++r)
                for (int col = 0; col < c.pictureW; ++col) {
                    const int x = c.tx + col, y = c.ty + r;
                    const uint32_t al = a.bytes[size_t(r) * c.pictureW + col];
                    std::vector<uint8_t> want(main.At(col, r), main.At(col, r) + bpp);
                    if (al && x >= 0 && x < c.targetW && y >= 0 && y < c.targetH) {
                        const uint8_t* w = work.At(col, r);
                        const uint8_t* t = target.At(x, y);
                        if (bpp == 3) {
                            for (int k = 0; k < 3; ++k)
                                want[k] = uint8_t((t[k] * (16 - al) + w[k] * al) >> 4);
                        } else {
                            uint32_t pw = 0, pt = 0, v = 0;
                            std::memcpy(&pw, w, bpp);
                            std::memcpy(&pt, t, bpp);
                            for (uint32_t m : masks) {
                                const int s = __builtin_ctz(m);
                                v |= ((al * ((pw & m) >> s) + (16 - al) * ((pt & m) >> s)) >> 4) << s;
                            }
                            std::memcpy(want.data(), &v, bpp);
                        }
                    }
                    ASSERT_EQ(std::memcmp(out.At(col, r), want.data(), bpp), 0) << where << " at " << col << "," << r;
                }
        }
}
