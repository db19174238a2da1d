// Writing: line breaking, text codes, waits, fonts, pages and the backlog, checked on the
// window's text state (the text-only form has no pictures, so only layout is exercised).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/StoryFlags.h"
#include "platform/Encoding.h"
#include "tests/support/TestSupport.h"
#include "text/MessageWindow.h"
#include "text/TextCodes.h"
#include "text/WrapRule.h"

namespace {

class MessageWindowText : public ::testing::Test {
protected:
    MessageWindowText() : scope_(dir_), w_(true) { StopSkipping(); }
    ~MessageWindowText() override { StopSkipping(); }

    void Show(const char* utf8) { w_.ShowText(Utf8ToSjis(utf8).c_str()); }
    // Writes until the text stops writing (instant mode through skipping off: one char a tick).
    int Run(int maxTicks = 2000)
    {
        int s = kTextWriting;
        for (int i = 0; i < maxTicks; ++i) {
            s = w_.TickText();
            if (s != kTextWriting)
                break;
            scope_.Platform().Sleep(50);
        }
        return s;
    }
    // a line may fill all its bytes, without a terminator
    std::string Line(int l) const { return SjisToUtf8(std::string(w_.pageLines[l], strnlen(w_.pageLines[l], kPageLineBytes))); }

    CTempDir dir_;
    CHeadlessScope scope_;
    CMessageWindow w_;
};

std::string Repeat(const char* s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

}  // namespace

TEST_F(MessageWindowText, LineBreakingRules)
{
    struct Case {
        std::string text;
        std::string line0, line1;
    } cases[] = {
        // 25 full-width characters fill columns 0..49; the 26th starts line 1
        {Repeat("あ", 26), Repeat("あ", 25), "あ"},
        // a stop hangs past the limit, the next character starts line 1
        {Repeat("あ", 25) + "。い", Repeat("あ", 25) + "。", "い"},
        {Repeat("あ", 25) + "」」", Repeat("あ", 25) + "」", "」"},
        // an opening bracket in the last full-width place moves to the next line
        {Repeat("あ", 24) + "「い", Repeat("あ", 24), "「い"},
        {Repeat("a", 49) + "(b", Repeat("a", 49), "(b"},
        {Repeat("a", 48) + "(b", Repeat("a", 48) + "(b", ""},
        // a full-width space starting a continued line is dropped, not on the first line
        {"　" + Repeat("あ", 24) + "　　い", "　" + Repeat("あ", 24) + "　", "い"},
        {Repeat("あ", 25) + "い　う", Repeat("あ", 25), "い　う"},
        // the space hangs past the limit and is then not repeated on the new line
        {Repeat("あ", 25) + "　　う", Repeat("あ", 25) + "　", "う"},
        // half-width characters count one byte
        {Repeat("x", 50) + "y", Repeat("x", 50), "y"},
        {Repeat("x", 49) + "あ", Repeat("x", 49) + "あ", ""},
        // a stop hanging after it ends at the line's last byte, and is kept for redraw and backlog
        {Repeat("x", 49) + "あ。い", Repeat("x", 49) + "あ。", "い"},
    };
    for (const Case& c : cases) {
        w_.NewPage();
        Show(c.text.c_str());
        EXPECT_EQ(Run(), kTextFinished) << c.text;
        EXPECT_EQ(Line(0), c.line0) << c.text;
        EXPECT_EQ(Line(1), c.line1) << c.text;
    }
}

TEST_F(MessageWindowText, PenFollowsTheFontTable)
{
    Show("あa");
    Run();
    EXPECT_EQ(w_.penX, 30);   // font 2: 20 + 10
    w_.NewPage();
    w_.SelectFont(0);
    Show((Repeat("あ", 26)).c_str());
    Run();
    EXPECT_EQ(w_.line, 1);
    EXPECT_EQ(w_.penY, 18);
    EXPECT_EQ(w_.penX, 12);
    w_.NewPage();
    EXPECT_EQ(w_.fontIndex, 2);
    EXPECT_EQ(w_.penX, 0);
    EXPECT_EQ(w_.penY, 0);
}

TEST_F(MessageWindowText, ClickWaitAndAdvance)
{
    Show("あい##う");
    EXPECT_EQ(Run(), kTextWaitClick);
    EXPECT_EQ(Line(0), "あい");
    EXPECT_EQ(w_.TickText(), kTextWaitClick);   // stays until a click
    w_.AdvanceText();
    EXPECT_EQ(w_.textState, kTextWriting);
    EXPECT_EQ(Run(), kTextFinished);
    EXPECT_EQ(Line(0), "あいう");

    // skipping passes click waits by itself
    w_.NewPage();
    Show("a##b##c");
    skipAll = true;
    EXPECT_EQ(w_.TickText(), kTextWaitClick);   // one wait a frame
    EXPECT_EQ(w_.TickText(), kTextWaitClick);
    EXPECT_EQ(w_.TickText(), kTextFinished);
    EXPECT_EQ(Line(0), "abc");
}

TEST_F(MessageWindowText, PauseCodeWaitsAndSkippingEndsIt)
{
    Show("a#05b");
    EXPECT_EQ(Run(), kTextPaused);
    EXPECT_EQ(Line(0), "a");
    scope_.Platform().Sleep(450);
    EXPECT_EQ(w_.TickText(), kTextPaused);
    scope_.Platform().Sleep(60);
    EXPECT_EQ(Run(), kTextFinished);
    EXPECT_EQ(Line(0), "ab");

    w_.NewPage();
    Show("c#50d");
    EXPECT_EQ(Run(), kTextPaused);
    skipAll = true;
    EXPECT_EQ(w_.TickText(), kTextFinished);
    EXPECT_EQ(Line(0), "cd");
}

TEST_F(MessageWindowText, CodesAndMacros)
{
    SetTextMacro("fn", Utf8ToSjis("山田").c_str());
    struct {
        const char* text;
        int state;
        const char* line0;
    } cases[] = {
        {"#fnさん", kTextFinished, "山田さん"},
        {"#xx", kTextFinished, "#xx"},
        {"a#", kTextFinished, "a#"},
        {"a#+b", kTextFinished, "ab"},
        {"a#Pb", kTextPaused, "a"},
        {"a#mb", kTextPaused, "a"},
    };
    for (auto& c : cases) {
        w_.NewPage();
        Show(c.text);
        EXPECT_EQ(Run(), c.state) << c.text;
        EXPECT_EQ(Line(0), c.line0) << c.text;
    }
    // nothing continues past "#P"
    scope_.Platform().Sleep(10000);
    EXPECT_EQ(Run(), kTextPaused);
    EXPECT_EQ(Line(0), "a");
}

TEST_F(MessageWindowText, SecondTextContinuesTheSameLineAfterJoinCode)
{
    Show("あい#+");
    Run();
    Show("う");
    Run();
    EXPECT_EQ(Line(0), "あいう");
    EXPECT_EQ(Line(1), "");
    // without the join code a second text starts a new line, where a leading full-width
    // space is not shown
    Show("　え");
    Run();
    EXPECT_EQ(Line(1), "え");
}

TEST_F(MessageWindowText, CharacterDelayAndAutoText)
{
    Show("abcd");
    EXPECT_EQ(w_.TickText(), kTextWriting);   // first character at once
    EXPECT_EQ(Line(0), "a");
    scope_.Platform().Sleep(49);
    w_.TickText();
    EXPECT_EQ(Line(0), "a");
    scope_.Platform().Sleep(1);
    w_.TickText();
    EXPECT_EQ(Line(0), "ab");

    w_.SetAutoText(true, 0);
    EXPECT_EQ(w_.charDelay, 130);
    w_.SetAutoText(true, 4);
    EXPECT_EQ(w_.charDelay, 50);
    w_.SetAutoText(false, 0);
    EXPECT_EQ(w_.charDelay, 50);
    // auto mode writes one character at a time even while skipping
    w_.SetAutoText(true, 2);
    skipAll = true;
    scope_.Platform().Sleep(200);
    w_.TickText();
    EXPECT_EQ(Line(0), "abc");
}

TEST_F(MessageWindowText, ShowTextSetsTheAutoStartDeadline)
{
    autoSpeedIndex = 1;
    uint32_t now = scope_.Platform().Ticks();
    Show("a");
    EXPECT_EQ(autoTextStart, now + 4000);
    autoSpeedIndex = 0;
}

TEST_F(MessageWindowText, BacklogRingAndPaging)
{
    EXPECT_EQ(w_.BacklogBack(), -1);
    for (int i = 0; i < 101; ++i) {
        Show(std::to_string(i).c_str());
        Run();
        w_.NewPage();
    }
    EXPECT_EQ(w_.backlogCount, 100);
    // the 101st page replaced the oldest (page 0)
    EXPECT_STREQ(w_.BacklogAt(0)->lines[0], "100");
    EXPECT_STREQ(w_.BacklogAt(1)->lines[0], "1");

    Show("live");
    Run();
    w_.SetVoiceName("v001");
    EXPECT_EQ(w_.BacklogBack(), 1);
    EXPECT_STREQ(w_.pageLines[0], "100");
    uint8_t r, g, b;
    w_.GetTextColor(r, g, b);
    EXPECT_EQ((int(r) << 16) | (int(g) << 8) | b, (52 << 16) | (254 << 8) | 214);
    int depth = 1;
    for (int i = 0; i < 120 && depth > 0; ++i)
        depth = w_.BacklogBack();
    EXPECT_EQ(depth, 0);                   // stopped at the oldest page
    EXPECT_STREQ(w_.pageLines[0], "1");
    EXPECT_EQ(w_.browseDepth, 100);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(w_.BacklogForward(), 99 - i);
    EXPECT_STREQ(w_.pageLines[0], "100");
    EXPECT_EQ(w_.BacklogForward(), 0);
    EXPECT_STREQ(w_.pageLines[0], "live");
    EXPECT_STREQ(w_.VoiceName(), "v001");
    w_.GetTextColor(r, g, b);
    EXPECT_EQ((int(r) << 16) | (int(g) << 8) | b, 0xFFFFFF);
    EXPECT_EQ(w_.BacklogForward(), 0);   // not browsing: nothing happens
    EXPECT_STREQ(w_.pageLines[0], "live");
}

TEST_F(MessageWindowText, BacklogKeepsNameVoiceAndFont)
{
    w_.ShowName(Utf8ToSjis("とても長い名前です").c_str());
    EXPECT_EQ(SjisToUtf8(w_.name), "とても長い名");   // 12 bytes at most
    w_.SetVoiceName("voice01");
    w_.SelectFont(5);
    Show("a");
    Run();
    w_.NewPage();
    const BacklogEntry* e = w_.BacklogAt(0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->lines[0], "a");
    EXPECT_EQ(SjisToUtf8(e->name), "とても長い名");
    EXPECT_STREQ(e->voiceName, "voice01");
    EXPECT_EQ(e->fontIndex, 5);
    EXPECT_EQ(w_.VoiceName(), nullptr);   // a new page has no voice
    // an empty page is not filed
    w_.NewPage();
    EXPECT_EQ(w_.backlogCount, 1);
}

TEST_F(MessageWindowText, OverlongPagesStayInsideTheirBuffers)
{
    // five lines' worth of text and a text longer than the page buffer
    Show(Repeat("あ", 130).c_str());
    EXPECT_EQ(Run(), kTextFinished);
    EXPECT_EQ(Line(2), Repeat("あ", 25));
    std::string huge = Repeat("x", 2000);
    w_.ShowText(huge.c_str());
    EXPECT_LT(std::strlen(w_.sourceText), size_t(kSourceTextSize));
    EXPECT_EQ(Run(5000), kTextFinished);
}

TEST_F(MessageWindowText, APageCutAtItsBufferStillWaitsForTheClick)
{
    // one text longer than the buffer, then a page filled by several texts
    Show((Repeat("x", 1100) + "##").c_str());
    EXPECT_EQ(Run(5000), kTextWaitClick);
    w_.AdvanceText();
    EXPECT_EQ(Run(5000), kTextFinished);

    w_.NewPage();
    Show((Repeat("あ", 400) + "##").c_str());
    EXPECT_EQ(Run(5000), kTextWaitClick);
    w_.AdvanceText();
    EXPECT_EQ(Run(5000), kTextFinished);
    Show((Repeat("い", 200) + "##").c_str());
    EXPECT_EQ(Run(5000), kTextWaitClick);
    EXPECT_LT(std::strlen(w_.sourceText), size_t(kSourceTextSize));
    // a text without a wait of its own gets none
    w_.NewPage();
    Show(Repeat("x", 1100).c_str());
    EXPECT_EQ(Run(5000), kTextFinished);
}

TEST_F(MessageWindowText, WordWrapKeepsLatinWordsWhole)
{
    const std::string w45 = Repeat("a", 44) + " ";   // 45 bytes ending in a blank
    struct Case {
        WrapRule rule;
        std::string text;
        std::string line0, line1;
    } cases[] = {
        // the default breaks at the 50th byte, inside the word
        {WrapRule::Bytes, w45 + "shoes were", w45 + "shoes", " were"},
        {WrapRule::Bytes, w45 + "useful", w45 + "usefu", "l"},
        // words: the word that does not fit starts the next line; the blank stays behind
        {WrapRule::Words, w45 + "useful", w45, "useful"},
        {WrapRule::Words, w45 + "fives sixth", w45 + "fives ", "sixth"},
        // a word that ends exactly at the limit stays, and so does one whose stop hangs after it
        {WrapRule::Words, w45 + "fives", w45 + "fives", ""},
        {WrapRule::Words, w45 + "fives!", w45 + "fives!", ""},
        {WrapRule::Words, w45 + "sevens!", w45, "sevens!"},
        // codes inside a word take no room
        {WrapRule::Words, w45 + "fi#+ves", w45 + "fives", ""},
        // a word longer than a line still breaks at the line end
        {WrapRule::Words, "x " + Repeat("b", 60), "x " + Repeat("b", 48), Repeat("b", 12)},
        // the opening bracket and full-width rules are unchanged
        {WrapRule::Words, Repeat("あ", 24) + "「い", Repeat("あ", 24), "「い"},
        {WrapRule::Words, Repeat("あ", 25) + "。い", Repeat("あ", 25) + "。", "い"},
        {WrapRule::Words, Repeat("a", 49) + "あ", Repeat("a", 49) + "あ", ""},
        // a word after full-width text moves whole too
        {WrapRule::Words, "Ann: " + Repeat("あ", 21) + "abcd", "Ann: " + Repeat("あ", 21), "abcd"},
        {WrapRule::Bytes, "Ann: " + Repeat("あ", 21) + "abcd", "Ann: " + Repeat("あ", 21) + "abc", "d"},
    };
    for (const Case& c : cases) {
        SetWrapRule(c.rule);
        w_.NewPage();
        Show(c.text.c_str());
        EXPECT_EQ(Run(), kTextFinished) << c.text;
        EXPECT_EQ(Line(0), c.line0) << c.text;
        EXPECT_EQ(Line(1), c.line1) << c.text;
        // the backlog files the lines as written, so paging back shows the same breaks
        w_.NewPage();
        const std::string filed = SjisToUtf8(std::string(w_.BacklogAt(w_.backlogNewest)->lines[1]));
        EXPECT_EQ(filed, c.line1) << c.text;
    }
    SetWrapRule(WrapRule::Bytes);
}

TEST(WrapRule, ReadFromTheGameIni)
{
    CTempDir dir;
    const std::string ini = dir.File("game.ini");
    struct {
        const char* body;
        WrapRule rule;
    } cases[] = {
        {"[Game]\nId=a\n[Text]\nWrap=words\n", WrapRule::Words},
        {"[Game]\r\nId=a\r\n[text]\r\nwrap = Words\r\n", WrapRule::Words},
        {"[Text]\nWrap=bytes\n", WrapRule::Bytes},
        {"[Text]\nWrap=word\n", WrapRule::Bytes},
        {"[Other]\nWrap=words\n", WrapRule::Bytes},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileBytes(ini, c.body));
        EXPECT_EQ(GameWrapRule(dir.Path()), c.rule) << c.body;
    }
    std::filesystem::remove(ini);
    EXPECT_EQ(GameWrapRule(dir.Path()), WrapRule::Bytes);
}
