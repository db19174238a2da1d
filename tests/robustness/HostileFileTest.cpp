// Files that claim more than they hold, and things that are not files at all: none may make
// the program allocate what the claim says, nor wait forever.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "kit/mask/MaskMaker.h"
#include "kit/check/DataCheck.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string>& Reported()
{
    static std::vector<std::string> r;
    return r;
}

constexpr uint64_t k4GiB = uint64_t(4) << 30;

// A file of `size` bytes that starts with `head` and is a hole after it: it takes no disk.
void WriteSparse(const std::string& path, const std::string& head, uint64_t size)
{
    ASSERT_TRUE(WriteFileBytes(path, head));
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0) << path;
}

void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
}

// Runs `f` and expects it to return within a few seconds. When it hangs on the FIFO at
// `fifo`, a writer opens and closes the FIFO so the reader sees its end and the test can fail.
void ExpectReturns(const std::string& what, const std::string& fifo, const std::function<void()>& f)
{
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return;
    ADD_FAILURE() << what << " waits on the FIFO " << fifo;
    for (int i = 0; i < 100 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
}

struct HostileFiles : ::testing::Test {
    CTempDir dir;
    CHeadlessScope scope{dir};
    CConfig config;
    void SetUp() override
    {
        g_config = &config;
        config.SetDataPath((dir.Path() + "game").c_str());
        config.SetSavePath((dir.Path() + "save").c_str());
        CPlatform::Get().Files().MakeDirs(dir.Path() + "game");
        CPlatform::Get().Files().MakeDirs(dir.Path() + "save");
        Reported().clear();
    }
    void TearDown() override { g_config = nullptr; }
    std::string Game(const char* name) const { return dir.Path() + "game/" + name; }
    std::string Save(const char* name) const { return dir.Path() + "save/" + name; }
    void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }
};

// A 4 GiB graphic.arc that is a hole after its first members claims 178,956,970 entries: the
// reader keeps the members that are there, sets the rest aside without reading the hole, and
// answers lookups from the small table that remains.
TEST_F(HostileFiles, ASparseArchiveKeepsOnlyItsRealEntries)
{
    CArcWriter w;
    ASSERT_TRUE(w.Add("sg012", "picture"));
    ASSERT_TRUE(w.Add("sg013", "another"));
    ASSERT_TRUE(w.Add("ev001", "event"));
    std::string arc = w.Build();
    ASSERT_FALSE(arc.empty());
    const uint32_t claimed = uint32_t((k4GiB - 16) / 24);   // 178,956,970
    // the table claims every entry the file can hold; the real three stand first, their data
    // and the index moved behind the claimed table (the index's start entries stay valid)
    const size_t realEntries = 3, tableEnd = 16 + realEntries * 24;
    std::string head = arc.substr(0, tableEnd);
    Put32(head, 8, claimed);
    head[13] = 0;   // no index: it would have to follow the claimed table
    WriteSparse(Game("graphic.arc"), head, k4GiB);

    CArcFile reader;
    ASSERT_TRUE(reader.Open(Game("graphic.arc").c_str())) << reader.Error();
    // (a table of that claim would be 4.3 GB)
    EXPECT_EQ(reader.Entries().size(), realEntries);
    EXPECT_NE(reader.Damage().find("178956967 damaged entries"), std::string::npos) << reader.Damage();
    EXPECT_LT(reader.FindEntry("sg0"), 0);
    for (const char* name : {"sg012", "sg013", "ev001"})
        EXPECT_GE(reader.FindEntry(name), 0) << name;
    EXPECT_LT(reader.FindEntry("sg014"), 0);
}

