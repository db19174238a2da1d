// The game itself in a real window under a virtual X server: its settings through
// XDG_CONFIG_HOME, input from xdotool, pictures of the screen from ImageMagick, compared with the
// headless frames at the same point; the window resized keeps the frame's aspect and its clicks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

CPngImage Load(const std::string& path)
{
    CPngImage img;
    EXPECT_TRUE(ReadPng(path, img)) << path;
    if (!img.width)
        img = CPngImage{640, 480, std::vector<uint8_t>(640 * 480 * 4, 0)};
    return img;
}

double Grey(const CPngImage& img, int x, int y)
{
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return (p[0] + p[1] + p[2]) / 3.0;
}

// The fine detail a picture keeps: the mean difference, in grey levels, between each pixel of
// the rectangle and the mean of its 3x3 neighbourhood. A blurred picture has less.
double Detail(const CPngImage& img, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0 + 1; y < y1 - 1; ++y)
        for (int x = x0 + 1; x < x1 - 1; ++x) {
            double around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    around += Grey(img, x + dx, y + dy);
            sum += std::abs(Grey(img, x, y) - around / 9);
        }
    return sum / (double(x1 - x0 - 2) * (y1 - y0 - 2));
}

// `img` smoothly scaled to w x h (bilinear, pixel centres), as a plain smooth scale shows it.
CPngImage Bilinear(const CPngImage& img, int w, int h)
{
    CPngImage out{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sx = std::clamp((x + 0.5) * img.width / w - 0.5, 0.0, img.width - 1.0);
            double sy = std::clamp((y + 0.5) * img.height / h - 0.5, 0.0, img.height - 1.0);
            int ix = std::min(int(sx), img.width - 2), iy = std::min(int(sy), img.height - 2);
            double fx = sx - ix, fy = sy - iy;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) { return img.rgba[(size_t(py) * img.width + px) * 4 + c]; };
                double v = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
                           (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
                out.rgba[(size_t(y) * w + x) * 4 + c] = uint8_t(std::lround(v));
            }
        }
    return out;
}

// The start of a shell script that plays `game` in a real window: its settings file moved where
// the game looks for it (XDG_CONFIG_HOME), sound to a file, the game started in out/ and $wid
// set to its window once one shows.
std::string WindowRunStart(const CDemoGame& game)
{
    std::string d = game.Dir(), xdg = d + "xdg/";
    std::filesystem::create_directories(xdg + "tamberin");
    std::filesystem::copy_file(game.IniPath(), xdg + "tamberin/Tamberin.ini");
    return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"\n"
           "export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + d + "audio.raw\n"
           "export XDG_CONFIG_HOME=" + xdg + " XDG_DATA_HOME=" + d + "xdgdata XDG_RUNTIME_DIR=" + d + "\n"
           "mkdir -p " + d + "out; cd " + d + "out\n" +
           GamePath() + " & pid=$!\n"
           "i=0; while [ $i -lt 50 ]; do wid=$(xdotool search --onlyvisible --pid $pid | head -1);"
           " [ -n \"$wid\" ] && break; sleep 0.2; i=$((i+1)); done\n"
           "echo wid=$wid\n";
}

}  // namespace

