// A story saved into a slot and loaded back into a freshly opened script.
#include <gtest/gtest.h>

#include "config/Config.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Files.h"
#include "save/SaveData.h"
#include "script/ScriptFormat.h"
#include "script/ScriptSave.h"
#include "script/ScriptState.h"
#include "tests/script/ScriptTestSupport.h"

namespace {
const char kStory[] = R"(
saved var route = 7
saved var met[2]
var scratch

block main
    route = 11
    met[1] = 4
    call side
end

block side
    var visits
    visits = 5
    > 一ページ目。
    page
    visits = 6
    > 二ページ目。
    page
    EndStory
end
)";

struct SlotFixture : ::testing::Test {
    CTempDir dir;
    CHeadlessScope scope{dir};
    CConfig config;
    std::unique_ptr<CSaveData> save;
    void SetUp() override
    {
        g_config = &config;
        config.SetDataPath((dir.Path() + "game").c_str());
        config.SetSavePath((dir.Path() + "save").c_str());
        CPlatform::Get().Files().MakeDirs(dir.Path() + "save");
        save = std::make_unique<CSaveData>();
        g_saveData = save.get();
        Reports().clear();
    }
    void TearDown() override
    {
        g_saveData = nullptr;
        save.reset();
        g_config = nullptr;
    }
    std::unique_ptr<CScript> Open(const std::string& source, const char* name = "main.sct")
    {
        StoryCompileResult r = CompileStory("slot.story", source);
        for (const auto& d : r.diagnostics)
            ADD_FAILURE() << d.Format();
        if (!r.ok)
            return nullptr;
        std::string path = dir.File(name);
        WriteFileBytes(path, std::string(r.script.begin(), r.script.end()));
        auto s = std::make_unique<CScript>();
        return s->OpenScript(path.c_str()) ? std::move(s) : nullptr;
    }
};

int32_t GlobalInt(CScript& s, uint32_t offset) { return sct::ReadI32(s.Resolve(sct::kGlobalBit | offset, 4)); }
int32_t BlockVar(CScript& s, const char* block)
{
    ScriptBlock* b = s.FindBlock(block);
    return b && b->code ? sct::ReadI32(b->code.get() + b->varOffset) : -1;
}
}  // namespace

TEST_F(SlotFixture, SavedStoryLoadsBackAtThePage)
{
    auto s = Open(kStory);
    ASSERT_TRUE(s);
    // run to the first page: the snapshot then holds route 11 and visits 5
    for (int i = 0; i < 400 && s->ResumePos() == 0; ++i)
        s->Update();
    ASSERT_NE(s->ResumePos(), 0);
    int32_t resume = s->ResumePos();
    ASSERT_TRUE(SaveScriptSlot(*s, 2));
    EXPECT_EQ(save->LastSlot(), 3);

    auto t = Open(kStory);
    ASSERT_TRUE(t);
    ASSERT_TRUE(LoadScriptSlot(*t, 2));
    EXPECT_EQ(t->Substate(), CScript::kRestore);
    EXPECT_EQ(GlobalInt(*t, 0), 11);   // route
    EXPECT_EQ(GlobalInt(*t, 8), 4);    // met[1]
    EXPECT_EQ(t->Frames().Count(), 2);
    EXPECT_STREQ(t->Frames().Tail()->name, "side");
    EXPECT_EQ(BlockVar(*t, "side"), 5);
    EXPECT_EQ(static_cast<int32_t>(t->Pc()), resume);
    EXPECT_TRUE(Reports().empty());
    // the restored story goes on from the page
    for (int i = 0; i < 400 && !t->Ended(); ++i)
        t->Update();
}

TEST_F(SlotFixture, LoadFailuresReportAndStop)
{
    auto s = Open(kStory);
    ASSERT_TRUE(s);
    EXPECT_FALSE(LoadScriptSlot(*s, 9));   // no such file
    EXPECT_EQ(s->Substate(), CScript::kLoadFailed);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].text1, "ロードに失敗しました");

    // a save made with another script (other saved globals) is refused, not copied
    for (int i = 0; i < 400 && s->ResumePos() == 0; ++i)
        s->Update();
    ASSERT_TRUE(SaveScriptSlot(*s, 4));
    auto other = Open("saved var a\nsaved var b\nsaved var c\nsaved var d\nblock main\n    page\nend\n", "other.sct");
    ASSERT_TRUE(other);
    Reports().clear();
    EXPECT_FALSE(LoadScriptSlot(*other, 4));
    EXPECT_EQ(other->Substate(), CScript::kLoadFailed);
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(SlotFixture, StateRecordTakesTimeLiveAndSnapshotFields)
{
    auto s = Open(kStory);
    ASSERT_TRUE(s);
    for (int i = 0; i < 400 && s->ResumePos() == 0; ++i)
        s->Update();
    s->LiveState()[state::kGameDayIndex] = 3;                // live value
    s->SnapshotState()[state::kFontIndex] = 9;               // snapshot value
    s->LiveState()[state::kFontIndex] = 1;
    ASSERT_TRUE(SaveScriptSlot(*s, 0));
    std::vector<uint8_t> st, sc;
    ASSERT_TRUE(save->ReadSlot(0, st, sc));
    EXPECT_EQ(st[state::kGameDayIndex], 3);
    EXPECT_EQ(st[state::kFontIndex], 9);
    uint16_t year = static_cast<uint16_t>(st[0] | (st[1] << 8));
    EXPECT_GE(year, 2024);
    EXPECT_GE(st[state::kMonth], 1);
    EXPECT_LE(st[state::kMonth], 12);
    EXPECT_EQ(st[state::kMusic], 0);   // no music plays
}
