// The game's random generator and where its seed comes from on each backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/Random.h"
#include "platform/sdl/SdlPlatform.h"
#include "tests/support/TestSupport.h"

TEST(Random, DrawsStayInFifteenBitsAndFollowTheSeed)
{
    SeedRandom(1);
    // the classic generator's first numbers for seed 1
    EXPECT_EQ(NextRandom(), 16838);
    EXPECT_EQ(NextRandom(), 5758);
    EXPECT_EQ(NextRandom(), 10113);
    int32_t highest = 0;
    for (int i = 0; i < 100000; ++i) {
        int32_t v = NextRandom();
        ASSERT_GE(v, 0);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(highest, kRandomMax);
    SeedRandom(99);
    const int32_t a = NextRandom();
    SeedRandom(99);
    EXPECT_EQ(NextRandom(), a);
}

// Headless runs repeat: the seed is the virtual clock. A real window's session seeds from a
// real clock, so two sessions started alike still draw different numbers.
TEST(Random, SeedComesFromTheVirtualClockHeadlessAndARealClockOtherwise)
{
    {
        CHeadlessPlatform first, second;
        EXPECT_EQ(first.RandomSeed(), second.RandomSeed());
        first.Sleep(1234);
        EXPECT_EQ(first.RandomSeed(), second.RandomSeed() + 1234);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    uint32_t seeds[2] = {};
    for (uint32_t& seed : seeds) {
        CSdlPlatform sdl;   // each starts its own ticks from zero
        seed = sdl.RandomSeed();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_NE(seeds[0], seeds[1]);
}
