// Rollback through the application: a page gone back to is what loading a save made on it
// gives, field by field and then frame by frame as the story goes on; a choice reached by
// rolling back takes either answer; rolling forward repeats the answers given; going on any
// other way drops the pages ahead; nothing before the first page; the backlog's page.
#include "tests/screens/AppFixture.h"

#include <cstring>

#include "platform/Screenshot.h"
#include "platform/Types.h"
#include "script/ScriptSave.h"
#include "text/MessageWindow.h"
#include "text/StatusPanel.h"

using namespace appfixture;

namespace {
const char kRollbackStory[] = R"(
image first = "bg01.bmp" slot 0 at 0, 0
image second = "bg02.bmp" slot 0 at 0, 0
image third = "bg03.bmp" slot 0 at 0, 0
image mark = "sg014.bmp" slot 2 at 30, 20
sound bgm01, bgm11
saved var pages = 0
saved var answer = 0

block main
    TextColor 250, 200, 100
    ShowWindow
    ChangeImage first
    PlayBgm bgm01, 1
    pages = 1
    [甲] 一ページ目。##
    page
    ChangeImage second
    ImageWith mark, 0
    pages = 2
    Voice "svo0002"
    [乙] 二ページ目。##
    page
    pages = 3
    > どちらにする？##
    choice answer
     "赤" = 1
     "青" = 2
    end
    page
    if answer == 1
     ChangeImage third
    end
    StopBgm
    PlayBgm bgm11, 1
    pages = 4
    > 四ページ目。##
    page
    pages = 5
    > 五ページ目。##
    page
end
)";

// What a page is, as far as the player can tell and a save stores it.
struct PageState {
    int32_t regs[16];
    std::vector<uint8_t> globals;
    std::string layers[5];
    int x[5], y[5], visible[5], tone[5];
    std::string music, name, voice, lines;
    int windowShown, windowVisible, panelShown, font, substate;
    uint8_t colour[3];
    uint32_t pc;
    int frames;
};

}  // namespace

class RollbackTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        StoryCompileResult r = CompileStory("main.story", kRollbackStory);
        for (const auto& d : r.diagnostics)
            ADD_FAILURE() << d.Format();
        ASSERT_TRUE(r.ok);
        ASSERT_TRUE(WriteFileBytes(dir.File("main.sct"), std::string(r.script.begin(), r.script.end())));
    }
    CScript& S() { return *app->story; }
    static std::string Layer(int i)
    {
        CSprite* s = g_screen ? g_screen->layers[i] : nullptr;
        return (s && s->Name()) ? s->Name() : "";
    }
    // the saved variables, in their order: pages, then answer
    int32_t Answer() { int32_t v; std::memcpy(&v, S().GlobalArea() + S().SavedOffset() + 4, 4); return v; }
    int32_t PagesVar() { int32_t v; std::memcpy(&v, S().GlobalArea() + S().SavedOffset(), 4); return v; }
    bool Waits() { return app->story && !Busy() && S().CanSave() && S().TextResult() == 1; }
    void Settle() { ASSERT_TRUE(RunUntil([&] { return Waits() || (app->story && S().Substate() == CScript::kChoice && !Busy()); })); RunFor(100); }
    void Next()
    {
        Click(320, 240);
        RunFor(30);
        Settle();
    }
    void Left()
    {
        Key(VK_LEFT);
        Settle();
    }
    void Right()
    {
        Key(VK_RIGHT);
        Settle();
    }
    // Reaches page n (1..5) answering `answer` at the choice.
    void ToPage(int n, int answer = 1)
    {
        ToStory();
        Settle();
        while (PagesVar() < n) {
            if (S().Substate() == CScript::kChoice) {
                Click(320, answer == 1 ? 172 : 228);
                RunFor(30);
                Settle();
            } else {
                Next();
            }
        }
    }
    PageState Capture()
    {
        PageState p{};
        CScript& s = S();
        for (int i = 0; i < 16; ++i)
            p.regs[i] = s.Register(i);
        p.globals.assign(s.GlobalArea(), s.GlobalArea() + s.GlobalSize());
        for (int i = 0; i < 5; ++i) {
            CSprite* l = g_screen->layers[i];
            p.layers[i] = l && l->Name() ? l->Name() : "";
            p.x[i] = l ? l->x : -1;
            p.y[i] = l ? l->y : -1;
            p.visible[i] = l ? l->visible : -1;
            p.tone[i] = l ? l->tone : -1;
        }
        const char* m = g_soundManager->GetBgmName();
        p.music = m ? m : "";
        CMessageWindow* w = s.MessageWindow();
        p.name = w->name;
        p.voice = w->voiceName;
        for (auto& l : w->pageLines)
            p.lines += std::string(l, strnlen(l, kPageLineBytes)) + "|";
        p.windowShown = s.WindowShown();
        p.windowVisible = s.WindowVisible();
        p.panelShown = s.PanelShown();
        p.font = w->fontIndex;
        w->GetTextColor(p.colour[0], p.colour[1], p.colour[2]);
        p.substate = s.Substate();
        p.pc = s.Pc();
        p.frames = s.Frames().Count();
        return p;
    }
    static void ExpectSame(const PageState& a, const PageState& b)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(a.regs[i], b.regs[i]) << "r" << i;
        EXPECT_EQ(a.globals, b.globals) << "the variables";
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            EXPECT_EQ(a.layers[i], b.layers[i]);
            EXPECT_EQ(a.x[i], b.x[i]);
            EXPECT_EQ(a.y[i], b.y[i]);
            EXPECT_EQ(a.visible[i], b.visible[i]);
            EXPECT_EQ(a.tone[i], b.tone[i]);
        }
        EXPECT_EQ(a.music, b.music);
        EXPECT_EQ(a.name, b.name) << "the name plate";
        EXPECT_EQ(a.voice, b.voice);
        EXPECT_EQ(a.lines, b.lines) << "the text written";
        EXPECT_EQ(a.windowShown, b.windowShown);
        EXPECT_EQ(a.windowVisible, b.windowVisible);
        EXPECT_EQ(a.panelShown, b.panelShown);
        EXPECT_EQ(a.font, b.font);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a.colour[i], b.colour[i]) << "the text colour";
        EXPECT_EQ(a.substate, b.substate);
        EXPECT_EQ(a.pc, b.pc);
        EXPECT_EQ(a.frames, b.frames);
    }
    // A digest of every frame presented while the story goes on from the page: two clicks,
    // 10 ms a frame.
    std::vector<uint64_t> FramesOn()
    {
        std::vector<uint64_t> out;
        auto digest = [&] {
            const CPixelSurface* p = Platform().Display().Presented();
            uint64_t h = 1469598103934665603ull;
            for (int y = 0; p && y < 480; y += 2)
                for (int x = 0; x < 640; x += 3)
                    if (!(x >= 568 && x < 616 && y >= 436 && y < 480))   // the click icon's animation keeps the clock's time
                        h = (h ^ p->GetPixel(x, y)) * 1099511628211ull;
            return h;
        };
        Move(320, 240);   // the pointer where the clicks go, in both runs
        Frame();
        out.push_back(digest());
        if (const char* d = std::getenv("TB_ROLLBACK_SHOTS"))
            SaveScreenshot(*Platform().Display().Presented(), d, 0);
        for (int click = 0; click < 2; ++click) {
            Click(320, 240);
            for (int f = 0; f < 80; ++f) {
                Frame();
                out.push_back(digest());
            }
        }
        return out;
    }
};

