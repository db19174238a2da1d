// A game of one's own beside the demo: its own settings, saves and lock, the data folder named
// on the command line played, the report when no folder holds the game, and a bundle moved
// elsewhere and started in a real window.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Png.h"
#include "tests/e2e/DemoSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using demo::Quote;

namespace {

// The demo's files, linked, under a manifest of their own ("" keeps the demo's).
void MakeGame(const std::string& dir, const std::string& manifest)
{
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(demo::DataDir())) {
        if (e.path().filename() != "game.ini" || manifest.empty())
            fs::create_symlink(e.path(), fs::path(dir) / e.path().filename());
    }
    if (!manifest.empty()) {
        ASSERT_TRUE(WriteFileBytes(dir + "/game.ini", manifest));
    }
}

// The user's folders inside the test's, as a player's session has them.
std::string UserEnv(const CTempDir& d)
{
    return "env XDG_CONFIG_HOME=" + Quote(d.Path() + "xdg") + " XDG_DATA_HOME=" + Quote(d.Path() + "xdgdata") +
           " XDG_RUNTIME_DIR=" + Quote(d.Path()) + " XDG_PICTURES_DIR=" + Quote(d.Path() + "pics") + " ";
}

std::string Play(const CTempDir& d, const std::string& data, const std::string& input, const std::string& extra = "")
{
    return UserEnv(d) + PlayPath() + " --data " + Quote(data) + " --input " + Quote(input) + " --out " +
           Quote(d.Path() + "out") + " " + extra + " 2>&1";
}

bool HaveDemo() { return fs::exists(demo::DataDir() + "graphic.arc"); }

}  // namespace

// The demo and a game of its own, played by one player: each reads and writes its own settings
// file and save folder, and the demo's system record is not touched by the other game. The
// lock is per game too: a copy of one game running does not keep the other from starting.
TEST(GameFolders, AGameOfItsOwnKeepsToItsFoldersBesideTheDemo)
{
    if (!HaveDemo())
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    const std::string mine = d.Path() + "mygame";
    MakeGame(mine, "[Game]\nId=night-walk\nTitle=Night Walk\n");
    ASSERT_TRUE(WriteFileBytes(d.File("in.txt"), "wait 2000\nquit\n"));
    std::string out;
    ASSERT_EQ(RunCommand(Play(d, demo::DataDir(), d.File("in.txt")), &out), 0) << out;
    const std::string demoRecord = d.Path() + "xdgdata/tamberin/SaveData/data00.sav";
    const std::string demoIni = d.Path() + "xdg/tamberin/Tamberin.ini";
    const std::string record = ReadFileBytes(demoRecord), ini = ReadFileBytes(demoIni);
    ASSERT_FALSE(record.empty()) << out;
    // a folder named for one run is not recorded: the installed game still plays its own data
    ASSERT_NE(ini.find("DataPath=\n"), std::string::npos) << ini;

    ASSERT_EQ(RunCommand(Play(d, mine, d.File("in.txt")), &out), 0) << out;
    EXPECT_EQ(ReadFileBytes(demoRecord), record);
    EXPECT_EQ(ReadFileBytes(demoIni), ini);
    const std::string myIni = ReadFileBytes(d.Path() + "xdg/night-walk/Tamberin.ini");
    EXPECT_NE(myIni.find("DataPath=\n"), std::string::npos) << myIni;
    EXPECT_NE(myIni.find("SaveDataPath=" + d.Path() + "xdgdata/night-walk/SaveData/\n"), std::string::npos) << myIni;
    EXPECT_TRUE(fs::exists(d.Path() + "xdgdata/night-walk/SaveData/data00.sav"));

    // a running copy of the new game (here: its lock held) keeps a second copy out, not the demo
    const std::string hold = "exec 9>" + Quote(d.Path() + "xdg/night-walk/Tamberin.lock") + "; flock -n 9 || exit 5\n";
    const std::string script = hold + Play(d, mine, d.File("in.txt")) + "; echo mine=$?\n" +
                               Play(d, demo::DataDir(), d.File("in.txt")) + "; echo demo=$?\n";
    ASSERT_TRUE(WriteFileBytes(d.File("both.sh"), script));
    RunCommand("sh " + Quote(d.File("both.sh")), &out);
    EXPECT_NE(out.find("mine=3"), std::string::npos) << out;   // ended at once: it never ran
    EXPECT_NE(out.find("demo=0"), std::string::npos) << out;
}

