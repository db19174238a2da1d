// The title screen inside the application: its buttons by mouse and by keys, the music it
// starts or leaves playing, and its voice on the first visit only.
#include "tests/screens/AppFixture.h"

#include <cstdio>
#include <cstdlib>

using namespace appfixture;

namespace {

class TitleScreenTest : public AppFixture {
protected:
    // The title's highlighted button from its sprite piece (-1 none), and whether it shows
    // the pressed look.
    int Shown(bool* pressed = nullptr)
    {
        int top = PieceTop(app->title->buttonSprite, 0);
        if (top < 0)
            return -1;
        if (pressed)
            *pressed = top >= 264;
        return (top % 264) / 44;
    }
};

struct ButtonCase {
    int x, y;
    int expectMode;        // the mode the title hands over to (3: it stays)
    uint32_t expectMessage;   // the program message it sends (0: none)
};

}  // namespace

TEST_F(TitleScreenTest, ButtonsByMouse)
{
    const ButtonCase cases[] = {
        {300, 354, kModeStory, 0},          {540, 354, kModeTitle, WM_APP_LOAD_SCREEN},
        {340, 400, kModeTitle, WM_APP_SETTINGS}, {540, 400, kModeNameEntry, 0},
        {340, 446, kModeExtras, 0},         {540, 446, kModeTitle, WM_APP_QUIT_CONFIRM},
    };
    ToTitle();
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "button at " << c.x << "," << c.y);
        CTitle* t = NewTitle();
        messages.clear();
        t->OnMouseMove(c.x, c.y);
        int hovered = Shown();
        EXPECT_EQ(hovered, t->hoverIndex);
        EXPECT_EQ(SystemSe(), "se000");
        t->OnLButtonDown(c.x, c.y);
        bool pressed = false;
        EXPECT_EQ(Shown(&pressed), hovered);
        EXPECT_TRUE(pressed);
        t->OnLButtonUp(c.x, c.y);
        EXPECT_EQ(SystemSe(), "se001");
        WhileBusy();
        EXPECT_EQ(t->Update(), c.expectMode);
        EXPECT_EQ(t->done, c.expectMode != kModeTitle ? 1 : 0);
        std::vector<uint32_t> want;
        if (c.expectMessage)
            want.push_back(c.expectMessage);
        EXPECT_EQ(messages, want);
        if (app->saveLoad) {
            delete app->saveLoad;
            app->saveLoad = nullptr;
        }
        if (app->settings) {
            delete app->settings;
            app->settings = nullptr;
        }
        if (app->confirm) {
            delete app->confirm;
            app->confirm = nullptr;
        }
    }
    // a finished title takes no more input
    CTitle* t = NewTitle();
    Click(340, 446);
    ASSERT_EQ(t->done, 1);
    t->OnMouseMove(540, 354);
    t->OnLButtonDown(540, 354);
    EXPECT_EQ(t->hoverIndex, 4);
    EXPECT_EQ(t->pressedIndex, 4);
    EXPECT_EQ(Shown(), 4);
}

TEST_F(TitleScreenTest, ButtonsByKeys)
{
    ToTitle();
    CTitle* t = app->title;
    ASSERT_EQ(t->keyIndex, -1);
    Key(VK_UP);   // nothing chosen: Up goes to the last button
    EXPECT_EQ(t->keyIndex, 5);
    EXPECT_EQ(Shown(), 5);
    EXPECT_EQ(SystemSe(), "se000");
    Key(VK_DOWN);   // and Down wraps to the first
    EXPECT_EQ(t->keyIndex, 0);
    EXPECT_EQ(Shown(), 0);

    t = NewTitle();
    Key(VK_DOWN);   // nothing chosen: Down goes to the first
    EXPECT_EQ(t->keyIndex, 0);
    Key(VK_DOWN);
    Key(VK_UP);
    Key(VK_UP);   // from 0 Up wraps to 5
    EXPECT_EQ(t->keyIndex, 5);

    // Enter acts on the chosen button: pressed on the key down, clicked on the key up
    Key(VK_DOWN);
    Key(VK_DOWN);   // 1: load
    messages.clear();
    app->OnKeyDown(VK_RETURN);
    bool pressed = false;
    EXPECT_EQ(Shown(&pressed), 1);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(messages.empty());
    app->OnKeyUp(VK_RETURN);
    EXPECT_EQ(messages, std::vector<uint32_t>{WM_APP_LOAD_SCREEN});
    EXPECT_TRUE(app->saveLoad);
}

TEST_F(TitleScreenTest, KeysAndClicksWaitForTheTitlesTransition)
{
    StartApp();
    ASSERT_TRUE(RunUntil([&] { return app->title != nullptr; }));
    ASSERT_TRUE(Busy());
    Key(VK_DOWN);
    Click(300, 354);
    EXPECT_EQ(app->title->keyIndex, -1);
    EXPECT_EQ(app->title->done, 0);
}

// The voice is once per program run: the test runs in a process of its own.
TEST_F(TitleScreenTest, VoiceOnTheFirstVisitOnlyAfterTheTransition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string log;
            StartApp();
            RunUntil([&] { return app->title != nullptr; });
            int busyFrames = 0;
            bool early = false;
            while (Busy() && busyFrames < 2000) {
                early = early || SystemVoice() != "";
                Frame();
                ++busyFrames;
            }
            log += "busy=" + std::to_string(busyFrames > 1) + " early=" + std::to_string(early);
            Frame();
            log += " voice=" + SystemVoice();
            // a second visit of the title in the same run is silent
            g_soundManager->StopSystemVoice();
            NewTitle();
            RunFor(200);
            log += " again=" + SystemVoice() + ".";
            std::fprintf(stderr, "%s\n", log.c_str());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "busy=1 early=0 voice=svo0011 again=\\.");
}

TEST_F(TitleScreenTest, TitleMusicIsNotRestartedWhenItPlays)
{
    ToTitle();
    auto bgmChannel = [] { return g_soundManager->NameOf(kChannelBgmA)[0] ? kChannelBgmA : kChannelBgmB; };
    // "bgm11" already plays, once (not looped): a new title leaves it as it is
    g_soundManager->StopBgm();
    ASSERT_EQ(g_soundManager->PlayBgm("bgm11", 0), 1);
    int slot = g_soundManager->SlotOf(bgmChannel());
    delete app->title;
    app->title = new CTitle();
    EXPECT_EQ(g_soundManager->LoopOf(bgmChannel()), 0);
    EXPECT_EQ(g_soundManager->SlotOf(bgmChannel()), slot);

    // other music is replaced by the title's, looped
    g_soundManager->StopBgm();
    ASSERT_EQ(g_soundManager->PlayBgm("bgm01", 0), 1);
    delete app->title;
    app->title = new CTitle();
    EXPECT_STREQ(g_soundManager->GetBgmName(), "bgm11");
    EXPECT_EQ(g_soundManager->LoopOf(bgmChannel()), 1);

    // and silence too
    g_soundManager->StopBgm();
    delete app->title;
    app->title = new CTitle();
    EXPECT_STREQ(g_soundManager->GetBgmName(), "bgm11");
}
