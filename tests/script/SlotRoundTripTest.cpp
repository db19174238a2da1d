// Whole stories saved into slot files and loaded back on a stage with the compositor, the
// sound manager and the save data: what the player had on screen and in the ears comes back,
// a choice is offered again, damaged files fail to load without harm, and the files keep the
// layout other programs read.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "kit/SoundWriter.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"
#include "save/SaveData.h"
#include "script/ScriptFormat.h"
#include "script/ScriptSave.h"
#include "script/ScriptState.h"
#include "sound/SoundManager.h"
#include "tests/script/ScriptTestSupport.h"
#include "text/MessageWindow.h"
#include "text/StatusPanel.h"

namespace {
// Fills w * h RGBA pixels with one opaque colour and returns the encoded bytes. An encoder error
// is recorded as a non-fatal failure, so the caller goes on with whatever is in the returned
// string.
std::string FlatPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    ImageEncodeOptions o;
    std::string out, error;
    EXPECT_TRUE(EncodeImage(w, h, rgba.data(), o, &out, &error)) << error;
    return out;
}

// Reads four little-endian bytes. The top byte is made unsigned before the shift, so a value of
// 0x80 or more does not shift into the sign bit of an int; FF FF FF FF comes back as -1.
int32_t Get32(const uint8_t* p) { return int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }
// Stops at the first zero byte or after 17 bytes, so a name that fills its field does not run on
// into the next one.
std::string Name17(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 17)); }

// A stage: data directory with the pictures and sounds the stories use, compositor, sound
// manager and save data.
struct SlotStage : ::testing::Test {
    CTempDir dir;
    // Declared after dir, so it is destroyed first, while the directory object still exists.
    CHeadlessScope scope{dir};
    CConfig config;
    std::unique_ptr<CScreen> screen;
    std::unique_ptr<CSoundManager> sound;
    std::unique_ptr<CSaveData> save;

    // The order matters: the archive files are written before OpenArchives, and g_config is set by
    // then because that call is given no path. The stage and the save data follow, and the reports
    // are cleared last, so a test sees only its own.
    void SetUp() override
    {
        CArcWriter arc;
        for (const char* n : {"sg022", "sg023", "sg024", "sg025", "sg026", "sg027", "sg028", "sg021"})
            arc.Add(n, FlatPicture(16, 16, 40, 40, 40));
        arc.Add("bg000", FlatPicture(640, 480, 90, 120, 150));
        arc.Add("ch001", FlatPicture(64, 96, 200, 30, 30));
        arc.Add("ch002", FlatPicture(48, 80, 30, 200, 30));
        arc.Add("ch003", FlatPicture(40, 40, 30, 30, 200));
        ASSERT_TRUE(arc.Write(dir.File("graphic.arc"))) << arc.Error();
        // Every sample has the same value. With 22050 samples at a rate of 22050 the sound lasts
        // one second.
        auto tone = [](int v) { return BuildWave16(1, 22050, std::vector<int16_t>(22050, int16_t(v))); };
        CArcWriter music, se;
        music.Add("bgm01", tone(100));
        music.Add("bgm02", tone(120));
        for (const char* n : {"se000", "se001", "se002"})
            se.Add(n, tone(50));
        ASSERT_TRUE(music.Write(dir.File("sound.arc")));
        ASSERT_TRUE(se.Write(dir.File("se.arc")));

        config.SetDataPath(dir.Path().c_str());
        config.SetSavePath((dir.Path() + "save").c_str());
        config.bgmLevel = config.seLevel = config.voiceLevel = 4;
        config.effects = 0;
        g_config = &config;
        CPlatform::Get().Files().MakeDirs(dir.Path() + "save");
        OpenArchives();
        ResetFrameDirtyRegion();
        NewStage();
        save = std::make_unique<CSaveData>();
        g_saveData = save.get();
        Reports().clear();
    }
    // Runs after the test body's scripts are gone. The stage goes before the archives are closed,
    // and g_saveData is cleared before its object is destroyed, so the global never points at
    // freed memory.
    void TearDown() override
    {
        DropStage();
        g_saveData = nullptr;
        save.reset();
        CloseArchives();
        g_config = nullptr;
    }
    // A fresh compositor and sound manager, as after the program started again.
    void NewStage()
    {
        // Also works on the first call from SetUp, when there is no old stage. The old objects are
        // gone before the new ones are built, so two stages never exist together.
        DropStage();
        screen = std::make_unique<CScreen>();
        g_screen = screen.get();
        sound = std::make_unique<CSoundManager>();
        // ASSERT_EQ leaves the function with a plain return, so NewStage has to stay void.
        ASSERT_EQ(sound->Init(nullptr), 1);
        g_soundManager = sound.get();
    }
    // StopAll runs while g_soundManager is still set. Each global is then cleared before its owner
    // is reset. Calling this twice does no harm, since a null owner is skipped or reset to null
    // again.
    void DropStage()
    {
        if (sound)
            sound->StopAll();
        g_soundManager = nullptr;
        sound.reset();
        g_screen = nullptr;
        screen.reset();
    }