TEST_F(RollbackTest, APageRolledBackToIsTheLoadOfASaveMadeOnIt)
{
    ToPage(2);
    ASSERT_TRUE(SaveScriptSlot(S(), 3));
    size_t filedOnPage2 = S().MessageWindow()->backlogCount;
    Next();   // the question
    Next();   // the choices
    Click(320, 172);
    RunFor(30);
    Settle();
    ASSERT_EQ(PagesVar(), 4);
    EXPECT_EQ(Layer0(), "bg03");
    Left();   // the question
    Left();   // page 2
    ASSERT_EQ(PagesVar(), 2);
    PageState rolled = Capture();
    EXPECT_EQ(S().MessageWindow()->backlogCount, static_cast<int>(filedOnPage2)) << "the backlog up to the page";
    EXPECT_EQ(Layer(2), "sg014");
    std::vector<uint64_t> rolledFrames = FramesOn();

    // the same page loaded from the save
    app->OpenLoadScreen();
    ASSERT_TRUE(app->saveLoad);
    app->saveLoad->chosenSlot = 3;
    app->saveLoad->outcome = 1;
    app->OnKeyUp(VK_F1);
    ASSERT_FALSE(app->saveLoad);
    RunFor(2000);
    Settle();
    ASSERT_EQ(PagesVar(), 2);
    PageState loaded = Capture();
    ExpectSame(rolled, loaded);
    std::vector<uint64_t> loadedFrames = FramesOn();
    ASSERT_EQ(rolledFrames.size(), loadedFrames.size());
    for (size_t i = 0; i < rolledFrames.size(); ++i)
        EXPECT_EQ(rolledFrames[i], loadedFrames[i]) << "frame " << i << " after the page";
}

TEST_F(RollbackTest, BothAnswersOfAChoiceReachedByRollingBack)
{
    ToPage(4, 1);
    EXPECT_EQ(Answer(), 1);
    EXPECT_EQ(Layer0(), "bg03");
    EXPECT_EQ(std::string(g_soundManager->GetBgmName()), "bgm11");
    Left();
    ASSERT_EQ(PagesVar(), 3);
    EXPECT_EQ(Layer0(), "bg02") << "the picture of the question's page";
    EXPECT_EQ(std::string(g_soundManager->GetBgmName()), "bgm01") << "the music of the question's page";
    Next();
    ASSERT_EQ(S().Substate(), CScript::kChoice);
    Click(320, 228);
    RunFor(30);
    Settle();
    EXPECT_EQ(PagesVar(), 4);
    EXPECT_EQ(Answer(), 2);
    EXPECT_EQ(Layer0(), "bg02") << "the other answer's road";
    // the pages of the first answer are gone: nothing ahead to roll forward to
    CScript* before = app->story;
    Key(VK_RIGHT);
    RunFor(50);
    EXPECT_EQ(app->story, before);
    EXPECT_EQ(PagesVar(), 4);
    // and back again, the first answer once more
    Left();
    Next();
    Click(320, 172);
    RunFor(30);
    Settle();
    EXPECT_EQ(Answer(), 1);
    EXPECT_EQ(Layer0(), "bg03");
}

TEST_F(RollbackTest, RollingForwardRepeatsTheAnswersUpToWhereTheRollbackBegan)
{
    ToPage(5, 2);
    for (int want : {4, 3, 2, 1}) {
        Left();
        EXPECT_EQ(PagesVar(), want);
    }
    // the first page: nothing further back
    CScript* first = app->story;
    uint64_t instance = first->Instance();
    Key(VK_LEFT);
    RunFor(100);
    EXPECT_EQ(app->story, first);
    EXPECT_EQ(app->story->Instance(), instance);
    for (int want : {2, 3, 4, 5}) {
        Right();
        EXPECT_EQ(PagesVar(), want);
        if (want >= 4) {
            EXPECT_EQ(Answer(), 2) << "the answer given before";
        }
    }
    CScript* last = app->story;
    Key(VK_RIGHT);
    RunFor(50);
    EXPECT_EQ(app->story, last) << "past the page where the rollback began";

    // a click forward from a rolled-back page drops what lay ahead
    Left();
    Left();
    Left();
    ASSERT_EQ(PagesVar(), 2);
    Next();
    ASSERT_EQ(PagesVar(), 3);
    CScript* clicked = app->story;
    Key(VK_RIGHT);
    RunFor(50);
    EXPECT_EQ(app->story, clicked) << "a page ahead survived going on";
    EXPECT_EQ(PagesVar(), 3);
    Left();
    EXPECT_EQ(PagesVar(), 2) << "the pages behind stay";
}

