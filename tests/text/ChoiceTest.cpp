// The choice menu: layout, mouse and keyboard, sounds, the chosen value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Sprite.h"
#include "platform/Encoding.h"
#include "text/MessageWindow.h"
#include "TextFixture.h"

using namespace textfixture;

namespace {

std::vector<std::string> g_sounds;
void RecordSound(const char* name) { g_sounds.push_back(name); }

class Choices : public ::testing::Test {
protected:
    Choices()
    {
        g_sounds.clear();
        g_textPlaySystemSe = RecordSound;
        EXPECT_TRUE(w_.AddChoice(Utf8ToSjis("左へ行く").c_str(), 10));
        EXPECT_TRUE(w_.AddChoice(Utf8ToSjis("右へ行く").c_str(), 20));
    }
    ~Choices() override { g_textPlaySystemSe = nullptr; }

    CTextScene scene_;
    CMessageWindow w_;
};

}  // namespace

TEST_F(Choices, LayoutOfTwoEntries)
{
    EXPECT_FALSE(CMessageWindow(true).ShowChoices());   // no entries
    ASSERT_TRUE(w_.ShowChoices());
    CSprite* buttons = w_.ButtonSprite();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(scene_.Screen().layers[6], buttons);
    EXPECT_EQ(buttons->visible, 1);
    EXPECT_EQ(buttons->PieceCount(), 6);
    // normal states shown at y 154 and 210, hover and pressed hidden
    ASSERT_NE(buttons->PieceRect(0), nullptr);
    EXPECT_EQ(*buttons->PieceRect(0), (Rect{0, 0, 584, 36}));
    EXPECT_EQ(buttons->PiecePosition(0)->y, 154);
    EXPECT_EQ(buttons->PiecePosition(3)->y, 210);
    EXPECT_EQ(buttons->PieceRect(1), nullptr);
    EXPECT_EQ(buttons->PieceRect(5), nullptr);
    // text rows at (110, 164) and (110, 220)
    ASSERT_NE(w_.choiceTextSprite, nullptr);
    EXPECT_TRUE(w_.ChoicesVisible());
    EXPECT_EQ(w_.choiceTextSprite->PiecePosition(0)->x, 110);
    EXPECT_EQ(w_.choiceTextSprite->PiecePosition(0)->y, 164);
    EXPECT_EQ(w_.choiceTextSprite->PiecePosition(1)->x, 110);
    EXPECT_EQ(w_.choiceTextSprite->PiecePosition(1)->y, 220);
    EXPECT_EQ(*w_.choiceTextSprite->PieceRect(1), (Rect{0, 78, 544, 104}));
    EXPECT_EQ(w_.choiceMode, 1);
    EXPECT_EQ(w_.chosenValue, -1);
    // the texts: white rows mixed against the normal and hover colours, yellow against pressed
    CPixelSurface* t = w_.choiceTextSprite->GetSurface();
    const CPixelFormat& f = t->Format();
    bool white = false, yellow = false;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 100; ++x)
            white |= t->GetPixel(x, y) == f.Pack(255, 255, 255);
    for (int y = 52; y < 78; ++y)
        for (int x = 0; x < 100; ++x)
            yellow |= t->GetPixel(x, y) == f.Pack(255, 255, 0);
    EXPECT_TRUE(white);
    EXPECT_TRUE(yellow);
    // the menu is dirty: (30, 154) to (614, 246)
    Rect r;
    ASSERT_NE(w_.dirty.Get(&r), nullptr);
    EXPECT_LE(r.top, 154);
    EXPECT_GE(r.bottom, 246);
}

TEST_F(Choices, RejectsAFourthAndOverlongTexts)
{
    EXPECT_FALSE(w_.AddChoice(std::string(61, 'x').c_str(), 1));
    EXPECT_TRUE(w_.AddChoice(std::string(60, 'x').c_str(), 30));
    EXPECT_FALSE(w_.AddChoice("d", 40));
    EXPECT_EQ(w_.choiceCount, 3);
}

TEST_F(Choices, HoverSoundsOnceAndClickChooses)
{
    w_.ShowChoices();
    w_.ChoiceHover(100, 160);
    EXPECT_EQ(w_.hoverIndex, 0);
    EXPECT_EQ(w_.keyHighlight, 0);
    w_.ChoiceHover(120, 165);              // still the first: no sound
    w_.ChoiceHover(100, 215);              // onto the second
    EXPECT_EQ(w_.keyHighlight, 1);
    CSprite* buttons = w_.ButtonSprite();
    ASSERT_NE(buttons->PieceRect(4), nullptr);   // its hover state
    EXPECT_EQ(buttons->PieceRect(3), nullptr);
    EXPECT_EQ(*w_.choiceTextSprite->PieceRect(1), (Rect{0, 104, 544, 130}));
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se003", "se003"}));
    g_sounds.clear();

    w_.ChoicePress(100, 215);
    ASSERT_NE(buttons->PieceRect(5), nullptr);   // pressed
    w_.ChoiceRelease(100, 215);
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"se004"}));
    EXPECT_EQ(w_.choiceMode, 2);
    EXPECT_EQ(w_.chosenValue, 20);
    // the menu is gone
    EXPECT_EQ(scene_.Screen().layers[6], nullptr);
    EXPECT_EQ(w_.choiceTextSprite, nullptr);
    EXPECT_EQ(w_.choiceCount, 0);
    EXPECT_FALSE(w_.ChoicesVisible());
}