    // Compiles the story, writes it over main.sct and opens it in a new script. Returns null when
    // compiling or opening fails, so callers assert the result before using it. Diagnostics become
    // test failures only when the compile failed; a warning alone does not fail the test.
    std::unique_ptr<CScript> Open(const std::string& source)
    {
        StoryCompileResult r = CompileStory("slot.story", source);
        for (const auto& d : r.diagnostics)
            if (!r.ok)
                ADD_FAILURE() << d.Format();
        if (!r.ok)
            return nullptr;
        std::string path = dir.File("main.sct");
        WriteFileBytes(path, std::string(r.script.begin(), r.script.end()));
        auto s = std::make_unique<CScript>();
        return s->OpenScript(path.c_str()) ? std::move(s) : nullptr;
    }
    // Frames of 16 ms until `done` holds (at most `frames`).
    template <class F>
    bool RunUntil(CScript& s, F done, int frames = 2000)
    {
        // The condition is tested before each frame, so one that already holds costs no Update.
        // The default of 2000 frames at 16 ms allows 32 seconds of story time.
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            s.Update();
            CPlatform::Get().Sleep(16);
        }
        // The last Update may have met the condition, so it is tested once more.
        return done();
    }
    std::string SlotFile(int s) { return dir.Path() + "save/" + CSaveData::SlotFileName(s); }
};

// What the player sees and hears, read from the stage and the script.
struct Scene {
    struct Layer {
        std::string name;
        int x, y, tone, visible, key;
        // Compares every field, so one EXPECT_EQ covers a whole slot.
        bool operator==(const Layer&) const = default;
    };
    std::vector<Layer> layers;   // slots 0..4
    bool filtered = false;       // slot 5 exists
    std::string music, se1, se2;
    int font = -1;
    uint8_t text[3] = {}, name[3] = {};
    std::string plate;
    bool windowShown = false, panelShown = false;
    int gauge = -1;
};

// Reads through g_screen and g_soundManager, so it needs a live stage as well as the script. The
// result holds copies, which stay valid after both are destroyed. An empty slot still gets an
// entry, with no name and -1 positions, so an index in layers is the slot number.
Scene Look(CScript& s)
{
    Scene c;
    for (int i = 0; i < 5; ++i) {
        CSprite* sp = g_screen->layers[i];
        if (sp)
            c.layers.push_back({sp->Name() ? sp->Name() : "", sp->x, sp->y, sp->tone, sp->visible, sp->colorKey});
        else
            c.layers.push_back({"", -1, -1, 0, -1, -1});
    }
    c.filtered = g_screen->layers[kFilterLayer] != nullptr;
    // Building a std::string from a null pointer is undefined, so null becomes an empty string
    // here.
    auto str = [](const char* p) { return std::string(p ? p : ""); };
    c.music = str(g_soundManager->GetBgmName());
    c.se1 = str(g_soundManager->GetLoopingSeA());
    c.se2 = str(g_soundManager->GetLoopingSeB());
    CMessageWindow* w = s.MessageWindow();
    c.font = w->fontIndex;
    w->GetTextColor(c.text[0], c.text[1], c.text[2]);
    w->GetNameColor(c.name[0], c.name[1], c.name[2]);
    c.plate = w->name;
    c.windowShown = s.WindowShown();
    c.panelShown = s.PanelShown();
    return c;
}

// Four nested blocks, each of the inner three with a variable of its own. The second page differs
// from the first in route (11, then 12), depth3 (41, then 42) and font (4, then 5), so a snapshot
// taken at the wrong page shows up. Slot 3 stays empty and slot 2 is loaded without being shown,
// to cover both cases.
const char kDeepStory[] = R"(
sound music = "bgm01"
sound rain = "se000"
sound wind = "se001"
image room = "bg000.bmp" slot 0 at 0, 0
image aya = "ch001.bmp" slot 1 at 120, 30 transparent
image mio = "ch002.bmp" slot 2 at 300, 50
image cat = "ch003.bmp" slot 4 at 500, 400

