#include <gtest/gtest.h>

#include "app/Program.h"
#include "app/ReportError.h"
#include "screens/App.h"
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
