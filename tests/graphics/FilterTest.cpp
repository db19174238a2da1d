// The screen filter: the sparse 3 x 3 average, with the plain and the chosen pixel loops.
#include <gtest/gtest.h>

#include <random>

#include "graphics/Transition.h"
#include "graphics/TransitionKernels.h"

namespace {

// Gives the plain loops and, when they are a different object, the chosen ones. Comparing the
// addresses keeps the plain form from being tested twice where it is also the chosen one.
std::vector<const CTransitionKernels*> Forms()
{
    std::vector<const CTransitionKernels*> v{&PlainTransitionKernels()};
    if (&ChooseTransitionKernels() != &PlainTransitionKernels())
        v.push_back(&ChooseTransitionKernels());
    return v;
}

}  // namespace

TEST(Filter, SingleWhitePixelSpreadsOverTheSparseGrid)
{
    for (const CTransitionKernels* k : Forms()) {
        CTransition tr;
        tr.SetKernels(k);
        const CPixelFormat f = CPixelFormat::FromDepth(16);
        CPixelSurface src(640, 480, f), dst(640, 480, f);
        src.SetPixel(100, 100, 0xFFFF);
        tr.Filter(&src, &dst);
        // Each of these nine pixels has the white one among its nine samples. The average is cut,
        // not rounded: 31 / 9 = 3 for red and blue, 63 / 9 = 7 for green, which packs to 0x18E3.
        for (int dy : {-2, 0, 2})
            for (int dx : {-2, 0, 2})
                EXPECT_EQ(dst.GetPixel(100 + dx, 100 + dy), 0x18E3u) << k->name << " " << dx << "," << dy;
        // Samples lie two pixels apart, so an odd distance misses the white pixel and a distance
        // of four is out of reach.
        for (auto [x, y] : {std::pair{99, 100}, {101, 100}, {100, 99}, {100, 101}, {99, 99}, {104, 100}, {96, 96}})
            EXPECT_EQ(dst.GetPixel(x, y), 0u) << k->name << " " << x << "," << y;

        // in the corner: 4, 6 and 9 samples
        CPixelSurface corner(640, 480, f);
        corner.SetPixel(0, 0, 0xFFFF);
        tr.Filter(&corner, nullptr);   // in place
        // Samples outside the picture are left out of the divisor too. Four samples give 31 / 4 =
        // 7 and 63 / 4 = 15, so 0x39E7; six give 5 and 10, so 0x2945.
        EXPECT_EQ(corner.GetPixel(0, 0), 0x39E7u) << k->name;
        EXPECT_EQ(corner.GetPixel(2, 0), 0x2945u) << k->name;
        EXPECT_EQ(corner.GetPixel(0, 2), 0x2945u) << k->name;
        EXPECT_EQ(corner.GetPixel(2, 2), 0x18E3u) << k->name;
        EXPECT_EQ(corner.GetPixel(4, 0), 0u) << k->name;
        EXPECT_EQ(corner.GetPixel(1, 0), 0u) << k->name;
    }
}

TEST(Filter, UniformPicturesStayUnchangedAtEveryDepth)
{
    for (const CTransitionKernels* k : Forms()) {
        CTransition tr;
        tr.SetKernels(k);
        for (int depth : {15, 16, 24, 32}) {
            const CPixelFormat f = CPixelFormat::FromDepth(depth);
            CPixelSurface s(640, 480, f);
            const uint32_t colour = f.Pack(200, 117, 33);
            // With one colour the sum is the sample count times the colour, so the division must
            // give it back exactly, at the borders with 4 or 6 samples as well as inside with 9.
            s.Fill(nullptr, colour);
            tr.Filter(&s, nullptr);
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    ASSERT_EQ(s.GetPixel(x, y), colour) << k->name << " depth " << depth << " at " << x << "," << y;
        }
    }
}

TEST(Filter, FiveFiveFiveAndFiveSixFiveAgreeUpToGreenPrecision)
{
    std::mt19937 rng(9);
    const CPixelFormat f5 = CPixelFormat::FromDepth(15), f6 = CPixelFormat::FromDepth(16);
    CPixelSurface a(640, 480, f5), b(640, 480, f6);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t r = rng(), g = rng(), bl = rng();
            a.SetPixel(x, y, f5.Pack(r, g, bl));
            b.SetPixel(x, y, f6.Pack(r, g, bl));
        }
    CTransition tr;
    tr.Filter(&a, nullptr);
    tr.Filter(&b, nullptr);
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 5) {
            const uint32_t p5 = a.GetPixel(x, y), p6 = b.GetPixel(x, y);
            ASSERT_EQ((p5 >> 10) & 31, p6 >> 11);
            ASSERT_EQ(p5 & 31, p6 & 31);
            // Green may differ by one because the sixth bit adds to the sum. Eight greens of 1 and
            // one of 0 average 0 in five bits; as 3 and 1 in six bits they sum to 25, average 2,
            // and halve to 1.
            ASSERT_LE(std::abs(int((p5 >> 5) & 31) - int(((p6 >> 5) & 63) >> 1)), 1);
        }
}
