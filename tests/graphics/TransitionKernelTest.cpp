// The fast pixel loops against the plain ones, bit for bit, at every pixel format.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/TransitionKernels.h"
#include "tests/support/TransitionForms.h"
#include "platform/PixelSurface.h"

namespace {

const int kFormats[] = {kFormat555, kFormat565, kFormat24, kFormat32};

// The format code is passed on unchanged as a depth, which holds only while the kFormat constants
// equal the depths that FromDepth takes.
int DepthOf(int format) { return format; }

// Fills whole rows up to the pitch, so the padding and the top byte of 32-bit pixels hold noise
// too. A kernel that let either leak into its picture would differ from the plain one.
void FillRandom(CPixelSurface& s, std::mt19937& rng)
{
    uint8_t* bits = s.Bits();
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Pitch(); ++x)
            bits[static_cast<size_t>(y) * s.Pitch() + x] = uint8_t(rng());
}

// Lends the pixels of three surfaces to a kernel without owning them. The size comes from out
// alone, so before and after must be at least as large, and all three must outlive the call.
CMixRows RowsOf(CPixelSurface& out, const CPixelSurface& before, const CPixelSurface& after)
{
    CMixRows r;
    r.out = out.Bits();
    r.before = before.Bits();
    r.after = after.Bits();
    r.outPitch = out.Pitch();
    r.beforePitch = before.Pitch();
    r.afterPitch = after.Pitch();
    r.width = out.Width();
    r.height = out.Height();
    return r;
}

// pixel bytes only: the row padding is not part of the picture
bool SameBytes(const CPixelSurface& a, const CPixelSurface& b)
{
    const size_t n = static_cast<size_t>(a.Width()) * a.Format().bytesPerPixel;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + n, b.Row(y)))
            return false;
    return true;
}

}  // namespace

TEST(TransitionKernels, PlainMixMatchesTheChannelRule)
{
    // 5-5-5 red mixed halfway with black; 32-bit top byte cleared
    uint8_t b[4] = {0, 0, 0, 0}, a[4] = {0x00, 0x7C, 0, 0}, o[4];
    // Red is 31 in 0x7C00, and (31 * 128) >> 8 = 15, which is 0x3C00 once back in bits 10..14. The
    // bytes are stored low byte first.
    tkernel::MixPixel<kFormat555>(o, b, a, 128);
    EXPECT_EQ(o[0] | (o[1] << 8), 0x3C00);
    uint8_t b32[4] = {10, 200, 255, 0x55}, a32[4] = {250, 0, 255, 0xAA};
    tkernel::MixPixel<kFormat32>(o, b32, a32, 100);
    EXPECT_EQ(o[0], 10 + ((240 * 100) >> 8));
    // -20000 / 256 is -78.1; the shift gives -79 and so 121, where a division would cut to -78 and
    // give 122. The fast forms have to round negative differences the same way.
    EXPECT_EQ(o[1], 200 + ((-200 * 100) >> 8));   // rounds toward minus infinity: 121
    EXPECT_EQ(o[1], 121);
    EXPECT_EQ(o[2], 255);
    EXPECT_EQ(o[3], 0);
}

TEST(TransitionKernels, FastCrossfadeEqualsPlain)
{
    // A fixed seed gives the same pictures on each run, so a failure can be repeated.
    std::mt19937 rng(1);
    for (const CTransitionKernels* fast : FastTransitionForms()) {
        for (int format : kFormats) {
            // odd widths exercise the scalar tails
            for (int w : {640, 37}) {
                CPixelFormat pf = CPixelFormat::FromDepth(DepthOf(format));
                CPixelSurface before(w, 9, pf), after(w, 9, pf), o1(w, 9, pf), o2(w, 9, pf);
                FillRandom(before, rng);
                FillRandom(after, rng);
                // Both ends of the range are covered. 255 is still short of the full mix: a
                // difference of 255 gives (255 * 255) >> 8 = 254.
                for (int m : {0, 1, 8, 40, 127, 128, 200, 255}) {
                    PlainTransitionKernels().crossfade(format, RowsOf(o1, before, after), m);
                    fast->crossfade(format, RowsOf(o2, before, after), m);
                    ASSERT_TRUE(SameBytes(o1, o2)) << fast->name << " format " << format << " w " << w << " m " << m;
                }
            }
        }
    }
}