saved var route = 7
saved var met[2]
var scratch

block main
    ShowWindow
    ShowPanel
    Gauge 3
    CalendarDay 4
    route = 11
    met[1] = 4
    PlayBgm music, 1
    PlaySe rain, 1
    PlaySe wind, 1
    Image room
    Image aya
    LoadImage mio
    Image cat
    SepiaTone 1
    FilterRedraw 3, 0
    TextColor 200, 100, 50
    call first
    > 終わり。##
end

block first
    var depth = 1
    depth = 21
    call second
end

block second
    var depth2
    depth2 = 31
    call third
end

block third
    var depth3
    depth3 = 41
    Font 4
    [綾] 一ページ目。
    page
    depth3 = 42
    scratch = 5
    route = 12
    Font 5
    > 二ページ目。##
    page
end
)";

// Reads the first variable of a block. The variables lie in the block's own code buffer at
// varOffset. Returns -1 for an unknown block or one without code, so tests use values other than
// -1.
int32_t BlockVar(CScript& s, const char* block)
{
    ScriptBlock* b = s.FindBlock(block);
    return b && b->code ? sct::ReadI32(b->code.get() + b->varOffset) : -1;
}
// The offset counts bytes in the globals: route is at 0, met[0] at 4 and met[1] at 8.
int32_t GlobalInt(CScript& s, uint32_t offset) { return sct::ReadI32(s.Resolve(sct::kGlobalBit | offset, 4)); }
}  // namespace

// Saves at the second page, throws away script and stage, loads into new ones and compares. The
// first checks make sure the scene is not blank, since two empty scenes would compare equal and
// prove nothing.
TEST_F(SlotStage, DeepStoryComesBackWithItsPictureSoundAndVariables)
{
    auto s = Open(kDeepStory);
    ASSERT_TRUE(s);
    // to the click wait of the second page: the snapshot was taken at its text command
    ASSERT_TRUE(RunUntil(*s, [&] { return s->TextResult() == 1; }));
    ASSERT_TRUE(s->CanSave());
    ASSERT_EQ(s->Frames().Count(), 4);
    Scene before = Look(*s);
    ASSERT_EQ(before.layers[0].name, "bg000");
    ASSERT_NE(before.layers[0].tone, 0);   // sepia background
    ASSERT_EQ(before.layers[1].key, 1);
    ASSERT_EQ(before.layers[2].visible, 0);   // loaded hidden
    ASSERT_EQ(before.layers[3].name, "");
    ASSERT_TRUE(before.filtered);
    ASSERT_EQ(before.music, "bgm01");
    // Joining the names checks the order too: rain is the first looping sound and wind the second.
    ASSERT_EQ(before.se1 + before.se2, "se000se001");
    int32_t regs[16];
    // Copied because the script that owns the registers is destroyed before the comparison.
    std::memcpy(regs, s->Registers(), sizeof regs);
    int32_t resume = s->ResumePos();
    ASSERT_TRUE(SaveScriptSlot(*s, 5));
    // LastSlot counts from one: slot 5 gives 6. Zero is left to mean that no slot was saved.
    EXPECT_EQ(save->LastSlot(), 6);
    // The script is released before NewStage destroys the screen and sound manager it worked with.
    s.reset();

    // the program starts again: a fresh stage and script
    NewStage();
    auto t = Open(kDeepStory);
    ASSERT_TRUE(t);
    // Registers, call frames and variables are back as soon as this returns. The window state
    // waits for the first Update, which also moves the script from kRestore to kRun.
    ASSERT_TRUE(LoadScriptSlot(*t, 5));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(t->Substate(), CScript::kRestore);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t->Register(i), regs[i]) << "r" << i;
    ASSERT_EQ(t->Frames().Count(), 4);
    const char* names[] = {"main", "first", "second", "third"};
    int i = 0;
    // The list runs from the entry block to the innermost call.
    for (CallFrame* f = t->Frames().First(0); f; f = t->Frames().Next(0), ++i)
        EXPECT_STREQ(f->name, names[i]);
    EXPECT_EQ(static_cast<int32_t>(t->Pc()), resume);
    EXPECT_EQ(GlobalInt(*t, 0), 12);   // route as at the second page's text
    EXPECT_EQ(GlobalInt(*t, 8), 4);    // met[1]
    EXPECT_EQ(BlockVar(*t, "first"), 21);
    EXPECT_EQ(BlockVar(*t, "second"), 31);
    EXPECT_EQ(BlockVar(*t, "third"), 42);
    t->Update();   // applies the window state
    EXPECT_EQ(t->Substate(), CScript::kRun);
    Scene after = Look(*t);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(after.layers[k], before.layers[k]) << "slot " << k << ": " << after.layers[k].name;
    EXPECT_EQ(after.filtered, before.filtered);
    EXPECT_EQ(after.music, before.music);
    EXPECT_EQ(after.se1, before.se1);
    EXPECT_EQ(after.se2, before.se2);
    EXPECT_EQ(after.font, before.font);
    EXPECT_EQ(std::memcmp(after.text, before.text, 3), 0);
    EXPECT_EQ(std::memcmp(after.name, before.name, 3), 0);
    EXPECT_EQ(after.plate, before.plate);
    EXPECT_TRUE(after.windowShown);
    EXPECT_TRUE(after.panelShown);
    EXPECT_EQ(t->LiveState()[state::kGameDayIndex], 4);
    EXPECT_EQ(t->LiveState()[state::kGaugeFrame], 3);
    // The value must reach the panel object itself as well as the state record.
    EXPECT_EQ(t->StatusPanel()->gaugeFrame, 3);
    // the page is written again and the story goes on to its end
    ASSERT_TRUE(RunUntil(*t, [&] { return t->TextResult() == 1; }));
    // The window keeps its text in Shift-JIS, so it is converted before it is compared with this
    // file's UTF-8 literal.
    EXPECT_NE(SjisToUtf8(t->MessageWindow()->sourceText).find("二ページ目"), std::string::npos);
    t->OnKeyUp(0x0D);   // Enter: on to the next page
    // Both conditions are needed. TextResult can still be 1 from the page just left, while four
    // frames exist; a count of 1 shows that third, second and first have returned to main.
    ASSERT_TRUE(RunUntil(*t, [&] { return t->TextResult() == 1 && t->Frames().Count() == 1; }))
        << t->Frames().Count() << " " << t->TextResult() << " " << t->Substate() << " " << t->Ended() << " " << t->Pc() << " " << SjisToUtf8(t->MessageWindow()->sourceText);
    EXPECT_NE(SjisToUtf8(t->MessageWindow()->sourceText).find("終わり"), std::string::npos);
    EXPECT_TRUE(Reports().empty());
}

