/*
 * Checks the dirty rectangle by itself first, then the frame-wide region that clips blits to the
 * back buffer. The fixture's tests reach that region through free functions with shared state, so
 * it is reset before and after each of them. Their usual path is a mark, then a blit of the white
 * 10 x 10 sprite, then a look at the target's pixels and at the drawn flag.
 */
#include <gtest/gtest.h>

#include "graphics/DirtyRect.h"
#include "graphics/Surface.h"
#include "platform/PixelSurface.h"

namespace {

TEST(DirtyRect, AddsUnionsAndClamps)
{
    CDirtyRect d;
    Rect out;
    EXPECT_EQ(d.Get(&out), nullptr);
    const Rect big{-10, -10, 700, 500};
    d.Add(&big);
    ASSERT_NE(d.Get(&out), nullptr);
    EXPECT_EQ(out, (Rect{0, 0, 640, 480}));

    // Null empties the region. Without this the union below would still hold the full 640 x 480
    // from above; now it is the smallest left and top (50, 100) and the largest right and bottom
    // (120, 210).
    d.Add(nullptr);
    EXPECT_EQ(d.Get(&out), nullptr);
    const Rect a{100, 100, 120, 120}, b{50, 200, 60, 210};
    d.Add(&a);
    d.Add(&b);
    ASSERT_NE(d.Get(&out), nullptr);
    EXPECT_EQ(out, (Rect{50, 100, 120, 210}));

    // only the right and bottom edges are pulled in: a rectangle off to the right stays so
    CDirtyRect right;
    const Rect off{700, 10, 800, 20};
    right.Add(&off);
    EXPECT_EQ(right.Bounds(), (Rect{700, 10, 640, 20}));
}

class FrameRegionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetFrameDirtyRegion();
        SetBackBuffer(&back);
        sprite.surface = std::make_unique<CPixelSurface>(10, 10, CPixelFormat::FromDepth(32));
        sprite.width = sprite.height = 10;
        sprite.surface->Fill(nullptr, 0xFFFFFF);
    }
    void TearDown() override { ResetFrameDirtyRegion(); }
    CPixelSurface back{640, 480, CPixelFormat::FromDepth(32)};
    CSurface sprite;
};

TEST_F(FrameRegionTest, NothingReachesTheBackBufferBeforeTheFirstMark)
{
    EXPECT_FALSE(IsFrameDirtyArmed());
    EXPECT_EQ(sprite.Blt(&back, 0, 0, nullptr), TB_OK);
    EXPECT_EQ(back.GetPixel(0, 0), 0u);
    EXPECT_FALSE(WasBackBufferDrawn());
}

TEST_F(FrameRegionTest, BlitsAreClippedToTheRegion)
{
    const Rect r{5, 5, 8, 8};
    MarkFrameDirty(&r);
    EXPECT_TRUE(IsFrameDirtyArmed());
    sprite.Blt(&back, 0, 0, nullptr);
    EXPECT_TRUE(WasBackBufferDrawn());
    EXPECT_EQ(back.GetPixel(4, 4), 0u);
    EXPECT_EQ(back.GetPixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(back.GetPixel(7, 7), 0xFFFFFFu);
    // Right and bottom are exclusive: the region from 5 to 8 covers pixels 5, 6 and 7.
    EXPECT_EQ(back.GetPixel(8, 8), 0u);
    ClearBackBufferDrawn();
    EXPECT_FALSE(WasBackBufferDrawn());

    // emptied region: nothing drawn, the flag stays clear, armed stays set
    MarkFrameDirty(nullptr);
    Rect out;
    EXPECT_EQ(GetFrameDirty(&out), nullptr);
    sprite.Blt(&back, 20, 20, nullptr);
    EXPECT_EQ(back.GetPixel(20, 20), 0u);
    EXPECT_FALSE(WasBackBufferDrawn());
    EXPECT_TRUE(IsFrameDirtyArmed());
}

TEST_F(FrameRegionTest, ARegionOffTheRightClipsEverythingButCountsAsDrawn)
{
    const Rect off{700, 0, 800, 480};
    MarkFrameDirty(&off);
    Rect out;
    ASSERT_NE(GetFrameDirty(&out), nullptr);
    EXPECT_EQ(out, (Rect{700, 0, 640, 480}));
    // The sprite would cover columns 630 to 639, which lie left of the region's left edge at 700,
    // so no pixel passes. The flag is set all the same: it follows from a non-null region, not
    // from a changed pixel.
    sprite.Blt(&back, 630, 0, nullptr);
    EXPECT_EQ(back.GetPixel(635, 5), 0u);
    EXPECT_TRUE(WasBackBufferDrawn());
}

TEST_F(FrameRegionTest, OtherTargetsUseTheSurfaceClip)
{
    CPixelSurface other(640, 480, CPixelFormat::FromDepth(32));
    sprite.Blt(&other, 3, 3, nullptr);   // not armed: only the back buffer waits for a mark
    EXPECT_EQ(other.GetPixel(3, 3), 0xFFFFFFu);
    EXPECT_FALSE(WasBackBufferDrawn());
}

}  // namespace
