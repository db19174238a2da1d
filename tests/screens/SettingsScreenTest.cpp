// The settings screen: level and switch buttons, the sound preview and its undoing, the
// settings file after OK, the full-screen request, the keyboard focus and the marker.
#include <cstdio>

#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/IniFile.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

class SettingsScreenTest : public ScreensFixture {
protected:
    static void Click(CSettingsScreen& s, int x, int y)
    {
        s.OnMouseMove(x, y);
        s.OnLButtonDown(x, y);
        s.OnLButtonUp(x, y);
    }
    // Top-left corner of a level button (row 1..3, level 0..4) or a switch (row 4..7, value).
    static Point LevelButton(int row, int level) { return {280 + 62 * level, 206 + 30 * (row - 1)}; }
    // Any value other than 0 picks the right-hand button of the pair. Row 4 lies at y 296 and row
    // 7 at 386, continuing the 30-pixel spacing of the level rows.
    static Point SwitchButton(int row, int value) { return {value ? 480 : 360, 206 + 30 * (row - 1)}; }
    static constexpr Point kOk{336, 426}, kCancel{472, 426};
    // Gives an empty string when the file does not exist, which the test for OK without a change
    // depends on.
    std::string Ini() { return ReadFileBytes(config.iniPath); }
};

TEST_F(SettingsScreenTest, LevelsAreHeardAtOnceAndCancelPutsTheSoundBack)
{
    CSettingsScreen s;
    // The screen keeps two copies of the settings: saved, as they were when it was created, and
    // edited, which the buttons change.
    EXPECT_EQ(s.saved.bgmLevel, 3);
    Point p = LevelButton(1, 0);
    Click(s, p.x, p.y);
    EXPECT_EQ(s.edited.bgmLevel, 0);
    EXPECT_EQ(g_soundManager->BgmEnabled(), 0) << "music level 0 silences the music";
    EXPECT_EQ(g_soundManager->BgmVolume(), -10000);
    // Row 2 is the voice and row 3 the effects. Level 4 means volume 0, the loudest, level 1 means
    // -1800, and level 0 is -10000.
    p = LevelButton(2, 4);
    Click(s, p.x, p.y);
    EXPECT_EQ(g_soundManager->VoiceVolume(), 0);
    EXPECT_EQ(SystemVoice(), "svo0010") << "the voice sample";
    p = LevelButton(3, 1);
    Click(s, p.x, p.y);
    EXPECT_EQ(g_soundManager->SeVolume(), -1800);
    EXPECT_EQ(SystemSe(), "se001");
    // Up to here the clicks have reached the sound manager and the edited copy, but not the
    // configuration. Cancel therefore has to restore the manager alone.
    EXPECT_EQ(config.bgmLevel, 3) << "nothing is kept before OK";

    Click(s, kCancel.x, kCancel.y);
    EXPECT_EQ(s.outcome, 2);
    EXPECT_EQ(SystemSe(), "se002");
    EXPECT_EQ(g_soundManager->BgmEnabled(), 1);
    EXPECT_EQ(g_soundManager->BgmVolume(), VolumeOfLevel(3));
    EXPECT_EQ(g_soundManager->VoiceVolume(), VolumeOfLevel(2));
    EXPECT_EQ(g_soundManager->SeVolume(), VolumeOfLevel(4));
    EXPECT_EQ(config.bgmLevel, 3);
}

TEST_F(SettingsScreenTest, ARightClickAnywhereCancels)
{
    CSettingsScreen s;
    Point p = LevelButton(1, 1);
    Click(s, p.x, p.y);
    s.OnRButtonDown();
    EXPECT_EQ(s.outcome, 2);
    EXPECT_EQ(g_soundManager->BgmVolume(), VolumeOfLevel(3));
}