const char kChoiceStory[] = R"(
block main
    ShowWindow
    > 前のページ。
    page
    > どちらにしますか。
    choice
        "はい" = 1
        "いいえ" = 2
    end
    > 選んだ。##
end
)";

// The window is on screen at the choice, yet the saved record holds 0 for it. The loaded script
// must follow the record: the choices come back while the window stays marked as not shown.
TEST_F(SlotStage, ASaveInTheChoiceStateOffersTheChoicesAgain)
{
    auto s = Open(kChoiceStory);
    ASSERT_TRUE(s);
    ASSERT_TRUE(RunUntil(*s, [&] { return s->Substate() == CScript::kChoice; }));
    ASSERT_TRUE(s->MessageWindow()->ChoicesVisible());
    ASSERT_TRUE(s->WindowShown());
    ASSERT_TRUE(s->CanSave());
    ASSERT_TRUE(SaveScriptSlot(*s, 0));
    std::vector<uint8_t> st, sc;
    ASSERT_TRUE(save->ReadSlot(0, st, sc));
    EXPECT_EQ(st[state::kWindowShown], 0);
    EXPECT_EQ(Get32(st.data() + state::kSubstate), CScript::kChoice);
    s.reset();

    NewStage();
    auto t = Open(kChoiceStory);
    ASSERT_TRUE(t);
    ASSERT_TRUE(LoadScriptSlot(*t, 0));
    t->Update();
    EXPECT_FALSE(t->WindowShown());    // as the record says
    EXPECT_FALSE(t->MessageWindow()->visible);
    ASSERT_TRUE(RunUntil(*t, [&] { return t->Substate() == CScript::kChoice; }));
    EXPECT_TRUE(t->MessageWindow()->ChoicesVisible());
    EXPECT_EQ(t->MessageWindow()->choiceCount, 2);
    EXPECT_FALSE(t->WindowShown());
    EXPECT_TRUE(Reports().empty());
}

