// The 3x3 coverage reduction and the coverage blend at every pixel format.
#include <gtest/gtest.h>

#include <vector>

#include "platform/PixelSurface.h"
#include "text/GlyphBlend.h"

TEST(GlyphBlend, CoverageCountsEachThreeByThreeBlock)
{
    // The reduction yields 2 * w columns and h rows, each output pixel standing for a 3 x 3
    // scratch block.
    const int w = 2, h = 2;   // 4 x 2 output pixels from 12 x 6 scratch pixels
    std::vector<uint8_t> scratch(12 * 6, 0);
    auto set = [&](int x, int y) { scratch[size_t(y) * 12 + x] = 0xFF; };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            set(x, y);        // block (0,0): all nine
    set(4, 1);                // block (1,0): one
    set(9, 3);
    set(10, 4);
    set(11, 5);               // block (3,1): three (a diagonal)
    // Column 6 and row 4, each divided by 3, give block (2,1).
    scratch[size_t(4) * 12 + 6] = 1;   // block (2,1): any non-zero byte counts
    // Filled with a value no count can reach, so an entry left unwritten does not pass for a zero.
    std::vector<uint8_t> counts(4 * 2, 0xEE);
    ComputeCoverage(scratch.data(), 12, w, h, counts.data());
    EXPECT_EQ(counts, (std::vector<uint8_t>{9, 1, 0, 0, 0, 0, 1, 3}));
}

TEST(GlyphBlend, MixesColourAndBackgroundPerComponent)
{
    struct Case {
        int depth;
        uint8_t kr, kg, kb, gr, gg, gb;
    } cases[] = {
        {15, 255, 255, 255, 0, 40, 200},
        {16, 255, 128, 0, 16, 64, 255},
        {24, 255, 255, 255, 0, 40, 200},
        {32, 52, 254, 214, 10, 20, 30},
    };
    for (const Case& c : cases) {
        CPixelFormat f = CPixelFormat::FromDepth(c.depth);
        CPixelSurface dest(10, 1, f), back(20, 1, f);
        const uint32_t bgPixel = f.Pack(c.gr, c.gg, c.gb), k = f.Pack(c.kr, c.kg, c.kb);
        back.Fill(nullptr, bgPixel);
        // Differs from the background in every case, so column 0 shows whether coverage 0 skipped
        // the pixel or copied the background into it.
        const uint32_t marker = f.Pack(1 << 3, 1 << 3, 1 << 3);
        dest.Fill(nullptr, marker);
        // coverage 0..9 in columns 0..9, background read 5 columns to the right
        uint8_t counts[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        BlendCoverage(dest, 0, 0, &back, 5, 0, counts, 10, 1, k);
        EXPECT_EQ(dest.GetPixel(0, 0), marker) << c.depth;   // 0 leaves the pixel alone
        EXPECT_EQ(dest.GetPixel(9, 0), k) << c.depth;
        // Coverage 0 and 9 are checked above; these are the true mixes.
        for (uint32_t t = 1; t <= 8; ++t) {
            uint32_t expect = 0;
            // The mix is made on each component's own bits after packing, and the division drops
            // the remainder. At depth 32, red 52 over 10 with t = 4 gives (208 + 50) / 9 = 28.
            for (uint32_t mask : {f.rMask, f.gMask, f.bMask}) {
                int shift = 0;
                // Ends only because each mask has a bit set.
                while (!((mask >> shift) & 1))
                    ++shift;
                uint32_t kc = (k & mask) >> shift, gc = (bgPixel & mask) >> shift;
                expect |= ((kc * t + gc * (9 - t)) / 9) << shift;
            }
            EXPECT_EQ(dest.GetPixel(int(t), 0), expect) << c.depth << " t=" << t;
        }
    }
}

TEST(GlyphBlend, ClipsToTheDestinationAndTreatsMissingBackgroundAsBlack)
{
    CPixelFormat f = CPixelFormat::FromDepth(32);
    CPixelSurface dest(4, 4, f);
    uint8_t counts[3 * 3];
    for (auto& c : counts)
        c = 3;
    // The block covers columns and rows 2 to 4 of a surface that ends at 3, so its last row and
    // column are cut off. Coverage 3 over black gives 90 * 3 / 9 = 30.
    BlendCoverage(dest, 2, 2, nullptr, 0, 0, counts, 3, 3, f.Pack(90, 90, 90));
    EXPECT_EQ(dest.GetPixel(1, 1), 0u);
    EXPECT_EQ(dest.GetPixel(2, 2), f.Pack(30, 30, 30));
    EXPECT_EQ(dest.GetPixel(3, 3), f.Pack(30, 30, 30));
    // Now the block covers -2 to 0, so only its last pixel lands, at (0,0), and its neighbour
    // (1,0) must stay untouched.
    BlendCoverage(dest, -2, -2, nullptr, 0, 0, counts, 3, 3, f.Pack(90, 90, 90));
    EXPECT_EQ(dest.GetPixel(0, 0), f.Pack(30, 30, 30));
    EXPECT_EQ(dest.GetPixel(1, 0), 0u);
}
