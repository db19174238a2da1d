// The controller's mapping onto key messages: thresholds with a rest band, repeats of a held
// arrow, and nothing left held when the controller goes away.
#include <gtest/gtest.h>

#include <vector>

#include "app/Gamepad.h"
#include "platform/Gamepad.h"
#include "tests/support/TestSupport.h"

namespace {
struct PadFixture : ::testing::Test {
    CTempDir dir;
    CHeadlessScope scope{dir};
    CWindow& w = scope.Platform().Window();
    void SetUp() override
    {
        ASSERT_TRUE(w.Create("t"));
        ResetPad();
    }
    // The key messages posted since the last call, as "down 17", "up 17", "repeat 40".
    std::vector<std::string> Keys()
    {
        std::vector<std::string> out;
        CMessage m;
        while (w.Peek() && w.Get(m)) {
            bool repeat = (m.lParam & 0x40000000) && m.message == WM_KEYDOWN;
            const char* what = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN ? (repeat ? "repeat" : "down")
                               : m.message == WM_KEYUP || m.message == WM_SYSKEYUP   ? "up"
                                                                                       : "other";
            out.push_back(std::string(what) + " " + std::to_string(m.wParam));
        }
        return out;
    }
    void Axis(int a, int v) { OnPadMessage(WM_APP_PAD_AXIS, static_cast<uintptr_t>(a), v); }
    void Button(int b, bool down) { OnPadMessage(WM_APP_PAD_BUTTON, static_cast<uintptr_t>(b), down ? 1 : 0); }
    using V = std::vector<std::string>;
};
}  // namespace

TEST_F(PadFixture, SticksAndTriggersPressPastAThresholdAndReleaseBelowARestBand)
{
    const struct {
        int axis, value;
        std::vector<std::string> keys;
    } steps[] = {
        {kPadTriggerRight, 15000, {}},
        {kPadTriggerRight, 20000, {"down 17"}},
        {kPadTriggerRight, 9000, {}},   // still held: inside the rest band
        {kPadTriggerRight, 7000, {"up 17"}},
        {kPadLeftX, -20000, {"down 37"}},
        {kPadLeftX, -10000, {}},
        {kPadLeftY, 30000, {"up 37", "down 40"}},   // the stronger direction wins
        {kPadLeftX, 0, {}},
        {kPadLeftY, 0, {"up 40"}},
        {kPadTriggerLeft, 32767, {}},   // stands for nothing
    };
    int i = 0;
    for (const auto& s : steps) {
        Axis(s.axis, s.value);
        EXPECT_EQ(Keys(), s.keys) << "step " << i++;
    }
}

TEST_F(PadFixture, HeldArrowsRepeatAndAnUnpluggedControllerLetsGo)
{
    uint32_t t = scope.Platform().Ticks();
    PadTick(t);
    Button(kPadDown, true);
    Axis(kPadTriggerRight, 32767);
    Button(kPadA, true);
    EXPECT_EQ(Keys(), (V{"down 40", "down 17", "down 13"}));
    scope.Platform().Sleep(399);
    PadTick(scope.Platform().Ticks());
    EXPECT_EQ(Keys(), V{});
    scope.Platform().Sleep(1);
    PadTick(scope.Platform().Ticks());
    EXPECT_EQ(Keys(), V{"repeat 40"});
    scope.Platform().Sleep(100);
    PadTick(scope.Platform().Ticks());
    EXPECT_EQ(Keys(), V{"repeat 40"});
    OnPadMessage(WM_APP_PAD_LOST, 0, 0);
    EXPECT_EQ(Keys(), (V{"up 13", "up 40", "up 17"}));
    scope.Platform().Sleep(500);
    PadTick(scope.Platform().Ticks());
    EXPECT_EQ(Keys(), V{});
    // a release without a press (the controller was plugged in holding it) sends nothing
    Button(kPadB, false);
    EXPECT_EQ(Keys(), V{});
}