namespace {
// An independent reader of the slot file layout, from the bytes alone.
struct SlotLayout {
    // These two offsets count from the start of the file.
    int32_t stateOffset, stateSize, scriptOffset, scriptSize;
    uint8_t inUse;
    // Points into the string given to ReadLayout, so that string must outlive this struct. The
    // globals and vars below are copies.
    const uint8_t* state;
    // script record
    int frameCount;
    // globalsOffset, like varsOffset in each frame, counts from the start of the script record.
    int32_t resumePos, total, globalsOffset, globalsSize;
    struct Frame {
        std::string name;
        int32_t varsOffset, varsSize, returnPos;
    };
    std::vector<Frame> frames;
    std::vector<uint8_t> globals;
    std::vector<std::vector<uint8_t>> vars;
};

// The file head is 17 bytes: four 32-bit numbers and the in-use byte. Only the length and the end
// of the script record are checked before offsets are followed, so this is meant for a file
// SaveScriptSlot has just written.
bool ReadLayout(const std::string& file, SlotLayout& out)
{
    auto b = reinterpret_cast<const uint8_t*>(file.data());
    if (file.size() < 17)
        return false;
    out.stateOffset = Get32(b);
    out.stateSize = Get32(b + 4);
    out.scriptOffset = Get32(b + 8);
    out.scriptSize = Get32(b + 12);
    out.inUse = b[16];
    // The script record must be the last thing in the file, with no bytes after it.
    if (size_t(out.scriptOffset) + size_t(out.scriptSize) != file.size())
        return false;
    out.state = b + out.stateOffset;
    const uint8_t* r = b + out.scriptOffset;
    out.frameCount = r[0];
    out.resumePos = Get32(r + 1);
    out.total = Get32(r + 5);
    out.globalsOffset = Get32(r + 9);
    out.globalsSize = Get32(r + 13);
    for (int i = 0; i < out.frameCount; ++i) {
        // The record head takes 17 bytes (a count byte and four numbers) and each frame 29 (a
        // 17-byte name and three numbers). Frame 2 therefore starts at 17 + 58 = 75.
        const uint8_t* f = r + 17 + 29 * i;
        out.frames.push_back({Name17(f), Get32(f + 17), Get32(f + 21), Get32(f + 25)});
        out.vars.emplace_back(r + Get32(f + 17), r + Get32(f + 17) + Get32(f + 21));
    }
    out.globals.assign(r + out.globalsOffset, r + out.globalsOffset + out.globalsSize);
    return true;
}
}  // namespace

