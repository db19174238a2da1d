// The application object's mode machine: the logo's timing, the modes created and updated in
// the frame they are entered, what input reaches a mode while a transition plays, the modes
// frozen beneath the overlays, and whether a power suspension may happen.
#include "tests/screens/AppFixture.h"

#include "save/SaveData.h"

using namespace appfixture;

namespace {

struct Change {
    uint32_t at;
    std::string what;
};

}  // namespace

class AppModeTest : public AppFixture {
protected:
    // The logo's pictures and the title, each with the program time it appeared at.
    std::vector<Change> LogoTimeline(uint32_t limit)
    {
        std::vector<Change> seen;
        std::string last;
        int lastMode = 0;
        uint32_t start = Platform().Ticks();
        for (uint32_t ms = 0; ms < limit; ms += 10) {
            Frame();
            std::string now = Layer0();
            uint32_t at = Platform().Ticks() - start;
            if (app->Mode() != lastMode) {
                seen.push_back({at, "mode " + std::to_string(app->Mode())});
                lastMode = app->Mode();
            }
            if (now != last && (now == "sg000" || now == "sg002"))
                seen.push_back({at, now});
            last = now;
            if (app->Mode() == kModeTitle && app->title)
                break;
        }
        return seen;
    }
};

TEST_F(AppModeTest, LogoShowsItsPicturesOnTimeThenTheTitle)
{
    StartApp();
    EXPECT_EQ(app->Mode(), kModeLogo);
    std::vector<Change> seen = LogoTimeline(10000);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].what, "mode 1");
    EXPECT_EQ(seen[1].what, "sg000");
    EXPECT_EQ(seen[2].what, "sg002");
    EXPECT_EQ(seen[3].what, "sg000");
    EXPECT_EQ(seen[4].what, "mode 3");
    uint32_t t0 = seen[1].at;
    // each step waits for its deadline, counted from the step before (frames are 10 ms)
    EXPECT_NEAR(int(seen[2].at - t0), 1000, 10);
    EXPECT_NEAR(int(seen[3].at - t0), 3700, 10);
    EXPECT_NEAR(int(seen[4].at - t0), 5700, 10);
    // the logo hid the cursor sprite; the title shows it; the title object came one frame later
    ASSERT_TRUE(app->cursorSprite);
    EXPECT_EQ(app->cursorSprite->visible, 1);
    EXPECT_EQ(Layer0(), "sg017");
}

TEST_F(AppModeTest, MovieSwitchSkipsTheLogoPicturesForTheMovie)
{
    config.movie = 1;   // op.mpg is missing: the movie hands over to the title at once
    StartApp();
    std::vector<int> modes;
    int powerInMovie = -1;
    for (int i = 0; i < 20 && !(app->Mode() == kModeTitle && app->title); ++i) {
        Frame();
        if (modes.empty() || modes.back() != app->Mode())
            modes.push_back(app->Mode());
        if (app->Mode() == kModeMovie) {
            powerInMovie = app->MayPowerSuspend();
            EXPECT_EQ(app->cursorSprite->visible, 0);
        }
        EXPECT_NE(Layer0(), "sg000");
        EXPECT_NE(Layer0(), "sg002");
    }
    EXPECT_EQ(modes, (std::vector<int>{kModeMovie, kModeTitle}));
    EXPECT_EQ(powerInMovie, 0);   // a suspend query during the movie is refused
    EXPECT_EQ(app->MayPowerSuspend(), 1);   // on the title (no story object) it is allowed
}

// Leaving the title for the story makes the story object and runs it in the same frame.
TEST_F(AppModeTest, StoryIsCreatedAndUpdatedInTheFrameTheTitleEnds)
{
    ToTitle();
    Click(300, 354);   // button 0: start; the crossfade to "sg001" plays first
    EXPECT_EQ(Layer0(), "sg001");
    ASSERT_TRUE(RunUntil([&] { return app->Mode() != kModeTitle; }));
    EXPECT_EQ(app->Mode(), kModeStory);
    EXPECT_FALSE(app->title);
    ASSERT_TRUE(app->story);
    // the story ran already: its first command showed the message window
    EXPECT_NE(app->story->Pc(), 0u);
}

TEST_F(AppModeTest, DuringATransitionOnlyRightClicksReachTheMode)
{
    ToStory();
    CScript* story = app->story;
    ASSERT_EQ(story->Substate(), CScript::kMessage);
    // clicks, Enter and moves are held back while a transition plays
    g_transition->busy = 1;
    uint32_t pc = story->Pc();
    Click(320, 300);
    Key(VK_RETURN);
    EXPECT_EQ(story->Pc(), pc);
    EXPECT_EQ(story->Substate(), CScript::kMessage);
    // the right click goes through: the story hides its window for it
    bool visible = story->WindowVisible();
    app->OnRButtonDown();
    EXPECT_NE(story->WindowVisible(), visible);
    g_transition->busy = 0;
    app->OnRButtonDown();
    EXPECT_EQ(story->WindowVisible(), visible);
}

