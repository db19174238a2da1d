// Scripts written in the story language and compiled by the kit run on the machine.
#include <gtest/gtest.h>

#include "base/StoryFlags.h"
#include "kit/story/StoryCompiler.h"
#include "script/Script.h"
#include "tests/script/ScriptTestSupport.h"
#include "text/MessageWindow.h"

namespace {

// A diagnostic fails the test even when the compiler still reports success, so no story here can
// pass with a complaint outstanding. Null means that the compile or the opening failed, and
// callers check it with ASSERT_TRUE before they use the machine.
std::unique_ptr<CScript> CompileAndOpen(const CTempDir& dir, const std::string& source)
{
    StoryCompileResult r = CompileStory("test.story", source);
    for (const auto& d : r.diagnostics) {
        ADD_FAILURE() << d.Format();
    }
    if (!r.ok) {
        return nullptr;
    }
    std::string path = dir.File("story.sct");
    WriteFileBytes(path, std::string(r.script.begin(), r.script.end()));
    auto s = std::make_unique<CScript>();
    return s->OpenScript(path.c_str()) ? std::move(s) : nullptr;
}

// The offset counts bytes from the start of the global area, where the vars lie four bytes apart
// in the order of their declaration. In the first test that puts fresh at 0, kept at 4, number at
// 8 and loops at 12.
int32_t GlobalInt(CScript& s, uint32_t offset) { return sct::ReadI32(s.Resolve(sct::kGlobalBit | offset, 4)); }

}  // namespace

TEST(StoryScripts, BlocksStringsAndLoops)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    Reports().clear();
    auto s = CompileAndOpen(dir, R"(
var fresh
var kept
var number
var loops
string wide[16]

block main
 call counter
 call counter
 call keeper
 call keeper
 IntToWideStr wide, -45
 number = StrToInt(wide)
 while loops < 100
  loops = loops + 1
 end
 AllowMenu 0
end

block counter
 var c
 c = c + 1
 fresh = fresh + c
end

block keeper keep
 var c
 c = c + 1
 kept = kept + c
end
)");
    ASSERT_TRUE(s);
    // AllowMenu 0 is the last command of main, so the menu being refused is the sign that the
    // story got that far. The cap of 40 frames turns a story that hangs into a failed check.
    for (int i = 0; i < 40 && s->MenuAllowed(); ++i) {
        s->Update();
    }
    EXPECT_FALSE(s->MenuAllowed());
    EXPECT_EQ(GlobalInt(*s, 0), 2);    // 1 + 1: each call starts from the file's values
    EXPECT_EQ(GlobalInt(*s, 4), 3);    // 1 + 2: the kept block remembers
    EXPECT_EQ(GlobalInt(*s, 8), -45);
    EXPECT_EQ(GlobalInt(*s, 12), 100);
    EXPECT_TRUE(Reports().empty());
}

TEST(StoryScripts, TextAndShadowColoursReachTheWindow)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    Reports().clear();
    auto s = CompileAndOpen(dir, "block main\n TextColor 10, 20, 30\n ShadowColor 40, 50, 60\n AllowMenu 0\nend\n");
    ASSERT_TRUE(s);
    for (int i = 0; i < 20 && s->MenuAllowed(); ++i)
        s->Update();
    ASSERT_NE(s->MessageWindow(), nullptr);
    uint8_t r, g, b;
    s->MessageWindow()->GetTextColor(r, g, b);
    // 10 + 20 + 30.
    EXPECT_EQ(r + g + b, 60);
    s->MessageWindow()->GetShadowColor(r, g, b);
    EXPECT_EQ(r, 40);
    EXPECT_EQ(g, 50);
    EXPECT_EQ(b, 60);
}

// The backlog opened from the choices of a story that hid its window before them: closing it
// hides the window again and gives the choices back; a window the story left shown stays.
TEST(StoryScripts, TheBacklogClosedAtAChoiceLeavesTheWindowAsTheStoryHadIt)
{
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "window hidden before the choices" : "window shown with the choices");
        CTempDir dir;
        CHeadlessScope scope(dir);
        Reports().clear();
        auto s = CompileAndOpen(dir, std::string("block main\n ShowWindow\n > 一行目\n page\n") +
                                         (hidden ? " HideWindow\n" : " > どちらにする？\n") +
                                         " choice\n  \"a\"\n  \"b\"\n end\nend\n");
        ASSERT_TRUE(s);
        // Sleep moves the clock on by 16 ms a frame, which gives the text and the page up to 32
        // seconds of story time to reach the choice.
        for (int i = 0; i < 2000 && s->Substate() != CScript::kChoice; ++i) {
            s->Update();
            CPlatform::Get().Sleep(16);
        }
        ASSERT_EQ(s->Substate(), CScript::kChoice);
        CMessageWindow* w = s->MessageWindow();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->ChoicesVisible());
        EXPECT_EQ(w->visible, !hidden);
        s->OnWheelUp();
        EXPECT_TRUE(w->visible) << "the backlog shows in the window";
        EXPECT_FALSE(w->ChoicesVisible());
        s->OnWheelDown();
        EXPECT_TRUE(w->ChoicesVisible());
        EXPECT_EQ(w->visible, !hidden);
        EXPECT_EQ(s->Substate(), CScript::kChoice);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(Reports().empty()) << Reports().front().text1;
    }
}