TEST_F(Choices, ALongTextIsRedrawnToItsEndWhenTheMenuCloses)
{
    CMessageWindow w;
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "長";   // 60 bytes, 600 pixels: wider than the button's text area
    ASSERT_TRUE(w.AddChoice(Utf8ToSjis(text.c_str()).c_str(), 1));
    ASSERT_TRUE(w.ShowChoices());
    w.dirty.Add(nullptr);
    w.ChoicePress(100, 160);
    w.ChoiceRelease(100, 160);
    ASSERT_EQ(w.choiceMode, 2);
    // the text sprite reached the frame's right edge (110 + 544, clipped): all of it goes
    Rect r;
    ASSERT_NE(w.dirty.Get(&r), nullptr);
    EXPECT_LE(r.left, 30);
    EXPECT_LE(r.top, 154);
    EXPECT_EQ(r.right, 640);
    EXPECT_GE(r.bottom, 190);
}

TEST_F(Choices, PressAndReleaseOnDifferentEntriesChooseNothing)
{
    w_.ShowChoices();
    w_.ChoicePress(100, 160);
    w_.ChoiceHover(100, 215);   // held: the first is no longer under the cursor
    w_.ChoiceRelease(100, 215);
    EXPECT_EQ(w_.choiceMode, 1);
    EXPECT_EQ(w_.chosenValue, -1);
    w_.ChoicePress(100, 200);   // between the buttons
    w_.ChoiceRelease(100, 200);
    EXPECT_EQ(w_.chosenValue, -1);
}

TEST_F(Choices, KeyboardHighlightAndEnter)
{
    w_.ShowChoices();
    w_.ChoiceKeyDown(VK_DOWN);   // no highlight: the last entry
    EXPECT_EQ(w_.keyHighlight, 1);
    w_.ChoiceKeyDown(VK_DOWN);
    EXPECT_EQ(w_.keyHighlight, 1);
    w_.ChoiceKeyDown(VK_UP);
    EXPECT_EQ(w_.keyHighlight, 0);
    w_.ChoiceKeyDown(VK_UP);
    EXPECT_EQ(w_.keyHighlight, 0);
    w_.ChoiceKeyDown(VK_RETURN);
    w_.ChoiceKeyUp(VK_RETURN);
    EXPECT_EQ(w_.chosenValue, 10);
}

TEST_F(Choices, UpFromNoHighlightSelectsTheFirst)
{
    w_.ShowChoices();
    w_.ChoiceKeyDown(VK_UP);
    EXPECT_EQ(w_.keyHighlight, 0);
    w_.ChoiceKeyDown(VK_RETURN);   // keyboard press at the entry's corner
    EXPECT_EQ(w_.pressedIndex, 0);
}

TEST_F(Choices, HiddenMenuIgnoresHoverAndAReleaseAdvancesText)
{
    w_.ShowChoices();
    w_.SetChoicesVisible(false);
    EXPECT_FALSE(w_.ChoicesVisible());
    EXPECT_EQ(w_.ButtonSprite()->visible, 0);
    w_.ChoiceHover(100, 160);
    EXPECT_EQ(w_.keyHighlight, -1);
    EXPECT_TRUE(g_sounds.empty());
    // a display change draws the texts again and keeps the menu hidden
    w_.ReleaseSurfaces();
    w_.CreateSurfaces();
    ASSERT_NE(w_.choiceTextSprite, nullptr);
    EXPECT_FALSE(w_.ChoicesVisible());
    EXPECT_EQ(w_.choiceTextSprite->PieceCount(), 2);

    // without a menu, a press and release in the window continue a click wait
    CMessageWindow plain;
    plain.ShowText("a##b");
    while (plain.TickText() == kTextWriting)
        scene_.Platform().Sleep(60);
    ASSERT_EQ(plain.textState, kTextWaitClick);
    plain.ChoiceRelease(300, 400);           // no press before it
    EXPECT_EQ(plain.textState, kTextWaitClick);
    plain.ChoicePress(300, 400);
    plain.ChoiceRelease(300, 400);
    EXPECT_EQ(plain.textState, kTextWriting);
}