// Compares the file with literal offsets instead of the state:: constants, so a constant that
// moves together with the code using it still fails here.
TEST_F(SlotStage, SlotFilesKeepTheirByteLayout)
{
    auto s = Open(kDeepStory);
    ASSERT_TRUE(s);
    ASSERT_TRUE(RunUntil(*s, [&] { return s->TextResult() == 1; }));
    ASSERT_TRUE(SaveScriptSlot(*s, 12));
    SlotLayout l;
    std::string file = ReadFileBytes(SlotFile(12));
    ASSERT_TRUE(ReadLayout(file, l));
    EXPECT_EQ(l.stateOffset, 17);
    EXPECT_EQ(l.stateSize, 556);
    // The state record follows the head directly: 17 + 556 = 573.
    EXPECT_EQ(l.scriptOffset, 573);
    EXPECT_EQ(l.inUse, 1);
    EXPECT_EQ(l.total, l.scriptSize);

    // state record fields at their offsets
    const uint8_t* st = l.state;
    int year = st[0] | (st[1] << 8);
    EXPECT_GE(year, 2024);
    EXPECT_TRUE(st[2] >= 1 && st[2] <= 12);
    EXPECT_TRUE(st[3] >= 1 && st[3] <= 31);
    EXPECT_LE(st[4], 23);
    EXPECT_LE(st[5], 59);
    EXPECT_EQ(st[6], 2);     // day index 4: the 29th
    EXPECT_EQ(st[7], 9);
    EXPECT_EQ(st[8], 4);
    // The expected bytes are the Shift-JIS form of the name, as the file stores it.
    EXPECT_EQ(Name17(st + 9), "\x88\xBB");   // name plate "綾"
    EXPECT_EQ(st[26], 3);    // gauge
    EXPECT_EQ(Name17(st + 27), "");   // no voice
    EXPECT_EQ(st[44], 0);
    EXPECT_EQ(Name17(st + 45), "bgm01");
    EXPECT_EQ(Name17(st + 62), "se000");
    EXPECT_EQ(Name17(st + 79), "se001");
    EXPECT_EQ(Get32(st + 96), CScript::kMessage);
    EXPECT_EQ(st[100], 1);
    EXPECT_EQ(st[101], 1);
    EXPECT_EQ(Get32(st + 102), g_screen->kind);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Get32(st + 106 + 4 * i), s->Register(i)) << i;
    // What each picture slot should hold at the second page. Slot 3 is empty: its positions are
    // -1, and its one-byte fields read 0xFF, the same -1 cut to a byte. Slot 2 has a picture but
    // is not visible.
    struct SlotWant {
        int x, y, visible, key;
        const char* image;
    } want[5] = {{0, 0, 1, 0, "bg000"}, {120, 30, 1, 1, "ch001"}, {300, 50, 0, 0, "ch002"},
                 {-1, -1, 0xFF, 0xFF, ""}, {500, 400, 1, 0, "ch003"}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The slot data are parallel arrays of twelve entries, not one record per slot. x starts
        // at 170, y at 170 + 48 = 218, tone at 266, visible at 314, key at 326 and the names at
        // 338, which end at 338 + 17 * 12 = 542.
        EXPECT_EQ(Get32(st + 170 + 4 * i), want[i].x);
        EXPECT_EQ(Get32(st + 218 + 4 * i), want[i].y);
        EXPECT_EQ(st[314 + i], want[i].visible);
        EXPECT_EQ(st[326 + i], want[i].key);
        EXPECT_EQ(Name17(st + 338 + 17 * i), want[i].image);
    }
    EXPECT_EQ(Get32(st + 266), g_screen->layers[0]->tone);
    // A tone of zero would also match a field that was never written.
    EXPECT_NE(Get32(st + 266), 0);
    // The remaining slots have no picture name, slot 5 with the filter included.
    for (int i = 5; i < 12; ++i) {
        EXPECT_EQ(Name17(st + 338 + 17 * i), "") << i;
    }
    EXPECT_EQ(Get32(st + 542), 0x17);   // slots 0, 1, 2 and 4 held sprites beside the filter
    EXPECT_EQ(Get32(st + 546), 5);      // the font the page's text started with
    EXPECT_EQ(st[550], 200);
    EXPECT_EQ(st[551], 100);
    EXPECT_EQ(st[552], 50);

    // script record: head, frames from the entry block, saved globals, block variables
    ASSERT_EQ(l.frameCount, 4);
    EXPECT_EQ(l.resumePos, s->ResumePos());
    EXPECT_EQ(l.globalsOffset, 17 + 29 * 4);
    EXPECT_EQ(uint32_t(l.globalsSize), s->SavedSize());
    // Twelve bytes cover route and the two elements of met, so the reads below stay inside the
    // vector.
    ASSERT_GE(l.globals.size(), 12u);
    EXPECT_EQ(Get32(l.globals.data()), 12);      // route
    EXPECT_EQ(Get32(l.globals.data() + 8), 4);   // met[1]
    const char* names[] = {"main", "first", "second", "third"};
    // -1 marks main, which declares no variables, so its value check is skipped.
    int32_t values[] = {-1, 21, 31, 42};
    // Follows the expected position of each block's variables. They start right after the globals,
    // in frame order and without gaps, so the position must end at the record's total.
    int32_t at = l.globalsOffset + l.globalsSize;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(l.frames[i].name, names[i]);
        EXPECT_EQ(l.frames[i].varsOffset, at);
        EXPECT_EQ(uint32_t(l.frames[i].varsSize), s->FindBlock(names[i])->varSize);
        at += l.frames[i].varsSize;
        if (values[i] >= 0) {
            ASSERT_GE(l.vars[i].size(), 4u);
            EXPECT_EQ(Get32(l.vars[i].data()), values[i]);
        }
    }
    EXPECT_EQ(at, l.total);
    // The innermost frame has made no call, so its position is the resume position itself.
    EXPECT_EQ(l.frames[3].returnPos, l.resumePos);
    // callers return after their call commands
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(l.frames[i].returnPos, 0) << i;
}

namespace {
// Saved at the second page this gives three frames: main, first and second. The damage test's
// fixed offsets rely on that count, so adding or removing a nested call here means changing them
// too.
const char kSmallStory[] = R"(
sound rain = "se000"
image aya = "ch001.bmp" slot 1 at 120, 30 transparent
image cat = "ch003.bmp" slot 4 at 500, 400
saved var route = 7
saved var met[2]

block main
    ShowWindow
    PlaySe rain, 1
    Image aya
    Image cat
    route = 11
    call first
    > 終わり。##
end

block first
    var depth = 1
    depth = 21
    call second
end

block second
    var depth2
    depth2 = 31
    [綾] 一ページ目。
    page
    depth2 = 32
    > 二ページ目。##
    page
end
)";
}  // namespace