// Dropping damaged entries renumbers the table: the index's start entries follow it, so a
// name behind a dropped entry is still found from its key's start.
TEST_F(HostileFiles, DroppedEntriesKeepTheIndexRight)
{
    CArcWriter w;
    for (const char* name : {"aa1", "aa2", "bb1", "bb2", "cc1"})
        ASSERT_TRUE(w.Add(name, name));
    std::string arc = w.Build();
    // damage two entries: a name without its NUL, data past the end
    auto entryOf = [&](const char* name) {
        for (size_t at = 16; at < 16 + 5 * 24; at += 24)
            if (!std::strcmp(&arc[at], name))
                return at;
        ADD_FAILURE() << name;
        return size_t(16);
    };
    const size_t bb1 = entryOf("bb1");
    Put32(arc, entryOf("aa2") + 16, 0x7FFFFFF0);
    std::memset(&arc[bb1], 'x', 16);
    ASSERT_TRUE(WriteFileBytes(Game("mask.arc"), arc));
    CArcFile reader;
    ASSERT_TRUE(reader.Open(Game("mask.arc").c_str())) << reader.Error();
    ASSERT_EQ(reader.Entries().size(), 3u);
    EXPECT_NE(reader.Damage().find("2 damaged entries"), std::string::npos) << reader.Damage();
    for (const char* name : {"aa1", "bb2", "cc1"}) {
        std::unique_ptr<CArcStream> s(reader.OpenMember(name));
        ASSERT_TRUE(s) << name;
        char got[4] = {};
        ASSERT_EQ(s->Read(got, 3), 3u);
        EXPECT_STREQ(got, name);
    }
    EXPECT_EQ(reader.OpenMember("aa2"), nullptr);
    EXPECT_EQ(reader.OpenMember("bb1"), nullptr);
}

// Save files larger than their format allows are refused without being read: a 4 GiB
// data00.sav keeps its record and gets no read marks, a 4 GiB slot does not load (nor does
// the load screen read it), and the largest slot the format allows still loads.
TEST_F(HostileFiles, OversizedSaveFilesAreRefusedUnread)
{
    CSystemRecord rec{};
    std::strcpy(rec.familyName, "kept");
    rec.seed = 77;
    rec.pictureFlags[3] = 4;
    rec.checksum = CSaveData::Checksum(rec);
    std::string sys(reinterpret_cast<const char*>(&rec), sizeof rec);
    sys += std::string("\x01\0\0\0\0\0\0\0", 8);   // a read-marks head claiming one block
    WriteSparse(Save("data00.sav"), sys, k4GiB);

    std::string slot(kSlotHeaderSize + kSlotStateSize, '\0');
    Put32(slot, 0, kSlotHeaderSize);
    Put32(slot, 4, kSlotStateSize);
    Put32(slot, 8, kSlotHeaderSize + kSlotStateSize);
    Put32(slot, 12, 0);
    slot[16] = 1;
    WriteSparse(Save("data01.sav"), slot, k4GiB);   // a fine header in a 4 GiB file

    CSaveData data;
    EXPECT_STREQ(data.FamilyName(), "kept");
    EXPECT_EQ(data.IsPictureSeen(3), 1);
    EXPECT_EQ(data.ReadMarks(), nullptr);
    std::vector<uint8_t> st, sc;
    EXPECT_FALSE(data.ReadSlot(0, st, sc));
    EXPECT_FALSE(data.ReadSlot(0, st, sc, false));
    int used[kSlotCount];
    data.SlotsInUse(used);
    EXPECT_EQ(used[0], 1);   // its header says so; loading it is what is refused

    // the largest slot the format allows still loads
    std::string big = slot;
    Put32(big, 12, uint32_t(kMaxScriptRecordSize));
    WriteSparse(Save("data02.sav"), big, kMaxSlotFileSize);
    EXPECT_TRUE(data.ReadSlot(1, st, sc));
    EXPECT_EQ(sc.size(), size_t(kMaxScriptRecordSize));
}

