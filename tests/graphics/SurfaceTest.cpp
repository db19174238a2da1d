/*
 * Draws small surfaces onto plain pixel surfaces and reads single pixels back to check clipping,
 * loss, colour keys, fills, stretching and creation. Source pixels hold their column number plus
 * one, so a value found in the target names the column that landed there, and 0 means that nothing
 * was drawn. The fixture fills these sources by hand, without a display; only the creation test
 * starts a headless platform.
 */
#include <gtest/gtest.h>

#include "graphics/DirtyRect.h"
#include "graphics/Surface.h"
#include "platform/PixelSurface.h"
#include "tests/support/TestSupport.h"

namespace {

class SurfaceTest : public testing::Test {
protected:
    void SetUp() override { ResetFrameDirtyRegion(); }
    // Owns the surfaces until the test ends. The references the tests take stay valid when the
    // vector grows, because only the pointers move.
    std::vector<std::unique_ptr<CSurface>> keep;
    // a surface whose pixel at column c of every row is c + 1
    std::unique_ptr<CSurface> Columns(int width, int height, int depth = 32)
    {
        auto p = std::make_unique<CSurface>();
        CSurface& s = *p;
        s.surface = std::make_unique<CPixelSurface>(width, height, CPixelFormat::FromDepth(depth));
        s.width = width;
        s.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                s.surface->SetPixel(x, y, uint32_t(x + 1));
        return p;
    }
};

TEST_F(SurfaceTest, ClippedAtBothEdges)
{
    CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    CSurface& s = *keep.emplace_back(Columns(100, 2));
    ASSERT_EQ(s.Blt(&target, -20, 0, nullptr), TB_OK);
    EXPECT_EQ(target.GetPixel(0, 0), 21u);    // column 20 at 0
    EXPECT_EQ(target.GetPixel(79, 0), 100u);  // column 99 at 79
    EXPECT_EQ(target.GetPixel(80, 0), 0u);

    target.Fill(nullptr, 0);
    ASSERT_EQ(s.Blt(&target, 600, 0, nullptr), TB_OK);
    EXPECT_EQ(target.GetPixel(600, 1), 1u);
    EXPECT_EQ(target.GetPixel(639, 1), 40u);   // columns 0..39 at 600..639
    EXPECT_EQ(target.GetPixel(599, 1), 0u);

    // source rectangles are clamped to the surface; an empty one draws nothing
    target.Fill(nullptr, 0);
    // Clamped to columns 90..99 of row 0: ten pixels, from 90 + 1 = 91 at x = 0 to 99 + 1 = 100 at
    // x = 9.
    const Rect beyond{90, -5, 200, 1};
    s.Blt(&target, 0, 0, &beyond);
    EXPECT_EQ(target.GetPixel(0, 0), 91u);
    EXPECT_EQ(target.GetPixel(9, 0), 100u);
    EXPECT_EQ(target.GetPixel(10, 0), 0u);
    const Rect empty{5, 0, 5, 2};
    EXPECT_EQ(s.Blt(&target, 300, 0, &empty), TB_OK);
    EXPECT_EQ(target.GetPixel(300, 0), 0u);
}

TEST_F(SurfaceTest, LostSurfacesReportIt)
{
    CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    CSurface& s = *keep.emplace_back(Columns(4, 4));
    s.surface->MarkLost();
    EXPECT_EQ(s.Blt(&target, 0, 0, nullptr), TB_ERR_SURFACELOST);
    s.Restore();
    EXPECT_EQ(s.Blt(&target, 0, 0, nullptr), TB_OK);
}

TEST_F(SurfaceTest, CornerColourKeys)
{
    for (int depth : {15, 16, 24, 32}) {
        CSurface& s = *keep.emplace_back(Columns(5, 3, depth));
        // Without these two, the bottom row would repeat the 1 and 5 of the top row and could not
        // show which corner was read.
        s.surface->SetPixel(0, 2, 0x77);
        s.surface->SetPixel(4, 2, 0x66);
        const uint32_t expect[4] = {1, 5, 0x77, 0x66};
        for (int corner = 0; corner < 4; ++corner) {
            ASSERT_TRUE(s.SetColorKeyFromCorner(corner));
            EXPECT_EQ(s.surface->ColorKey(), expect[corner]) << depth << " corner " << corner;
            EXPECT_EQ(s.bltFlags, kBltKeySrc | kBltWait);
        }
        // keyed pixels are left out of the blit
        CPixelSurface target(8, 8, CPixelFormat::FromDepth(depth));
        // 3 is neither the key (1) nor the value expected beside it (2), so finding it at (0, 0)
        // proves that the pixel was skipped.
        target.Fill(nullptr, 0x3);
        // The loop above left the key of corner 3 set.
        s.SetColorKeyFromCorner(0);
        s.Blt(&target, 0, 0, nullptr);
        EXPECT_EQ(target.GetPixel(0, 0), 3u);
        EXPECT_EQ(target.GetPixel(1, 0), 2u);
    }
}

TEST_F(SurfaceTest, FillsAndStretches)
{
    for (int depth : {15, 16, 24, 32}) {
        CPixelSurface p(4, 4, CPixelFormat::FromDepth(depth));
        ASSERT_EQ(FillSurface(&p, nullptr, 0xFFFFFF), TB_OK);
        uint8_t r, g, b;
        p.Format().Unpack(p.GetPixel(3, 3), r, g, b);
        EXPECT_EQ(r, 255);
        EXPECT_EQ(g, 255);
        EXPECT_EQ(b, 255);
        const Rect corner{0, 0, 1, 1};
        FillSurface(&p, &corner, 0);
        EXPECT_EQ(p.GetPixel(0, 0), 0u);
        EXPECT_NE(p.GetPixel(1, 0), 0u);
    }
    CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    CSurface& s = *keep.emplace_back(Columns(2, 1));
    const Rect dst{0, 0, 8, 2};
    ASSERT_EQ(s.BltStretch(&target, &dst, nullptr), TB_OK);
    // Two columns over eight: column 0 covers x = 0..3 and column 1 covers 4..7.
    EXPECT_EQ(target.GetPixel(3, 1), 1u);
    EXPECT_EQ(target.GetPixel(4, 1), 2u);
    EXPECT_EQ(target.GetPixel(8, 0), 0u);
}

TEST_F(SurfaceTest, CreatedInTheDisplayFormat)
{
    CTempDir dir;
    for (int depth : {15, 16, 24, 32}) {
        CHeadlessScope scope(dir, depth);
        CSurface s;
        ASSERT_TRUE(s.Create(&scope.Platform().Display(), Size{12, 3}));
        EXPECT_EQ(s.surface->Format().depth, depth);
        // A 15-bit pixel takes up 16 bits: the format keeps 15, Depth() gives 16.
        EXPECT_EQ(s.Depth(), depth == 15 ? 16 : depth);
        // A failed Create also drops the surface made before it, so Pixels() is null afterwards.
        EXPECT_FALSE(s.Create(nullptr, Size{12, 3}));
        EXPECT_EQ(s.Pixels(), nullptr);
    }
}

}  // namespace