// Saves one good file, then loads 3000 damaged copies. Each copy must either be refused with
// exactly one report or load and survive a few frames. The stage is kept for all of them; only the
// script is new each time.
TEST_F(SlotStage, DamagedSlotFilesFailWithTheMessageOrLoadHarmlessly)
{
    auto s = Open(kSmallStory);
    ASSERT_TRUE(s);
    ASSERT_TRUE(RunUntil(*s, [&] { return s->TextResult() == 1; }));
    ASSERT_TRUE(SaveScriptSlot(*s, 3));
    s.reset();
    const std::string good = ReadFileBytes(SlotFile(3));
    const std::string path = dir.File("main.sct");

    // A fixed seed gives the same damage on every run, so the n printed by a failure leads back to
    // the same file.
    std::mt19937 random(20240611);
    int failed = 0, loaded = 0;
    constexpr int kFiles = 3000;
    for (int n = 0; n < kFiles; ++n) {
        std::string bad = good;
        bool truncated = false;
        switch (random() % 4) {
        case 0:   // cut short anywhere
            // The new length runs from 0 to one less than the full size, so at least one byte is
            // always lost.
            bad.resize(random() % good.size());
            truncated = true;
            break;
        case 1:   // a few bits flipped anywhere
            // One to four flips. Two can hit the same bit and cancel out, so a file from this case
            // may still be good and is allowed to load.
            for (int k = 1 + random() % 4; k > 0; --k)
                bad[random() % bad.size()] ^= char(1 << (random() % 8));
            break;
        case 2: {   // a size, offset or position of the header or the script record's head and frames
            // 573 is the start of the script record. Its head has numbers at +1, +5, +9 and +13;
            // the three frames start at +17, +46 and +75, each with its numbers at +17, +21 and
            // +25.
            static const size_t fields[] = {0, 4, 8, 12, 573 + 1, 573 + 5, 573 + 9, 573 + 13, 573 + 17 + 17,
                                            573 + 17 + 21, 573 + 17 + 25, 573 + 46 + 17, 573 + 46 + 21,
                                            573 + 46 + 25, 573 + 75 + 17, 573 + 75 + 21, 573 + 75 + 25};
            size_t at = fields[random() % std::size(fields)];
            // Mixes limits of the signed and unsigned range with small numbers that can pass as
            // real sizes; 17 and 556 are true values from the header. About half the time a random
            // number is used instead.
            static const uint32_t values[] = {0, 1, 4, 17, 556, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 1000000};
            uint32_t v = random() % 2 ? values[random() % std::size(values)] : uint32_t(random());
            for (int i = 0; i < 4; ++i)
                bad[at + i] = char(v >> (8 * i));
            break;
        }
        default:   // the frame count or a frame's name
            // The count becomes 0 to 7, where 3 is right. Otherwise one of the first four letters
            // of a frame's name is replaced, which may pick the letter already there and leave the
            // file unchanged.
            if (random() % 2)
                bad[573] = char(random() % 8);
            else
                bad[573 + 17 + 29 * (random() % 3) + random() % 4] = char('a' + random() % 26);
            break;
        }
        ASSERT_TRUE(WriteFileBytes(SlotFile(3), bad));
        CScript t;
        ASSERT_TRUE(t.OpenScript(path.c_str()));
        // Cleared for each file, so the count below belongs to this load alone.
        Reports().clear();
        if (!LoadScriptSlot(t, 3)) {
            ++failed;
            ASSERT_EQ(t.Substate(), CScript::kLoadFailed) << n;
            ASSERT_EQ(Reports().size(), 1u) << n;
            ASSERT_EQ(Reports()[0].text1, "ロードに失敗しました") << n;
            continue;
        }
        // Every cut file must be refused, because the lost bytes belong to the script record or
        // something before it.
        ASSERT_FALSE(truncated) << "a file cut to " << bad.size() << " bytes loaded";
        ++loaded;
        // what loaded must run: a few frames of the story (a damaged register may make a
        // command report a bad address; that is the script's own error handling)
        for (int f = 0; f < 8; ++f) {
            t.Update();
            CPlatform::Get().Sleep(16);
        }
    }
    // Guards the mix of damage. Cut files alone come to about 750, a quarter, so other kinds must
    // be refused as well; and enough files must load for the frames above to be a real test.
    EXPECT_GT(failed, kFiles / 4);
    EXPECT_GT(loaded, kFiles / 10);
}

