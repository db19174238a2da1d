// The save/load screen over slot files written by the save data: the slot rows and their
// texts, which rows can be chosen, paging, the keyboard highlight, and the outcome after the
// confirmation.
#include "graphics/Sprite.h"
#include "save/SaveData.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

class SaveLoadScreenTest : public ScreensFixture {
protected:
    // Kind 0 is the save screen and kind 1 the load screen. Slot files a test wants to see are
    // written before this call: the page and the rows that can be chosen are checked on a screen
    // opened afterwards.
    std::unique_ptr<CSaveLoadScreen> Open(int kind)
    {
        auto s = std::make_unique<CSaveLoadScreen>(kind);
        s->Open();
        return s;
    }
    static void Click(CSaveLoadScreen& s, int x, int y)
    {
        s.OnMouseMove(x, y);
        s.OnLButtonDown(x, y);
        s.OnLButtonUp(x, y);
    }
    // A point inside row i of the list, rows being 34 pixels apart: row 4 gives (170, 228). Index
    // 10 would give y 432, which is the resume row below the ten slots.
    static Point Row(int i) { return {170, 92 + 34 * i}; }
    // Yes and no belong to the confirmation dialog, so they are clicked while it is open; back
    // belongs to the screen itself.
    static constexpr Point kYes{270, 240}, kNo{330, 240}, kBack{10, 280};
};

// "2007/03/01 09:05", eight blanks, then the day
const std::string kSavedAt = "2007/03/01 09:05        ";

TEST_F(SaveLoadScreenTest, RowsShowTheSaveTimeAndTheInGameDay)
{
    // The two slots differ in the last argument alone. With 2, 5 and index 0 the day reads 12 and
    // 25; index 255 turns both month and day into question marks, though the digits 2 and 5 are
    // still in the file.
    WriteSlot(3, 2007, 3, 1, 9, 5, 2, 5, 0);
    WriteSlot(7, 2007, 3, 1, 9, 5, 2, 5, 255);
    auto s = Open(1);
    EXPECT_EQ(s->page, 0);
    EXPECT_EQ(s->RowText(3), kSavedAt + "12\x8C\x8E 25\x93\xFA");
    EXPECT_EQ(s->RowText(7), kSavedAt + "??\x8C\x8E ??\x93\xFA");
    EXPECT_EQ(s->RowText(4), "");

    // the text is drawn in the row: some pixel of row 3's text area is not the background
    CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    ASSERT_EQ(s->Draw(&target), TB_OK);
    // Scans the text area of one row, for row 3 x 254 to 583 and y 196 to 211. The background
    // picture has one colour, so a single differing pixel proves text. The mask drops the top byte
    // of the 32-bit pixel, which holds no colour.
    auto inked = [&](int row) {
        for (int y = 94 + 34 * row; y < 110 + 34 * row; ++y)
            for (int x = 254; x < 584; ++x)
                if ((target.GetPixel(x, y) & 0xFFFFFF) != kSaveBackColour)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(3));
    EXPECT_FALSE(inked(4));
}

