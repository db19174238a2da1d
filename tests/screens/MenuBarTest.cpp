// The top menu bar of the story and the scene replays: which items are enabled, opening by
// mouse and by Alt, the key cursor, clicks on disabled items and the exit item's resume save.
#include "tests/screens/AppFixture.h"

#include <filesystem>

using namespace appfixture;

namespace {

enum Row { kNormal = 0, kHover = 32, kPressed = 64, kDisabled = 96 };

class MenuBarTest : public AppFixture {
protected:
    std::vector<int> Enabled() const { return std::vector<int>(g_menuEnabled, g_menuEnabled + kMenuItems); }
    int Look(int item) const { return PieceTop(app->menuBarSprite, item); }

    // Mode 7 with a scene replay playing on a story of its own (which allows the menu).
    void ToSceneReplay()
    {
        ToTitle();
        delete app->title;
        app->title = nullptr;
        app->extras = new CExtras();
        app->extras->state = CExtras::kScenePlaying;
        app->extras->sceneScript = new CScript();
        ASSERT_TRUE(app->extras->sceneScript->OpenScript(dir.File("main.sct").c_str()));
        app->mode = kModeExtras;
    }
};

}  // namespace

TEST_F(MenuBarTest, TheStripOpensTheMenuInTheStoryOnly)
{
    ToTitle();
    Move(300, 10);   // the title never shows it
    EXPECT_EQ(app->menuOpen, 0);
    app->OnKeyUp(VK_MENU);
    EXPECT_EQ(app->menuOpen, 0);

    Click(300, 354);
    ASSERT_TRUE(RunUntil([&] { return app->story && !Busy() && app->story->CanSave(); }));
    Move(166, 10);   // over "save"
    EXPECT_EQ(app->menuOpen, 1);
    EXPECT_EQ(app->menuBarSprite->visible, 1);
    EXPECT_EQ(Enabled(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Look(0), kHover);
    EXPECT_EQ(Look(1), kNormal);
    EXPECT_EQ(SystemSe(), "se000");
    EXPECT_EQ(app->menuKeyCursor, 0);
    // the mode is not updated while the menu is open
    uint32_t pc = app->story->Pc();
    app->story->OnLButtonDown(320, 300);
    app->story->OnLButtonUp(320, 300);
    RunFor(1000);
    EXPECT_EQ(app->story->Pc(), pc);
    Move(166, 200);   // leaving the strip closes it
    EXPECT_EQ(app->menuOpen, 0);
    EXPECT_EQ(app->menuBarSprite->visible, 0);

    // the skip item shows its "on" column while skipping
    Click(406, 10);
    EXPECT_TRUE(skipAll);
    EXPECT_EQ(app->menuOpen, 0);   // activated by mouse: closed, and kept closed in the strip
    Move(400, 12);
    EXPECT_EQ(app->menuOpen, 0);
    Move(400, 40);
    Move(400, 12);
    EXPECT_EQ(app->menuOpen, 1);
    EXPECT_EQ(PieceLeft(app->menuBarSprite, 3), 400);
    app->OnKeyUp(VK_CONTROL);   // releasing Ctrl stops skipping
    EXPECT_FALSE(skipAll);
    EXPECT_EQ(PieceLeft(app->menuBarSprite, 3), 240);
}

TEST_F(MenuBarTest, InTheExtrasOnlySettingsSkipAndExitAreEnabled)
{
    ToSceneReplay();
    ASSERT_TRUE(app->MenuAllowed());
    app->OnKeyUp(VK_MENU);
    ASSERT_EQ(app->menuOpen, 1);
    EXPECT_EQ(Enabled(), (std::vector<int>{0, 0, 1, 1, 0, 0, 1}));
    for (int i = 0; i < kMenuItems; ++i)
        EXPECT_EQ(Look(i), g_menuEnabled[i] ? kNormal : kDisabled) << "item " << i;
    // the key cursor skips the disabled items
    app->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(app->menuKeyCursor, 2);
    app->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(app->menuKeyCursor, 3);
    app->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(app->menuKeyCursor, 6);
    app->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(app->menuKeyCursor, 2);
    app->OnKeyUp(VK_ESCAPE);
    EXPECT_EQ(app->menuOpen, 0);

    // during a transition of the replay the menu still opens, with only the exit usable
    g_transition->busy = 1;
    Move(300, 10);
    EXPECT_EQ(app->menuOpen, 1);
    EXPECT_EQ(Enabled(), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
    // when the transition ends the bar is rebuilt without the disabled looks
    Frame();
    g_transition->busy = 0;
    Frame();
    EXPECT_EQ(Enabled(), (std::vector<int>{0, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(Look(2), kNormal);
}

TEST_F(MenuBarTest, LeftAfterAltSelectsTheExitItem)
{
    ToStory();
    app->OnKeyUp(VK_MENU);
    ASSERT_EQ(app->menuOpen, 1);
    EXPECT_EQ(app->menuKeyCursor, -1);
    for (int i = 0; i < kMenuItems; ++i)
        EXPECT_EQ(Look(i), kNormal) << "nothing is highlighted, item " << i;
    app->OnKeyDown(VK_LEFT);
    EXPECT_EQ(app->menuKeyCursor, 6);
    EXPECT_EQ(Look(6), kHover);
    app->OnKeyDown(VK_RETURN);
    EXPECT_EQ(Look(6), kPressed);
    // other keys stay with the menu
    uint32_t pc = app->story->Pc();
    app->OnKeyUp(VK_SPACE);
    EXPECT_EQ(app->story->Pc(), pc);
    app->OnKeyUp(VK_MENU);   // Alt again closes it
    EXPECT_EQ(app->menuOpen, 0);
    // Right from nothing goes to the first item; Enter released activates it
    app->OnKeyUp(VK_MENU);
    app->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(app->menuKeyCursor, 0);
    app->OnKeyUp(VK_RETURN);
    EXPECT_EQ(app->menuOpen, 0);
    ASSERT_TRUE(app->saveLoad);
    EXPECT_EQ(app->saveLoad->kind, 0);
}

TEST_F(MenuBarTest, ClickOnADisabledItemLeavesTheMenuOpen)
{
    ToSceneReplay();
    Move(166, 10);   // "save", disabled here: no sound, no key cursor
    ASSERT_EQ(app->menuOpen, 1);
    EXPECT_EQ(SystemSe(), "");
    EXPECT_EQ(app->menuKeyCursor, -1);
    Click(166, 10);
    EXPECT_EQ(app->menuOpen, 1);
    EXPECT_EQ(app->menuBarSprite->visible, 1);
    EXPECT_EQ(app->menuSuppressed, 0);
    EXPECT_FALSE(app->saveLoad);
    EXPECT_EQ(Look(0), kDisabled);
    // a right click closes it
    app->OnRButtonDown();
    EXPECT_EQ(app->menuOpen, 0);
}

TEST_F(MenuBarTest, ExitSavesTheResumeSlotBeforeTheWindowGoes)
{
    ToStory();
    std::string resume = SaveFile(kResumeSlot);
    EXPECT_NE(resume.find("data31.sav"), std::string::npos);
    ASSERT_FALSE(std::filesystem::exists(resume));
    bool savedFirst = false;
    int destroyed = 0;
    onDestroy = [&] {
        ++destroyed;
        savedFirst = std::filesystem::exists(resume) && std::filesystem::file_size(resume) > 0;
    };
    Move(623, 10);
    Click(623, 10);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(savedFirst);
    EXPECT_FALSE(app->confirm);   // no question asked
    // the resume save does not become the last used slot
    EXPECT_NE(g_saveData->LastSlot(), kResumeSlot + 1);
}

// A dialog that was open when a transition ended leaves the menu bar hidden behind it.
TEST_F(MenuBarTest, TransitionEndingUnderTheDialogLeavesTheBarClosed)
{
    ToStory();
    g_transition->busy = 1;
    Frame();
    app->OpenQuitConfirm();
    ASSERT_TRUE(app->confirm);
    g_transition->busy = 0;
    Frame();
    app->OnRButtonDown();   // "no"
    ASSERT_FALSE(app->confirm);
    EXPECT_EQ(app->menuOpen, 0);
    EXPECT_EQ(app->menuBarSprite->visible, 0);
}
