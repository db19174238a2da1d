// The program shell driven from outside: tamberin-play runs, the single-instance rule, and the
// real window under a virtual X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Png.h"
#include "tests/e2e/DemoSupport.h"
#include "tests/support/TestSupport.h"

namespace {
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string PlayCmd(const CTempDir& d, const std::string& input, const std::string& extra = "")
{
    return PlayPath() + " --data " + Quote(d.Path() + "game") + " --config " + Quote(d.Path() + "config") +
           " --save " + Quote(d.Path() + "save") + " --out " + Quote(d.Path() + "out") + " --input " +
           Quote(input) + " " + extra;
}
}  // namespace

TEST(PlayShell, ScriptEndsWithQuitAndShotIsWritten)
{
    CTempDir d;
    WriteFileBytes(d.File("in.txt"), "wait 200\nshot first.png\nquit\n");
    std::string out;
    EXPECT_EQ(RunCommand(PlayCmd(d, d.File("in.txt")), &out), 0) << out;
    CPngImage img;
    ASSERT_TRUE(ReadPng(d.Path() + "out/first.png", img));
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);
}

TEST(PlayShell, ExitCodesSayHowTheRunEnded)
{
    CTempDir d;
    WriteFileBytes(d.File("end.txt"), "wait 10\n");
    WriteFileBytes(d.File("bad.txt"), "wait 10\nfly 1 2\n");
    std::string out;
    EXPECT_EQ(RunCommand(PlayCmd(d, d.File("end.txt")), &out), 1) << out;
    out.clear();
    EXPECT_EQ(RunCommand(PlayCmd(d, d.File("bad.txt")), &out), 2);
    EXPECT_NE(out.find("bad.txt:2: unknown command 'fly'"), std::string::npos) << out;
}

TEST(PlayShell, SecondInstanceExitsAtOnceWithZero)
{
    CTempDir d;
    WriteFileBytes(d.File("short.txt"), "wait 10\nshot none.png\nquit\n");
    // this process stands for the first instance: it holds the lock in the config directory
    ASSERT_TRUE(AcquireInstanceLock(d.Path() + "config", "Tamberin"));
    auto t0 = std::chrono::steady_clock::now();
    std::string out;
    int code = RunCommand(PlayCmd(d, d.File("short.txt")), &out);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(code, 3) << out;   // the program ended before the script: it never ran
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(std::ifstream(d.Path() + "out/none.png").good());

}

// The real window and the SDL backend under a virtual X server: the program opens a window,
// presents frames and closes through the quit path; a second game started meanwhile ends at
// once with 0.
TEST(PlayShell, RealWindowUnderVirtualXServer)
{
    if (RunCommand("command -v xvfb-run") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    CTempDir d;
    WriteFileBytes(d.File("in.txt"), "wait 1500\nshot window.png\nmove 300 300\nwait 300\nquit\n");
    std::string script = d.File("run.sh");
    // the window system's own libraries (X, D-Bus, GL drivers) keep allocations to the end of
    // the process; under the leak checker only the headless runs speak for our code
    WriteFileBytes(script, "set -e\n"
                           "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"\n"
                           "export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + d.File("audio.raw") + "\n"
                           "export XDG_CONFIG_HOME=" + d.Path() + "xdg\n" +
                           PlayCmd(d, d.File("in.txt"), "--window") + " &\n"
                           "play=$!\n"
                           "sleep 0.7\n"
                           "start=$(date +%s%N)\n"
                           "mkdir -p " + d.Path() + "run/tamberin\n"
                           "export XDG_RUNTIME_DIR=" + d.Path() + "run\n"
                           "flock " + d.Path() + "run/tamberin/Tamberin.lock sleep 2 &\n"
                           "sleep 0.2\n"
                           "t0=$(date +%s%N)\n" +
                           GamePath() + "; second=$?\n"
                           "t1=$(date +%s%N)\n"
                           "echo second=$second ms=$(( (t1 - t0) / 1000000 ))\n"
                           "wait $play; echo play=$?\n");
    std::string out;
    RunCommand("xvfb-run -a -s '-screen 0 1600x1200x24' sh " + script, &out);
    EXPECT_NE(out.find("play=0"), std::string::npos) << out;
    EXPECT_NE(out.find("second=0"), std::string::npos) << out;
    size_t ms = out.find("ms=");
    ASSERT_NE(ms, std::string::npos) << out;
    EXPECT_LT(std::stoi(out.substr(ms + 3)), 1000) << out;
    CPngImage img;
    ASSERT_TRUE(ReadPng(d.Path() + "out/window.png", img)) << out;
    EXPECT_EQ(img.width, 640);
}

// Without game data every picture load is reported: a log line each in "errmes.log" in the
// data directory, and the program goes on.
TEST(PlayShell, MissingPicturesAreLoggedAndTheProgramGoesOn)
{
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "game");
    WriteFileBytes(d.File("in.txt"), "wait 1500\nquit\n");
    std::string out;
    EXPECT_EQ(RunCommand(PlayCmd(d, d.File("in.txt")), &out), 0) << out;
    std::string log = ReadFileBytes(d.Path() + "game/errmes.log");
    // "グラフィックの読み込みに失敗しました。  sg004" in Shift-JIS, ended by CR LF
    EXPECT_NE(log.find("\x82\xB5\x82\xBD\x81\x42  sg004\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\x81\x46"), std::string::npos);   // the full-width colon after the time
}