TEST(DemoWindow, RealWindowMatchesTheHeadlessFramesAndScalesWithItsAspect)
{
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (RunCommand(std::string("command -v ") + tool) != 0)
            GTEST_SKIP() << tool << " is not installed";

    // the headless frames at the same points
    CDemoGame ref;
    ASSERT_EQ(ref.Play("wait 8000\nmove 300 354\nwait 700\nshot title.png\nmove 340 400\nwait 700\nshot hover.png\n"
                       "click 340 400\nwait 1500\nshot settings.png\nquit\n"),
              0)
        << ref.Output();

    CDemoGame game;
    std::string d = game.Dir();
    std::string script = d + "window.sh";
    // geometry of the window, then a crop of the root window's picture: crop NAME W H DX DY
    WriteFileBytes(script,
                   WindowRunStart(game) +
                   "crop() { eval $(xdotool getwindowgeometry --shell $wid); import -window root root.png;"
                   " convert root.png -crop $2x$3+$((X + $4))+$((Y + $5)) +repage $1; }\n"
                   "eval $(xdotool getwindowgeometry --shell $wid); echo first=${WIDTH}x$HEIGHT\n"
                   // on this screen the window opens at the frame's own size
                   "sleep 8\n"
                   "xdotool mousemove --window $wid 300 354; sleep 0.7; crop title.png 640 480 0 0\n"
                   // 1000x600: the frame is 800x600 at x 100, black bars either side
                   "xdotool windowsize $wid 1000 600; sleep 2; xdotool mousemove --window $wid 500 300; sleep 0.5\n"
                   "xdotool mousemove --window $wid 525 500; sleep 0.7; crop wide.png 1000 600 0 0\n"
                   "xdotool click 1; sleep 1.5; crop wide_settings.png 1000 600 0 0\n"
                   "echo done\n"
                   // the quit button and the dialog's yes end the game its own way
                   "xdotool mousemove --window $wid 0 0; xdotool windowsize $wid 640 480; sleep 0.5\n"
                   "xdotool mousemove --window $wid 285 242 click 1; sleep 1\n"
                   "kill -0 $pid 2>/dev/null && kill $pid\n"
                   "sleep 0.5; kill -0 $pid 2>/dev/null && kill -9 $pid\n"
                   "exit 0\n");
    std::string out;
    RunCommand("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' sh " + script, &out);
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    ASSERT_EQ(out.find("wid=\n"), std::string::npos) << "no window\n" << out;

    CPngImage title = Load(d + "out/title.png");
    EXPECT_SAME_PICTURE(title, ref.Shot("title.png"), 4.0, "window_title");
    EXPECT_PIXEL(title, 270, 340, (Rgb{253, 144, 136}), 20, "window title.png (the pointer's button)");

    // scaled down to the frame's size the wide window shows the same pictures
    for (auto [shot, want] : {std::pair{"wide", "hover.png"}, std::pair{"wide_settings", "settings.png"}}) {
        std::string big = d + "out/" + shot + ".png", small = d + "out/" + shot + "_frame.png";
        ASSERT_EQ(RunCommand("convert " + big + " -crop 800x600+100+0 +repage -resize 640x480! " + small), 0);
        CPngImage wide = Load(big);
        EXPECT_PIXEL(wide, 50, 300, (Rgb{0, 0, 0}), 4, std::string(shot) + " left bar");
        EXPECT_PIXEL(wide, 950, 300, (Rgb{0, 0, 0}), 4, std::string(shot) + " right bar");
        EXPECT_PIXEL(wide, 500, 300, (Rgb{0, 0, 0}), 255, shot);
        EXPECT_GT(MeanDiff(wide, CPngImage{1000, 600, std::vector<uint8_t>(1000 * 600 * 4, 0)}, 100, 0, 900, 600), 20.0)
            << shot << ": the frame is not in the middle";
        double diff = MeanDiff(Load(small), ref.Shot(want));
        EXPECT_LE(diff, 8.0) << shot << " against the headless " << want << "; diff in "
                             << WriteDiff(Load(small), ref.Shot(want), std::string("window_") + shot + ".png");
    }
    // between whole multiples the frame is scaled sharply: it keeps more of its detail than a plain
    // smooth scale of the same frame would show
    {
        CPngImage wide = Load(d + "out/wide_settings.png");
        CPngImage frame{800, 600, std::vector<uint8_t>(800 * 600 * 4)};
        ASSERT_GE(wide.width, 900);
        ASSERT_GE(wide.height, 600);
        for (int y = 0; y < 600; ++y)
            std::memcpy(&frame.rgba[size_t(y) * 800 * 4], &wide.rgba[(size_t(y) * wide.width + 100) * 4], 800 * 4);
        double sharp = Detail(frame, 0, 0, 800, 600);
        double smooth = Detail(Bilinear(ref.Shot("settings.png"), 800, 600), 0, 0, 800, 600);
        EXPECT_GT(sharp, smooth * 1.1) << "the 800x600 frame looks smoothly scaled: detail " << sharp << " against "
                                       << smooth;
    }
}

