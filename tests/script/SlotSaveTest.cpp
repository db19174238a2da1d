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

namespace {
// The read bytes of block `block`'s marks in the data00.sav now on disk ("" when it holds none).
std::string MarksOnDisk(const std::string& path, size_t block = 0)
{
    std::string bytes = ReadFileBytes(path);
    CReadMarks marks;
    if (bytes.size() <= 120 ||
        !CSaveData::ParseReadMarks(reinterpret_cast<const uint8_t*>(bytes.data()) + 120, bytes.size() - 120, marks) ||
        block >= marks.blocks.size())
        return "";
    std::string read;
    for (int i = 0; i < marks.blocks[block].markCount; ++i)
        read += char('0' + marks.blocks[block].Read(i));
    return read;
}
}  // namespace

TEST_F(SlotFixture, NewReadMarksReachTheDiskWithinSecondsNotOnlyAtTheEnd)
{
    const char story[] = R"(
block main
    > 一。
    page
    > 二。
    page
    > 三。
    Wait 60
    page
    > 四。
    page
    > 五。##
end
)";
    StoryCompileResult r = CompileStory("marks.story", story);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(WriteFileBytes(dir.Path() + "game/at", std::string(r.readMarks.begin(), r.readMarks.end())));
    // the program starts with the table of this script
    g_saveData = nullptr;
    save.reset();
    save = std::make_unique<CSaveData>();
    g_saveData = save.get();
    ASSERT_NE(save->ReadMarks(), nullptr);
    auto s = Open(story);
    ASSERT_TRUE(s);
    const std::string sys = dir.Path() + "save/data00.sav";
    CReadMarkBlock& marks = save->ReadMarks()->blocks[0];
    ASSERT_EQ(marks.markCount, 4);
    auto runUntilRead = [&](int k) {
        for (int i = 0; i < 2000 && !marks.Read(k); ++i) {
            s->Update();
            CPlatform::Get().Sleep(16);
        }
        return marks.Read(k) == 1;
    };
    // the first page read is written at once
    ASSERT_TRUE(runUntilRead(0));
    EXPECT_EQ(MarksOnDisk(sys), "1000");
    // the next one comes within the interval: it waits
    ASSERT_TRUE(runUntilRead(1));
    EXPECT_EQ(MarksOnDisk(sys), "1000");
    EXPECT_TRUE(save->ReadMarksPending());
    // six seconds later a new page writes everything marked so far
    ASSERT_TRUE(runUntilRead(2));
    EXPECT_EQ(MarksOnDisk(sys), "1110");
    EXPECT_FALSE(save->ReadMarksPending());
    ASSERT_TRUE(runUntilRead(3));
    EXPECT_EQ(MarksOnDisk(sys), "1110");   // a crash now loses only this last page
    // a page read again is no new mark: nothing is written for it
    std::string before = ReadFileBytes(sys);
    CPlatform::Get().Sleep(kReadMarksWriteInterval);
    s->SetPc(0);
    for (int i = 0; i < 200 && s->LastMatchedMark() != 0; ++i) {
        s->Update();
        CPlatform::Get().Sleep(16);
    }
    ASSERT_EQ(s->LastMatchedMark(), 0);   // the first page was passed again
    EXPECT_EQ(ReadFileBytes(sys), before);
    s.reset();
    // the program end writes the rest
    g_saveData = nullptr;
    save.reset();
    EXPECT_EQ(MarksOnDisk(sys), "1111");
}
