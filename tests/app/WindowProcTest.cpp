#include <gtest/gtest.h>

#include "app/Program.h"
#include "app/ProgramKeys.h"
#include "app/ReportError.h"
#include "screens/App.h"
#include "screens/SelfVoicing.h"
#include "tests/support/TestSupport.h"

namespace {
struct WindowFixture : ::testing::Test {
    CTempDir dir;
    CHeadlessScope scope{dir};
    CWindow& w = scope.Platform().Window();
    void SetUp() override
    {
        ASSERT_TRUE(w.Create("t"));
        w.SetProc(MainWindowProc);
        g_moviePlaying = false;
        g_errorShown = false;
    }
    void TearDown() override
    {
        g_moviePlaying = false;
        g_errorShown = false;
    }
};
}  // namespace

TEST(WindowProc, SpaceIsEnterForEveryScreen)
{
    EXPECT_EQ(KeyOfMessage(VK_SPACE), static_cast<uint32_t>(VK_RETURN));
    EXPECT_EQ(KeyOfMessage(VK_RETURN), static_cast<uint32_t>(VK_RETURN));
    EXPECT_EQ(KeyOfMessage(VK_ESCAPE), static_cast<uint32_t>(VK_ESCAPE));
}

TEST_F(WindowFixture, WheelAfterAltTabIsIgnoredOnce)
{
    EXPECT_FALSE(WindowIgnoresNextWheel());
    w.Send(WM_SYSKEYUP, VK_TAB, 0);
    EXPECT_TRUE(WindowIgnoresNextWheel());
    w.Send(WM_MOUSEWHEEL, static_cast<uintptr_t>(120) << 16, 0);
    EXPECT_FALSE(WindowIgnoresNextWheel());   // that turn was swallowed; the next one counts
}

TEST_F(WindowFixture, CloseFromTheSystemNeverClosesAtOnce)
{
    g_moviePlaying = true;
    w.Send(WM_CLOSE, 0, 0);   // Alt+F4 or the close box during the movie: nothing
    EXPECT_TRUE(w.Exists());
    g_moviePlaying = false;
    w.Send(WM_CLOSE, 0, 0);   // otherwise it asks first (no application here: nothing)
    EXPECT_TRUE(w.Exists());
    w.Send(WM_CLOSE, 0, 1);   // the program's own request closes
    EXPECT_FALSE(w.Exists());
}

TEST_F(WindowFixture, AfterAnErrorReportALeftClickEndsTheProgram)
{
    g_errorShown = true;
    w.Send(WM_LBUTTONDOWN, 1, MakeLParam(320, 240));
    EXPECT_FALSE(w.Exists());
    CMessage m;
    EXPECT_FALSE(w.Get(m));   // WM_DESTROY posted the quit
}

// Alt+Enter belongs to the program: neither its Enter (down or up, held or not) nor the Alt
// released after it reaches a screen; a plain Alt and a plain Enter still do.
TEST_F(WindowFixture, AltEnterKeepsItsKeysFromTheScreens)
{
    const intptr_t kUp = static_cast<intptr_t>(0xC0000001u), kHeld = 0x40000001;
    const struct {
        uint32_t msg;
        uintptr_t key;
        intptr_t lp;
        bool program;
    } steps[] = {
        {WM_SYSKEYDOWN, VK_MENU, 1, false},  {WM_SYSKEYDOWN, VK_RETURN, 1, true},
        {WM_SYSKEYDOWN, VK_RETURN, kHeld, true}, {WM_SYSKEYUP, VK_MENU, kUp, true},
        {WM_KEYDOWN, VK_RETURN, kHeld, true},    {WM_KEYUP, VK_RETURN, kUp, true},
        // the next Alt is the player's again, and so is the next Enter
        {WM_SYSKEYDOWN, VK_MENU, 1, false},  {WM_SYSKEYUP, VK_MENU, kUp, false},
        {WM_KEYDOWN, VK_RETURN, 1, false},   {WM_KEYUP, VK_RETURN, kUp, false},
        // Alt held across the release of Enter
        {WM_SYSKEYDOWN, VK_MENU, 1, false},  {WM_SYSKEYDOWN, VK_RETURN, 1, true},
        {WM_SYSKEYUP, VK_RETURN, kUp, true},  {WM_SYSKEYUP, VK_MENU, kUp, true},
        {WM_KEYDOWN, VK_F11, 1, true},       {WM_KEYUP, VK_F11, kUp, true},
        {WM_KEYDOWN, VK_F12, 1, true},       {WM_KEYUP, VK_SNAPSHOT, kUp, true},
        {WM_KEYDOWN, VK_F10, 1, false},      {WM_KEYDOWN, VK_LEFT, 1, false},
    };
    int i = 0;
    for (const auto& s : steps)
        EXPECT_EQ(ProgramKeyMessage(s.msg, s.key, s.lp), s.program) << "step " << i++;
    // V switches self-voicing, except while text is typed into the name fields
    w.EnableTextInput(true);
    EXPECT_FALSE(ProgramKeyMessage(WM_KEYDOWN, 'V', 1));
    EXPECT_FALSE(ProgramKeyMessage(WM_KEYUP, 'V', kUp));
    w.EnableTextInput(false);
    EXPECT_TRUE(ProgramKeyMessage(WM_KEYDOWN, 'V', 1));
    EXPECT_TRUE(ProgramKeyMessage(WM_KEYUP, 'V', kUp));
    EXPECT_TRUE(g_selfVoicing.On());
    g_selfVoicing.Start(false);
}
