// The game controller played through tamberin-play: each button and stick does what its key or
// mouse action does, on the headless backend and, under a virtual X server, through the
// window system's controller interface with a virtual controller plugged in at the start.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

struct Step {
    const char* pad;   // the controller's actions
    const char* keys;  // the keys and mouse actions they stand for
    const char* shot;
};

// From the title through two story pages, the backlog, the window hidden and back, the menu
// bar, and skipping with the trigger: each step's frame must be the one its keys give. (B is
// the right button where the pointer is; "rclick" moves the pointer first, which would close an
// open menu bar by itself, so the menu is closed with Back = Esc here.)
const Step kSteps[] = {
    {"pad dpdown\n", "key down\n", "title_down"},
    {"padaxis lefty 30000\nwait 100\npadaxis lefty 0\n", "key down\nwait 100\n", "title_stick"},
    {"pad dpup\n", "key up\n", "title_up"},
    {"pad a\nwait 6000\nmove 300 300\n", "key enter\nwait 6000\nmove 300 300\n", "story"},
    {"pad a\nwait 4000\n", "key enter\nwait 4000\n", "page2"},
    {"pad y\n", "key pageup\n", "backlog"},
    {"pad rightshoulder\n", "key pagedown\n", "backlog_closed"},
    {"pad b\n", "rclick 300 300\n", "hidden"},
    {"pad back\n", "key esc\n", "shown"},
    {"pad start\n", "key alt\n", "menu"},
    {"pad dpright\n", "key right\n", "menu_right"},
    {"pad back\n", "key esc\n", "menu_closed"},
    {"padaxis triggerright 32767\nwait 2500\n", "keydown ctrl\nwait 2500\n", "skipping"},
    {"padaxis triggerright 0\nwait 100\npad x\n", "keyup ctrl\nwait 100\nkey backspace\n", "voice_again"},
};

std::string Script(bool pad)
{
    std::string s = "wait 7000\n";
    for (const Step& st : kSteps)
        s += std::string(pad ? st.pad : st.keys) + "wait 400\nshot " + st.shot + ".png\n";
    return s + "quit\n";
}

}  // namespace

TEST(Gamepad, ButtonsAndSticksDoWhatTheirKeysDo)
{
    CDemoGame keys, pad;
    ASSERT_EQ(keys.Play(Script(false)), 0) << keys.Output();
    ASSERT_EQ(pad.Play(Script(true)), 0) << pad.Output();
    for (const Step& st : kSteps) {
        std::string name = std::string(st.shot) + ".png";
        EXPECT_LT(MeanDiff(pad.Shot(name), keys.Shot(name)), 0.05) << st.pad << "-> " << name;
    }
    // X replayed the voice as Backspace does: the two runs sound alike throughout (a pad button's
    // release comes a pass after its press, so the runs drift apart by a few milliseconds)
    CWave kw = keys.Audio(), pw = pad.Audio();
    ASSERT_GT(kw.LengthMs(), 20000);
    double worst = 0;
    for (int t = 0; t + 500 <= kw.LengthMs(); t += 500)
        worst = std::max(worst, std::abs(kw.Rms(t, t + 500) - pw.Rms(t, t + 500)));
    EXPECT_LT(worst, 0.01);
    // and the steps did something: the title's key cursor moved, the backlog opened
    EXPECT_GT(MeanDiff(keys.Shot("title_down.png"), keys.Shot("title_stick.png")), 0.5);
    EXPECT_GT(MeanDiff(keys.Shot("page2.png"), keys.Shot("backlog.png")), 0.5);
    EXPECT_GT(MeanDiff(keys.Shot("menu_closed.png"), keys.Shot("skipping.png")), 5.0);
    EXPECT_GT(MeanDiff(keys.Shot("shown.png"), keys.Shot("menu.png"), 0, 0, 640, 32), 5.0);
}

// Name entry's key cursor moves with Tab: the pad's Down and Up are Tab and Shift+Tab there.
TEST(Gamepad, NameEntryTabsWithUpAndDown)
{
    // from the family name field: the given name, OK, キャンセル, back to OK, which ends the entry
    const char* const shots[] = {"given", "ok", "cancel", "ok_again"};
    std::string keys = "wait 7000\nclick 540 400\nwait 1500\nmove 100 100\nwait 100\n", pad = keys;
    for (int i = 0; i < 4; ++i) {
        keys += std::string(i < 3 ? "key tab\n" : "keydown shift\nkey tab\nkeyup shift\n") + "wait 300\nshot " + shots[i] + ".png\n";
        pad += std::string(i < 3 ? "pad dpdown\n" : "pad dpup\n") + "wait 300\nshot " + shots[i] + ".png\n";
    }
    keys += "key enter\nwait 1500\nshot title.png\nquit\n";
    pad += "pad a\nwait 1500\nshot title.png\nquit\n";
    CDemoGame k, p;
    ASSERT_EQ(k.Play(keys), 0) << k.Output();
    ASSERT_EQ(p.Play(pad), 0) << p.Output();
    for (const char* shot : {"given", "ok", "cancel", "ok_again", "title"})
        EXPECT_LT(MeanDiff(p.Shot(shot + std::string(".png")), k.Shot(shot + std::string(".png"))), 0.05) << shot;
    EXPECT_GT(MeanDiff(k.Shot("ok.png"), k.Shot("cancel.png")), 0.2);
    EXPECT_LT(MeanDiff(k.Shot("ok.png"), k.Shot("ok_again.png")), 0.05);
    EXPECT_GT(MeanDiff(k.Shot("ok_again.png"), k.Shot("title.png")), 5.0);
}

