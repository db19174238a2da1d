// The keys the program answers itself, played through tamberin-play: the window/full-screen
// switch (Alt+Enter, F11) and the screenshot keys (F12, Print Screen).
#include <cstdlib>
#include <filesystem>

#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

// From the title into the prologue's first page.
const std::string kIntoStory = "wait 7000\nclick 300 354\nwait 3000\n";

// The menu bar is drawn over the top strip: how far the strip moved from a picture without it.
double StripChange(const CPngImage& a, const CPngImage& b) { return MeanDiff(a, b, 0, 0, 640, 32); }

std::vector<std::string> Files(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PlayerKeys, AltEnterAndF11SwitchTheScreenAndKeepTheSetting)
{
    CDemoGame game;   // starts in a window
    ASSERT_EQ(game.Play(kIntoStory + "shot story.png\nkeydown alt\nkey enter\nkeyup alt\nwait 500\nshot switched.png\n"
                                     "key alt\nwait 500\nshot menu.png\nkey esc\nwait 300\nquit\n"),
              0)
        << game.Output();
    EXPECT_NE(game.Ini().find("FullScreen=1"), std::string::npos) << game.Ini();
    EXPECT_NE(game.Trace().find("screen mode key: full screen"), std::string::npos) << game.Trace();
    CPngImage story = game.Shot("story.png"), switched = game.Shot("switched.png"), menu = game.Shot("menu.png");
    // the Alt of Alt+Enter opened no menu bar; an Alt alone still does
    EXPECT_LT(StripChange(story, switched), 2.0);
    EXPECT_GT(StripChange(story, menu), 10.0);

    // the next start is in full screen; F11 goes back to the window and writes that too
    ASSERT_EQ(game.Play(kIntoStory + "key f11\nwait 500\nshot window.png\nquit\n"), 0) << game.Output();
    EXPECT_NE(game.Ini().find("FullScreen=0"), std::string::npos) << game.Ini();
    EXPECT_NE(game.Trace().find("screen mode key: window"), std::string::npos) << game.Trace();
    EXPECT_SAME_PICTURE(game.Shot("window.png"), story, 3.0, "window_after_f11");

    // on the settings screen the switch shows at once, and OK does not switch back
    ASSERT_EQ(game.Play("wait 7000\nclick 340 400\nwait 1500\nshot settings.png\nkey f11\nwait 500\nshot settings_full.png\n"
                        "click 386 447\nwait 500\nquit\n"),
              0)
        << game.Output();
    EXPECT_GT(MeanDiff(game.Shot("settings.png"), game.Shot("settings_full.png"), 360, 296, 542, 324), 5.0)
        << "the screen mode row did not follow";
    EXPECT_NE(game.Ini().find("FullScreen=1"), std::string::npos) << game.Ini();
}

TEST(PlayerKeys, F12AndPrintScreenSaveThePresentedFrameWithASound)
{
    CDemoGame game, quiet;
    std::string pics = game.Dir() + "pics";
    setenv("XDG_PICTURES_DIR", pics.c_str(), 1);
    const std::string before = kIntoStory + "shot story.png\n";
    ASSERT_EQ(game.Play(before + "key f12\nwait 1200\nshot later.png\nkey printscreen\nwait 600\nquit\n"), 0) << game.Output();
    ASSERT_EQ(quiet.Play(before + "wait 1200\nshot later.png\nwait 600\nquit\n"), 0) << quiet.Output();
    unsetenv("XDG_PICTURES_DIR");

    std::vector<std::string> shots = Files(pics + "/Tamberin");
    ASSERT_EQ(shots.size(), 2u) << game.Output();
    CPngImage first, second;
    ASSERT_TRUE(ReadPng(pics + "/Tamberin/" + shots[0], first));
    ASSERT_TRUE(ReadPng(pics + "/Tamberin/" + shots[1], second));
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    // the key's frame is one pass after the shot's: the click icon may have moved on
    EXPECT_SAME_PICTURE(first, game.Shot("story.png"), 0.1, "screenshot_f12");
    EXPECT_SAME_PICTURE(second, game.Shot("later.png"), 0.1, "screenshot_printscreen");
    EXPECT_SAME_PICTURE(game.Shot("later.png"), quiet.Shot("later.png"), 0.01, "screenshot_leaves_the_game");

    // the shutter is heard after each key, and the run is otherwise the same
    CWave a = game.Audio(), b = quiet.Audio();
    ASSERT_EQ(a.rate, b.rate);
    auto diff = [&](int from, int to) { return CWave::DiffRms(a, b, from, to); };
    EXPECT_LT(diff(0, 9900), 1e-4);
    EXPECT_GT(diff(10000, 10200), 0.01);
    EXPECT_GT(diff(11200, 11400), 0.01);
}
