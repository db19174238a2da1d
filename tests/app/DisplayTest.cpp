// Opening the display on desktops of each depth, and back to a window from full screen.
#include <gtest/gtest.h>

#include "app/Display.h"
#include "tests/support/TestSupport.h"

namespace {

// The display's globals outlive a test: start each from a closed display.
struct DisplayReset {
    DisplayReset()
    {
        g_fullScreenDepth = 0;
        g_lowDepth = false;
    }
    ~DisplayReset()
    {
        g_display.Close();
        g_fullScreenDepth = 0;
        g_lowDepth = false;
    }
};

}  // namespace

// A window takes the desktop's format; only a desktop below 16 bits per pixel is refused (a
// 5-5-5 desktop has 16 bits per pixel, though its depth reads 15).
TEST(Display, WindowOnEveryDesktopOfSixteenBitsOrMore)
{
    const struct {
        int desktop;
        bool opens;
    } table[] = {{8, false}, {15, true}, {16, true}, {24, true}, {32, true}};
    for (const auto& t : table) {
        CTempDir dir;
        CHeadlessScope scope(dir, t.desktop);
        DisplayReset reset;
        EXPECT_EQ(g_display.Open(1), t.opens ? 1 : 0) << "desktop " << t.desktop;
        EXPECT_EQ(g_lowDepth, !t.opens) << "desktop " << t.desktop;
        if (t.opens) {
            ASSERT_NE(g_display.BackBuffer(), nullptr);
            EXPECT_EQ(g_display.BackBuffer()->Format().depth, t.desktop);
        }
    }
}

// Full screen takes 24 bits at first; the window after it draws at the desktop's depth again.
TEST(Display, BackToAWindowDrawsAtTheDesktopsDepth)
{
    for (int desktop : {32, 16, 15}) {
        CTempDir dir;
        CHeadlessScope scope(dir, desktop);
        DisplayReset reset;
        ASSERT_EQ(g_display.Open(1), 1);
        ASSERT_EQ(g_display.ToggleWindowed(), 1);
        EXPECT_EQ(g_fullScreenDepth, 24);
        EXPECT_EQ(g_display.BackBuffer()->Format().depth, 24);
        ASSERT_EQ(g_display.ToggleWindowed(), 1);
        EXPECT_TRUE(g_display.IsWindowed());
        EXPECT_EQ(g_display.BackBuffer()->Format().depth, desktop) << "desktop " << desktop;
        EXPECT_EQ(scope.Platform().Display().DesktopDepth(), desktop);
    }
}
