// The frame loop's idle rest holds nothing back. Every timed thing asks to be woken by its next
// deadline, so a run whose virtual clock sleeps each rest whole, as a window with no input does
// (tamberin-play --rest-like-a-window), shows every change at the same moment as the plain
// headless run, whose loop passes a millisecond at a time. In each case the change comes after
// a chain of the timed thing's steps, so one step held back shows as a later change. The real
// window runs (Xvfb) keep the same pace on the real clock.
#include <cmath>
#include <string>

#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

const char kImages[] =
    "string t[32] = \"abc\"\n"
    "var n\n"
    "image night = \"bg04.bmp\" slot 0\n"
    "image sea = \"bg05.bmp\" slot 0\n";

// A story that shows the night room, then `body`.
std::string Story(const std::string& body)
{
    std::string s = kImages;
    s += "block main\n ChangeImageWith night, 0\n";
    s += body;
    s += "end\n";
    return s;
}

std::string Commands(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += " n = StrLength(t)\n";
    return s;
}

struct Area {
    int left, top, right, bottom;
};

struct PaceCase {
    const char* name;
    std::string story;   // empty: the demo from its logo
    std::map<std::string, std::string> settings;
    std::string before;  // input up to `from`
    int from, to, step;  // the span in which the change comes (ms of the run)
    Area area;           // where it shows
    std::string setup{};   // runs played first (both games, plain), for what they leave in the saves
};

// Both routes played through to the staff roll (Control held): every picture unlocked.
std::string Routes()
{
    std::string s;
    for (At2 c : {kChoiceFirst, kChoiceSecond})
        s += Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(5000) + Click(c) + Wait(4000) +
             Click(c) + Wait(3000) + "keyup ctrl\n" + Click({320, 240}) + Wait(3000) + "quit\n" + '\0';
    return s;
}

std::vector<PaceCase> Cases()
{
    const Area all{0, 0, 640, 480};
    return {
        // the logo's three steps, then the title's crossfade
        {"logo steps", "", {}, Wait(5650), 5650, 5750, 5, all},
        // a timed wait, then commands that draw nothing: one a frame
        {"timed wait", Story(" Wait 20\n" + Commands(4) + " ChangeImageWith sea, 0\n"), {}, Wait(1950), 1950, 2060, 5, all},
        {"commands left to run", Story(Commands(60) + " ChangeImageWith sea, 0\n"), {}, Wait(20), 20, 120, 5, all},
        // text written a character at a time, with a pause in it
        {"text and its pause", Story(" ShowWindow\n > ab#05cdefgh\n ChangeImageWith sea, 0\n"), {}, Wait(550), 550, 650, 5, all},
        {"transition", Story(" Wait 2\n ChangeImageWith sea, 1\n ChangeImageWith night, 0\n"), {}, Wait(250), 250, 300, 5, all},
        {"fades", Story(" FadeToBlack 1\n FadeFromBlack 1\n"), {}, Wait(100), 100, 150, 5, all},
        {"shake", Story(" Shake 500, 50, 0\n ChangeImageWith sea, 0\n"), {}, Wait(300), 300, 350, 5, all},
        // the staff roll's second picture comes twelve seconds in, with a crossfade
        {"staff roll", Story(" StaffRoll\n"), {}, Wait(11980), 11980, 12060, 5, all},
        // auto mode turns the page once the text is out
        {"auto page", Story(" ShowWindow\n > one##\n page\n ChangeImageWith sea, 0\n"), {},
         Wait(1000) + "key f5\n" + Wait(100), 1100, 1200, 5, all},
        // the name entry's caret blinks every half second
        {"name entry caret", "", {}, Wait(kTitleReady) + Click(kTitleName) + Wait(3100), kTitleReady + 3100,
         kTitleReady + 3200, 5, all},
        // a held pad button repeats
        {"pad repeat", "", {}, Wait(kTitleReady) + "paddown dpdown\n" + Wait(1000), kTitleReady + 1000,
         kTitleReady + 1100, 5, all},
        // a pad button pressed and released: the release comes on the next pass and starts the
        // story with the title's first button
        {"pad press", "", {}, Wait(kTitleReady) + "pad dpdown\n" + Wait(1000) + "pad a\n", kTitleReady + 1000,
         kTitleReady + 1100, 5, all},
        // the click icon's frames while a page waits
        {"click icon", Story(" ShowWindow\n > one##\n"), {}, Wait(3100), 3100, 3200, 5, all},
        // the extras' slideshow, once both routes have unlocked the pictures
        {"slideshow", "", {},
         Wait(kTitleReady) + Click(kTitleExtras) + Wait(1500) + Click({472, 148}) + Wait(1500) + Click({531, 35}) +
             Wait(300) + Click({83, 114}) + Wait(4950),
         kTitleReady + 8250, kTitleReady + 8350, 5, all, Routes()},
        // a scripted click on the settings screen shows at once
        {"scripted click", "", {}, Wait(kTitleReady) + Click(kTitleSettings) + Wait(2000) + Click({373, 220}),
         kTitleReady + 2000, kTitleReady + 2100, 5, all},
    };
}

}  // namespace

