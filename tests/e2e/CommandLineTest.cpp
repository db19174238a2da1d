// The three programs on a terminal: --help and --version answered on standard output without a
// window or a settings file, unknown options refused with 2, and a start that prints nothing
// but errors (its diagnostics go to the trace file).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/DemoSupport.h"
#include "tests/support/TestSupport.h"

namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs `cmd` with no display and a home, settings and data folder of its own under `home`.
Outcome RunIn(const std::string& home, const std::string& cmd)
{
    Outcome r;
    std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + home + " XDG_CONFIG_HOME=" + home +
                      "config XDG_DATA_HOME=" + home + "data XDG_RUNTIME_DIR=" + home + " ";
    r.code = RunCommand("(" + env + cmd + " 2>" + home + "../err.txt)", &r.out);
    r.err = ReadFileBytes(home + "../err.txt");
    return r;
}

TEST(CommandLine, HelpVersionAndUnknownOptions)
{
    const std::string game = GamePath(), play = PlayPath(), kit = KitPath();
    const std::string version = TB_VERSION;
    struct {
        std::string program, args;
        int code;
        std::string out;   // what standard output starts with
        std::string err;   // what standard error holds; "" for nothing at all
    } cases[] = {
        {game, "--help", 0, "usage: tamberin", ""},
        {game, "--version", 0, "tamberin " + version + "\n", ""},
        {game, "--fullscreen", 2, "", "tamberin: unknown option '--fullscreen'"},
        {game, "story.sct", 2, "", "tamberin: unexpected argument 'story.sct'"},
        {play, "--help", 0, "usage: tamberin-play", ""},
        {play, "--version", 0, "tamberin-play " + version + "\n", ""},
        {play, "--frobnicate", 2, "", "tamberin-play: unknown option '--frobnicate'"},
        {play, "--depth 8", 2, "", "--depth is 15, 16, 24 or 32"},
        {play, "--input", 2, "", "a value is missing after '--input'"},
        {kit, "--help", 0, "usage: tamberin-kit", ""},
        {kit, "--version", 0, "tamberin-kit " + version + "\n", ""},
        {kit, "--frobnicate", 2, "", "tamberin-kit: unknown option '--frobnicate'"},
        {kit, "frobnicate", 2, "", "tamberin-kit: unknown command 'frobnicate'"},
    };
    for (auto& c : cases) {
        CTempDir d;
        std::filesystem::create_directories(d.Path() + "home");
        Outcome r = RunIn(d.Path() + "home/", c.program + " " + c.args);
        const std::string what = c.program + " " + c.args + "\nstdout: " + r.out + "\nstderr: " + r.err;
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << what;
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << what;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what;
        // no settings file, save folder or lock: the home stays empty
        EXPECT_TRUE(std::filesystem::is_empty(d.Path() + "home")) << what;
    }
}

// The kit's results are on standard output and its errors on standard error.
TEST(CommandLine, KitResultsOnStdoutErrorsOnStderr)
{
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "home");
    WriteFileBytes(d.File("a.bmp"), "a");
    Outcome r = RunIn(d.Path() + "home/", KitPath() + " pack " + d.File("a.arc") + " " + d.File("a.bmp"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("packed 1 members", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    r = RunIn(d.Path() + "home/", KitPath() + " list " + d.File("missing.arc"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
}

// A start to the title and on into it prints nothing; the trace file has the start's milestones
// and the screen's power saving.
TEST(CommandLine, StartIsQuietAndTheTraceHasTheDiagnostics)
{
    CTempDir d;
    std::filesystem::create_directories(d.Path() + "home");
    WriteFileBytes(d.File("in.txt"), "wait 9000\nquit\n");
    const std::string base = PlayPath() + " --data " + demo::DataDir() + " --config " + d.Path() + "cfg --save " +
                             d.Path() + "save --input " + d.File("in.txt");
    Outcome r = RunIn(d.Path() + "home/", base);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = RunIn(d.Path() + "home/", base + " --trace " + d.File("trace.txt"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    std::string trace = ReadFileBytes(d.File("trace.txt"));
    for (const char* line : {"first frame presented:", "title presented:", "screen kept awake", "screen may sleep"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// The game itself in a real window: quiet on the terminal, its trace where TAMBERIN_TRACE says.
TEST(CommandLine, RealWindowGameStartIsQuietWithItsTraceInTheNamedFile)
{
    if (RunCommand("command -v xvfb-run", nullptr) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    CTempDir d;
    // the demo's settings name the demo data (a sanitizer build has none beside the program)
    std::filesystem::create_directories(d.Path() + "home/config/tamberin");
    WriteFileBytes(d.Path() + "home/config/tamberin/Tamberin.ini",
                   "[Config]\r\nFullScreen=0\r\n[Path]\r\nDataPath=" + demo::DataDir() + "\r\nVoicePath=" + demo::DataDir() +
                       "\r\nSaveDataPath=" + d.Path() + "save/\r\n");
    // the movie and the title, then SIGTERM ends the game as its own quit does
    const std::string env = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" SDL_AUDIODRIVER=dummy TAMBERIN_TRACE=";
    const std::string game = "xvfb-run -a -s '-screen 0 1024x768x24' timeout -s TERM 14 " + GamePath();
    Outcome r = RunIn(d.Path() + "home/", env + d.File("trace.txt") + " " + game);
    std::string trace = ReadFileBytes(d.File("trace.txt"));
    EXPECT_EQ(r.out + r.err, "") << trace;
    EXPECT_NE(trace.find("first frame presented:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("title presented:"), std::string::npos) << trace;
}

}  // namespace