// A named pipe in place of any file the program reads is refused at once, like a missing
// file: archives, the system record, a slot, the settings file, the script, and the data
// check of the kit.
TEST_F(HostileFiles, AFifoIsRefusedWithoutWaiting)
{
    Fifo(Game("graphic.arc"));
    ExpectReturns("CArcFile::Open", Game("graphic.arc"), [&] {
        CArcFile arc;
        EXPECT_FALSE(arc.Open(Game("graphic.arc").c_str()));
        EXPECT_NE(arc.Error().find("cannot be opened"), std::string::npos) << arc.Error();
    });

    Fifo(Save("data00.sav"));
    Fifo(Save("data01.sav"));
    ExpectReturns("CSaveData", Save("data00.sav"), [&] {
        CSaveData data;
        EXPECT_EQ(data.ReadMarks(), nullptr);
        EXPECT_EQ(data.LastSlot(), 0);
    });
    ExpectReturns("CSaveData::SlotsInUse", Save("data01.sav"), [&] {
        std::remove(Save("data00.sav").c_str());
        CSaveData data;
        int used[kSlotCount];
        data.SlotsInUse(used);
        EXPECT_EQ(used[0], 0);
        std::vector<uint8_t> st, sc;
        EXPECT_FALSE(data.ReadSlot(0, st, sc));
    });

    const std::string ini = dir.File("Tamberin.ini");
    Fifo(ini);
    ExpectReturns("CIniFile::GetString", ini, [&] {
        EXPECT_EQ(CIniFile::GetString(ini.c_str(), "Config", "BgmSwitch", "none"), "none");
    });

    Fifo(Game("main.sct"));
    ExpectReturns("CScript::OpenScript", Game("main.sct"), [&] {
        CScript s;
        EXPECT_FALSE(s.OpenScript(Game("main.sct").c_str()));
    });

    Fifo(Game("at"));
    ExpectReturns("the data check", Game("graphic.arc"), [&] {
        DataCheckReport r = CheckDataFolder(dir.Path() + "game");
        bool arcReported = false, scriptReported = false, marksReported = false;
        for (const DataProblem& p : r.problems) {
            arcReported |= p.where == "graphic.arc" && p.text.find("cannot be") != std::string::npos;
            scriptReported |= p.where == "main.sct" && p.text.find("cannot be read") != std::string::npos;
            marksReported |= p.where == "at" && p.text.find("cannot be read") != std::string::npos;
        }
        EXPECT_TRUE(arcReported && scriptReported && marksReported);
    });
}

// A settings file of 100 MB is read no further than its first megabyte: the keys near the
// start count, nothing behind the cap is read.
TEST_F(HostileFiles, AHugeSettingsFileIsReadOnlyAtItsStart)
{
    const std::string ini = dir.File("Tamberin.ini");
    std::string text = "[Config]\nBgmSwitch=1\n";
    text.append(kIniMaxBytes, 'x');
    text += "\nSESwitch=2\n";
    WriteSparse(ini, text, 100u << 20);
    EXPECT_EQ(CIniFile::GetString(ini.c_str(), "Config", "BgmSwitch", ""), "1");
    EXPECT_EQ(CIniFile::GetString(ini.c_str(), "Config", "SESwitch", "none"), "none");
}

