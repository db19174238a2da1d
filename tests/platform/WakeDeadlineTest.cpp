// The frame loop's deadlines: the earliest one asked for wins, a passed one means now, the
// loop's own limit caps the rest, and taking them forgets them.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

TEST(WakeDeadline, EarliestWinsWithinTheCap)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    CPlatform& p = scope.Platform();
    p.Sleep(1000);
    const uint32_t now = p.Ticks();
    EXPECT_EQ(p.TakeWakeWithin(250), 250u) << "nothing asked";
    p.WakeBy(now + 120);
    p.WakeBy(now + 40);
    p.WakeBy(now + 90);
    EXPECT_EQ(p.TakeWakeWithin(250), 40u);
    EXPECT_EQ(p.TakeWakeWithin(250), 250u) << "taken, so forgotten";
    p.WakeBy(now + 900);
    EXPECT_EQ(p.TakeWakeWithin(250), 250u) << "a far deadline waits no longer than the cap";
    p.WakeBy(now - 5);
    p.WakeBy(now + 30);
    EXPECT_EQ(p.TakeWakeWithin(250), 0u) << "one has passed: at once";
}