TEST_F(SaveLoadScreenTest, TheLastSaveChoosesThePage)
{
    struct Case {
        // Ten slots make a page, so the page is the slot divided by 10: 13 gives 1 and 29 gives 2.
        // Both ends of a page are tried.
        int slot, page;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {13, 1}, {19, 1}, {20, 2}, {29, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // The files of earlier passes stay in place and carry the same save time, so a later pass
        // runs with several filled slots.
        WriteSlot(c.slot, 2020, 1, 1, 0, 0, 0, 0, 0);
        EXPECT_EQ(Open(0)->page, c.page);
    }
    // the resume slot does not count as the last save
    WriteSlot(kResumeSlot, 2020, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(Open(0)->page, 2);
}

TEST_F(SaveLoadScreenTest, WhichRowsCanBeChosen)
{
    WriteSlot(3, 2020, 1, 1, 0, 0, 0, 0, 0);
    // Slot 0 is written last, which keeps both screens on page 0, where row numbers equal slot
    // numbers.
    WriteSlot(0, 2020, 1, 1, 0, 0, 0, 0, 0);
    auto save = Open(0);
    auto load = Open(1);
    // Button numbers: 0 to 9 are the slot rows, 10 the resume row, 11 to 13 the page tabs and 14
    // back. Saving may use an empty row but not the resume row; loading needs a filled one.
    for (int b = 0; b < 15; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(save->Enabled(b), b != 10);
        EXPECT_EQ(load->Enabled(b), b == 0 || b == 3 || b >= 11);
    }
    WriteSlot(kResumeSlot, 2020, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(Open(1)->Enabled(10)) << "the resume row once data31.sav holds a game";
    EXPECT_FALSE(Open(0)->Enabled(10));
}

TEST_F(SaveLoadScreenTest, PagesTurnByTabAndByArrowKeys)
{
    WriteSlot(12, 2020, 1, 1, 0, 0, 0, 0, 0);
    auto s = Open(1);
    ASSERT_EQ(s->page, 1);
    EXPECT_TRUE(s->Enabled(2));
    // slot number pictures and the page tab follow the page
    EXPECT_EQ(*s->buttons->PieceRect(1), (Rect{320, 56, 352, 84}));
    // Number pictures are 32 by 28. The two positions checked for row 1 fit a sheet with fifteen
    // pictures to a line: ten slots further on, column 10 becomes 20, which is one line down and
    // column 5.
    EXPECT_EQ(*s->buttons->PieceRect(11), (Rect{468, 0, 524, 50}));
    Click(*s, 300, 50);   // tab 3
    EXPECT_EQ(s->page, 2);
    EXPECT_EQ(*s->buttons->PieceRect(1), (Rect{160, 84, 192, 112}));
    EXPECT_EQ(s->buttons->PiecePosition(11)->x, 298);
    EXPECT_FALSE(s->Enabled(2));
    EXPECT_EQ(s->dialogOpen, 0);
    // The pages form a ring: right from page 2 leads to 0, and left from 0 leads back to 2. None
    // of these keys sets the row highlight, as the last check shows.
    s->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(s->page, 0);
    s->OnKeyDown(VK_LEFT);
    EXPECT_EQ(s->page, 2);
    s->OnKeyDown(VK_LEFT);
    EXPECT_EQ(s->page, 1);
    EXPECT_EQ(s->keyHighlight, -1);
}

TEST_F(SaveLoadScreenTest, ArrowsSkipRowsThatCannotBeChosen)
{
    WriteSlot(3, 2020, 1, 1, 0, 0, 0, 0, 0);
    WriteSlot(7, 2020, 1, 1, 0, 0, 0, 0, 0);
    auto s = Open(1);
    ASSERT_EQ(s->page, 0);
    // With nothing highlighted, Down takes the first row that can be chosen. After 7 it passes the
    // empty rows, the resume row and the tabs to reach back, 14, and then wraps to 3.
    for (int expected : {3, 7, 14, 3}) {
        s->OnKeyDown(VK_DOWN);
        EXPECT_EQ(s->keyHighlight, expected);
    }
    for (int expected : {14, 7, 3, 14}) {
        s->OnKeyDown(VK_UP);
        EXPECT_EQ(s->keyHighlight, expected);
    }
    // on the save kind every row counts; back comes after row 9
    auto save = Open(0);
    save->OnKeyDown(VK_UP);
    EXPECT_EQ(save->keyHighlight, 14);
    save->OnKeyDown(VK_UP);
    EXPECT_EQ(save->keyHighlight, 9);
    save->OnKeyDown(VK_DOWN);
    EXPECT_EQ(save->keyHighlight, 14);
}

TEST_F(SaveLoadScreenTest, ArrowsNeverReachTheResumeRowOrATabWhereverTheMouseRests)
{
    WriteSlot(3, 2020, 1, 1, 0, 0, 0, 0, 0);
    WriteSlot(30, 2020, 1, 1, 0, 0, 0, 0, 0);
    struct Case {
        Point mouse;
        int key, expected;
    } cases[] = {
        {{170, 432}, VK_UP, 14},   // on the resume row: as if nothing were highlighted
        {{170, 432}, VK_DOWN, 3},
        {{240, 50}, VK_UP, 14},    // on the second page tab
        {{240, 50}, VK_DOWN, 3},
        {{180, 50}, VK_UP, 14},    // on the first tab
    };
    for (const Case& c : cases) {
        auto s = Open(1);
        s->OnMouseMove(c.mouse.x, c.mouse.y);
        s->OnKeyDown(c.key);
        EXPECT_EQ(s->keyHighlight, c.expected) << c.mouse.x << "," << c.mouse.y << " key " << c.key;
        // The second press continues from the highlight the first one set: with slot 3 as the one
        // filled row, Up goes from 14 to 3 and Down from 3 to 14.
        s->OnKeyDown(c.key);
        EXPECT_TRUE(s->keyHighlight <= 9 || s->keyHighlight == 14) << s->keyHighlight;
    }
}

TEST_F(SaveLoadScreenTest, ARowIsConfirmedBeforeTheOutcome)
{
    auto s = Open(0);
    // No slot has been written, so this also shows that an empty row can be saved to. The chosen
    // slot is set as soon as the question appears, while the outcome stays 0 until it is answered.
    Click(*s, Row(4).x, Row(4).y);
    ASSERT_EQ(s->dialogOpen, 1);
    ASSERT_NE(s->dialog, nullptr);
    EXPECT_EQ(s->dialog->kind, 1) << "the save question";
    EXPECT_EQ(SystemVoice(), "svo0001");
    EXPECT_EQ(s->chosenSlot, 4);
    EXPECT_EQ(s->outcome, 0);
    Click(*s, kNo.x, kNo.y);
    EXPECT_EQ(s->dialogOpen, 0);
    EXPECT_EQ(s->outcome, 0) << "no returns to the list";

    Click(*s, Row(6).x, Row(6).y);
    Click(*s, kYes.x, kYes.y);
    EXPECT_EQ(s->outcome, 1);
    EXPECT_EQ(s->chosenSlot, 6);
    EXPECT_EQ(s->dialog, nullptr);

    // the load kind asks the load question, also from the keyboard
    WriteSlot(15, 2020, 1, 1, 0, 0, 0, 0, 0);
    auto l = Open(1);
    ASSERT_EQ(l->page, 1);
    l->OnKeyDown(VK_DOWN);
    EXPECT_EQ(l->keyHighlight, 5);
    l->OnKeyDown(VK_RETURN);
    l->OnKeyUp(VK_RETURN);
    ASSERT_EQ(l->dialogOpen, 1);
    EXPECT_EQ(l->dialog->kind, 0);
    EXPECT_EQ(l->chosenSlot, 15);
    l->OnKeyDown(VK_RIGHT);
    l->OnKeyDown(VK_RETURN);
    l->OnKeyUp(VK_RETURN);
    EXPECT_EQ(l->outcome, 1);
}

TEST_F(SaveLoadScreenTest, EmptyRowsOfTheLoadKindDoNothingAndBackCloses)
{
    auto s = Open(1);
    Click(*s, Row(2).x, Row(2).y);
    EXPECT_EQ(s->dialogOpen, 0);
    EXPECT_EQ(s->outcome, 0);
    Click(*s, kBack.x, kBack.y);
    EXPECT_EQ(s->outcome, 2);
    EXPECT_EQ(SystemSe(), "se002");
    auto r = Open(0);
    Click(*r, Row(1).x, Row(1).y);
    // The first right click is taken by the open dialog and returns to the list; with no dialog
    // left, the second closes the screen with outcome 2, just as back does.
    r->OnRButtonDown();
    EXPECT_EQ(r->dialogOpen, 0) << "a right click answers the dialog no";
    EXPECT_EQ(r->outcome, 0);
    r->OnRButtonDown();
    EXPECT_EQ(r->outcome, 2);
}

}  // namespace
