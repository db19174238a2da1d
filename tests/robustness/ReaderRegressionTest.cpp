// Inputs the fuzz targets found, kept as cases: each once crashed, hung or exhausted memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Files.h"
#include "script/Script.h"
#include "tests/script/MachineChoice.h"
#include "tests/support/TestSupport.h"

namespace {

// The largest nothrow array allocation since the last reset: the script loader allocates its
// areas this way, so a size taken from a damaged header shows here.
size_t g_largestNothrowArray = 0;

struct ScriptFiles : ::testing::Test {
    CTempDir dir;
    CHeadlessScope scope{dir};
    std::string Write(const std::vector<uint8_t>& bytes)
    {
        std::string path = dir.File("main.sct");
        WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
};

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// A compiled script of one block "main" whose table entry says `codeSize` bytes, with
// `globalSize` bytes of global area declared in the header; the file holds 6 of each.
std::vector<uint8_t> OneBlockScript(uint32_t globalSize, uint32_t codeSize)
{
    std::vector<uint8_t> v = {'M', 'S', 'C', '\n', 0, 0, 0, 0, /*version*/ 1, 0};
    Put32(v, globalSize);              // 10: global area size
    v.resize(32, 0);
    Put32(v, 3);                       // chunk: the block table
    Put32(v, 1);                       //   one entry
    const size_t entry = v.size();
    v.resize(entry + 35, 0);
    std::memcpy(&v[entry], "main", 4);            // name[17], keepLoaded at 17
    const uint32_t codeOffset = uint32_t(entry + 35 + 6);
    std::memcpy(&v[entry + 19], &codeOffset, 4);  // offset
    std::memcpy(&v[entry + 23], &codeSize, 4);    // size
    v.insert(v.end(), 6, 0);                      // the global area's bytes
    v.insert(v.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});   // code: nops
    return v;
}

}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    g_largestNothrowArray = std::max(g_largestNothrowArray, n);
    return std::malloc(n ? n : 1);
}
// every array form goes through malloc, so each delete[] matches its new[]
void* operator new[](std::size_t n)
{
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// script_fuzz: a block entry claiming 0x68000002 bytes made the loader allocate 1.7 GB before
// finding that the file is 13 KB; the global area's size was taken on trust the same way.
TEST_F(ScriptFiles, SizesBeyondTheFileAreRefusedBeforeAllocating)
{
    struct Case {
        uint32_t global, code;
        bool opens;
    } cases[] = {
        {6, 6, true},
        {6, 0x68000002u, false},
        {0x7FFFFFF0u, 6, false},
        {6, 7, false},   // one byte past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "global " << c.global << " code " << c.code);
        std::string path = Write(OneBlockScript(c.global, c.code));
        g_largestNothrowArray = 0;
        CScript s;
        EXPECT_EQ(s.OpenScript(path.c_str()), c.opens);
        EXPECT_LT(g_largestNothrowArray, 4096u);
    }
}

// script_fuzz: a story that loops without ever reaching a command held the first frame
// forever (and a later one did the same with a long run of instructions between its jumps).
// The machine now stops for the frame once its budget is spent and goes on in the next.
TEST_F(ScriptFiles, ALoopWithoutCommandsStillEndsEachFrame)
{
    StoryCompileResult r = CompileStory("loop.story", "block main\n var i\n while i == 0\n end\nend\n");
    ASSERT_TRUE(r.ok);
    CScript s;
    ASSERT_TRUE(s.OpenScript(Write(r.script).c_str()));
    for (int frame = 0; frame < 2; ++frame) {
        s.Update();
        EXPECT_FALSE(s.Halted());
        EXPECT_EQ(s.Substate(), CScript::kRun);
    }
}

// script_fuzz: ShuffleDeck with n = 0x7FFF0000 built a deck of eight gigabytes and began
// 8.6 billion swaps. A deck beyond what rand() can reach is refused: no cards to draw.
TEST_F(ScriptFiles, AHugeDeckIsRefusedAndASmallOneStillShuffles)
{
    StoryCompileResult r = CompileStory("deck.story", "var a\nvar b\nblock main\n ShuffleDeck 2147418112\n a = DrawCard()\n"
                                                      " ShuffleDeck 3\n b = DrawCard()\n EndStory\nend\n");
    ASSERT_TRUE(r.ok);
    CScript s;
    ASSERT_TRUE(s.OpenScript(Write(r.script).c_str()));
    for (int frame = 0; frame < 10; ++frame)
        s.Update();
    const uint8_t* globals = s.GlobalArea();
    ASSERT_NE(globals, nullptr);
    int32_t a = 0, b = 0;
    std::memcpy(&a, globals, 4);
    std::memcpy(&b, globals + 4, 4);
    EXPECT_EQ(a, -1) << "no deck: past its end";
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 3);
}

// script_fuzz: CreatLayer with sides near 2^31 asked for a 45-terabyte surface (the allocation
// threw and ended the program). A layer beyond a picture's limits gets no surface; it still
// takes its slot, as a layer of no size does.
TEST_F(ScriptFiles, AnOversizedLayerIsRefused)
{
    CScreen screen;
    g_screen = &screen;
    StoryCompileResult r = CompileStory("layer.story", "block main\n CreatLayer 3, 2000000000, 1500000000\n"
                                                       " CreatLayer 4, 40000, 2\n CreatLayer 5, 16, 8\n EndStory\nend\n");
    ASSERT_TRUE(r.ok);
    {
        CScript s;
        ASSERT_TRUE(s.OpenScript(Write(r.script).c_str()));
        for (int frame = 0; frame < 10; ++frame)
            s.Update();
        for (int slot : {3, 4}) {
            ASSERT_NE(screen.layers[slot], nullptr);
            EXPECT_EQ(screen.layers[slot]->MainSurface(), nullptr);
        }
        ASSERT_NE(screen.layers[5], nullptr);
        ASSERT_NE(screen.layers[5]->MainSurface(), nullptr);
        EXPECT_EQ(screen.layers[5]->width, 16);
    }
    g_screen = nullptr;
}