// Runs a whole wipe in both forms over random masks with a share of finished pixels and
// compares pixels, fades, mask values and counters after every step.
TEST(TransitionKernels, FastWipeEqualsPlainIncludingBookkeeping)
{
    std::mt19937 rng(2);
    for (const CTransitionKernels* fast : FastTransitionForms()) {
        for (int format : kFormats) {
            for (int variant : {0, 1, 2}) {
                // 1: level counts too low (the 24-bit scan stops early); 2: every pixel at once, small steps
                const bool wrongCounts = variant == 1, allAtOnce = variant == 2;
                const int w = 133, h = 7, n = w * h;
                CPixelFormat pf = CPixelFormat::FromDepth(DepthOf(format));
                CPixelSurface before(w, h, pf), after(w, h, pf), o1(w, h, pf), o2(w, h, pf);
                FillRandom(before, rng);
                FillRandom(after, rng);
                FillRandom(o1, rng);
                // Both outputs start from the same noise, so a pixel that one form writes and the
                // other leaves alone shows up as a difference.
                o2 = o1;
                std::vector<uint16_t> mask(n), a1(n, 0);
                // Levels stay within 0..255, which leaves 0xFFFF free to mark a finished pixel.
                for (auto& v : mask)
                    v = uint16_t(rng() % 256);
                // The kernels write to the mask and the fades, so each form works on its own copy.
                // The row structs point into these vectors, which must not be resized during the
                // wipe.
                std::vector<uint16_t> m1 = mask, m2 = mask, a2 = a1;
                CWipeRows s1, s2;
                s1.mask = m1.data();
                s1.alpha = a1.data();
                s2.mask = m2.data();
                s2.alpha = a2.data();
                s1.pitch = s2.pitch = w;
                s1.remaining = s2.remaining = n;
                // Counts how many pixels have each level. As the threshold passes a level, its
                // count is added to eligible.
                int counts[257] = {};
                for (uint16_t v : mask)
                    ++counts[v];
                // Starting at -1 brings level 0 into the first step: threshold 5 adds levels 0..5,
                // the next one 6..10. Once the threshold has reached 256, no level is left to add.
                int lastLevel = -1;
                int r1 = 0, r2 = 0;
                // The limit ends the loop even if r1 stays 0. Variant 1 may do that, as its finish
                // is not checked below.
                for (int step = 1; step < 400 && !r1; ++step) {
                    const int threshold = allAtOnce ? 256 : std::min(step * 5, 256);
                    for (int l = lastLevel + 1; l <= std::min(threshold, 255); ++l) {
                        // too-low counts make the 24-bit scan stop early: both forms must agree
                        const int add = wrongCounts ? counts[l] / 2 : counts[l];
                        s1.eligible += add;
                        s2.eligible += add;
                    }
                    lastLevel = threshold;
                    s1.threshold = s2.threshold = threshold;
                    // One draw serves both forms, from 1 to 60, or 1 to 8 in variant 2. It is
                    // never 0, so a fade can advance on each step.
                    s1.increment = s2.increment = 1 + int(rng() % (allAtOnce ? 8 : 60));
                    r1 = PlainTransitionKernels().wipe(format, RowsOf(o1, before, after), s1);
                    r2 = fast->wipe(format, RowsOf(o2, before, after), s2);
                    ASSERT_EQ(r1, r2) << fast->name << " format " << format << " step " << step;
                    ASSERT_TRUE(SameBytes(o1, o2)) << fast->name << " format " << format << " step " << step;
                    ASSERT_EQ(m1, m2) << fast->name << " format " << format << " step " << step;
                    ASSERT_EQ(a1, a2) << fast->name << " format " << format << " step " << step;
                    ASSERT_EQ(s1.eligible, s2.eligible);
                    ASSERT_EQ(s1.remaining, s2.remaining);
                }
                // With true counts the wipe has to run to its end: the kernel returns 1, no pixel
                // remains and each mask value has become the finished mark.
                if (!wrongCounts) {
                    EXPECT_EQ(r1, 1) << "format " << format;
                    EXPECT_EQ(s1.remaining, 0);
                    for (uint16_t v : m1)
                        EXPECT_EQ(v, 0xFFFF);
                }
            }
        }
    }
}

TEST(TransitionKernels, FastFilterEqualsPlain)
{
    std::mt19937 rng(3);
    for (const CTransitionKernels* fast : FastTransitionForms()) {
        for (int format : kFormats) {
            // Odd widths and sizes down to 3 x 2 cover short rows and pictures that are nearly all
            // border.
            for (auto [w, h] : {std::pair{640, 20}, std::pair{53, 11}, std::pair{5, 5}, std::pair{3, 2}}) {
                CPixelFormat pf = CPixelFormat::FromDepth(DepthOf(format));
                CPixelSurface src(w, h, pf), d1(w, h, pf), d2(w, h, pf);
                FillRandom(src, rng);
                PlainTransitionKernels().filter(format, src.Bits(), src.Pitch(), d1.Bits(), d1.Pitch(), w, h);
                fast->filter(format, src.Bits(), src.Pitch(), d2.Bits(), d2.Pitch(), w, h);
                ASSERT_TRUE(SameBytes(d1, d2)) << fast->name << " format " << format << " " << w << "x" << h;
                // in place gives the same picture
                fast->filter(format, src.Bits(), src.Pitch(), src.Bits(), src.Pitch(), w, h);
                // src was overwritten by the call above, so that call has to come last. The result
                // is held against the plain form's separate output, d1.
                ASSERT_TRUE(SameBytes(src, d1)) << fast->name << " in place, format " << format << " " << w << "x" << h;
            }
        }
    }
}
