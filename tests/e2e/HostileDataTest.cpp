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
    enum { kSparse, kFifo, kLargePictures } kind;
};

// The demo's graphic archive with every picture replaced by a black one of 8192 x 4096 (128
// MB on the screen) that packs into 520 KB, made with the kit: the title's sprites alone
// would hold 640 MB, and the game would run out of memory under the test's limit.
void WriteLargePictures(const std::string& path)
{
    CTempDir work;
    CPngImage black;
    black.width = 8192;
    black.height = 4096;
    black.rgba.assign(size_t(8192) * 4096 * 4, 0);
    ASSERT_TRUE(WritePngRgba(work.File("black.png"), black));
    const std::string picture = work.File("black.cm");
    std::string out;
    ASSERT_EQ(RunCommand(KitPath() + " image encode " + Quote(work.File("black.png")) + " " + Quote(picture) +
                             " --format cm --bits 8",
                         &out),
              0)
        << out;
    std::string listing;
    ASSERT_EQ(RunCommand(KitPath() + " list " + Quote(DataDir() + "/graphic.arc"), &listing), 0) << listing;
    std::string pack = KitPath() + " pack " + Quote(path);
    size_t members = 0;
    for (size_t at = 0; at < listing.size();) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        const std::string name = listing.substr(at, listing.find(' ', at) - at);
        if (!name.empty() && listing.find(' ', at) < end) {
            pack += " " + Quote(name + "=" + picture);
            ++members;
        }
        at = end + 1;
    }
    ASSERT_GT(members, 100u);
    ASSERT_EQ(RunCommand(pack, &out), 0) << out;
}

void MakeHostile(const std::string& path, decltype(Hostile::kind) kind)
{
    if (kind == Hostile::kLargePictures) {
        WriteLargePictures(path);
        return;
    }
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

// Every picture large and packed small: the game loads what fits in its budget and reports
// the picture that does not (whose report the next click may end), within the memory limit
// (it held 1.2 GB and aborted on the allocation that limit refused).
TEST(HostileData, LargePicturesStayWithinTheBudget)
{
    CHostileGame game({"graphic.arc", Hostile::kLargePictures});
    std::string out;
    const int rc = game.Play(Wait(kTitleReady) + "shot title.png\n" + Click(kTitleLoad) + Wait(1500) +
                                 "shot load.png\nkey escape\n" + Wait(1000) + Click(kTitleStart) + Wait(3000) +
                                 "shot story.png\nquit\n",
                             &out);
    EXPECT_TRUE(rc == 0 || rc == 3) << rc << "\n" << out;
    EXPECT_TRUE(game.Shot("title.png"));
    EXPECT_NE(out.find("ReportError -> グラフィックの読み込みに失敗しました。"), std::string::npos) << out;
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

// The tools and the story preview open named files as the game does: a named pipe in place of
// a script, a picture or a story source is refused at once (the time limit cuts a hang short).
TEST(HostileData, TheToolsAndThePreviewRefuseAPipe)
{
    CTempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string config = dir.Path() + "config", save = dir.Path() + "save";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(save);
    const std::string cases[] = {
        KitPath() + " disasm " + Quote(fifo),
        KitPath() + " image decode " + Quote(fifo) + " " + Quote(dir.File("out.png")),
        KitPath() + " image decode " + Quote(fifo + ":sg001") + " " + Quote(dir.File("out.png")),
        KitPath() + " image encode " + Quote(fifo) + " " + Quote(dir.File("out.cm")) + " --format cm",
        KitPath() + " compile " + Quote(fifo) + " " + Quote(dir.File("out.sct")),
        KitPath() + " pack " + Quote(dir.File("out.arc")) + " " + Quote(fifo),
        PlayPath() + " --data " + Quote(DataDir()) + " --config " + Quote(config) + " --save " + Quote(save) +
            " --story " + Quote(fifo),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        std::string out;
        const int rc = RunCommand("timeout 20 " + c, &out);
        EXPECT_TRUE(rc == 1 || rc == 2) << rc << "\n" << out;   // 124 when it waited on the pipe
        EXPECT_NE(out.find("pipe"), std::string::npos) << out;
    }
}

namespace {

uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

}  // namespace

// A PNG whose header claims a million pixels a side (what its decoder allows) over a few bytes
// of data: the picture converter refuses it from the header instead of asking for 4 TB.
TEST(HostileData, APictureClaimingTooManyPixelsIsRefused)
{
    CTempDir dir;
    CPngImage small;
    small.width = small.height = 2;
    small.rgba.assign(16, 0xFF);
    const std::string path = dir.File("huge.png");
    ASSERT_TRUE(WritePngRgba(path, small));
    std::string png = ReadFileBytes(path);
    ASSERT_GT(png.size(), 33u);
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    for (int at : {16, 20}) {   // width and height, big-endian
        const uint32_t v = 1000000;
        for (int i = 0; i < 4; ++i)
            png[size_t(at + i)] = char(v >> (24 - 8 * i));
    }
    const uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[size_t(29 + i)] = char(crc >> (24 - 8 * i));
    ASSERT_TRUE(WriteFileBytes(path, png));
    std::string out;
    const int rc = RunCommand(Limited(KitPath() + " image encode " + Quote(path) + " " + Quote(dir.File("out.cm")) +
                                      " --format cm"),
                              &out);
    EXPECT_EQ(rc, 1) << out;   // an abort on the allocation would be 134
    EXPECT_NE(out.find("1000000 x 1000000"), std::string::npos) << out;
}
