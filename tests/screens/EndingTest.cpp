// The staff roll: its rows on the virtual clock, the skip rules, what it restores when it goes,
// and the roll the story runs through its ending factory.
#include <gtest/gtest.h>

#include "kit/story/StoryCompiler.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "tests/screens/ExtrasScreenFixture.h"

using screensfixture::CScreensStage;

namespace {

// Steps the staff roll through a virtual clock in 10 ms frames and reads back what it leaves in
// layer 0, the music channel and the screen's transitions switch. The direct cases build a CEnding
// and time it from its startTime or from the moment of a skip; the last one reaches the roll
// through a compiled story instead. The stage must stand before a CEnding is built, because
// construction alone already starts the music and turns transitions on.
class EndingTest : public ::testing::Test {
protected:
    CScreensStage stage_;
    uint32_t Now() { return stage_.Platform().Ticks(); }
    // Runs 10 ms frames until `ms` after `from`; returns the last Update result.
    int RunTo(CEnding& e, uint32_t from, uint32_t ms)
    {
        // Remains 1 if the time has already passed, since the loop then makes no Update call.
        int r = 1;
        // The unsigned difference stays right even if the tick counter wraps.
        while (Now() - from < ms) {
            stage_.Platform().Sleep(10);
            r = e.Update();
            // Stopping at the first 0 lets a caller that expects 1 notice a roll that ended too
            // early.
            if (!r)
                break;
        }
        return r;
    }
};

TEST_F(EndingTest, RollShowsNinePicturesTwelveSecondsApartThenEnds)
{
    // Cleared first, so the 1 expected below can only come from the constructor.
    stage_.Screen().transitionsEnabled = 0;
    CEnding e;
    EXPECT_EQ(stage_.Screen().transitionsEnabled, 1);
    EXPECT_EQ(stage_.Bgm(), "bgm00");
    EXPECT_EQ(stage_.Sound().LoopOf(kChannelBgmA), 0) << "the ending music plays once";
    uint32_t start = e.startTime;
    ASSERT_EQ(e.Update(), 1);
    EXPECT_EQ(stage_.Layer(0), "ed000");
    struct Row {
        uint32_t at;
        const char* shown;
    };
    // Samples lie 10 ms either side of a change: picture 4 is due at 4 * 12000 = 48000. The ninth
    // picture arrives at 96000 and stays 16 seconds, until 112000.
    const Row rows[] = {{11990, "ed000"}, {12010, "ed001"}, {47990, "ed003"}, {48010, "ed004"},
                        {95990, "ed007"}, {96010, "ed008"}, {111990, "ed008"}};
    for (const Row& r : rows) {
        ASSERT_EQ(RunTo(e, start, r.at), 1) << r.at;
        EXPECT_EQ(stage_.Layer(0), r.shown) << r.at;
    }
    EXPECT_EQ(RunTo(e, start, 112010), 0);
    EXPECT_EQ(stage_.Layer(0), "ed008");
    EXPECT_EQ(e.Update(), 0) << "an ended roll stays ended";
}

TEST_F(EndingTest, SkipEarlyKeepsThePictureForOneAndAHalfSecondsWhileTheMusicFades)
{
    CEnding e;
    uint32_t start = e.startTime;
    // 30000 lies between 24000 and 36000, the span of the third picture.
    ASSERT_EQ(RunTo(e, start, 30000), 1);
    EXPECT_EQ(stage_.Layer(0), "ed002");
    e.OnKeyDown(65);   // only Enter and space arm a skip
    e.OnKeyUp(65);
    EXPECT_EQ(e.finishing, 0);
    e.OnLButtonDown(0, 0);
    e.OnLButtonUp(0, 0);
    EXPECT_EQ(e.finishing, 1);
    EXPECT_EQ(stage_.Sound().IsFading(), 1);
    uint32_t skipped = Now();
    EXPECT_EQ(RunTo(e, skipped, 1490), 1);
    EXPECT_EQ(RunTo(e, skipped, 1510), 0);
    EXPECT_EQ(stage_.Layer(0), "ed002") << "the last picture is not shown";
}

TEST_F(EndingTest, SkipWhileTheLastPictureShowsEndsAlmostAtOnce)
{
    CEnding e;
    uint32_t start = e.startTime;
    ASSERT_EQ(RunTo(e, start, 100000), 1);
    ASSERT_EQ(stage_.Layer(0), "ed008");
    e.OnKeyDown(32);
    e.OnKeyUp(32);
    uint32_t skipped = Now();
    // The skip does not end the roll by itself: the next Update still returns 1, and the end
    // follows within 60 ms rather than 1500.
    EXPECT_EQ(e.Update(), 1);
    EXPECT_EQ(RunTo(e, skipped, 60), 0);
}

TEST_F(EndingTest, InputAfterTheSkipIsIgnored)
{
    CEnding e;
    uint32_t start = e.startTime;
    ASSERT_EQ(RunTo(e, start, 5000), 1);
    e.OnLButtonDown(0, 0);
    e.OnKeyUp(13);   // any key releases the armed skip
    ASSERT_EQ(e.finishing, 1);
    uint32_t deadline = e.deadline;
    // Time moves on so that a deadline computed afresh by the later clicks would differ from the
    // saved one.
    stage_.Platform().Sleep(1000);
    e.OnLButtonUp(0, 0);   // the release of the press that came before
    e.OnLButtonDown(0, 0);
    e.OnLButtonUp(0, 0);
    EXPECT_EQ(e.deadline, deadline);
    EXPECT_EQ(e.skipPressed, 0);
}

TEST_F(EndingTest, LeavingRestoresTheEffectsSwitchAndStopsTheMusic)
{
    // The second pass enters with transitions at 0 and must leave with 1, so the value comes from
    // the settings and not from what was there before.
    for (int effects : {0, 1}) {
        stage_.Config().effects = effects;
        {
            // The inner scope runs the destructor before the checks.
            CEnding e;
            e.Update();
        }
        EXPECT_EQ(stage_.Screen().transitionsEnabled, effects);
        EXPECT_EQ(stage_.Bgm(), "");
    }
}

TEST_F(EndingTest, TheStoryRunsTheSameRollInsideItself)
{
    StoryCompileResult c = CompileStory("roll.story", "block main\n StaffRoll\nend\n");
    ASSERT_TRUE(c.ok) << (c.diagnostics.empty() ? "" : c.diagnostics[0].Format());
    std::string path = stage_.Dir().File("roll.sct");
    ASSERT_TRUE(WriteFileBytes(path, std::string(c.script.begin(), c.script.end())));
    CScript story;
    ASSERT_TRUE(story.OpenScript(path.c_str()));
    for (int i = 0; i < 5 && story.Substate() != CScript::kEnding; ++i)
        story.Update();
    ASSERT_EQ(story.Substate(), CScript::kEnding);
    story.Update();
    EXPECT_EQ(stage_.Layer(0), "ed000");
    EXPECT_EQ(stage_.Bgm(), "bgm00");
    // a click skips; the roll then ends and the story carries on
    story.OnLButtonDown(0, 0);
    story.OnLButtonUp(0, 0);
    // 300 frames are 3 seconds, ample for the 1.5 second skip delay, and they bound the loop if
    // the roll hangs.
    for (int i = 0; i < 300 && story.Substate() == CScript::kEnding; ++i) {
        stage_.Platform().Sleep(10);
        story.Update();
    }
    EXPECT_NE(story.Substate(), CScript::kEnding);
}

}  // namespace