TEST_F(SettingsScreenTest, OkWritesTheChangedSettingsAndAsksForTheScreenSwitch)
{
    CSettingsScreen s;
    g_screen->transitionsEnabled = 1;
    // Every value here differs from the fixture's: full screen on, effects off, text speed 1,
    // balance 1 and music level 2 instead of 3.
    for (Point p : {SwitchButton(4, 1), SwitchButton(5, 0), SwitchButton(6, 1), SwitchButton(7, 1), LevelButton(1, 2)})
        Click(s, p.x, p.y);
    EXPECT_EQ(config.fullScreen, 0);
    // Emptying the queue and reading the counter right before OK makes the checks below count what
    // OK itself caused.
    TakeMessages();
    int reposts = RepostCount();
    Click(s, kOk.x, kOk.y);
    EXPECT_EQ(s.outcome, 1);
    EXPECT_EQ(SystemSe(), "se004");
    EXPECT_EQ(RepostCount(), reposts + 1);
    EXPECT_EQ(config.fullScreen, 1);
    EXPECT_EQ(config.effects, 0);
    EXPECT_EQ(config.bgmLevel, 2);
    // The compositor's transitions follow the effects switch, here from 1 to 0.
    EXPECT_EQ(g_screen->transitionsEnabled, 0);
    std::string ini = Ini();
    for (const char* line : {"BgmSwitch=2", "FullScreen=1", "EffectSwitch=0", "TextSpeed=1", "BalanceSwitch=1"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    auto msgs = TakeMessages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, uint32_t(WM_APP_TOGGLE_SCREEN));
    EXPECT_EQ(msgs[0].wParam, 13u);
}

TEST_F(SettingsScreenTest, OkWithoutAChangeWritesNothing)
{
    // With the file gone beforehand, an empty result after OK proves that nothing was written.
    std::remove(config.iniPath);
    CSettingsScreen s;
    // 5 is neither of the switch's values, so it would be lost if OK copied the effects setting to
    // the compositor here.
    g_screen->transitionsEnabled = 5;
    // a level clicked back to its old value is no change
    Point p = LevelButton(1, 1);
    Click(s, p.x, p.y);
    p = LevelButton(1, 3);
    Click(s, p.x, p.y);
    TakeMessages();
    Click(s, kOk.x, kOk.y);
    EXPECT_EQ(s.outcome, 1);
    EXPECT_EQ(Ini(), "");
    EXPECT_EQ(g_screen->transitionsEnabled, 5);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(SettingsScreenTest, IndicatorsShowTheWorkingValues)
{
    // Set before the screen is created, because the screen takes its working values at
    // construction.
    config.bgmLevel = 9;   // out of range: shown as level 4
    config.balance = 1;
    CSettingsScreen s;
    // A piece number is the row minus 1. In the source picture a level is 62 pixels wide: voice
    // level 2 starts at 2 * 62 = 124 and is placed at 280 + 124 = 404. The switch pictures follow
    // the five levels, from 5 * 62 = 310 on.
    struct Case {
        int piece;
        Rect src;
        Point at;
    } cases[] = {
        {0, {248, 0, 310, 28}, {528, 206}},
        {1, {124, 28, 186, 56}, {404, 236}},
        {2, {248, 56, 310, 84}, {528, 266}},
        {3, {310, 0, 372, 28}, {360, 296}},
        {4, {372, 28, 434, 56}, {480, 326}},
        {6, {434, 28, 496, 56}, {480, 386}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        ASSERT_NE(s.indicators->PieceRect(c.piece), nullptr);
        EXPECT_EQ(*s.indicators->PieceRect(c.piece), c.src);
        EXPECT_EQ(s.indicators->PiecePosition(c.piece)->x, c.at.x);
        EXPECT_EQ(s.indicators->PiecePosition(c.piece)->y, c.at.y);
    }
    // OK: highlighted, then pressed
    s.OnMouseMove(kOk.x + 5, kOk.y + 5);
    // The pressed look is the same picture 42 pixels lower in the sheet. Moving off the button
    // removes the piece altogether, even while the mouse button is held, and PieceRect then
    // returns null.
    EXPECT_EQ(*s.indicators->PieceRect(7), (Rect{496, 0, 596, 42}));
    EXPECT_EQ(SystemSe(), "se000");
    s.OnLButtonDown(kOk.x + 5, kOk.y + 5);
    EXPECT_EQ(*s.indicators->PieceRect(7), (Rect{496, 42, 596, 84}));
    s.OnMouseMove(10, 10);
    EXPECT_EQ(s.indicators->PieceRect(7), nullptr);
}

TEST_F(SettingsScreenTest, TheMarkerFollowsTheRowUnderTheCursorEdgesIncluded)
{
    CSettingsScreen s;
    struct Case {
        // The level rows span x 280 to 590, five buttons of 62, with both ends included, so 591 is
        // already outside. Switch rows run from 360 to 542; (300, 300) has the height of row 4 but
        // lies left of it.
        int x, y, row;
    } cases[] = {{280, 206, 1}, {590, 234, 1}, {591, 220, -1}, {360, 296, 4}, {542, 324, 4}, {300, 300, -1},
                 {480, 400, 7}, {400, 440, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        s.OnMouseMove(c.x, c.y);
        EXPECT_EQ(s.markerRow, c.row);
        EXPECT_EQ(s.marker->visible, c.row == -1 ? 0 : 1);
        if (c.row != -1) {
            // The marker sits 4 pixels above its row's buttons: row 1 gives 202 against 206.
            EXPECT_EQ(s.marker->y, 172 + 30 * c.row);
        }
    }
}

TEST_F(SettingsScreenTest, KeyboardFocusWalksTheRowsAndTheSoundChangesOnRelease)
{
    struct Case {
        std::vector<int> keys;
        // Focus numbers run through the rows: 0 to 4 music, 5 to 9 voice, 10 to 14 effects, then
        // two per switch row from 15, with OK at 23 and Cancel at 24. A row is entered at its
        // current value: voice level 2 is 5 + 2 = 7, balance 0 is 15 + 2 * 3 = 21.
        int focus;
    } cases[] = {
        {{VK_LEFT}, 24},
        {{VK_RIGHT}, 23},
        {{VK_UP}, 24},
        {{VK_DOWN}, 3},                       // row 1 at the music level
        {{VK_DOWN, VK_DOWN}, 7},              // row 2 at the voice level
        {{VK_DOWN, VK_DOWN, VK_DOWN}, 14},    // row 3 at the effect level
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN}, 15},
        {{VK_DOWN, VK_UP}, 24},
        {{VK_LEFT, VK_UP}, 23},
        {{VK_RIGHT, VK_UP}, 21},              // OK up: row 7 at the balance value
        {{VK_RIGHT, VK_DOWN}, 24},
        {{VK_RIGHT, VK_DOWN, VK_DOWN}, 3},
        {{VK_DOWN, VK_RIGHT}, 4},
        {{VK_DOWN, VK_RIGHT, VK_RIGHT}, 0},   // the highest level wraps to the lowest
    };
    for (const Case& c : cases) {
        // A new screen for each case, since focus carries over from key to key and the cases start
        // with none.
        CSettingsScreen s;
        for (int k : c.keys)
            s.OnKeyDown(k);
        EXPECT_EQ(s.focus, c.focus) << "after " << c.keys.size() << " keys ending " << c.keys.back();
    }

    config.bgmLevel = 0;
    CSettingsScreen s;
    s.OnKeyDown(VK_DOWN);
    EXPECT_EQ(s.focus, 0);
    EXPECT_EQ(s.markerRow, 1);
    // Silenced by hand, so that the volume staying put on the key press and rising on the release
    // can be told apart.
    g_soundManager->SetBgmVolume(-10000);
    s.OnKeyDown(VK_LEFT);
    EXPECT_EQ(s.focus, 4) << "the lowest level wraps to the highest";
    EXPECT_EQ(s.edited.bgmLevel, 4);
    EXPECT_EQ(g_soundManager->BgmVolume(), -10000) << "not before the release";
    s.OnKeyUp(VK_LEFT);
    EXPECT_EQ(g_soundManager->BgmVolume(), 0);
    EXPECT_EQ(g_soundManager->BgmEnabled(), 1);

    // a switch row changes only the working copy; Enter on OK acts on its release
    s.OnKeyDown(VK_DOWN);
    s.OnKeyDown(VK_DOWN);
    s.OnKeyDown(VK_DOWN);
    EXPECT_EQ(s.focus, 15);
    s.OnKeyDown(VK_RIGHT);
    s.OnKeyUp(VK_RIGHT);
    EXPECT_EQ(s.edited.fullScreen, 1);
    // Four more presses pass the three remaining switch rows and reach OK.
    for (int i = 0; i < 4; ++i)
        s.OnKeyDown(VK_DOWN);
    EXPECT_EQ(s.focus, 23);
    s.OnKeyDown(VK_RETURN);
    // Pressing Enter changes only the look of the button. The settings are stored on the release,
    // and the one message afterwards comes from the changed full-screen value.
    EXPECT_EQ(s.outcome, 0);
    EXPECT_EQ(*s.indicators->PieceRect(7), (Rect{496, 42, 596, 84}));
    TakeMessages();
    s.OnKeyUp(VK_RETURN);
    EXPECT_EQ(s.outcome, 1);
    EXPECT_EQ(config.fullScreen, 1);
    EXPECT_EQ(config.bgmLevel, 4);
    EXPECT_EQ(TakeMessages().size(), 1u);
}

}  // namespace