// A button held as another window takes the input: its release goes elsewhere, so the held
// arrow stops repeating here; the key cursor stays one step down, as after a press.
TEST(Gamepad, AnArrowHeldAsTheWindowLosesTheInputStopsRepeating)
{
    const std::string after = "wait 3000\nshot first.png\nwait 250\nshot later.png\nquit\n";
    CDemoGame held, pressed;
    ASSERT_EQ(held.Play("wait 7000\npaddown dpdown\nwait 100\nfocus lose\n" + after), 0) << held.Output();
    ASSERT_EQ(pressed.Play("wait 7000\npad dpdown\nwait 100\n" + after), 0) << pressed.Output();
    for (const char* shot : {"first.png", "later.png"})
        EXPECT_LT(MeanDiff(held.Shot(shot), pressed.Shot(shot)), 0.05) << shot << ": the held arrow went on";
}

// The extras have no key cursor: there the right stick moves the pointer and A clicks under it.
// The title has one: there the right stick leaves the pointer alone.
TEST(Gamepad, RightStickPointsAndAClicksWhereNoKeyCursorIs)
{
    CDemoGame game;
    // the pointer rests on the title's extras button; in the extras it is pushed right onto 戻る
    ASSERT_EQ(game.Play("wait 7000\nmove 340 446\nwait 100\nshot title.png\npadaxis rightx 32767\nwait 300\n"
                        "padaxis rightx 0\nwait 100\nshot title_still.png\nclick 340 446\nwait 1500\nshot extras.png\n"
                        "padaxis rightx 32767\nwait 230\npadaxis rightx 0\nwait 300\nshot pointed.png\npad a\nwait 1500\n"
                        "shot back.png\nquit\n"),
              0)
        << game.Output();
    EXPECT_LT(MeanDiff(game.Shot("title.png"), game.Shot("title_still.png")), 0.05) << "the pointer moved on the title";
    CPngImage extras = game.Shot("extras.png"), pointed = game.Shot("pointed.png");
    EXPECT_GT(MeanDiff(extras, pointed, 418, 416, 536, 456), 2.0) << "戻る is not under the pointer";
    EXPECT_SAME_PICTURE(game.Shot("back.png"), game.Shot("title.png"), 3.0, "pad_extras_back");
}

// The real window under a virtual X server, with the controller plugged in as the run starts:
// the D-pad and A start the story, the right trigger held skips to the first choice, Start
// opens the menu bar; the frames are the headless run's.
TEST(Gamepad, VirtualControllerThroughTheRealWindow)
{
    if (RunCommand("command -v xvfb-run") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // the pointer is put in the same place in both runs, off the menu bar strip
    const std::string script = "wait 8000\nmove 320 240\nwait 200\npad dpdown\nwait 500\nshot title.png\npad a\nwait 2500\n"
                               "padaxis triggerright 32767\nwait 6000\nshot choice.png\npadaxis triggerright 0\nwait 300\n"
                               "pad start\nwait 700\nshot menu.png\nquit\n";
    CDemoGame ref, game;
    ASSERT_EQ(ref.Play(script), 0) << ref.Output();
    std::string d = game.Dir();
    WriteFileBytes(d + "in.txt", script);
    std::string run = d + "run.sh";
    // the window system's own libraries keep allocations to the end of the process
    WriteFileBytes(run, "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"\n"
                        "export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + d + "audio.raw\n" +
                        PlayPath() + " --window --data " + Quote(DataDir()) + " --config " + Quote(d + "config") +
                        " --save " + Quote(game.SaveDir()) + " --out " + Quote(d + "out") + " --input " +
                        Quote(d + "in.txt") + " --trace " + Quote(d + "trace.txt") + "\necho play=$?\n");
    std::string out;
    RunCommand("timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' sh " + Quote(run), &out);
    ASSERT_NE(out.find("play=0"), std::string::npos) << out;
    EXPECT_NE(game.Trace().find("gamepad connected"), std::string::npos) << game.Trace();
    // the pointer rests elsewhere in the window: a little difference is its picture
    EXPECT_SAME_PICTURE(game.Shot("title.png"), ref.Shot("title.png"), 1.0, "pad_window_title");
    EXPECT_SAME_PICTURE(game.Shot("choice.png"), ref.Shot("choice.png"), 2.0, "pad_window_choice");
    EXPECT_SAME_PICTURE(game.Shot("menu.png"), ref.Shot("menu.png"), 2.0, "pad_window_menu");
    EXPECT_GT(MeanDiff(ref.Shot("title.png"), ref.Shot("choice.png")), 10.0);
    EXPECT_GT(MeanDiff(ref.Shot("choice.png"), ref.Shot("menu.png"), 0, 0, 640, 32), 5.0);
}
