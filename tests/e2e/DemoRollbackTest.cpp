// Rollback in the demo, played by input alone: back over a scene change to the 27th's choice,
// the other answer, roll forward; and in a scene replayed from the extras, within the scene.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {
constexpr At2 kAside{320, 420};   // the pointer away from the choices when a shot is taken

std::string Key(const std::string& k, int waitMs) { return "key " + k + "\n" + Wait(waitMs); }
}  // namespace

TEST(DemoRollback, BackOverASceneChangeToTheChoiceTheOtherAnswerAndForwardAgain)
{
    CDemoGame game(std::map<std::string, std::string>{{"TextSpeed", "1"}});
    std::string s = Wait(kTitleReady) + Click(kTitleStart) + Wait(3000) + "keydown ctrl\n" + Wait(5000) + "keyup ctrl\n" +
                    Wait(500) + Move(kAside) + Wait(300) + "shot choice.png\n" +
                    // the first answer and three pages of its road: the music room's scene
                    Click(kChoiceFirst) + Wait(3000);
    for (int i = 0; i < 3; ++i)
        s += Click(kAside) + Wait(2500);
    s += "shot road1.png\n";
    // back: the road's first page, then the question's page, then the choice once more
    for (int i = 0; i < 2; ++i)
        s += Key("left", 1500);
    s += "shot question.png\n" + Click(kAside) + Wait(1500) + Move(kAside) + Wait(300) + "shot choice_again.png\n";
    // the other answer, two pages on, two back and two forward again
    s += Click(kChoiceSecond) + Wait(3000) + Click(kAside) + Wait(2500) + Click(kAside) + Wait(5000) + "shot road2.png\n" +
         Key("left", 1500) + Key("left", 1500) + "shot road2_back.png\n" + Key("right", 1500) + Key("right", 1500) +
         "shot road2_forward.png\n" +
         // past where the rollback began nothing more
         Key("right", 1500) + "shot road2_end.png\nquit\n";
    ASSERT_EQ(game.Play(s), 0) << game.Output();
    EXPECT_EQ(game.Trace().find("ReportError"), std::string::npos) << game.Trace();

    CPngImage choice = game.Shot("choice.png"), again = game.Shot("choice_again.png");
    EXPECT_SAME_PICTURE(choice, again, 1.0, "choice_again");
    EXPECT_GT(MeanDiff(choice, game.Shot("road1.png")), 10.0) << "the first road is on another picture";
    EXPECT_LT(MeanDiff(choice, game.Shot("question.png"), 0, 0, 640, 150), 1.0) << "the question's picture";
    EXPECT_GT(MeanDiff(game.Shot("road1.png"), game.Shot("road2.png")), 10.0) << "the other answer took the same road";
    EXPECT_SAME_PICTURE(game.Shot("road2.png"), game.Shot("road2_forward.png"), 1.0, "road2_forward");
    EXPECT_GT(MeanDiff(game.Shot("road2.png"), game.Shot("road2_back.png"), 0, 300, 640, 480), 1.0) << "two pages back";
    EXPECT_SAME_PICTURE(game.Shot("road2.png"), game.Shot("road2_end.png"), 1.0, "road2_end");
}

// (and the pad's d-pad rolls back and forward as the arrow keys do)
TEST(DemoRollback, AReplayedSceneRollsBackWithinItself)
{
    CDemoGame game(std::map<std::string, std::string>{{"TextSpeed", "1"}});
    // a system record with the first scene unlocked (its checksum: the flag byte times its place)
    std::string rec(120, '\0');
    rec.replace(0, 4, "\x92\xA9\x96\xB6");
    rec.replace(13, 4, "\x96\xA9\x91\xBE");
    rec[84] = 1;
    rec[112] = 1;
    rec[116] = 5;
    ASSERT_TRUE(WriteFileBytes(game.SaveDir() + "data00.sav", rec));
    std::string s = Wait(kTitleReady) + Click(kTitleExtras) + Wait(1500) + Click({472, 222}) + Wait(1500) +
                    Click({500, 42}) + Wait(4000) + Move(kAside) + Wait(300) + "shot first.png\n";
    for (int i = 0; i < 3; ++i)
        s += Click(kAside) + Wait(2500);
    s += "shot later.png\n";
    // the pad's d-pad this time: back past the scene's first page, where it stops
    for (int i = 0; i < 6; ++i)
        s += "pad dpleft\n" + Wait(1200);
    s += "shot back.png\npad dpleft\n" + Wait(1500) + "shot still.png\npad dpright\n" + Wait(1500) + "shot forward.png\nquit\n";
    ASSERT_EQ(game.Play(s), 0) << game.Output();
    EXPECT_EQ(game.Trace().find("ReportError"), std::string::npos) << game.Trace();
    CPngImage first = game.Shot("first.png");
    EXPECT_GT(MeanDiff(first, game.Shot("later.png"), 0, 300, 640, 480), 1.0) << "the scene did not go on";
    EXPECT_SAME_PICTURE(first, game.Shot("back.png"), 1.0, "back");
    EXPECT_SAME_PICTURE(first, game.Shot("still.png"), 1.0, "still");
    EXPECT_GT(MeanDiff(first, game.Shot("forward.png"), 0, 300, 640, 480), 1.0) << "d-pad right went nowhere";
}
