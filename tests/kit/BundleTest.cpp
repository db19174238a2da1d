// tamberin-kit bundle: the folder a player is handed, and how it behaves once moved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/Png.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Lets a path with spaces pass through the shell as one argument. The path itself must not contain
// a single quote, which would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string DemoData()
{
    const char* other = std::getenv("TB_DEMO_DATA");
    // A set and non-empty TB_DEMO_DATA wins. Otherwise the folder is found from the program's
    // path: /b/bin/kit leads to /b/demo/data.
    fs::path p = other && *other ? fs::path(other) : fs::path(KitPath()).parent_path().parent_path() / "demo/data";
    return p.string();
}

bool Executable(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to a program passes too; a folder does not, although it
    // usually has the execute bit.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// A game of its own: the demo's files under a manifest with an id, a title and an icon.
void MakeGame(const std::string& dir, const std::string& manifest)
{
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(DemoData())) {
        // The manifest is left out because this function writes its own; through a link, that
        // write would land in the demo's file.
        if (e.path().filename() != "game.ini")
            fs::create_symlink(e.path(), fs::path(dir) / e.path().filename());
    }
    CPngImage icon;
    icon.width = icon.height = 4;
    icon.rgba.assign(4 * 4 * 4, 0x80);
    ASSERT_TRUE(WritePngRgba(dir + "/icon.png", icon));
    ASSERT_TRUE(WriteFileBytes(dir + "/game.ini", manifest));
    // Planted so that the test can see the bundle leave it out.
    ASSERT_TRUE(WriteFileBytes(dir + "/errmes.log", "the creator's own log\r\n"));
}

TEST(Bundle, AFolderThePlayerRunsFromWhereverItIsMoved)
{
    if (!fs::exists(DemoData() + "/graphic.arc"))
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    MakeGame(d.Path() + "data", "[Game]\nId=night-walk\nTitle=Night Walk\nVersion=0.9\nIcon=icon.png\n");
    const std::string out = d.Path() + "dist/night-walk-0.9";
    std::string log;
    ASSERT_EQ(RunCommand(KitPath() + " bundle " + Quote(d.Path() + "data") + " " + Quote(out) + " --tar", &log), 0)
        << log;
    EXPECT_NE(log.find("copying the game:"), std::string::npos) << log;

    EXPECT_TRUE(Executable(out + "/night-walk"));
    EXPECT_TRUE(Executable(out + "/bin/tamberin"));
    EXPECT_EQ(ReadFileBytes(out + "/share/tamberin/graphic.arc"), ReadFileBytes(DemoData() + "/graphic.arc"));
    EXPECT_EQ(ReadFileBytes(out + "/share/tamberin/game.ini"), ReadFileBytes(d.Path() + "data/game.ini"));
    EXPECT_FALSE(fs::exists(out + "/share/tamberin/errmes.log"));
    EXPECT_EQ(ReadFileBytes(out + "/night-walk.png"), ReadFileBytes(d.Path() + "data/icon.png"));
    // The desktop entry holds absolute paths, which is why moving the folder later makes it stale.
    // Exec is quoted, as its path may contain spaces.
    const std::string entry = ReadFileBytes(out + "/night-walk.desktop");
    EXPECT_NE(entry.find("Name=Night Walk\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + out + "/night-walk\"\n"), std::string::npos) << entry;
    const std::string readme = ReadFileBytes(out + "/README.txt");
    for (const char* w : {"Night Walk 0.9", "./night-walk", "~/.config/night-walk/", "~/.local/share/night-walk/SaveData/",
                          "sudo apt install", "fonts-ipafont-gothic"})
        EXPECT_NE(readme.find(w), std::string::npos) << w << "\n" << readme;
    // The archive stands beside the folder, and its names begin with the folder's name, so
    // unpacking creates one folder.
    std::string listing;
    ASSERT_EQ(RunCommand("tar -tzf " + Quote(out + ".tar.gz"), &listing), 0) << listing;
    EXPECT_NE(listing.find("night-walk-0.9/night-walk\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("night-walk-0.9/share/tamberin/main.sct\n"), std::string::npos) << listing;

    // moved, the launcher starts the program beside it (a stand-in that says where it is and
    // what it was given) and points the desktop entry at the new place
    const std::string moved = d.Path() + "elsewhere/My Games/walk";
    // rename does not create missing parents. The space in the new path tests the quoting in the
    // launcher and in the entry it rewrites.
    fs::create_directories(fs::path(moved).parent_path());
    fs::rename(out, moved);
    // Replaces the content of a file that is already executable; nothing here sets the bit again.
    ASSERT_TRUE(WriteFileBytes(moved + "/bin/tamberin", "#!/bin/sh\necho \"started $0 $*\"\n"));
    std::string ran;
    // Started from /, so the launcher has to find the program from its own location and not from
    // the current folder. It must also pass --x on unchanged.
    EXPECT_EQ(RunCommand("cd / && " + Quote(moved + "/night-walk") + " --x", &ran), 0) << ran;
    EXPECT_EQ(ran, "started " + moved + "/bin/tamberin --x\n");
    const std::string again = ReadFileBytes(moved + "/night-walk.desktop");
    EXPECT_NE(again.find("Exec=\"" + moved + "/night-walk\"\n"), std::string::npos) << again;
    EXPECT_NE(again.find("Icon=" + moved + "/night-walk.png\n"), std::string::npos) << again;
    EXPECT_NE(again.find("Name=Night Walk\n"), std::string::npos) << again;
}

TEST(Bundle, RefusesWhatWouldGoWrong)
{
    if (!fs::exists(DemoData() + "/graphic.arc"))
        GTEST_SKIP() << "the demo data is not built";
    CTempDir d;
    // Each folder gives one reason to refuse: no Id here, then a target folder already in use,
    // then a source without a game.
    MakeGame(d.Path() + "bad", "[Game]\nTitle=No Id\n");
    MakeGame(d.Path() + "good", "[Game]\nId=good\n");
    fs::create_directories(d.Path() + "taken");
    ASSERT_TRUE(WriteFileBytes(d.Path() + "taken/notes.txt", "mine"));
    fs::create_directories(d.Path() + "nogame");
    const struct {
        std::string args, message;
    } cases[] = {
        {Quote(d.Path() + "bad") + " " + Quote(d.Path() + "o1"), "Id: missing"},
        {Quote(d.Path() + "good") + " " + Quote(d.Path() + "taken"), "already exists and is not an empty folder"},
        {Quote(d.Path() + "nogame") + " " + Quote(d.Path() + "o2"), "no graphic.arc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string log;
        // Status 1 means refused with a message; a crash or a different exit status would not
        // match.
        EXPECT_EQ(RunCommand(KitPath() + " bundle " + c.args, &log), 1) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    // The refusal comes before anything is written: the output folder was not even created, and
    // the file in the occupied folder is unchanged.
    EXPECT_FALSE(fs::exists(d.Path() + "o1"));
    EXPECT_EQ(ReadFileBytes(d.Path() + "taken/notes.txt"), "mine");
}

}  // namespace