TEST_F(AppModeTest, ModesBeneathOverlaysAreFrozenButMovieAndEndingRun)
{
    ToStory();
    CScript* story = app->story;
    uint32_t pc = story->Pc();
    int32_t rp = story->ResumePos();
    auto advanceStory = [&] {
        Click(320, 300);   // would turn the page (the click reaches the overlay instead)
        RunFor(1500);
    };
    app->OpenSettings();
    advanceStory();
    EXPECT_EQ(story->Pc(), pc);
    app->settings->outcome = 2;
    app->OnRButtonDown();   // closing goes through AfterSettings
    EXPECT_FALSE(app->settings);
    app->OpenLoadScreen();
    advanceStory();
    EXPECT_EQ(story->Pc(), pc);
    delete app->saveLoad;
    app->saveLoad = nullptr;
    app->OpenQuitConfirm();
    advanceStory();
    EXPECT_EQ(story->Pc(), pc);
    EXPECT_EQ(story->ResumePos(), rp);
    app->OnRButtonDown();   // "no"
    EXPECT_FALSE(app->confirm);
    advanceStory();   // with nothing above it the click turns the page
    EXPECT_NE(story->Pc(), pc);

    // the ending keeps running under the dialog
    delete app->story;
    app->story = nullptr;
    app->mode = kModeEnding;
    Frame();
    ASSERT_TRUE(app->ending);
    int step = app->ending->step;
    app->OpenQuitConfirm();
    RunFor(13000);
    EXPECT_GT(app->ending->step, step);
    app->OnRButtonDown();
    EXPECT_FALSE(app->confirm);
    // the cursor sprite is hidden again after a dialog in the ending
    EXPECT_EQ(app->cursorSprite->visible, 0);
}

TEST_F(AppModeTest, MovieRunsUnderTheDialog)
{
    config.movie = 1;
    StartApp();
    Frame();   // the logo hands over to the movie
    ASSERT_EQ(app->Mode(), kModeMovie);
    app->OpenQuitConfirm();
    ASSERT_TRUE(app->confirm);
    EXPECT_EQ(app->cursorSprite->visible, 1);   // shown for the question
    RunFor(50);
    // the movie (which could not start) ended and the title took over beneath the dialog
    EXPECT_EQ(app->Mode(), kModeTitle);
    EXPECT_FALSE(app->movie);
    EXPECT_FALSE(app->title);   // the title itself waits for the dialog
    app->OnRButtonDown();
    Frame();
    EXPECT_TRUE(app->title);
}

TEST_F(AppModeTest, PowerSuspendIsRefusedWhileTheStoryAdvancesByItself)
{
    ToStory();
    EXPECT_EQ(app->MayPowerSuspend(), 1);
    app->story->SetAutoMode(1, 2);
    EXPECT_EQ(app->MayPowerSuspend(), 0);
    app->story->SetAutoMode(0, 0);
    app->story->SetSubstate(CScript::kEnding);
    EXPECT_EQ(app->MayPowerSuspend(), 0);
    app->story->SetSubstate(CScript::kMessage);
    EXPECT_EQ(app->MayPowerSuspend(), 1);
}

// The quit question sits on a picture of the screen without the cursor; a display change
// rebuilds that picture and asks again.
TEST_F(AppModeTest, DialogPictureLeavesTheCursorOutAndIsRebuiltOnADisplayChange)
{
    ToStory();
    Move(100, 150);   // the cursor sprite (white) over the panel's place
    Frame();
    ASSERT_EQ(PresentedAt(110, 160), 0xFFFFFFu);
    app->OpenQuitConfirm();
    ASSERT_TRUE(app->confirm);
    EXPECT_EQ(SystemVoice(), "svo0005");
    Move(400, 400);
    Frame();
    uint32_t panel = PresentedAt(110, 160);
    EXPECT_NE(panel, 0xFFFFFFu);   // no cursor left behind in the picture
    EXPECT_NE(panel, kPage1Colour);
    EXPECT_EQ(PresentedAt(20, 20), kPage1Colour);

    g_soundManager->StopSystemVoice();
    app->ReleaseSurfaces();
    app->CreateSurfaces();
    ASSERT_TRUE(app->confirm);
    EXPECT_EQ(app->confirm->kind, 2);
    EXPECT_EQ(SystemVoice(), "svo0005");   // asked again
    MarkFrameDirty(&kFullFrame);
    Frame();
    EXPECT_EQ(PresentedAt(110, 160), panel);
    EXPECT_EQ(PresentedAt(20, 20), kPage1Colour);
    EXPECT_EQ(PresentedAt(400, 400), 0xFFFFFFu);   // the cursor where the mouse is
}