// With the pictures but without the story, starting it reports on the screen and the next
// left click ends the program.
TEST(PlayShell, MissingStoryIsShownAndAClickEnds)
{
    std::string demo = (std::filesystem::path(TB_BUILD_DIR) / "demo" / "data").string() + "/";
    if (!std::ifstream(demo + "graphic.arc").good())
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "game");
    for (const char* f : {"graphic.arc", "mask.arc", "sound.arc", "se.arc", "sysvoice.arc", "scrvoice.arc"})
        std::filesystem::create_symlink(demo + f, d.Path() + "game/" + f);
    std::filesystem::create_directories(d.Path() + "config");
    WriteFileBytes(d.Path() + "config/Tamberin.ini", "[Config]\r\nMovieSwitch=0\r\nFullScreen=0\r\n[Path]\r\nDataPath=" +
                                                      d.Path() + "game/\r\nSaveDataPath=" + d.Path() + "save/\r\n");
    WriteFileBytes(d.File("in.txt"),
                   "wait 12000\nclick 340 354\nwait 3000\nshot error.png\nclick 320 240\nwait 500\nshot late.png\nquit\n");
    std::string out;
    EXPECT_EQ(RunCommand(PlayCmd(d, d.File("in.txt")), &out), 3) << out;   // ended by the click
    std::string log = ReadFileBytes(d.Path() + "game/errmes.log");
    // "スクリプトファイルの読み込みに失敗しました"
    EXPECT_NE(log.find("\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67"), std::string::npos) << log;
    CPngImage img;
    ASSERT_TRUE(ReadPng(d.Path() + "out/error.png", img));
    // the report's text cells at (64, 64): a light background with dark glyph pixels
    int light = 0, dark = 0;
    for (int y = 64; y < 80; ++y)
        for (int x = 64; x < 300; ++x) {
            const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * 640 + x) * 4];
            light += p[0] > 200 && p[1] > 200 && p[2] > 200;
            dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
        }
    EXPECT_GT(light, 500);
    EXPECT_GT(dark, 100);
    EXPECT_FALSE(std::ifstream(d.Path() + "out/late.png").good());
}

// With a trace file the program notes each story command it completes, so a scripted run can
// tell what ran: the demo's first pages write text, turn pages and start music.
TEST(PlayShell, TraceNamesTheCommandsThatRan)
{
    std::string demo = (std::filesystem::path(TB_BUILD_DIR) / "app" / "main").string() + "/";
    if (!std::ifstream(demo + "main.sct").good())
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "config");
    std::filesystem::create_directory_symlink(demo, d.Path() + "game");   // the folder the run names
    WriteFileBytes(d.Path() + "config/Tamberin.ini", "[Config]\r\nMovieSwitch=0\r\nFullScreen=0\r\n[Path]\r\nDataPath=" + demo +
                                                      "\r\nSaveDataPath=" + d.Path() + "save/\r\n");
    WriteFileBytes(d.File("in.txt"), "wait 12000\nclick 340 354\nwait 4000\nclick 320 400\nwait 3000\nclick 320 400\n"
                                     "wait 3000\nquit\n");
    std::string out;
    EXPECT_EQ(RunCommand(PlayCmd(d, d.File("in.txt"), "--trace " + d.File("trace.txt")), &out), 0) << out;
    std::string trace = ReadFileBytes(d.File("trace.txt"));
    for (const char* line : {"CScript::ExecuteCommand -> 2/0 Text\n", "CScript::ExecuteCommand -> 2/1 NewPage\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace.substr(0, 2000);
    EXPECT_EQ(trace.find("ReportError"), std::string::npos) << trace.substr(0, 2000);
}

// Without any display the game says what failed and what to check, on standard error and in
// its error log, and ends with a non-zero code.
TEST(PlayShell, NoDisplayIsReportedAndEndsWithAFailure)
{
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "xdg/tamberin");
    std::filesystem::create_directories(d.Path() + "game");
    // the folder holds the game (its pictures), so it is the one played and logged into
    std::filesystem::create_symlink(demo::DataDir() + "graphic.arc", d.Path() + "game/graphic.arc");
    WriteFileBytes(d.Path() + "xdg/tamberin/Tamberin.ini",
                   "[Path]\nDataPath=" + d.Path() + "game/\nSaveDataPath=" + d.Path() + "save/\n");
    std::string out;
    int code = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_CONFIG_HOME=" + d.Path() +
                              "xdg XDG_RUNTIME_DIR=" + d.Path() + " timeout 30 " + GamePath() + " 2>&1",
                          &out);
    EXPECT_NE(code, 0) << out;
    EXPECT_NE(out.find("display"), std::string::npos) << out;
    EXPECT_NE(out.find("DISPLAY"), std::string::npos) << out;   // what to check
    std::string log = ReadFileBytes(d.Path() + "game/errmes.log");
    EXPECT_NE(log.find("display"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() < 2 ? 0 : log.size() - 2), "\r\n");
}

// The game's lock is the user's, not the config folder's: a second game started with another
// config folder (so the same save folder could be written twice) ends at once with 0.
TEST(PlayShell, TheLockHoldsAcrossConfigFolders)
{
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "run/tamberin");
    std::string out;
    int code = RunCommand("flock " + d.Path() + "run/tamberin/Tamberin.lock sleep 3 & sleep 0.3; "
                          "env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + d.Path() +
                              "run XDG_CONFIG_HOME=" + d.Path() + "other timeout 30 " + GamePath() + " 2>&1",
                          &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("display"), std::string::npos) << "the second game went on: " << out;
}
