#include <gtest/gtest.h>

#include "platform/Encoding.h"
#include "platform/InputScript.h"
#include "tests/support/TestSupport.h"

TEST(WindowQueue, PostedMessagesComeBeforeQuitInOrder)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    CWindow& w = scope.Platform().Window();
    ASSERT_TRUE(w.Create("t"));
    w.Post(WM_APP_REDRAW, 1, 2);
    w.PostQuit(7);
    w.Post(WM_APP_MOUSEMOVE, 0, MakeLParam(-3, 470));
    CMessage m;
    ASSERT_TRUE(w.Get(m));
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_APP_REDRAW));
    ASSERT_TRUE(w.Get(m));
    EXPECT_EQ(LoWordSigned(m.lParam), -3);
    EXPECT_EQ(HiWordSigned(m.lParam), 470);
    EXPECT_FALSE(w.Get(m));
    EXPECT_EQ(m.wParam, 7u);
}

TEST(VirtualClock, AdvancesOnlyOnSleepAndWraps)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    CHeadlessPlatform& p = scope.Platform();
    uint32_t t0 = p.Ticks();
    EXPECT_EQ(p.Ticks(), t0);
    p.Sleep(5);
    EXPECT_EQ(p.Ticks(), t0 + 5);
    p.Sleep(0xFFFFFFFFu);
    EXPECT_EQ(p.Ticks(), t0 + 4);   // 32-bit wrap
}

TEST(Encoding, ShiftJisRoundTripAndFailures)
{
    std::string sjis;
    size_t bad = 99;
    ASSERT_TRUE(Utf8ToSjis("ＭＳ ゴシック", sjis, &bad));
    EXPECT_EQ(static_cast<uint8_t>(sjis[0]), 0x82);
    EXPECT_EQ(static_cast<uint8_t>(sjis[1]), 0x6C);
    EXPECT_EQ(SjisToUtf8(sjis), "ＭＳ ゴシック");
    EXPECT_FALSE(Utf8ToSjis("a😀b", sjis, &bad));
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(SjisCharToCodePoint(0x82, 0xA0), 0x3042u);   // あ
    EXPECT_EQ(SjisCharToCodePoint('A', 0), static_cast<uint32_t>('A'));
}

TEST(InputScript, ParsesTimedActionsAndRejectsUnknownLines)
{
    CInputScript s;
    std::string err;
    ASSERT_TRUE(s.Parse("# start\nwait 100\nclick 10 20\nkey space\nwait 50\nshot a.png\nquit\n", "t.txt", &err)) << err;
    ASSERT_EQ(s.Actions().size(), 4u);
    EXPECT_EQ(s.Actions()[0].at, 100u);
    EXPECT_EQ(s.Actions()[1].key, static_cast<uint32_t>(VK_SPACE));
    EXPECT_EQ(s.Actions()[2].at, 150u);
    EXPECT_FALSE(s.Parse("wait 1\njump 3\n", "t.txt", &err));
    EXPECT_EQ(err, "t.txt:2: unknown command 'jump'");
    EXPECT_FALSE(s.Parse("key hyper\n", "t.txt", &err));
    EXPECT_EQ(err, "t.txt:1: unknown key 'hyper'");
}
