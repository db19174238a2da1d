// The demo at its edges, where the player could lose something: the backlog opened at a choice,
// saves that cannot be written, the looping effects a save keeps, keys on the save screen.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

const Rgb kNavy{28, 34, 79};

// From the start to the day-27 choice with Control held, and on to the 29th's.
const std::string kToChoice27 = Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(5000) +
                                "keyup ctrl\n" + Wait(300);
const std::string kToChoice29 = kToChoice27 + Click(kChoiceFirst) + "keydown ctrl\n" + Wait(4000) + "keyup ctrl\n" + Wait(500);

// The message window's text area.
double TextDiff(const CPngImage& a, const CPngImage& b) { return MeanDiff(a, b, 52, 392, 596, 472); }

}  // namespace

// The 29th's question stays in the window while its choices wait; paging back through the
// backlog and forth again must leave it there, and the chosen answer is written and waits.
TEST(DemoEdges, BacklogAtAChoiceKeepsTheWindowAndTheAnswerWaits)
{
    for (At2 choice : {kChoiceFirst, kChoiceSecond}) {
        SCOPED_TRACE(choice.y);
        CDemoGame game;
        ASSERT_EQ(game.Play(kToChoice29 + "shot ask.png\nwheel up\n" + Wait(500) + "shot back.png\nwheel down\n" +
                            Wait(500) + "shot closed.png\n" + Click(choice) + Wait(3000) + "shot answer.png\n" +
                            Wait(3000) + "shot still.png\nquit\n"),
                  0)
            << game.Output();
        CPngImage ask = game.Shot("ask.png"), closed = game.Shot("closed.png"), answer = game.Shot("answer.png");
        EXPECT_GT(TextDiff(ask, game.Shot("back.png")), 2.0) << "the backlog did not open";
        EXPECT_LT(MeanDiff(ask, closed), 1.0) << "the question or the choices did not come back; diff in "
                                              << WriteDiff(ask, closed, "choice_closed.png");
        // the answer's page: the window is up, its text is new, and it waits for the click
        EXPECT_PIXEL(answer, 20, 400, kNavy, 30, "answer.png (the message window)");
        EXPECT_GT(TextDiff(ask, answer), 2.0) << "the answer was not written";
        EXPECT_LT(MeanDiff(answer, game.Shot("still.png"), 0, 0, 640, 440), 1.0) << "the answer did not wait";
    }
}

// A slot that cannot be written (here a folder stands where its file goes) keeps the save
// screen open with a notice, and the last slot is not moved; the exit item asks before it
// quits without its resume point.
TEST(DemoEdges, ASaveThatCannotBeWrittenIsToldAndTheExitItemAsks)
{
    CDemoGame game;
    std::filesystem::create_directories(game.SaveDir() + "data01.sav");
    std::filesystem::create_directories(game.SaveDir() + "data31.sav");
    constexpr At2 kRow0{366, 102}, kYes{285, 242}, kNo{350, 242};
    ASSERT_EQ(game.Play(kToChoice27 + Move({320, 100}) + Move(kMenuSave) + Wait(300) + Click(kMenuSave) + Wait(800) +
                        Move({40, 400}) + Wait(300) + "shot save.png\n" + Click(kRow0) + Wait(800) + Click(kYes) +
                        Move({40, 400}) + Wait(800) + "shot failed.png\n" + "rclick 40 400\n" + Wait(800) +
                        "shot story.png\n" + Move({320, 100}) + Move(kMenuExit) + Wait(300) + Click(kMenuExit) +
                        Wait(800) + "shot ask.png\n" + Click(kNo) + Move({40, 400}) + Wait(800) + "shot stayed.png\n" +
                        Move({320, 100}) + Move(kMenuExit) + Wait(300) + Click(kMenuExit) + Wait(800) + Click(kYes) +
                        Wait(1000) + "quit\n"),
              3)
        << game.Output();
    CPngImage save = game.Shot("save.png"), failed = game.Shot("failed.png");
    // still the save screen, the rows as they were, and a notice under them
    EXPECT_LT(MeanDiff(save, failed, 0, 0, 640, 456), 1.0) << "the save screen closed; diff in "
                                                           << WriteDiff(save, failed, "save_failed.png");
    EXPECT_GT(MeanDiff(save, failed, 166, 458, 578, 480), 5.0) << "no notice of the failed save";
    EXPECT_TRUE(std::filesystem::is_directory(game.SaveDir() + "data01.sav"));
    std::string record = ReadFileBytes(game.SaveDir() + "data00.sav");
    ASSERT_GE(record.size(), 108u);
    EXPECT_EQ(record.substr(104, 4), std::string(4, '\0')) << "the last slot moved";
    // the quit question comes with a notice above it; "no" stays in the story
    CPngImage story = game.Shot("story.png"), ask = game.Shot("ask.png");
    EXPECT_GT(MeanDiff(story, ask, 84, 140, 556, 278), 5.0) << "no question";
    EXPECT_GT(MeanDiff(story, ask, 84, 110, 556, 136), 5.0) << "no notice above the question";
    EXPECT_LT(MeanDiff(story, game.Shot("stayed.png"), 0, 40, 640, 480), 2.0) << "not back in the story";
}