TEST(FramePace, EveryTimedThingFiresOnTimeWhenTheLoopRests)
{
    for (const PaceCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        CDemoGame ref(c.settings);
        CDemoGame rest(c.settings);
        // setup runs, separated by NULs
        for (size_t at = 0; at < c.setup.size();) {
            const size_t end = c.setup.find('\0', at);
            const std::string run = c.setup.substr(at, end - at);
            ASSERT_EQ(ref.Play(run), 0) << ref.Output();
            ASSERT_EQ(rest.Play(run), 0) << rest.Output();
            at = end == std::string::npos ? c.setup.size() : end + 1;
        }
        std::string extra;
        if (!c.story.empty()) {
            WriteFileBytes(ref.Dir() + "s.story", c.story);
            extra = " --story " + Quote(ref.Dir() + "s.story");
        }
        // the plain run, a shot every `step` ms through the span
        std::string dense = c.before + "shot p0.png\n";
        const int shots = (c.to - c.from) / c.step;
        for (int i = 1; i <= shots; ++i)
            dense += Wait(c.step) + "shot p" + std::to_string(i) + ".png\n";
        ASSERT_EQ(ref.Play(dense + "quit\n", extra), 0) << ref.Output();
        const CPngImage first = ref.Shot("p0.png");
        int changed = -1;
        for (int i = 1; i <= shots && changed < 0; ++i)
            if (MeanDiff(ref.Shot("p" + std::to_string(i) + ".png"), first, c.area.left, c.area.top, c.area.right,
                         c.area.bottom) > 0.0)
                changed = i;
        ASSERT_GT(changed, 0) << "no change in the span";
        // the resting run: one shot a little after the change (after a rest of its own)
        const int after = std::min(changed + 2, shots);
        if (!c.story.empty())
            WriteFileBytes(rest.Dir() + "s.story", c.story);
        const std::string restExtra = c.story.empty() ? "" : " --story " + Quote(rest.Dir() + "s.story");
        ASSERT_EQ(rest.Play(c.before + Wait(after * c.step) + "shot probe.png\nquit\n", "--rest-like-a-window" + restExtra), 0)
            << rest.Output();
        const CPngImage want = ref.Shot("p" + std::to_string(after) + ".png");
        EXPECT_LE(MeanDiff(rest.Shot("probe.png"), want), 0.05)
            << "the change came at " << c.from + changed * c.step << " ms; resting, it is not there "
            << (after - changed) * c.step << " ms later; diff in " << WriteDiff(rest.Shot("probe.png"), want, std::string("pace_") + c.name + ".png");
    }
}

// On the real clock in a window (Xvfb): the logo hands over to the title within a frame of the
// headless time, sixty commands that draw nothing take at most 1.2 s, and a scripted click on the
// settings screen shows 120 ms later.
TEST(FramePace, InARealWindowTheDemoAndAComputedStoryKeepTheHeadlessPace)
{
    if (RunCommand("command -v xvfb-run") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    auto ticksOf = [](const std::string& trace, const char* milestone) {
        size_t at = trace.find(milestone);
        if (at == std::string::npos)
            return -1L;
        at = trace.find("ticks ", at);
        return at == std::string::npos ? -1L : std::stol(trace.substr(at + 6));
    };
    // the window system's libraries keep a little memory to the end: leaks are not the question here
    const std::string window = "timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' env SDL_AUDIODRIVER=dummy "
                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" ";
    const std::string settings = Wait(kTitleReady) + Click(kTitleSettings) + Wait(2000) + "shot pre.png\n" +
                                 Click({373, 220}) + Wait(120) + "shot post.png\nquit\n";
    CDemoGame ref, win;
    ASSERT_EQ(ref.Play(settings), 0) << ref.Output();
    // the play tool in a window: the demo's logo, title and settings screen
    std::string out;
    WriteFileBytes(win.Dir() + "w.txt", settings);
    ASSERT_EQ(RunCommand(window + PlayPath() + " --window --data " + Quote(DataDir()) + " --config " +
                             Quote(win.Dir() + "config") + " --save " + Quote(win.SaveDir()) + " --out " +
                             Quote(win.Dir() + "out") + " --input " + Quote(win.Dir() + "w.txt") + " --trace " +
                             Quote(win.Dir() + "w.trace"),
                         &out),
              0)
        << out;
    const std::string refTrace = ref.Trace(), winTrace = ReadFileBytes(win.Dir() + "w.trace");
    const long refLogo = ticksOf(refTrace, "title presented") - ticksOf(refTrace, "first frame presented");
    const long winLogo = ticksOf(winTrace, "title presented") - ticksOf(winTrace, "first frame presented");
    EXPECT_LE(std::abs(winLogo - refLogo), 17) << "logo to title: " << winLogo << " ms in the window, " << refLogo
                                                << " headless";
    const double moved = MeanDiff(ref.Shot("post.png"), ref.Shot("pre.png"));
    ASSERT_GT(moved, 0.0);
    EXPECT_LT(MeanDiff(win.Shot("post.png"), ref.Shot("post.png")), MeanDiff(win.Shot("post.png"), ref.Shot("pre.png")))
        << "120 ms after the click the window still shows the screen before it";

    // sixty commands that draw nothing, then the seaside: there by 1.2 s
    CDemoGame story;
    WriteFileBytes(story.Dir() + "s.story", Story(Commands(60) + " ChangeImageWith sea, 0\n"));
    WriteFileBytes(story.Dir() + "s.txt", Wait(1200) + "shot sea.png\nquit\n");
    ASSERT_EQ(RunCommand(window + PlayPath() + " --window --data " + Quote(DataDir()) + " --story " +
                             Quote(story.Dir() + "s.story") + " --input " + Quote(story.Dir() + "s.txt") + " --out " +
                             Quote(story.Dir() + "out"),
                         &out),
              0)
        << out;
    CDemoGame seaRef;
    WriteFileBytes(seaRef.Dir() + "s.story", Story(Commands(60) + " ChangeImageWith sea, 0\n"));
    ASSERT_EQ(seaRef.Play(Wait(1200) + "shot sea.png\nquit\n", "--story " + Quote(seaRef.Dir() + "s.story")), 0);
    EXPECT_LE(MeanDiff(story.Shot("sea.png"), seaRef.Shot("sea.png")), 2.0) << "the sixty commands took longer than 1.2 s";
}
