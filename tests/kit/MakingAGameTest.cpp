// docs/making-a-game.md, run as written: its "sh" blocks in order, with the files its
// "story PATH" and "python PATH" blocks hold, in a fresh folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Png.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(MakingAGame, TheGuideRuns)
{
    const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path();
    // TB_DEMO_DATA names another build's data (the sanitizer build makes none of its own)
    const char* other = std::getenv("TB_DEMO_DATA");
    const fs::path demo = other && *other ? fs::path(other) : fs::path(KitPath()).parent_path().parent_path() / "demo/data";
    if (!fs::exists(demo / "graphic.arc"))
        GTEST_SKIP() << "the demo data is not built";
    if (RunCommand("command -v convert >/dev/null && command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "the guide draws with ImageMagick and writes tones with Python";
    std::ifstream in(source / "docs/making-a-game.md");
    ASSERT_TRUE(in.good());

    CTempDir dir;
    // the guide's own set-up lines are replaced by the test's paths, and the player's folders
    // are the test's: a home of its own
    std::string script = "set -e\nexport PATH=" + Quote(fs::path(KitPath()).parent_path().string()) + ":" +
                         Quote(fs::path(PlayPath()).parent_path().string()) + ":\"$PATH\"\nexport DEMO=" +
                         Quote(demo.string()) + "\nexport HOME=" + Quote(dir.Path() + "home") +
                         " XDG_RUNTIME_DIR=" + Quote(dir.Path()) +
                         "\nunset XDG_CONFIG_HOME XDG_DATA_HOME XDG_PICTURES_DIR\nmkdir -p \"$HOME\"\ncd " +
                         Quote(dir.Path()) + "\n";
    std::string line, info, body;
    bool inBlock = false, setup = true;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (!inBlock) {
                inBlock = true;
                info = line.substr(3);
                body.clear();
                continue;
            }
            inBlock = false;
            std::istringstream words(info);
            std::string kind, path;
            words >> kind >> path;
            if (kind == "sh" && setup)
                setup = false;   // the exports
            else if (kind == "sh")
                script += body;
            else if (!path.empty())
                script += "mkdir -p \"$(dirname " + Quote(path) + ")\"\ncat > " + Quote(path) +
                          " <<'GUIDE_FILE_END'\n" + body + "GUIDE_FILE_END\n";
            continue;
        }
        if (inBlock)
            body += line + "\n";
    }
    ASSERT_TRUE(WriteFileBytes(dir.File("guide.sh"), script));
    std::string out;
    int status = RunCommand("sh " + Quote(dir.File("guide.sh")) + " 2>&1", &out);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("data: no problems"), std::string::npos) << out;

    // the preview's first page of the second scene: the room's night colours and the window
    CPngImage shot;
    ASSERT_TRUE(ReadPng(dir.Path() + "mygame/shots/scene2.png", shot)) << out;
    const uint8_t* sky = &shot.rgba[(size_t(20) * shot.width + 320) * 4];
    EXPECT_LT(sky[0] + sky[1] + sky[2], 3 * 110) << int(sky[0]) << "," << int(sky[1]) << "," << int(sky[2]);
    EXPECT_GT(sky[2], sky[1]);

    // the game played with folders of its own, never the demo's, and the bundle made
    EXPECT_TRUE(fs::exists(dir.Path() + "home/.local/share/night-walk/SaveData/data00.sav")) << out;
    EXPECT_FALSE(fs::exists(dir.Path() + "home/.config/tamberin")) << out;
    EXPECT_FALSE(fs::exists(dir.Path() + "home/.local/share/tamberin")) << out;
    for (const char* f : {"night-walk", "night-walk.desktop", "night-walk.png", "README.txt", "bin/tamberin",
                          "share/tamberin/main.sct", "share/tamberin/game.ini"})
        EXPECT_TRUE(fs::exists(dir.Path() + "night-walk-1.0/" + f)) << f << "\n" << out;
    EXPECT_TRUE(fs::exists(dir.Path() + "night-walk-1.0.tar.gz"));
}

}  // namespace