// The rooftop's wind loops while the page waits; the menu bar's save stops it while the save
// screen is open, and the slot must still keep it for the load.
TEST(DemoEdges, AMenuSaveKeepsThePagesLoopingEffect)
{
    CDemoGame game;
    constexpr At2 kRow0{366, 102}, kYes{285, 242};
    const std::string toRooftop = Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(620) +
                                  "keyup ctrl\n" + Wait(500);
    ASSERT_EQ(game.Play(toRooftop + "shot rooftop.png\n" + Move({320, 100}) + Move(kMenuSave) + Wait(300) +
                        Click(kMenuSave) + Wait(800) + Click(kRow0) + Wait(800) + Click(kYes) + Wait(800) + "quit\n"),
              0)
        << game.Output();
    std::string slot = ReadFileBytes(game.SaveDir() + "data01.sav");
    ASSERT_GE(slot.size(), 17u + 96u) << "slot 1 not written";
    // either of the two looping-effect fields
    std::string loops = std::string(slot.substr(17 + 62, 17).c_str()) + "|" + slot.substr(17 + 79, 17).c_str();
    EXPECT_NE(loops.find("se014"), std::string::npos)
        << "the wind is not in the slot (" << loops << "); was the page the rooftop? see rooftop.png";
}

// A save on the very first page, before the story has shown a picture of its own: loading it
// fades to the story, never to a picture of the load screen.
TEST(DemoEdges, ASaveOnTheFirstPageLoadsCleanly)
{
    CDemoGame game;
    constexpr At2 kRow0{366, 102}, kYes{285, 242};
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleStart) + Wait(3000) + "shot first.png\n" + Move({320, 100}) +
                        Move(kMenuSave) + Wait(300) + Click(kMenuSave) + Wait(800) + Click(kRow0) + Wait(800) +
                        Click(kYes) + Wait(800) + Move({320, 100}) + Move(kMenuLoad) + Wait(300) + Click(kMenuLoad) +
                        Wait(800) + Click(kRow0) + Wait(800) + Click(kYes) + Move({620, 20}) + Wait(1200) +
                        "shot fading.png\n" + Wait(4000) + "shot loaded.png\nquit\n"),
              0)
        << game.Output();
    // halfway through the fade the picture is even: no slot row standing out from the background
    CPngImage fading = game.Shot("fading.png");
    for (At2 p : {At2{400, 102}, At2{50, 288}, At2{200, 60}})
        EXPECT_PIXEL(fading, p.x, p.y, At(fading, 600, 300), 4, "fading.png (the load screen shows through)");
    EXPECT_LT(TextDiff(game.Shot("first.png"), game.Shot("loaded.png")), 1.0) << "the first page did not come back";
}

// Control held skips up to the 27th's choice; released while the settings screen has the keys,
// the skipping must still end, and the chosen route is read at the player's pace.
TEST(DemoEdges, ControlReleasedUnderAnOverlayEndsTheSkipping)
{
    CDemoGame game;
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(5000) +
                        Move({320, 100}) + Move(kMenuSettings) + Wait(300) + Click(kMenuSettings) + Wait(800) +
                        "shot settings.png\nkeyup ctrl\n" + Wait(300) + "rclick 320 240\n" + Wait(800) +
                        Click(kChoiceFirst) + Move({620, 300}) + Wait(6000) + "shot chosen.png\n" + Wait(3000) +
                        "shot later.png\nquit\n"),
              0)
        << game.Output();
    CPngImage chosen = game.Shot("chosen.png");
    EXPECT_GT(MeanDiff(game.Shot("settings.png"), chosen), 20.0) << "the settings screen did not open";
    // skipping on would have raced to the 29th's choice
    EXPECT_FALSE(Near(At(chosen, 40, 160), kNavy, 10)) << "chosen.png shows a choice: the story went on skipping";
    EXPECT_LT(MeanDiff(chosen, game.Shot("later.png"), 0, 40, 640, 340), 1.0)
        << "the story went on skipping; diff in " << WriteDiff(chosen, game.Shot("later.png"), "ctrl_later.png");
}

// Control held as another window takes the keyboard: its key-up goes to that window, and the
// skipping ends here all the same.
TEST(DemoEdges, ControlHeldAsTheWindowLosesTheKeyboardEndsTheSkipping)
{
    CDemoGame game;
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(200) +
                        "focus lose\n" + Move({620, 300}) + Wait(4000) + "shot away.png\n" + Wait(3000) +
                        "shot later.png\nfocus gain\n" + Wait(300) + "quit\n"),
              0)
        << game.Output();
    CPngImage away = game.Shot("away.png");
    EXPECT_FALSE(Near(At(away, 40, 160), kNavy, 10)) << "away.png shows a choice: the story went on skipping";
    EXPECT_LT(MeanDiff(away, game.Shot("later.png"), 0, 40, 640, 340), 1.0)
        << "the story went on skipping; diff in " << WriteDiff(away, game.Shot("later.png"), "focus_later.png");
}

// The save screen's question, and the display switched under it: the panel is drawn again.
TEST(DemoEdges, ADisplaySwitchKeepsTheSaveScreensQuestion)
{
    CDemoGame game;
    constexpr At2 kRow0{366, 102};
    ASSERT_EQ(game.Play(kToChoice27 + Move({320, 100}) + Move(kMenuSave) + Wait(300) + Click(kMenuSave) + Wait(800) +
                        Click(kRow0) + Move({40, 400}) + Wait(800) + "shot ask.png\nscreen toggle\n" + Wait(800) +
                        "shot switched.png\nscreen toggle\n" + Wait(800) + "shot back.png\nquit\n"),
              0)
        << game.Output();
    CPngImage ask = game.Shot("ask.png");
    for (const char* shot : {"switched.png", "back.png"})
        EXPECT_LT(MeanDiff(ask, game.Shot(shot), 84, 140, 556, 278), 2.0)
            << shot << ": the question panel is gone; diff in " << WriteDiff(ask, game.Shot(shot), std::string("ask_") + shot);
}
