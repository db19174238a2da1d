// Window / full-screen switches from the settings screen in the middle of the story: the
// surfaces are released and made again, and the story goes on through its crossfades, fades and
// character moves with the right picture.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {
std::string Click(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }
// the menu bar's settings item, a screen-mode switch (x 391 window, 511 full), OK
std::string Switch(int x)
{
    return "move 320 100\nmove 326 16\nwait 300\n" + Click(326, 16) + "wait 800\n" + Click(x, 310) + Click(386, 447) +
           "move 320 240\nwait 1500\n";
}
}  // namespace

TEST(DemoDisplay, ScreenSwitchesDuringTheStoryKeepThePicture)
{
    const std::string start = "wait 7000\n" + Click(300, 354) + "wait 3000\n";
    const std::string rest = "move 320 240\nwait 300\nshot prologue.png\n" + Click(320, 240) + "wait 2500\n" +
                             "shot next.png\nkeydown ctrl\nwait 5000\nkeyup ctrl\nmove 320 320\nwait 300\n"
                             "shot choice27.png\n" + Click(320, 172) + "keydown ctrl\nwait 4000\n" + Click(320, 172) +
                             "wait 3000\nshot ending.png\nkeyup ctrl\n" + Click(320, 240) + "wait 4000\nshot title.png\nquit\n";
    CDemoGame ref;
    ASSERT_EQ(ref.Play(start + rest), 0) << ref.Output();

    CDemoGame game;
    // to full screen, then across the story: crossfades, fades, character moves, the staff roll
    ASSERT_EQ(game.Play(start + Switch(511) + "shot full.png\n" + rest), 0) << game.Output();
    EXPECT_NE(game.Ini().find("FullScreen=1"), std::string::npos) << game.Ini();
    EXPECT_LT(MeanDiff(game.Shot("full.png"), ref.Shot("prologue.png"), 0, 40, 640, 480), 2.0)
        << "after the switch; diff in " << WriteDiff(game.Shot("full.png"), ref.Shot("prologue.png"), "display_full.png");
    for (const char* shot : {"prologue.png", "next.png", "choice27.png", "ending.png", "title.png"})
        EXPECT_LT(MeanDiff(game.Shot(shot), ref.Shot(shot)), 3.0)
            << shot << "; diff in " << WriteDiff(game.Shot(shot), ref.Shot(shot), std::string("display_") + shot);
    EXPECT_EQ(game.Trace().find("ReportError"), std::string::npos) << game.Trace();
}

// Back to a window from full screen the same way. In full screen a mouse message takes the
// cursor position of its own moment, so the two clicks of one step must each see theirs.
TEST(DemoDisplay, BackToAWindowFromFullScreen)
{
    CDemoGame game;
    ASSERT_EQ(game.Play("wait 7000\n" + Click(300, 354) + "wait 3000\n" + Switch(511) + Switch(391) +
                        "shot back.png\nquit\n"),
              0);
    EXPECT_NE(game.Ini().find("FullScreen=0"), std::string::npos) << game.Ini();
    EXPECT_PIXEL(game.Shot("back.png"), 20, 400, (Rgb{12, 16, 45}), 10, "back.png (the story, not the settings)");
}

// A switch in the middle of what plays: a logo fade, the title's crossfade into the story and
// the opening movie. The transition under way ends at once (its final picture shows) and the
// story afterwards is the one a run without the switch shows; the movie goes on playing and
// ends into the title.
TEST(DemoDisplay, SwitchesDuringACrossfadeALogoFadeAndTheMovie)
{
    const std::string intoStory = "wait 7000\n" + Click(300, 354);
    const std::string after = "wait 3000\nmove 320 240\nwait 300\nshot story.png\nquit\n";
    CDemoGame ref;
    ASSERT_EQ(ref.Play(intoStory + after), 0) << ref.Output();

    CDemoGame game;
    // 1000 ms in, the logo crossfades from black to the maker's picture; 100 ms after the
    // click, the title crossfades into the story
    ASSERT_EQ(game.Play("wait 1100\nscreen toggle\nwait 200\nshot logo.png\nwait 5700\n" + Click(300, 354) +
                        "wait 100\nscreen toggle\n" + after),
              0)
        << game.Output();
    EXPECT_EQ(game.Trace().find("ReportError"), std::string::npos) << game.Trace();
    // the fade that was under way is finished at once: the maker's picture whole
    CPngImage logo;
    ASSERT_TRUE(ReadPng(DataDir() + "../png/sg002.png", logo));
    EXPECT_LT(MeanDiff(game.Shot("logo.png"), logo), 3.0)
        << "diff in " << WriteDiff(game.Shot("logo.png"), logo, "display_logo_fade.png");
    EXPECT_LT(MeanDiff(game.Shot("story.png"), ref.Shot("story.png")), 3.0)
        << "diff in " << WriteDiff(game.Shot("story.png"), ref.Shot("story.png"), "display_crossfade.png");

    CDemoGame movie(std::map<std::string, std::string>{{"MovieSwitch", "1"}});
    ASSERT_EQ(movie.Play("wait 2000\nscreen toggle\nwait 1000\nshot movie.png\nwait 9000\nshot title.png\nquit\n"), 0)
        << movie.Output();
    const CPngImage black{640, 480, std::vector<uint8_t>(640 * 480 * 4, 0)};
    EXPECT_GT(MeanDiff(movie.Shot("movie.png"), black), 5.0) << "the movie stopped showing after the switch";
    EXPECT_GT(MeanDiff(movie.Shot("title.png"), black), 5.0) << "no title after the movie";
}

// A 5-5-5 desktop with the window setting: the title shows and the story plays, with the
// pictures of a 32-bit run up to the coarser channels.
TEST(DemoDisplay, FiveFiveFiveDesktopPlaysInAWindow)
{
    const std::string script = "wait 7000\nshot title.png\n" + Click(300, 354) +
                               "wait 3000\nmove 320 240\nwait 300\nshot story.png\n" + Click(320, 240) +
                               "wait 2500\nshot next.png\nquit\n";
    CDemoGame ref;
    ASSERT_EQ(ref.Play(script), 0) << ref.Output();
    CDemoGame game;
    ASSERT_EQ(game.Play(script, "--depth 15"), 0) << game.Output();
    EXPECT_EQ(game.Trace().find("MessageBox"), std::string::npos) << game.Trace();
    EXPECT_NE(game.Ini().find("FullScreen=0"), std::string::npos) << game.Ini();
    for (const char* shot : {"title.png", "story.png", "next.png"})
        EXPECT_LT(MeanDiff(game.Shot(shot), ref.Shot(shot)), 4.0)
            << shot << "; diff in " << WriteDiff(game.Shot(shot), ref.Shot(shot), std::string("display555_") + shot);
}
