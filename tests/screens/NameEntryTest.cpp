// Name entry: focus and the input method, the caret, Tab, the composition the screen draws,
// the 30-character cut, the result rules, deleting, and what OK and Cancel store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "platform/Encoding.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "tests/screens/ExtrasScreenFixture.h"

using screensfixture::CScreensStage;

namespace {

// The screen holds its text as Shift-JIS, where a full-width character takes two bytes. The tests
// write UTF-8 and convert here.
std::string Sjis(const char* utf8) { return Utf8ToSjis(utf8); }

// Drives CNameEntry by calling its handlers directly. The window's composition and result fields
// play the part of the input method: a helper fills them and then sends the message that makes the
// screen read them.
class NameEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names are stored before Start, because Start copies the saved names into the fields.
        stage_.Save().SetFamilyName(Sjis("山田").c_str());
        stage_.Save().SetGivenName(Sjis("花子").c_str());
        entry_ = std::make_unique<CNameEntry>();
        entry_->Start();
    }
    void TearDown() override
    {
        // A test may already have finished and reset the screen itself, which leaves the pointer
        // null.
        if (entry_)
            entry_->Finish();
    }
    CWindow& Window() { return stage_.Platform().Window(); }
    // clauseStart, clauseEnd and cursor are byte offsets into the Shift-JIS text, so a full-width
    // character counts as 2. The message carries only flags, so the window fields must be filled
    // before it is sent.
    void Compose(const char* utf8, int clauseStart, int clauseEnd, int cursor)
    {
        Window().compositionText = Sjis(utf8);
        Window().compositionClauseStart = clauseStart;
        Window().compositionClauseEnd = clauseEnd;
        Window().compositionCursor = cursor;
        entry_->OnImeMessage(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
    }
    // Takes Shift-JIS bytes, unlike Compose, so that cases can mix in half-width characters. The
    // end message follows the result, as when the user accepts a conversion.
    void Commit(const std::string& sjis)
    {
        Window().resultText = sjis;
        Window().compositionText.clear();
        entry_->OnImeMessage(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        entry_->OnImeMessage(WM_IME_ENDCOMPOSITION, 0, 0);
    }
    std::string Field(int f) const { return SjisToUtf8(f == 1 ? entry_->familyName : entry_->givenName); }
    // utf8 may hold at most six full-width characters, which is 12 bytes plus the final zero of
    // the 13-byte buffer. The caret counts characters, not bytes. It is set after FocusField so
    // that the focus change can't replace it. The sprite is not moved here, so CaretX is
    // meaningful only after a further handler call.
    void SetField(int f, const char* utf8, int caret)
    {
        char* text = f == 1 ? entry_->familyName : entry_->givenName;
        std::string s = Sjis(utf8);
        std::memset(text, 0, 13);
        std::memcpy(text, s.data(), s.size());
        entry_->FocusField(f);
        entry_->caret = caret;
    }
    int CaretX() const { return entry_->caretSprite->x; }
    int CaretY() const { return entry_->caretSprite->y; }
    bool ImeOpen() { return Window().TextInputEnabled(); }

    // Declared before entry_, so the screen is destroyed first while the stage still exists.
    CScreensStage stage_;
    std::unique_ptr<CNameEntry> entry_;
};

TEST_F(NameEntryTest, StartsWithTheFamilyFieldFocusedTheImeOpenAndTheSavedNamesDrawn)
{
    EXPECT_EQ(stage_.Layer(0), "sg019");
    EXPECT_EQ(entry_->activeField, 1);
    EXPECT_EQ(entry_->textFocus, 1);
    EXPECT_TRUE(ImeOpen());
    EXPECT_EQ(Field(1), "山田");
    EXPECT_EQ(Field(2), "花子");
    // The caret stands before the first character, at the left edge of the family field. The given
    // field's edge is at 369, and each character is 32 pixels wide.
    EXPECT_EQ(CaretX(), 77);
    EXPECT_EQ(CaretY(), 228);
    EXPECT_EQ(entry_->caretSprite->visible, 1);
    // white glyph pixels on the keyed black of the family sprite
    CPixelSurface* s = entry_->familySprite->GetSurface();
    // The 64x32 area covers the two characters of the name. Counting lit pixels shows that text
    // was drawn without depending on the exact glyph shapes.
    int lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            lit += s->GetPixel(x, y) == s->Format().Pack(255, 255, 255);
    EXPECT_GT(lit, 20);
    EXPECT_EQ(entry_->Update(), kModeNameEntry);
}

TEST_F(NameEntryTest, CaretBlinksEveryHalfSecondOnTheVirtualClock)
{
    entry_->Update();
    ASSERT_EQ(entry_->caretSprite->visible, 1);
    stage_.Platform().Sleep(490);
    entry_->Update();
    EXPECT_EQ(entry_->caretSprite->visible, 1);
    // 490 + 20 = 510 ms, just past the half second, so the caret goes out.
    stage_.Platform().Sleep(20);
    entry_->Update();
    EXPECT_EQ(entry_->caretSprite->visible, 0);
    stage_.Platform().Sleep(500);
    // The result is dropped so that the call at the end reports only what the Update in between
    // asks for.
    stage_.Platform().TakeWakeWithin(1000);
    entry_->Update();
    EXPECT_EQ(entry_->caretSprite->visible, 1);
    // an idle frame loop in a window rests no longer than the next blink
    EXPECT_EQ(stage_.Platform().TakeWakeWithin(1000), 500u);
}

TEST_F(NameEntryTest, CompositionIsDrawnFromTheCaretWithTheConvertedClauseHighlighted)
{
    // The caret stands after both characters, so the composition starts at 369 + 2 * 32 = 433.
    SetField(2, "花子", 2);
    // "かんじ": the second character is the clause being converted; the cursor after it
    Compose("かんじ", 2, 4, 4);
    // Three characters of two bytes. At 32 pixels each they give the 96 pixel piece checked below.
    ASSERT_EQ(std::strlen(entry_->composition), 6u);
    CSprite* c = entry_->compositionSprite;
    ASSERT_NE(c->PieceRect(0), nullptr);
    EXPECT_EQ(*c->PieceRect(0), (Rect{0, 0, 96, 32})) << "a piece ends where the composition does";
    EXPECT_EQ(c->PiecePosition(0)->x, 369 + 64);
    EXPECT_EQ(c->PiecePosition(0)->y, 228);
    EXPECT_EQ(c->PieceRect(1), nullptr);
    CPixelSurface* s = c->GetSurface();
    const uint32_t white = s->Format().Pack(255, 255, 255), blue = s->Format().Pack(0, 0, 255);
    EXPECT_EQ(s->GetPixel(0, 0), white);
    EXPECT_EQ(s->GetPixel(33, 0), blue);
    EXPECT_EQ(s->GetPixel(63, 31), blue);
    EXPECT_EQ(s->GetPixel(64, 0), white);
    // dark glyph pixels in the normal cells, white ones in the highlighted cells
    int dark = 0, light = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) {
            uint32_t p = s->GetPixel(x, y);
            if (x < 32 && p == s->Format().Pack(8, 8, 8))
                ++dark;
            if (x >= 32 && x < 64 && p == white)
                ++light;
        }
    EXPECT_GT(dark, 10);
    EXPECT_GT(light, 10);
    // cursor byte 4 with two characters before the caret: b = 8, column 369 + 16 * 8
    EXPECT_EQ(CaretX(), 369 + 128);
    EXPECT_EQ(CaretY(), 228);
    // When the composition ends its piece is removed, and the caret returns to its place in the
    // field's own text.
    entry_->OnImeMessage(WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_EQ(c->PieceRect(0), nullptr);
    EXPECT_EQ(CaretX(), 369 + 64);
}

TEST_F(NameEntryTest, LongCompositionWrapsSevenCharactersARowAndIsCutAtThirty)
{
    SetField(1, "", 0);
    std::string text;
    for (int i = 0; i < 31; ++i)
        text += "あ";
    Window().resultText.clear();
    // Empties the message queue first, so that a redraw message found at the end must come from
    // Compose.
    while (Window().Peek()) {
        CMessage m;
        Window().Get(m);
    }
    Compose(text.c_str(), 0, 0, 62);
    // A character here takes three bytes in UTF-8 but two in Shift-JIS, so the same cut is 90
    // bytes in this string and 60 in the window's.
    EXPECT_EQ(SjisToUtf8(entry_->composition), text.substr(0, 30 * 3));
    EXPECT_EQ(Window().compositionText.size(), 60u) << "the input method carries on from the cut string";
    CSprite* c = entry_->compositionSprite;
    ASSERT_NE(c->PieceRect(0), nullptr);
    EXPECT_EQ(*c->PieceRect(0), (Rect{0, 0, 224, 32}));
    // The rows lie side by side on the surface, 7 * 32 = 224 pixels each, and are placed 34 pixels
    // apart on the screen. 30 characters make four full rows and two more characters, so the fifth
    // piece is 64 wide, from 896 to 960.
    for (int j = 1; j <= 3; ++j) {
        ASSERT_NE(c->PieceRect(j), nullptr) << j;
        EXPECT_EQ(*c->PieceRect(j), (Rect{224 * j, 0, 224 * (j + 1), 32}));
        EXPECT_EQ(c->PiecePosition(j)->x, 77);
        EXPECT_EQ(c->PiecePosition(j)->y, 228 + 34 * j);
    }
    ASSERT_NE(c->PieceRect(4), nullptr);
    EXPECT_EQ(*c->PieceRect(4), (Rect{896, 0, 960, 32}));
    EXPECT_EQ(c->PieceRect(5), nullptr);
    // the cursor at the end: byte 60, row 4, column 77 + 16 * (60 mod 14)
    EXPECT_EQ(CaretX(), 77 + 16 * 4);
    EXPECT_EQ(CaretY(), 228 + 34 * 4);
    bool redraw = false;
    while (Window().Peek()) {
        CMessage m;
        Window().Get(m);
        redraw |= m.message == WM_APP_REDRAW;
    }
    EXPECT_TRUE(redraw) << "more than 15 characters ask for a redraw";
}

// The result is judged by its first six characters: one half-width character among them refuses it
// whole. Otherwise it goes in at the caret, and what passes six characters falls off the end. In
// the first case 2 + 3 characters leave room for one of the three behind the caret, so "えお" is
// lost and the caret stands at 5.
TEST_F(NameEntryTest, ResultRules)
{
    // field and expect are UTF-8, while result is already Shift-JIS. Both carets count characters.
    struct Case {
        const char* field;
        int caret;
        std::string result;
        const char* expect;
        int caretAfter;
    } cases[] = {
        {"あいうえお", 2, Sjis("かきく"), "あいかきくう", 5},
        {"", 0, Sjis("かきくけこさしす"), "かきくけこさ", 6},
        {"あいう", 3, Sjis("か") + "a", "あいう", 3},             // a half-width character among the first six
        {"あいう", 0, "abc", "あいう", 0},
        {"あいうえおか", 6, Sjis("き"), "あいうえおか", 6},        // a full field takes no more
        {"あい", 1, Sjis("かきくけこさし") + "x", "あかきくけこ", 6},   // the seventh character is not looked at
    };
    for (const Case& c : cases) {
        SetField(2, c.field, c.caret);
        Commit(c.result);
        EXPECT_EQ(Field(2), c.expect) << c.field << " + " << SjisToUtf8(c.result);
        EXPECT_EQ(entry_->caret, c.caretAfter) << c.field;
        // The composition is cleared even when the result was refused.
        EXPECT_EQ(entry_->composition[0], 0);
    }
    // The last case left the caret behind six characters in the given field.
    EXPECT_EQ(CaretX(), 369 + 32 * 6);
}

TEST_F(NameEntryTest, DeleteAndBackspace)
{
    SetField(1, "あいう", 1);
    // Delete takes the character after the caret, and the caret stays.
    entry_->OnKeyDown(46);
    EXPECT_EQ(Field(1), "あう");
    EXPECT_EQ(entry_->caret, 1);
    // Backspace takes the character before the caret and moves the caret back by one.
    entry_->OnKeyDown(8);
    EXPECT_EQ(Field(1), "う");
    EXPECT_EQ(entry_->caret, 0);
    EXPECT_EQ(CaretX(), 77);
    // At the start of the text Backspace has nothing before it and changes nothing.
    entry_->OnKeyDown(8);
    EXPECT_EQ(Field(1), "う");
    entry_->OnKeyDown(39);
    EXPECT_EQ(entry_->caret, 1);
    entry_->OnKeyDown(39);
    EXPECT_EQ(entry_->caret, 1) << "not past the end of the text";
    // Delete at the end of the text changes nothing either.
    entry_->OnKeyDown(46);
    EXPECT_EQ(Field(1), "う");
    entry_->OnKeyDown(8);
    EXPECT_EQ(Field(1), "");
    // The whole buffer must be zero, not only its first byte, so no bytes of the removed text may
    // stay behind the terminator.
    EXPECT_EQ(std::string(entry_->familyName, 13), std::string(13, '\0'));
    entry_->OnKeyDown(37);
    EXPECT_EQ(entry_->caret, 0);
}

TEST_F(NameEntryTest, OkStoresTheNamesOrTheDefaultsAndCancelKeepsThem)
{
    // One field is empty and one is filled, which shows that the default is chosen for each field
    // separately.
    SetField(1, "", 0);
    SetField(2, "太郎", 0);
    entry_->OnLButtonDown(340, 320);
    entry_->OnLButtonUp(340, 320);
    EXPECT_EQ(entry_->nextMode, kModeTitle);
    EXPECT_EQ(entry_->Update(), kModeTitle);
    EXPECT_STREQ(stage_.Save().FamilyName(), kDefaultFamilyName);
    EXPECT_EQ(SjisToUtf8(stage_.Save().GivenName()), "太郎");
    EXPECT_EQ(stage_.TakeSystemSe(), "se001");

    // The first round presses the cancel button, the second uses the right mouse button. Both
    // fields are emptied, which OK would turn into defaults, so a given name that is still "太郎"
    // shows that nothing was stored.
    for (int how = 0; how < 2; ++how) {
        // TearDown finishes only the last screen, so the old one is finished here before it is
        // replaced.
        entry_->Finish();
        entry_ = std::make_unique<CNameEntry>();
        entry_->Start();
        SetField(1, "", 0);
        SetField(2, "", 0);
        if (how == 0) {
            entry_->OnLButtonDown(500, 330);
            entry_->OnLButtonUp(500, 330);
        } else {
            entry_->OnRButtonDown();
        }
        EXPECT_EQ(entry_->nextMode, kModeTitle);
        EXPECT_STREQ(stage_.Save().FamilyName(), kDefaultFamilyName);
        EXPECT_EQ(SjisToUtf8(stage_.Save().GivenName()), "太郎");
        EXPECT_EQ(stage_.TakeSystemSe(), "se002");
    }
}

TEST_F(NameEntryTest, BothFieldsEmptyStoreTheTwoDefaults)
{
    SetField(1, "", 0);
    SetField(2, "", 0);
    // The pointer rests on the OK button, so the Enter pressed and released next activates it.
    entry_->OnMouseMove(340, 320);
    entry_->OnKeyDown(13);
    entry_->OnKeyUp(13);
    EXPECT_EQ(entry_->nextMode, kModeTitle);
    EXPECT_STREQ(stage_.Save().FamilyName(), kDefaultFamilyName);
    EXPECT_STREQ(stage_.Save().GivenName(), kDefaultGivenName);
}

TEST_F(NameEntryTest, TheMouseOnAButtonClosesTheImeAndOffItReopensItInTheSameField)
{
    entry_->OnLButtonDown(596, 281);   // the given field's far corner, edges included
    entry_->OnLButtonUp(596, 281);
    ASSERT_EQ(entry_->activeField, 2);
    EXPECT_EQ(CaretX(), 369);
    // Takes away any sound left by the click, so that the next check hears only the button.
    stage_.TakeSystemSe();
    entry_->OnMouseMove(400, 330);
    EXPECT_FALSE(ImeOpen());
    // textFocus goes off while activeField stays 2. That is how the screen knows which field to
    // reopen when the mouse leaves the button.
    EXPECT_EQ(entry_->textFocus, 0);
    EXPECT_EQ(entry_->caretSprite->visible, 0);
    EXPECT_EQ(stage_.TakeSystemSe(), "se000");
    ASSERT_NE(entry_->buttonSprite->PieceRect(0), nullptr);
    EXPECT_EQ(*entry_->buttonSprite->PieceRect(0), (Rect{0, 0, 100, 42}));
    entry_->OnMouseMove(400, 331);
    EXPECT_EQ(stage_.TakeSystemSe(), "") << "no sound without a change";
    entry_->OnMouseMove(100, 100);
    EXPECT_TRUE(ImeOpen());
    EXPECT_EQ(entry_->textFocus, 1);
    EXPECT_EQ(entry_->activeField, 2);
    EXPECT_EQ(entry_->caretSprite->visible, 1);
    EXPECT_EQ(entry_->buttonSprite->PieceRect(0), nullptr);
}

TEST_F(NameEntryTest, TabCyclesFieldsAndButtonsAndShiftTabGoesBack)
{
    // The buttons are tested first, because activeField can still name a field while a button is
    // selected.
    auto where = [&] {
        if (entry_->hoverIndex == 0)
            return std::string("ok");
        if (entry_->hoverIndex == 1)
            return std::string("cancel");
        return std::string(entry_->activeField == 1 ? "family" : entry_->activeField == 2 ? "given" : "none");
    };
    std::vector<std::string> forward;
    // There are four stops, so the fifth Tab shows the step round the end.
    for (int i = 0; i < 5; ++i) {
        entry_->OnKeyDown(9);
        forward.push_back(where());
        if (where() == "ok" || where() == "cancel")
            EXPECT_FALSE(ImeOpen());
        else
            EXPECT_TRUE(ImeOpen());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"given", "ok", "cancel", "family", "given"}));
    // Shift is held by its own key-down until the key-up below, and the Tabs between them go
    // backwards. The first loop ended on the given field, so the first step back reaches the
    // family field.
    entry_->OnKeyDown(16);
    std::vector<std::string> back;
    for (int i = 0; i < 5; ++i) {
        entry_->OnKeyDown(9);
        back.push_back(where());
    }
    entry_->OnKeyUp(16);
    EXPECT_EQ(back, (std::vector<std::string>{"family", "cancel", "ok", "given", "family"}));
    // Tab puts the caret at the start of the field, although the family name holds two characters.
    EXPECT_EQ(entry_->caret, 0);
    EXPECT_EQ(entry_->textFocus, 1);
}

TEST_F(NameEntryTest, FinishClosesTheInputMethodForTheWindow)
{
    ASSERT_TRUE(ImeOpen());
    entry_->Finish();
    EXPECT_FALSE(ImeOpen());
    EXPECT_EQ(entry_->familySprite, nullptr);
    // Leaves the pointer null, so that TearDown does not finish the screen a second time.
    entry_.reset();
}

}  // namespace
