#include <gtest/gtest.h>

#include "graphics/ButtonMap.h"

namespace {

// Four buttons in a row; button 1 overlaps button 2 so the lower index must win.
const Rect kRects[] = {{0, 0, 10, 10}, {20, 0, 35, 10}, {30, 0, 40, 10}, {50, 0, 60, 10}};

struct Map : CButtonMap {
    Map() { SetButtonRects(kRects, 4); }
};

}  // namespace

TEST(ButtonMap, HitTestEdgesAndOverlap)
{
    Map m;
    struct {
        int x, y, hit;
    } cases[] = {{0, 0, 0}, {9, 9, 0}, {10, 5, -1}, {5, 10, -1}, {-1, 5, -1},
                 {32, 5, 1}, {35, 5, 2}, {39, 9, 2}, {40, 5, -1}, {55, 5, 3}};
    for (auto& c : cases)
        EXPECT_EQ(m.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(ButtonMap, ClickNeedsPressAndReleaseOnTheSameButton)
{
    Map m;
    EXPECT_EQ(m.OnMouseMove(55, 5), 3);
    EXPECT_EQ(m.hoverIndex, 3);
    EXPECT_EQ(m.activeIndex, -1);

    // press on 2, wander off and back, release on it: a click
    EXPECT_EQ(m.OnLButtonDown(37, 5), 2);
    EXPECT_EQ(m.pressedIndex, 2);
    EXPECT_EQ(m.activeIndex, 2);
    EXPECT_EQ(m.hoverIndex, -1);
    m.OnMouseMove(55, 5);
    EXPECT_EQ(m.activeIndex, -1);
    EXPECT_EQ(m.hoverIndex, -1);
    m.OnMouseMove(38, 5);
    EXPECT_EQ(m.activeIndex, 2);
    EXPECT_EQ(m.OnLButtonUp(38, 5), 2);
    EXPECT_EQ(m.activeIndex, 2);
    EXPECT_EQ(m.hoverIndex, 2);
    EXPECT_FALSE(m.buttonDown);

    // press on 2, release on 3: no click
    m.OnLButtonDown(37, 5);
    m.OnLButtonUp(55, 5);
    EXPECT_EQ(m.activeIndex, -1);
    EXPECT_EQ(m.hoverIndex, 3);

    // press outside every button: nothing can be clicked by the release
    EXPECT_EQ(m.OnLButtonDown(45, 5), -1);
    EXPECT_EQ(m.pressedIndex, -1);
    m.OnMouseMove(5, 5);
    EXPECT_EQ(m.activeIndex, -1);
    m.OnLButtonUp(5, 5);
    EXPECT_EQ(m.activeIndex, -1);
    EXPECT_EQ(m.hoverIndex, 0);
}

TEST(ButtonMap, SecondPressIgnoredReleaseWithoutPressIgnored)
{
    Map m;
    m.OnLButtonDown(5, 5);
    EXPECT_EQ(m.OnLButtonDown(55, 5), 1);
    EXPECT_EQ(m.pressedIndex, 0);
    m.OnLButtonUp(5, 5);
    EXPECT_EQ(m.activeIndex, 0);

    m.OnMouseMove(55, 5);
    m.OnLButtonUp(55, 5);   // not held: nothing changes
    EXPECT_EQ(m.hoverIndex, 3);
    EXPECT_EQ(m.activeIndex, -1);
    EXPECT_EQ(m.pressedIndex, 0);

    m.OnLButtonDown(55, 5);
    m.Reset();
    EXPECT_FALSE(m.buttonDown);
    EXPECT_EQ(m.pressedIndex, -1);
    EXPECT_EQ(m.hoverIndex, -1);
    EXPECT_EQ(m.activeIndex, -1);
}
