// tamberin-play --story: a story source runs at once on a copy of the demo's data, at the block
// asked for, and (with --watch) starts again where it was when the file is saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Png.h"
#include "tests/e2e/DemoSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using demo::Quote;

// Block one shows the night room for a second, then calls two, which shows the seaside and
// waits for a click on its text.
const char kStory[] =
    "image night = \"bg04.bmp\" slot 0\n"
    "image sea = \"bg05.bmp\" slot 0\n"
    "block main\n"
    " call one\n"
    "end\n"
    "block one\n"
    " ChangeImageWith night, 0\n"
    " Wait 10\n"
    " call two\n"
    "end\n"
    "block two\n"
    " ChangeImageWith sea, 0\n"
    " ShowWindow\n"
    " > in two##\n"
    " page\n"
    "end\n";

double Brightness(const std::string& png)
{
    CPngImage img;
    if (!ReadPng(png, img))
        return -1;
    double sum = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4)
        sum += (img.rgba[i] + img.rgba[i + 1] + img.rgba[i + 2]) / 3.0;
    return sum / (double(img.width) * img.height);
}
bool Night(double b) { return b >= 0 && b < 100; }
bool Sea(double b) { return b > 120; }

class StoryPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(demo::DataDir() + "graphic.arc"))
            GTEST_SKIP() << "the demo data is not built";
        WriteFileBytes(d.File("s.story"), kStory);
    }
    std::string Play(const std::string& args, const std::string& input)
    {
        WriteFileBytes(d.File("in.txt"), input);
        return PlayPath() + " --data " + Quote(demo::DataDir()) + " --story " + Quote(d.File("s.story")) +
               " --input " + Quote(d.File("in.txt")) + " --out " + Quote(d.Path() + "out") + " " + args;
    }
    CTempDir d;
};

// The logo would still be black at half a second: the story's own picture shows instead.
TEST_F(StoryPreview, StartsInTheStoryAtTheEntryOrAtTheBlockAsked)
{
    const std::string input = "wait 500\nshot a.png\nwait 1000\nshot b.png\nquit\n";
    std::string out;
    ASSERT_EQ(RunCommand(Play("", input), &out), 0) << out;
    EXPECT_TRUE(Night(Brightness(d.Path() + "out/a.png"))) << Brightness(d.Path() + "out/a.png");
    EXPECT_TRUE(Sea(Brightness(d.Path() + "out/b.png")));
    ASSERT_EQ(RunCommand(Play("--block two", input), &out), 0) << out;
    EXPECT_TRUE(Sea(Brightness(d.Path() + "out/a.png"))) << Brightness(d.Path() + "out/a.png");
    // the demo's own script and read marks are untouched
    EXPECT_EQ(ReadFileBytes(demo::DataDir() + "main.sct").substr(0, 4), "MSC\n");
}

TEST_F(StoryPreview, CompilerMessagesAndAMissingBlockEndTheRun)
{
    std::string out;
    EXPECT_EQ(RunCommand(Play("--block nosuch 2>&1", "quit\n"), &out), 2);
    EXPECT_NE(out.find("has no block \"nosuch\""), std::string::npos) << out;
    std::string broken = kStory;
    broken += "block broken\n Wait\nend\n";
    WriteFileBytes(d.File("s.story"), broken);
    EXPECT_EQ(RunCommand(Play("2>&1", "quit\n"), &out), 2);
    EXPECT_NE(out.find(d.File("s.story") + ":18:"), std::string::npos) << out;   // file:line:col
    EXPECT_EQ(RunCommand(PlayPath() + " --block two 2>/dev/null"), 2);   // --block needs --story
}

// A preview without input runs until it is told to end: a termination signal closes it in
// order, and its temporary copy of the data goes with it.
TEST_F(StoryPreview, ATerminationSignalClosesItAndRemovesTheCopy)
{
    const std::string tmp = d.Path() + "tmp";
    std::filesystem::create_directories(tmp);
    std::string cmd = "TMPDIR=" + Quote(tmp) + " exec " + PlayPath() + " --data " + Quote(demo::DataDir()) +
                      " --story " + Quote(d.File("s.story")) + " 2>/dev/null";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::filesystem::is_empty(tmp) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(std::filesystem::is_empty(tmp));   // the copy exists while it runs
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// The first run reaches block two; the saved file starts it again there, at once on the sea.
TEST_F(StoryPreview, WatchStartsAgainInTheBlockItWasIn)
{
    std::string cmd = Play("--watch 2>" + Quote(d.File("err.txt")), "wait 500\nshot a.png\nwait 50000000\nquit\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string shot = d.Path() + "out/a.png";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(shot) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(shot));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // well past block one's second
    EXPECT_TRUE(Night(Brightness(shot)));
    std::filesystem::remove(shot);
    WriteFileBytes(d.File("in.txt"), "wait 500\nshot a.png\nquit\n");   // what the new run plays
    std::string saved = kStory;
    saved += "// saved again\n";
    WriteFileBytes(d.File("s.story"), saved);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the watched run did not start again and end: " << ReadFileBytes(d.File("err.txt"));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileBytes(d.File("err.txt"));
    EXPECT_NE(ReadFileBytes(d.File("err.txt")).find("starting again at block two"), std::string::npos)
        << ReadFileBytes(d.File("err.txt"));
    EXPECT_TRUE(Sea(Brightness(shot))) << Brightness(shot);
}

}  // namespace
