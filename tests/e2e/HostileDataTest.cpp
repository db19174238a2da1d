// The demo with one hostile file in its data or save folder: a 4 GiB sparse file that claims
// the most its format can, or a named pipe. The game and the data check must finish with
// bounded memory (an address-space limit far below what the claims would take) and never
// wait on a pipe (a hang is cut short by a time limit and fails).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The run's memory limit: the sanitizer's shadow memory needs the whole address space, so
// there its own resident-size limit stands in.
std::string Limited(const std::string& cmd)
{
    if (kSanitized)
        return "ASAN_OPTIONS=hard_rss_limit_mb=1024:detect_leaks=0 timeout 120 " + cmd;
    return "ulimit -v 1000000; timeout 120 " + cmd;
}

struct Hostile {
    const char* file;   // in the data folder, or the save folder for ".sav"
    enum { kSparse, kFifo } kind;
};

void MakeHostile(const std::string& path, decltype(Hostile::kind) kind)
{
    if (kind == Hostile::kFifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return;
    }
    std::string head(128, '\0');
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".arc") == 0) {
        std::memcpy(&head[0], "MAI\n", 4);
        const int32_t claimed = 178956970;   // every entry 4 GiB can hold
        std::memcpy(&head[8], &claimed, 4);
    } else if (path.find("data01") != std::string::npos) {
        // a slot header whose records lie inside the 4 GiB
        const int32_t h[4] = {17, 556, 573, 0x7FFF0000};
        std::memcpy(&head[0], h, sizeof h);
        head[16] = 1;
    } else if (path.find("data00") != std::string::npos) {
        const int32_t marks[2] = {0x7FFFFFFF, 0};   // a read-marks head claiming 2^31 blocks
        std::memcpy(&head[120], marks, sizeof marks);
    }
    ASSERT_TRUE(WriteFileBytes(path, head));
    ASSERT_EQ(truncate(path.c_str(), off_t(4) << 30), 0);
}

class CHostileGame {
public:
    explicit CHostileGame(const Hostile& h)
    {
        std::filesystem::create_directories(dir_.Path() + "data");
        std::filesystem::create_directories(dir_.Path() + "save");
        std::filesystem::create_directories(dir_.Path() + "config");
        for (const auto& e : std::filesystem::directory_iterator(DataDir()))
            if (e.path().filename() != h.file)
                std::filesystem::create_symlink(e.path(), dir_.Path() + "data/" + e.path().filename().string());
        const bool save = std::strstr(h.file, ".sav") != nullptr;
        MakeHostile(dir_.Path() + (save ? "save/" : "data/") + h.file, h.kind);
    }
    std::string Data() const { return dir_.Path() + "data"; }
    int Play(const std::string& script, std::string* out)
    {
        WriteFileBytes(dir_.File("in.txt"), script);
        return RunCommand(Limited(PlayPath() + " --data " + Quote(Data()) + " --config " + Quote(dir_.Path() + "config") +
                                  " --save " + Quote(dir_.Path() + "save") + " --out " + Quote(dir_.Path() + "out") +
                                  " --input " + Quote(dir_.File("in.txt"))),
                          out);
    }
    bool Shot(const char* name) const { return std::filesystem::exists(dir_.Path() + "out/" + name); }

private:
    CTempDir dir_;
};

}  // namespace

// Start, open the load screen (it reads every slot), start the story: each with one hostile
// file in place of a real one. Without its pictures or its story the game shows its error
// report, which the next click ends (exit 3); a hang or running out of memory gives neither.
TEST(HostileData, TheGameStartsWithBoundedMemoryAndNeverWaitsOnAPipe)
{
    struct Case {
        Hostile file;
        int exit;             // 0: the script's quit; 3: the error report ended the program
        bool runsToTheEnd;
    };
    const Case cases[] = {
        {{"graphic.arc", Hostile::kSparse}, 3, false}, {{"sound.arc", Hostile::kSparse}, 0, true},
        {{"data00.sav", Hostile::kSparse}, 0, true},   {{"data01.sav", Hostile::kSparse}, 0, true},
        {{"graphic.arc", Hostile::kFifo}, 3, false},   {{"sound.arc", Hostile::kFifo}, 0, true},
        {{"scrvoice.arc", Hostile::kFifo}, 0, true},   {{"data00.sav", Hostile::kFifo}, 0, true},
        {{"data01.sav", Hostile::kFifo}, 0, true},     {{"main.sct", Hostile::kFifo}, 0, true},
        {{"op.mpg", Hostile::kFifo}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file.file) + (c.file.kind == Hostile::kFifo ? " as a FIFO" : " of 4 GiB"));
        CHostileGame game(c.file);
        std::string out;
        const int rc = game.Play(Wait(kTitleReady) + "shot title.png\n" + Click(kTitleLoad) + Wait(1500) +
                                     "shot load.png\nkey escape\n" + Wait(1000) + Click(kTitleStart) + Wait(3000) +
                                     "shot story.png\nquit\n",
                                 &out);
        EXPECT_EQ(rc, c.exit) << out;
        EXPECT_TRUE(game.Shot("title.png"));
        EXPECT_EQ(game.Shot("story.png"), c.runsToTheEnd);
    }
}

TEST(HostileData, TheDataCheckFinishesOnTheSameFolders)
{
    for (const Hostile& h : {Hostile{"graphic.arc", Hostile::kSparse}, Hostile{"graphic.arc", Hostile::kFifo},
                             Hostile{"main.sct", Hostile::kFifo}, Hostile{"at", Hostile::kFifo}}) {
        SCOPED_TRACE(std::string(h.file) + (h.kind == Hostile::kFifo ? " as a FIFO" : " of 4 GiB"));
        CHostileGame game(h);
        std::string out;
        const int rc = RunCommand(Limited(KitPath() + " check " + Quote(game.Data())), &out);
        // problems found make the check fail (1); a hang (124) or running out of memory does not give 1
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find(std::string(h.file) + ": "), std::string::npos) << out;
    }
}
