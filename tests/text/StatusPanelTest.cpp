// The status panel: its four slots, day and gauge selection, the gauge switch.
#include <gtest/gtest.h>

#include "graphics/Sprite.h"
#include "text/StatusPanel.h"
#include "TextFixture.h"

using namespace textfixture;

namespace {

// The one piece set on a sprite, or -1 (-2 when several are).
int ShownPiece(CSprite* s)
{
    int shown = -1;
    // A piece counts as set when PieceRect gives a rectangle. Only -1 gives way to an index, so
    // from the second set piece on the result stays -2.
    for (int i = 0; i < s->PieceCount(); ++i)
        if (s->PieceRect(i))
            shown = shown == -1 ? i : -2;
    return shown;
}

}  // namespace

TEST(StatusPanel, CreatedHiddenInSlotsEightToEleven)
{
    // The scene comes first because the panel puts its sprites into the layers of this screen.
    CTextScene scene;
    CStatusPanel panel;
    CScreen& s = scene.Screen();
    for (int slot = 8; slot <= 11; ++slot) {
        ASSERT_NE(s.layers[slot], nullptr) << slot;
        EXPECT_EQ(s.layers[slot]->visible, 0) << slot;
    }
    EXPECT_EQ(s.layers[8], panel.Base());
    EXPECT_EQ(s.layers[9], panel.Gauge());
    EXPECT_EQ(s.layers[8]->x, 0);
    EXPECT_EQ(s.layers[8]->y, 5);
    EXPECT_EQ(s.layers[10]->x, 8);
    EXPECT_EQ(s.layers[10]->y, 42);
    // One piece for each frame of the picture: sg026 is 768 / 128 = 6 wide, sg028 280 / 40 = 7.
    EXPECT_EQ(panel.Gauge()->PieceCount(), 6);
    EXPECT_EQ(panel.Calendar()->PieceCount(), 7);
    EXPECT_EQ(ShownPiece(panel.Gauge()), 0);

    panel.SetPanelVisible(true, true);
    for (int slot = 8; slot <= 11; ++slot)
        EXPECT_EQ(s.layers[slot]->visible, 1) << slot;
    Rect r;
    // Read before the panel is hidden again, so the rectangle comes from showing it.
    ASSERT_NE(panel.dirty.Get(&r), nullptr);
    EXPECT_EQ(r, kPanelRect);
    panel.SetPanelVisible(false, false);
    for (int slot = 8; slot <= 11; ++slot)
        EXPECT_EQ(s.layers[slot]->visible, 0) << slot;
    // Slot 11 follows the first argument here, even with the second one false.
    panel.SetPanelVisible(true, false);
    EXPECT_EQ(s.layers[11]->visible, 1);
}

TEST(StatusPanel, DayAndGaugeSelection)
{
    CTextScene scene;
    CStatusPanel panel;
    panel.SelectDay(3);
    EXPECT_EQ(ShownPiece(panel.Calendar()), 3);
    // Day 3 starts at 3 * 40 = 120 in the strip, while its place on the screen is fixed by
    // PiecePosition.
    EXPECT_EQ(*panel.Calendar()->PieceRect(3), (Rect{120, 0, 160, 24}));
    EXPECT_EQ(panel.Calendar()->PiecePosition(3)->x, 60);
    EXPECT_EQ(panel.Calendar()->PiecePosition(3)->y, 42);
    panel.SelectGauge(4);
    EXPECT_EQ(panel.gaugeFrame, 4);
    EXPECT_EQ(ShownPiece(panel.Gauge()), 4);
    // Frame 4 starts at 4 * 128 = 512.
    EXPECT_EQ(*panel.Gauge()->PieceRect(4), (Rect{512, 0, 640, 140}));
    EXPECT_EQ(panel.Gauge()->PiecePosition(4)->x, 0);
    EXPECT_EQ(panel.Gauge()->PiecePosition(4)->y, 2);
    panel.SelectGauge(9);   // out of range: frame 0
    EXPECT_EQ(panel.gaugeFrame, 0);
    EXPECT_EQ(ShownPiece(panel.Gauge()), 0);
    panel.SelectGauge(-1);
    EXPECT_EQ(panel.gaugeFrame, 0);
}

TEST(StatusPanel, GaugeSwitchRemovesOnlyTheGauge)
{
    CTextScene scene;
    CStatusPanel panel;
    panel.SetPanelVisible(true, true);
    panel.SelectGauge(2);
    panel.SetGaugeEnabled(false);
    CScreen& s = scene.Screen();
    EXPECT_EQ(s.layers[9], nullptr);
    EXPECT_FALSE(panel.HasGauge());
    EXPECT_NE(s.layers[8], nullptr);
    EXPECT_NE(s.layers[10], nullptr);
    EXPECT_NE(s.layers[11], nullptr);
    EXPECT_EQ(s.layers[8]->visible, 1);
    panel.SelectGauge(3);   // no gauge: only the value is kept
    EXPECT_EQ(panel.gaugeFrame, 3);
    panel.SetGaugeEnabled(true);
    ASSERT_NE(s.layers[9], nullptr);
    EXPECT_EQ(s.layers[9]->visible, 1);   // visible as the base is
    // The new gauge takes up frame 3, chosen while there was none.
    EXPECT_EQ(ShownPiece(panel.Gauge()), 3);
    // a slot the story emptied is no longer the panel's
    DeleteSprite(s.layers[9]);
    s.layers[9] = nullptr;
    EXPECT_FALSE(panel.HasGauge());
    panel.SelectGauge(1);
    // The switch was already on; the call must still fill the empty slot again.
    panel.SetGaugeEnabled(true);
    EXPECT_NE(s.layers[9], nullptr);
}