TEST_F(RollbackTest, SkipAndAutoStopAndTheBacklogsPageIsGoneBackTo)
{
    ToPage(4);
    Key(VK_F3);
    RunFor(20);
    ASSERT_TRUE(autoFlag);
    Key(VK_LEFT);
    EXPECT_FALSE(autoFlag);
    EXPECT_FALSE(S().AutoMode());
    Settle();
    EXPECT_EQ(PagesVar(), 3);
    Next();
    Click(320, 172);
    RunFor(30);
    Settle();
    Next();   // page 5
    ASSERT_EQ(PagesVar(), 5);

    // the backlog two pages back shows the question; Left there goes to that page
    app->OnWheelUp();
    app->OnWheelUp();
    ASSERT_TRUE(S().BacklogOpen());
    std::string shown = S().MessageWindow()->pageLines[0];
    Left();
    EXPECT_FALSE(S().BacklogOpen());
    EXPECT_EQ(PagesVar(), 3);
    EXPECT_EQ(std::string(S().MessageWindow()->pageLines[0]), shown);
    EXPECT_EQ(S().MessageWindow()->backlogCount, 2) << "pages 1 and 2 before it";

    // the voice of a page shown in the restored backlog plays again with Backspace
    app->OnWheelUp();
    ASSERT_TRUE(S().BacklogOpen());
    EXPECT_STREQ(S().MessageWindow()->voiceName, "svo0002");
    g_soundManager->StopVoice();
    Key(VK_BACK);
    EXPECT_EQ(g_soundManager->NameOf(kChannelVoice), std::string("svo0002"));

    // the unlocks and the system record are not rolled back
    g_saveData->SetLastSlot(7);
    app->OnWheelDown();
    Left();
    EXPECT_EQ(PagesVar(), 2);
    EXPECT_EQ(g_saveData->LastSlot(), 7);
}

// The first page of a fresh script has no page command before it; a save there (and so the
// rollback to it) is still that page, not the empty state of a script just opened.
TEST_F(RollbackTest, ASaveOnTheFirstPageIsThatPage)
{
    ToStory();
    Settle();
    ASSERT_EQ(PagesVar(), 1);
    PageState first = Capture();
    ASSERT_TRUE(SaveScriptSlot(S(), 4));
    Next();
    app->OpenLoadScreen();
    ASSERT_TRUE(app->saveLoad);
    app->saveLoad->chosenSlot = 4;
    app->saveLoad->outcome = 1;
    app->OnKeyUp(VK_F1);
    RunFor(2000);
    Settle();
    ExpectSame(first, Capture());
}

// The pages kept are the backlog's 100: the oldest go, and Left stops at the oldest kept.
TEST_F(RollbackTest, AHundredPagesAreKeptAndTheirMemoryStaysSmall)
{
    StoryCompileResult r = CompileStory("main.story", R"(
image first = "bg01.bmp" slot 0 at 0, 0
saved var pages = 0
block main
    ShowWindow
    ChangeImage first
    while pages < 130
     pages = pages + 1
     > 長い物語の一ページ。##
     page
    end
end
)");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(WriteFileBytes(dir.File("main.sct"), std::string(r.script.begin(), r.script.end())));
    ToStory();
    Settle();
    while (PagesVar() < 120)
        Next();
    EXPECT_EQ(app->rollback.Count(), CRollback::kPages);
    EXPECT_LT(app->rollback.Bytes(), size_t(1) << 20) << "a megabyte for a hundred pages";
    for (int i = 0; i < 99; ++i)
        Left();
    EXPECT_EQ(PagesVar(), 21);
    EXPECT_EQ(S().MessageWindow()->backlogCount, 20) << "the backlog up to the oldest kept page";
    CScript* oldest = app->story;
    Key(VK_LEFT);
    RunFor(50);
    EXPECT_EQ(app->story, oldest);
}