// The save is made inside ask, but the story resumes at the page's text in main. Each round loads
// the file the round before wrote, so a resume point that drifts or picks up the frame of ask
// shows in the next load.
TEST_F(SlotStage, ASlotLoadedAndSavedAgainBeforeTheNextPageResumesInTheSamePlace)
{
    // the page's text is in main, its choices in a block main calls
    const char story[] = R"(
saved var picked

block main
    ShowWindow
    > 前のページ。
    page
    > どちらにしますか。
    call ask
    > 選んだ。##
end

block ask
    var asked = 3
    asked = 9
    choice picked
        "はい" = 1
        "いいえ" = 2
    end
end
)";
    auto s = Open(story);
    ASSERT_TRUE(s);
    ASSERT_TRUE(RunUntil(*s, [&] { return s->Substate() == CScript::kChoice; }));
    ASSERT_TRUE(SaveScriptSlot(*s, 1));
    s.reset();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        NewStage();
        auto t = Open(story);
        ASSERT_TRUE(t);
        ASSERT_TRUE(LoadScriptSlot(*t, 1));
        // One frame, though two existed at the save: at the page's text, ask had not been called
        // yet.
        ASSERT_EQ(t->Frames().Count(), 1);
        ASSERT_TRUE(RunUntil(*t, [&] { return t->Substate() == CScript::kChoice; }));
        // Running on from the page calls ask again, so the next save is once more made two frames
        // deep.
        ASSERT_EQ(t->Frames().Count(), 2);
        // saved again at once: no page passed since the load
        ASSERT_TRUE(SaveScriptSlot(*t, 1));
    }
    NewStage();
    auto u = Open(story);
    ASSERT_TRUE(u);
    ASSERT_TRUE(LoadScriptSlot(*u, 1));
    EXPECT_EQ(u->Frames().Count(), 1);
    ASSERT_TRUE(RunUntil(*u, [&] { return u->Substate() == CScript::kChoice; }));
    EXPECT_EQ(u->MessageWindow()->choiceCount, 2);
    EXPECT_TRUE(Reports().empty());
}

// count is 5 at the page's text and 6 at the choice. The file must hold the 5, because the
// addition runs again after loading; storing the live 6 would give 7 at the choice.
TEST_F(SlotStage, VariablesOfThePageBlockSurviveACallBetweenThePageAndTheSave)
{
    // the page starts in main; a call and its return come before the save
    const char story[] = R"(
saved var picked

block main
    var count = 1
    ShowWindow
    > 前のページ。
    page
    count = 5
    > どちらにしますか。
    call helper
    count += 1
    choice picked
        "はい" = 1
        "いいえ" = 2
    end
    > 選んだ。##
end

block helper
    var h
    h = 2
end
)";
    auto s = Open(story);
    ASSERT_TRUE(s);
    ASSERT_TRUE(RunUntil(*s, [&] { return s->Substate() == CScript::kChoice; }));
    // The live value has already moved on from the page's value, so the load check below can tell
    // the two apart.
    ASSERT_EQ(BlockVar(*s, "main"), 6);
    ASSERT_TRUE(SaveScriptSlot(*s, 1));
    s.reset();
    NewStage();
    auto t = Open(story);
    ASSERT_TRUE(t);
    ASSERT_TRUE(LoadScriptSlot(*t, 1));
    EXPECT_EQ(BlockVar(*t, "main"), 5);   // as at the page's text, which runs again
    ASSERT_TRUE(RunUntil(*t, [&] { return t->Substate() == CScript::kChoice; }));
    EXPECT_EQ(BlockVar(*t, "main"), 6);
}

// The page's text is in tell, which has returned by the time the choice appears. The resume
// position then lies in a block with no call frame, so the save returns false.
TEST_F(SlotStage, ASaveAfterThePageBlockReturnedIsRefusedAndKeepsTheOldFile)
{
    const char story[] = R"(
block main
    ShowWindow
    call tell
    choice
        "はい" = 1
        "いいえ" = 2
    end
end

block tell
    > 前のページ。
    page
    > どちらにしますか。
end
)";
    // Stands for an earlier save. It only has to be recognised afterwards and is never loaded.
    ASSERT_TRUE(WriteFileBytes(SlotFile(7), "old"));
    auto s = Open(story);
    ASSERT_TRUE(s);
    ASSERT_TRUE(RunUntil(*s, [&] { return s->Substate() == CScript::kChoice; }));
    // Makes sure the refusal is tested for the right cause: the resume point still names the block
    // that has returned.
    ASSERT_STREQ(s->ResumeBlock(), "tell");
    EXPECT_FALSE(SaveScriptSlot(*s, 7));
    EXPECT_EQ(ReadFileBytes(SlotFile(7)), "old");
    // A refused save must not be remembered as the last slot either; it would have been 8.
    EXPECT_EQ(save->LastSlot(), 0);
}