// The folder named with --data is the one played, whatever the settings file names; the file
// is left as it is.
TEST(GameFolders, TheDataFolderNamedIsPlayed)
{
    if (!HaveDemo())
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    MakeGame(d.Path() + "named", "");
    fs::create_directories(d.Path() + "other");
    ASSERT_TRUE(WriteFileBytes(d.Path() + "other/graphic.arc", "not an archive"));
    fs::create_directories(d.Path() + "xdg/tamberin");
    const std::string ini = "[Config]\nMovieSwitch=0\n[Path]\nDataPath=" + d.Path() + "other/\nSaveDataPath=" +
                            d.Path() + "save/\n";
    ASSERT_TRUE(WriteFileBytes(d.Path() + "xdg/tamberin/Tamberin.ini", ini));
    ASSERT_TRUE(WriteFileBytes(d.File("in.txt"), "wait 8000\nshot title.png\nquit\n"));
    std::string out;
    ASSERT_EQ(RunCommand(Play(d, d.Path() + "named", d.File("in.txt"), "--trace " + Quote(d.File("trace.txt"))), &out), 0)
        << out;
    const std::string trace = ReadFileBytes(d.File("trace.txt"));
    EXPECT_EQ(trace.find("ReportError"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_EQ(trace.find(d.Path() + "other/"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_FALSE(fs::exists(d.Path() + "other/errmes.log"));
    EXPECT_EQ(ReadFileBytes(d.Path() + "xdg/tamberin/Tamberin.ini"), ini);
}

// No folder holds the game: the report on the screen, on standard error and in the log names
// the settings file and the folder looked in, and no screen runs on beneath it.
TEST(GameFolders, WithoutTheGameTheReportNamesTheSettingsFileAndTheFolder)
{
    CTempDir d;
    const std::string empty = d.Path() + "empty";
    fs::create_directories(empty);
    ASSERT_TRUE(WriteFileBytes(d.File("in.txt"), "wait 3000\nshot report.png\nquit\n"));
    std::string out;
    ASSERT_EQ(RunCommand(Play(d, empty, d.File("in.txt"), "--config " + Quote(d.Path() + "config")), &out), 0) << out;
    const std::string settings = "settings file: " + d.Path() + "config/Tamberin.ini";
    const std::string looked = "no graphic.arc of the game \"tamberin\" in: " + empty + "/";
    EXPECT_NE(out.find(settings), std::string::npos) << out;
    EXPECT_NE(out.find(looked), std::string::npos) << out;
    const std::string log = ReadFileBytes(empty + "/errmes.log");
    EXPECT_NE(log.find(settings + "  " + looked + "\r\n"), std::string::npos) << log;
    CPngImage img;
    ASSERT_TRUE(ReadPng(d.Path() + "out/report.png", img));
    // the report's three lines at (64, 64), (64, 96) and (64, 128) on a light background
    for (int top : {64, 96, 128}) {
        int light = 0, dark = 0;
        for (int y = top; y < top + 16; ++y)
            for (int x = 64; x < 300; ++x) {
                const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * 640 + x) * 4];
                light += p[0] > 200 && p[1] > 200 && p[2] > 200;
                dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
            }
        EXPECT_GT(light, 500) << top;
        EXPECT_GT(dark, 100) << top;
    }
}

// A bundle moved to another folder and started through its launcher in a real window: the
// window carries the game's title, and the game's settings and saves are its own, naming the
// data where the bundle now is.
TEST(GameFolders, AMovedBundleRunsInARealWindowWithItsOwnTitle)
{
    for (const char* tool : {"xvfb-run", "xdotool"})
        if (RunCommand(std::string("command -v ") + tool) != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (!HaveDemo())
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    MakeGame(d.Path() + "mygame", "[Game]\nId=night-walk\nTitle=Night Walk \xE5\xA4\x9C\nVersion=0.9\n");
    std::string out;
    ASSERT_EQ(RunCommand(KitPath() + " bundle " + Quote(d.Path() + "mygame") + " " + Quote(d.Path() + "dist/nw") +
                             " --program " + Quote(GamePath()) + " 2>&1",
                         &out),
              0)
        << out;
    const std::string moved = d.Path() + "games/night walk";
    fs::create_directories(d.Path() + "games");
    fs::rename(d.Path() + "dist/nw", moved);
    ASSERT_TRUE(WriteFileBytes(d.File("run.sh"),
                               "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"\n"
                               "export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + d.File("audio.raw") + "\n"
                               "export XDG_CONFIG_HOME=" + d.Path() + "xdg XDG_DATA_HOME=" + d.Path() +
                               "xdgdata XDG_RUNTIME_DIR=" + d.Path() + "\n"
                               "cd /; " + Quote(moved + "/night-walk") + " & pid=$!\n"
                               "i=0; while [ $i -lt 50 ]; do wid=$(xdotool search --onlyvisible --pid $pid | head -1);"
                               " [ -n \"$wid\" ] && break; sleep 0.2; i=$((i+1)); done\n"
                               "echo wid=$wid; echo \"title=$(xdotool getwindowname $wid)\"\n"
                               "sleep 1; kill -TERM $pid; wait $pid; echo code=$?\n"));
    RunCommand("timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' sh " + Quote(d.File("run.sh")) + " 2>&1", &out);
    EXPECT_NE(out.find("title=Night Walk \xE5\xA4\x9C\n"), std::string::npos) << out;
    EXPECT_NE(out.find("code=0"), std::string::npos) << out;
    const std::string ini = ReadFileBytes(d.Path() + "xdg/night-walk/Tamberin.ini");
    EXPECT_NE(ini.find("DataPath=" + moved + "/share/tamberin/\n"), std::string::npos) << ini << out;
    EXPECT_TRUE(fs::exists(d.Path() + "xdgdata/night-walk/SaveData/data00.sav")) << out;
    EXPECT_FALSE(fs::exists(d.Path() + "xdg/tamberin"));
    EXPECT_FALSE(fs::exists(d.Path() + "xdgdata/tamberin"));
}