// Full screen on an X server without a window manager: nobody carries out SDL's request, so
// the game sizes its window to the display itself and the whole frame shows, letterboxed.
TEST(DemoWindow, FullScreenWithoutAWindowManagerFillsTheDisplay)
{
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (RunCommand(std::string("command -v ") + tool) != 0)
            GTEST_SKIP() << tool << " is not installed";

    CDemoGame ref;
    ASSERT_EQ(ref.Play("wait 8000\nmove 0 0\nwait 700\nshot title.png\nquit\n"), 0) << ref.Output();

    CDemoGame game(std::map<std::string, std::string>{{"FullScreen", "1"}});
    std::string d = game.Dir();
    std::string script = d + "full.sh";
    WriteFileBytes(script,
                   WindowRunStart(game) +
                   "sleep 8; xdotool mousemove 0 32; sleep 0.7\n"
                   "eval $(xdotool getwindowgeometry --shell $wid); echo geometry=${X},${Y},${WIDTH}x$HEIGHT\n"
                   "import -window root root.png\n"
                   "echo done\n"
                   "kill $pid; sleep 0.5; kill -0 $pid 2>/dev/null && kill -9 $pid\n"
                   "exit 0\n");
    std::string out;
    RunCommand("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' sh " + script, &out);
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_NE(out.find("geometry=0,0,1280x1024"), std::string::npos) << out;

    // 1280x1024 holds the frame at 1280x960 with bars of 32 above and below
    std::string root = d + "out/root.png", frame = d + "out/frame.png";
    ASSERT_EQ(RunCommand("convert " + root + " -crop 1280x960+0+32 +repage -resize 640x480! " + frame), 0);
    CPngImage screen = Load(root);
    EXPECT_PIXEL(screen, 640, 10, (Rgb{0, 0, 0}), 4, "top bar");
    EXPECT_PIXEL(screen, 640, 1014, (Rgb{0, 0, 0}), 4, "bottom bar");
    double diff = MeanDiff(Load(frame), ref.Shot("title.png"));
    EXPECT_LE(diff, 8.0) << "full screen against the headless title; diff in "
                         << WriteDiff(Load(frame), ref.Shot("title.png"), "fullscreen_title.png");
}

// Back from full screen without a window manager the window has the size the player gave it,
// not the size it opened at.
TEST(DemoWindow, LeavingFullScreenWithoutAWindowManagerKeepsThePlayersSize)
{
    for (const char* tool : {"xvfb-run", "xdotool"})
        if (RunCommand(std::string("command -v ") + tool) != 0)
            GTEST_SKIP() << tool << " is not installed";
    CDemoGame game;
    std::string script = game.Dir() + "size.sh";
    WriteFileBytes(script,
                   WindowRunStart(game) +
                   "size() { eval $(xdotool getwindowgeometry --shell $wid); echo $1=${WIDTH}x$HEIGHT; }\n"
                   "sleep 1; xdotool windowsize $wid 1000 800; sleep 1; size given\n"
                   "xdotool key F11; sleep 1.5; size full\n"
                   "xdotool key F11; sleep 1.5; size back\n"
                   "echo done\n"
                   "kill $pid; sleep 0.5; kill -0 $pid 2>/dev/null && kill -9 $pid\n"
                   "exit 0\n");
    std::string out;
    RunCommand("timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' sh " + script, &out);
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    EXPECT_NE(out.find("given=1000x800"), std::string::npos) << out;
    EXPECT_NE(out.find("full=1280x1024"), std::string::npos) << out;
    EXPECT_NE(out.find("back=1000x800"), std::string::npos) << out;
}

// A 4K screen without direct rendering (SDL's software renderer) keeps the sharp scale: the
// 2880x2160 frame holds more detail than a plain smooth scale of the same frame.
TEST(DemoWindow, FullScreenAt4KIsScaledSharply)
{
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (RunCommand(std::string("command -v ") + tool) != 0)
            GTEST_SKIP() << tool << " is not installed";
    CDemoGame ref;
    ASSERT_EQ(ref.Play("wait 8000\nmove 0 0\nwait 700\nshot title.png\nquit\n"), 0) << ref.Output();
    CDemoGame game(std::map<std::string, std::string>{{"FullScreen", "1"}});
    std::string d = game.Dir();
    WriteFileBytes(d + "4k.sh", WindowRunStart(game) +
                                    "sleep 8; xdotool mousemove 0 0; sleep 0.7; import -window root root.png\n"
                                    "echo done\n"
                                    "kill $pid; sleep 0.5; kill -0 $pid 2>/dev/null && kill -9 $pid\n"
                                    "exit 0\n");
    std::string out;
    RunCommand("timeout 90 xvfb-run -a -s '-screen 0 3840x2160x24' sh " + d + "4k.sh", &out);
    ASSERT_NE(out.find("done"), std::string::npos) << out;
    // the frame at 2880x2160, 480 from the left
    std::string frame = d + "out/frame.png";
    ASSERT_EQ(RunCommand("convert " + d + "out/root.png -crop 2880x2160+480+0 +repage " + frame), 0);
    CPngImage shown = Load(frame);
    ASSERT_EQ(shown.width, 2880);
    EXPECT_PIXEL(Load(d + "out/root.png"), 200, 1080, (Rgb{0, 0, 0}), 4, "left bar");
    double sharp = Detail(shown, 0, 0, 2880, 2160);
    double smooth = Detail(Bilinear(ref.Shot("title.png"), 2880, 2160), 0, 0, 2880, 2160);
    EXPECT_GT(sharp, smooth * 1.1) << "the 4K frame looks smoothly scaled: detail " << sharp << " against " << smooth;
}
