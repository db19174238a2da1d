/*
 * Exercises the headless window's message queue, the virtual clock, Shift-JIS conversion, input
 * script parsing and the naming of screenshot files. The queue and clock tests build a
 * CHeadlessScope on a CTempDir and take the window or the platform from it. The script tests feed
 * several texts to one CInputScript, so they also show what a later Parse does to the result of an
 * earlier one. The screenshot test changes the process environment and relies on CEnvScope to
 * restore it, even when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include "platform/Encoding.h"
#include "platform/InputScript.h"
#include "platform/PixelSurface.h"
#include "platform/Png.h"
#include "platform/Screenshot.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <vector>
#include "tests/support/TestSupport.h"

// The quit is posted between two messages, yet the mouse move posted after it is still delivered.
// Quit waits until the queue is empty; then Get returns false and leaves the exit code, 7, in
// wParam.
TEST(WindowQueue, PostedMessagesComeBeforeQuitInOrder)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    CWindow& w = scope.Platform().Window();
    ASSERT_TRUE(w.Create("t"));
    w.Post(WM_APP_REDRAW, 1, 2);
    w.PostQuit(7);
    // -3 is stored in the low 16 bits as 0xFFFD, so it must be sign-extended when read; a plain
    // low word would give 65533.
    w.Post(WM_APP_MOUSEMOVE, 0, MakeLParam(-3, 470));
    CMessage m;
    ASSERT_TRUE(w.Get(m));
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_APP_REDRAW));
    ASSERT_TRUE(w.Get(m));
    EXPECT_EQ(LoWordSigned(m.lParam), -3);
    EXPECT_EQ(HiWordSigned(m.lParam), 470);
    EXPECT_FALSE(w.Get(m));
    EXPECT_EQ(m.wParam, 7u);
}

TEST(VirtualClock, AdvancesOnlyOnSleepAndWraps)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    CHeadlessPlatform& p = scope.Platform();
    uint32_t t0 = p.Ticks();
    EXPECT_EQ(p.Ticks(), t0);
    p.Sleep(5);
    EXPECT_EQ(p.Ticks(), t0 + 5);
    // Modulo 2^32 this sleep equals a step of -1, so t0 + 5 becomes t0 + 4.
    p.Sleep(0xFFFFFFFFu);
    EXPECT_EQ(p.Ticks(), t0 + 4);   // 32-bit wrap
}

TEST(Encoding, ShiftJisRoundTripAndFailures)
{
    std::string sjis;
    size_t bad = 99;
    ASSERT_TRUE(Utf8ToSjis("ＭＳ ゴシック", sjis, &bad));
    EXPECT_EQ(static_cast<uint8_t>(sjis[0]), 0x82);
    EXPECT_EQ(static_cast<uint8_t>(sjis[1]), 0x6C);
    EXPECT_EQ(SjisToUtf8(sjis), "ＭＳ ゴシック");
    // The emoji has no Shift-JIS form. The conversion fails and reports its position, 1, just
    // after the 'a'.
    EXPECT_FALSE(Utf8ToSjis("a😀b", sjis, &bad));
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(SjisCharToCodePoint(0x82, 0xA0), 0x3042u);   // あ
    EXPECT_EQ(SjisCharToCodePoint('A', 0), static_cast<uint32_t>('A'));
}

TEST(InputScript, ParsesTimedActionsAndRejectsUnknownLines)
{
    CInputScript s;
    std::string err;
    // Waits add up into the time of the actions after them and are not actions themselves: click
    // and key fall at 100, shot and quit at 150, so these seven lines leave four actions.
    ASSERT_TRUE(s.Parse("# start\nwait 100\nclick 10 20\nkey space\nwait 50\nshot a.png\nquit\n", "t.txt", &err)) << err;
    ASSERT_EQ(s.Actions().size(), 4u);
    EXPECT_EQ(s.Actions()[0].at, 100u);
    EXPECT_EQ(s.Actions()[1].key, static_cast<uint32_t>(VK_SPACE));
    EXPECT_EQ(s.Actions()[2].at, 150u);
    EXPECT_FALSE(s.Parse("wait 1\njump 3\n", "t.txt", &err));
    EXPECT_EQ(err, "t.txt:2: unknown command 'jump'");
    EXPECT_FALSE(s.Parse("key hyper\n", "t.txt", &err));
    EXPECT_EQ(err, "t.txt:1: unknown key 'hyper'");
}

// Case does not matter, and 0 means no such key: f0 and f13 lie outside the known function keys,
// and a letter's name must be a single character.
TEST(InputScript, KeyNamesOfTheFunctionRowAndLetters)
{
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {{"f6", VK_F6}, {"F10", VK_F10}, {"f11", VK_F11}, {"f12", VK_F12}, {"printscreen", VK_SNAPSHOT},
                 {"v", 'V'},    {"V", 'V'},      {"f13", 0},      {"f0", 0},       {"vv", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CInputScript::KeyCode(c.name), c.code) << c.name;
}

TEST(InputScript, PadLinesTakeTheControllerInterfacesNames)
{
    CInputScript s;
    std::string err;
    ASSERT_TRUE(s.Parse("pad A\npaddown dpleft\npadup rightshoulder\npadaxis triggerright 32767\n"
                        "padaxis lefty -32768\n", "t.txt", &err))
        << err;
    ASSERT_EQ(s.Actions().size(), 5u);
    EXPECT_TRUE(s.UsesPad());
    EXPECT_EQ(s.Actions()[0].kind, CInputAction::Pad);
    EXPECT_EQ(s.Actions()[0].key, 0u);
    EXPECT_EQ(s.Actions()[1].key, 13u);
    EXPECT_EQ(s.Actions()[2].key, 10u);
    EXPECT_EQ(s.Actions()[3].key, 5u);
    EXPECT_EQ(s.Actions()[4].value, -32768);
    const struct {
        const char* line;
        const char* error;
    } bad[] = {
        {"pad z\n", "t.txt:1: unknown pad button 'z'"},
        {"pad\n", "t.txt:1: unknown pad button ''"},
        {"padaxis leftz 1\n", "t.txt:1: unknown pad axis 'leftz'"},
        {"padaxis leftx 32768\n", "t.txt:1: padaxis needs a value from -32768 to 32767"},
        {"padaxis leftx\n", "t.txt:1: padaxis needs a value from -32768 to 32767"},
        {"pad a b\n", "t.txt:1: unexpected 'b'"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(s.Parse(b.line, "t.txt", &err)) << b.line;
        EXPECT_EQ(err, b.error);
    }
    // Pad lines were parsed into the same object above, so this shows that a new script clears
    // UsesPad.
    ASSERT_TRUE(s.Parse("key a\n", "t.txt", &err));
    EXPECT_FALSE(s.UsesPad());
}

namespace {
// Sets environment variables for one test ("" unsets) and puts the old values back.
struct CEnvScope {
    // nullopt marks a variable that did not exist, so the destructor removes it instead of leaving
    // it set but empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> old;
    explicit CEnvScope(std::initializer_list<std::pair<const char*, std::string>> vars)
    {
        for (auto& [k, v] : vars) {
            // Changing the variable can invalidate the pointer from getenv, so the value is copied
            // before setenv or unsetenv runs.
            const char* o = std::getenv(k);
            old.emplace_back(k, o ? std::optional<std::string>(o) : std::nullopt);
            if (v.empty())
                unsetenv(k);
            else
                setenv(k, v.c_str(), 1);
        }
    }
    ~CEnvScope()
    {
        for (auto& [k, v] : old)
            v ? setenv(k.c_str(), v->c_str(), 1) : unsetenv(k.c_str());
    }
};
}  // namespace

// Where screenshots go: the environment's pictures folder, else the user-dirs file's, else
// ~/Pictures; and two shots in one second do not overwrite each other.
TEST(Screenshot, FolderAndNames)
{
    CTempDir dir;
    std::string home = dir.Path() + "home", cfg = dir.Path() + "cfg";
    std::filesystem::create_directories(cfg);
    CEnvScope env({{"HOME", home}, {"XDG_CONFIG_HOME", cfg}, {"XDG_PICTURES_DIR", ""}});
    EXPECT_EQ(ScreenshotDir(), home + "/Pictures/Tamberin/");
    WriteFileBytes(cfg + "/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(ScreenshotDir(), home + "/Bilder/Tamberin/");
    // This names the home folder itself, which counts as having no pictures folder, so ~/Pictures
    // applies again.
    WriteFileBytes(cfg + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/\"\n");
    EXPECT_EQ(ScreenshotDir(), home + "/Pictures/Tamberin/");
    // The user-dirs file still exists, so this proves the environment wins. `env` has already
    // saved this name and will undo the direct setenv too.
    setenv("XDG_PICTURES_DIR", (dir.Path() + "pics").c_str(), 1);
    EXPECT_EQ(ScreenshotDir(), dir.Path() + "pics/Tamberin/");
    EXPECT_EQ(ScreenshotDir("night-walk"), dir.Path() + "pics/night-walk/");   // each game its own

    CPixelSurface frame(640, 480, CPixelFormat::FromDepth(16));
    std::time_t when = 1798000000;
    // The same `when` twice forces a name clash, and the second shot must take the suffix "-2".
    std::string a = SaveScreenshot(frame, ScreenshotDir(), when), b = SaveScreenshot(frame, ScreenshotDir(), when);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(std::regex_match(std::filesystem::path(a).filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
        << a;
    EXPECT_EQ(b.substr(0, b.size() - 6), a.substr(0, a.size() - 4)) << a << " " << b;   // "...-2.png"
    EXPECT_EQ(b.substr(b.size() - 6), "-2.png");
    CPngImage img;
    ASSERT_TRUE(ReadPng(b, img));
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);
    std::string err;
    EXPECT_TRUE(SaveScreenshot(frame, "/proc/none/", when, &err).empty());
    EXPECT_FALSE(err.empty());
}