// The settings screen's OK writes the Config section with one replacement of the file, the
// keys in their order: a crash between two keys can no longer leave half the new settings.
TEST_F(HostileFiles, TheConfigSectionIsWrittenInOneReplacement)
{
    const std::string ini = dir.File("Tamberin.ini");
    ASSERT_TRUE(WriteFileBytes(ini, "[Path]\nDataPath=/games/t/\n[Config]\nBgmSwitch=0\nOther=kept\n"));
    config.iniPath[0] = 0;
    std::strcat(config.iniPath, ini.c_str());
    config.bgmLevel = 2;
    config.seLevel = 7;
    config.voiceLevel = 3;
    config.effects = 1;
    config.fullScreen = 0;
    config.textSpeed = 1;
    config.movie = 0;
    config.balance = 1;

    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.Path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    ASSERT_EQ(config.WriteConfig(nullptr), 1);
    int replacements = 0, writesInPlace = 0;
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    while ((n = read(watch, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len && std::string(e->name) == "Tamberin.ini")
                (e->mask & IN_MOVED_TO ? replacements : writesInPlace)++;
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(writesInPlace, 0);
    EXPECT_EQ(ReadFileBytes(ini), "[Path]\nDataPath=/games/t/\n[Config]\nBgmSwitch=2\nOther=kept\nSESwitch=4\n"
                                  "VoiceSwitch=3\nEffectSwitch=1\nFullScreen=0\nTextSpeed=1\nMovieSwitch=0\n"
                                  "BalanceSwitch=1\n");
}

// The layers share one budget: a story that asks for a second layer of the largest size is
// stopped with the story's error, and the layers it already had keep their memory.
TEST_F(HostileFiles, TheLayersShareOneBudget)
{
    CScreen screen;
    g_screen = &screen;
    StoryCompileResult r = CompileStory("layers.story", "block main\n CreatLayer 0, 16384, 8192\n"
                                                        " CreatLayer 1, 16, 8\n EndStory\nend\n");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(WriteFileBytes(Game("main.sct"), std::string(r.script.begin(), r.script.end())));
    {
        CScript s;
        ASSERT_TRUE(s.OpenScript(Game("main.sct").c_str()));
        for (int frame = 0; frame < 10; ++frame)
            s.Update();
        ASSERT_NE(screen.layers[0], nullptr);
        ASSERT_NE(screen.layers[0]->MainSurface(), nullptr);
        EXPECT_EQ(screen.layers[1], nullptr);
        EXPECT_LE(screen.LayerBytes(), kMaxLayerBytes);
        ASSERT_EQ(Reported().size(), 1u);
        EXPECT_EQ(Reported()[0], "レイヤー（1）の大きさが合計の上限を超えています  ID = CreatLayer");
    }
    g_screen = nullptr;
}

// Pictures count against the layers' budget as blank layers do: from an archive of large
// pictures that pack into little data (8192 x 6144, 192 MB each on the screen) a story shows
// two; the third is refused with the story's error before it is decoded, its layer not made.
// The compositor's own loads (the screens', a save's restore) are held to the same budget.
TEST_F(HostileFiles, PicturesShareTheLayersBudget)
{
    constexpr int kWidth = 8192, kHeight = 6144;
    std::string big;
    {
        std::vector<uint8_t> black(size_t(kWidth) * kHeight * 4, 0);
        for (size_t i = 3; i < black.size(); i += 4)
            black[i] = 255;
        ImageEncodeOptions o;
        o.bits = 8;
        ASSERT_TRUE(EncodeImage(kWidth, kHeight, black.data(), o, &big));
    }
    ASSERT_LT(big.size(), size_t(2) << 20);
    CArcWriter w;
    for (const char* name : {"big1", "big2", "big3", "big4"})
        ASSERT_TRUE(w.Add(name, big));
    ASSERT_TRUE(w.Write(Game("graphic.arc")));
    CloseArchives();
    OpenArchives();
    ASSERT_NE(GraphicArchive(), nullptr);

    CScreen screen;
    g_screen = &screen;
    StoryCompileResult r = CompileStory("pictures.story", "image a = \"big1.bmp\" slot 0\n"
                                                          "image b = \"big2.bmp\" slot 1\n"
                                                          "image c = \"big3.bmp\" slot 2\n"
                                                          "block main\n Image a\n Image b\n Image c\n"
                                                          " EndStory\nend\n");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(WriteFileBytes(Game("main.sct"), std::string(r.script.begin(), r.script.end())));
    {
        CScript s;
        ASSERT_TRUE(s.OpenScript(Game("main.sct").c_str()));
        for (int frame = 0; frame < 10; ++frame)
            s.Update();
        ASSERT_EQ(Reported().size(), 1u);
        EXPECT_EQ(Reported()[0], "レイヤー（2）の大きさが合計の上限を超えています  ID = Image");
        // the story's error clears the layers above the background, as after any script error
        ASSERT_NE(screen.layers[0], nullptr);
        EXPECT_NE(screen.layers[0]->GetSurface(), nullptr);
        EXPECT_EQ(screen.layers[2], nullptr);

        EXPECT_TRUE(screen.CreateLayer(4, "big4", 1, 0, 0, 0));
        ASSERT_NE(screen.layers[4], nullptr);
        EXPECT_NE(screen.layers[4]->GetSurface(), nullptr);
        // one more: the load's own report, and a layer without a surface
        EXPECT_TRUE(screen.CreateLayer(5, "big1", 1, 0, 0, 0));
        ASSERT_NE(screen.layers[5], nullptr);
        EXPECT_EQ(screen.layers[5]->GetSurface(), nullptr);
        EXPECT_LE(screen.LayerBytes(), kMaxLayerBytes);
        EXPECT_LE(SpriteBytesInUse(), kMaxSpriteBytes);
    }
    g_screen = nullptr;
    CloseArchives();
}

// Runs `f` in a child process allowed 256 MB more address space than it has now (the
// sanitizer's shadow memory needs it all: no limit there); true when `f` returned true.
bool WithinMoreMemory(const std::function<bool()>& f)
{
    pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (!kSanitized && pages > 0) {
            const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
            rlimit l{limit, limit};
            setrlimit(RLIMIT_AS, &l);
        }
        bool ok = false;
        try {
            ok = f();
        } catch (...) {   // the allocation the limit refused
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A mask member in a 1 GiB sparse mask.arc whose header claims all of it for a 1 x 1 mask:
// the wipe reads the one value it repeats, not the gigabyte the member claims.
TEST_F(HostileFiles, AMaskReadsOnlyTheValuesItUses)
{
    CMaskPicture mask;
    mask.name = "top_to_bottom";
    mask.width = mask.height = 1;
    mask.values = {0};
    std::string member = EncodeMaskMember(mask);
    CArcWriter w;
    ASSERT_TRUE(w.Add(mask.name, member));
    std::string arc = w.Build();
    ASSERT_GE(arc.size(), member.size() + 40);
    const uint64_t size = uint64_t(1) << 30;
    const uint32_t offset = uint32_t(arc.size() - member.size());
    Put32(arc, 16 + 20, uint32_t(size - offset));   // the entry: the member runs to the file's end
    Put32(arc, offset, uint32_t(size - offset));    // the mask's total size: all of it
    WriteSparse(Game("mask.arc"), arc, size);

    CTransition transition;
    ASSERT_TRUE(transition.Open(Game("mask.arc").c_str()));
    EXPECT_TRUE(WithinMoreMemory([&] {
        CPixelSurface before(640, 480, CPixelFormat::FromDepth(32)), after(640, 480, CPixelFormat::FromDepth(32)),
            output(640, 480, CPixelFormat::FromDepth(32));
        TransitionDesc d;
        d.kind = 4;
        d.before = &before;
        d.after = &after;
        d.output = &output;
        const CTransitionKind* k = TransitionKind(4);
        d.p0 = k->params[0];
        d.p1 = k->params[1];
        d.p2 = k->params[2];
        d.p3 = k->params[3];
        return transition.Start(&d);
    }));
}

}  // namespace

// The program's error report, recorded for the budget's case (the other suites here ignore it).
void ReportError(const char* text1, const char* text2, const char* text3)
{
    std::string line = SjisToUtf8(text1 ? text1 : "");
    // these suites run without a graphic archive: the message window's pictures cannot load
    if (line.rfind("グラフィックの読み込みに失敗", 0) == 0)
        return;
    for (const char* t : {text2, text3})
        if (t)
            line += "  " + SjisToUtf8(t);
    Reported().push_back(line);
}
