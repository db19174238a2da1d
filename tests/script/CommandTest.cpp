// Commands: strings (full-width digits, buffer bounds), the bounds check and its report,
// random numbers and the deck, the layer-command checks, flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/StoryFlags.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Encoding.h"
#include "script/Script.h"
#include "tests/script/ScriptTestSupport.h"

using namespace sct;

namespace {

// Each test writes a small script with the builder, runs it for a few frames and then reads
// registers, script memory and Reports(). The temp directory is declared ahead of the platform
// scope because the scope is built from it.
class ScriptCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reports() is one list for the whole process, so entries left by an earlier test would
        // spoil the counts below.
        Reports().clear();
        StopSkipping();
    }
    // One block: `data` declares what the code needs, `code` writes it; then a return.
    std::unique_ptr<CScript> Run(const std::function<void(CScriptFile&, CBlockBuilder&)>& body, int frames = 1)
    {
        CScriptFile f;
        f.blocks.emplace_back("main");
        body(f, f.blocks.back());
        f.blocks.back().Ret();
        // Null when the script can't be opened; it is handed on as it is, so callers assert on the
        // pointer before using it.
        auto s = OpenBuilt(dir, f);
        if (s) {
            Frames(*s, frames);
        }
        return s;
    }
    // A string cell holds an offset, not the text. The offset belongs to the same area as the
    // cell, so the cell's global bit is carried over to it before the second Resolve. The result
    // is a copy up to the first zero byte.
    std::string StrAt(CScript& s, uint32_t cell)
    {
        const uint8_t* c = s.Resolve(cell, 4);
        return reinterpret_cast<const char*>(s.Resolve((cell & kGlobalBit) | ReadU32(c), 1));
    }
    CTempDir dir;
    CHeadlessScope scope{dir};
};

std::string Sjis(const char* utf8) { return Utf8ToSjis(utf8); }

}  // namespace

// One program serves every row; only the subcommand and its arguments change. In the rows for
// subcommand 4 the two numbers are the first and last index, both included: 2 and 4 of "abcdef"
// give "cde", 4 and 2 give nothing, and 3 and 99 stop at the end with "def".
TEST_F(ScriptCommands, StringResults)
{
    struct Case {
        int sub;
        std::string a, b;
        int32_t i3, i4;
        std::string text;   // expected in the first buffer (when r0 is not the result)
        int32_t r0;
    } cases[] = {
        {0, "old", "copied", 0, 0, "copied", 0},
        {1, "ab", "cd", 0, 0, "abcd", 0},
        {2, "abc", "abd", 0, 0, "", -1},
        {2, "abd", "abc", 0, 0, "", 1},
        {2, "", "", 0, 0, "", 0},
        {2, "\x82\xA0", "a", 0, 0, "", 1},   // bytes compare unsigned
        {3, Sjis("あいう"), "", 0, 0, "", 6},
        {4, "", "abcdef", 2, 4, "cde", 0},
        {4, "xx", "abcdef", 4, 2, "", 0},
        {4, "", "abcdef", 3, 99, "def", 0},
        {5, Sjis("１２３"), "", 0, 0, "", 123},
        {5, "123", "", 0, 0, "", 123},
        {5, "  -12abc", "", 0, 0, "", -12},
        {5, Sjis("－４５"), "", 0, 0, "", -45},
        {5, Sjis("４あ５"), "", 0, 0, "", 4},
        {5, "none", "", 0, 0, "", 0},
        {6, "", "", -45, 0, "-45", 0},
        {7, "", "", -45, 0, Sjis("－４５"), 0},
        {7, "", "", 1209, 0, Sjis("１２０９"), 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 0, b = 0, i3 = 0, i4 = 0;
        auto s = Run([&](CScriptFile&, CBlockBuilder& blk) {
            // The 16 are spare bytes behind the text, since results are written over this buffer:
            // "ab" has to grow to "abcd", and four full-width digits need eight bytes and a
            // terminator.
            a = blk.Str(c.a, 16);
            b = blk.Str(c.b);
            i3 = blk.Int(c.i3);
            i4 = blk.Int(c.i4);
            blk.Code();
            // r0 starts at a value that no row expects, so an expected 0 passes only if the
            // command really wrote it.
            blk.RegConst(kOpMov, 0, 999);
            if (c.sub == 6 || c.sub == 7) {
                blk.Args({a, i3});
            } else {
                blk.Args({a, b, i3, i4});
            }
            blk.Cmd(kCatString, c.sub);
            blk.Cmd(kCatControl, 99);   // stops here, nothing done
        });
        ASSERT_TRUE(s);
        // Compare, length and text-to-number answer in r0; the other subcommands leave their
        // result in the first buffer.
        if (c.sub == 2 || c.sub == 3 || c.sub == 5) {
            EXPECT_EQ(s->Register(0), c.r0) << c.sub << " " << c.a;
        } else {
            EXPECT_EQ(StrAt(*s, a), c.text) << c.sub << " " << c.a;
        }
        EXPECT_TRUE(Reports().empty());
    }
}

// With three bytes of room a write must keep two for text and one for the terminator. "abcdefgh"
// is cut to "ab", appending to "x" adds just "a", and the full-width minus sign fills both text
// bytes by itself.
TEST_F(ScriptCommands, StringWritesStopAtTheEndOfTheirArea)
{
    // the destination is the last thing in the global area: three bytes from its start to the end
    struct Case {
        int sub;
        std::string src;
        int32_t value;
        std::string expect;
    } cases[] = {
        {0, "abcdefgh", 0, "ab"},
        {1, "abcdefgh", 0, "xa"},
        {4, "abcdefgh", 0, "ab"},
        {6, "", -12345, "-1"},
        {7, "", -45, Sjis("－")},
    };
    for (const auto& c : cases) {
        uint32_t dst = 0;
        auto s = Run([&](CScriptFile& f, CBlockBuilder& blk) {
            uint32_t src = blk.Str(c.src);
            uint32_t value = blk.Int(c.value);
            uint32_t last = blk.Int(100);
            uint32_t zero = blk.Int(0);
            // Both forms take three bytes: "x", its terminator and one spare, or a lone terminator
            // and two spare. Nothing may be added to the globals after this, or the string would
            // no longer end the area.
            dst = f.globals.Str(c.sub == 1 ? "x" : "", c.sub == 1 ? 1 : 2);
            blk.Code();
            if (c.sub == 6 || c.sub == 7) {
                blk.Args({dst, value});
            } else {
                blk.Args({dst, src, zero, last});
            }
            blk.Cmd(kCatString, c.sub);
            blk.Cmd(kCatControl, 99);
        });
        ASSERT_TRUE(s);
        EXPECT_EQ(StrAt(*s, dst), c.expect) << c.sub;
        // The terminator must land on the area's last byte, not be dropped to fit more text.
        EXPECT_EQ(s->GlobalArea()[s->GlobalSize() - 1], 0);
    }
}

// The address can be wrong at two levels: the cell itself may lie outside the area, or a valid
// cell may hold an offset that leads past the end or before the start.
TEST_F(ScriptCommands, StringArgumentsOutsideTheirAreaAreReported)
{
    struct Case {
        const char* what;
        std::function<uint32_t(CBlockBuilder&)> arg;   // the address given in r1
    } cases[] = {
        {"cell outside", [](CBlockBuilder&) { return 0x00FFFFFFu; }},
        {"offset outside", [](CBlockBuilder& b) { return b.Int(0x7FFFFF00); }},
        {"negative offset", [](CBlockBuilder& b) { return b.Int(-4); }},
    };
    for (const auto& c : cases) {
        Reports().clear();
        auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
            uint32_t a = c.arg(b);
            b.Code();
            b.Args({a});
            b.Cmd(kCatString, 3);
            // r10 is the sign that the script got past the failing command.
            b.RegConst(kOpMov, 10, 1);
            b.Cmd(kCatControl, 99);
        }, 2);
        ASSERT_TRUE(s);
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        EXPECT_NE(Reports()[0].text1.find("不正なアドレス"), std::string::npos);
        EXPECT_EQ(Reports()[0].text2, "ID = StrLength");
        EXPECT_EQ(s->Register(10), 1) << "the story goes on after the command";
    }
}

// Valid indexes run from 0 to size - 1: with size 10, 9 passes while 10 and -1 are reported. Size
// 0 has no valid index, so even 0 is reported.
TEST_F(ScriptCommands, BoundsCheckReportsAndRecovers)
{
    struct Case {
        int32_t size, index;
        bool reported;
    } cases[] = {{10, 9, false}, {10, 10, true}, {10, -1, true}, {0, 0, true}};
    for (const auto& c : cases) {
        Reports().clear();
        auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
            b.Code();
            // The window is opened first so that the recovery shows: it is still open after a
            // passed check and closed after a reported one.
            b.Cmd(kCatMessage, kCmdShowWindow);
            b.RegConst(kOpMov, 1, c.size);
            b.RegConst(kOpMov, 2, c.index);
            b.Cmd(kCatControl, kCmdCheckIndex);
            b.RegConst(kOpMov, 10, 1);
            b.Cmd(kCatControl, 99);
        }, 3);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Register(10), 1);
        EXPECT_EQ(s->WindowShown(), !c.reported);
        ASSERT_EQ(Reports().size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(Reports()[0].text1, "配列（最大数 = " + std::to_string(c.size) +
                                              "）に対して不正なインデックス（" + std::to_string(c.index) +
                                              "）を指しました");
        }
    }
}

TEST_F(ScriptCommands, DeckDealsEachCardOnce)
{
    uint32_t cards = 0;
    auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
        uint32_t four = b.Int(4);
        cards = b.Here();
        // Five cells in a row, so card i is stored at cards + 4 * i. That is one more than the
        // deck of four holds, to catch the draw from an empty deck.
        for (int i = 0; i < 5; ++i) {
            b.Int(0);
        }
        b.Code();
        b.Args({four});
        b.Cmd(kCatRandom, 1);
        for (uint32_t i = 0; i < 5; ++i) {
            b.Cmd(kCatRandom, 2);
            b.MemReg(kOpMov, cards + 4 * i, 0);
        }
        b.Args({four});
        b.Cmd(kCatRandom, 0);
        b.Cmd(kCatRandom, 3);
        b.Cmd(kCatControl, 99);
    }, 9);
    ASSERT_TRUE(s);
    std::vector<int32_t> dealt;
    for (uint32_t i = 0; i < 4; ++i) {
        dealt.push_back(ReadI32(s->Resolve(cards + 4 * i, 4)));
    }
    // The order of the deal is random; sorted, the four draws must be 0 to 3 with no repeat and no
    // gap.
    std::sort(dealt.begin(), dealt.end());
    EXPECT_EQ(dealt, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(ReadI32(s->Resolve(cards + 16, 4)), -1);   // past the end
    EXPECT_GE(s->Register(0), 0);
    EXPECT_LT(s->Register(0), 4);
}

// Random draws from the generator's 0..32767, so a range wider than that still gives small
// numbers: 200 draws of Random(2^30) stay at or below 32767.
TEST_F(ScriptCommands, RandomStaysInTheGeneratorsRange)
{
    auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
        uint32_t wide = b.Int(1 << 30);
        b.Code();
        b.RegConst(kOpMov, 6, 0);   // draws above 32767
        b.RegConst(kOpMov, 7, 0);   // draws made
        b.RegConst(kOpMov, 9, 0);   // the largest draw
        uint32_t top = b.Here();
        b.Args({wide});
        b.Cmd(kCatRandom, 0);
        // A comparison overwrites its first register with 0 or 1, so the draw is compared through
        // a copy in r5 and r0 stays intact for the second test and the maximum.
        b.RegReg(kOpMov, 5, 0);
        b.RegConst(kOpGt, 5, 32767);
        b.RegReg(kOpAdd, 6, 5);
        b.RegReg(kOpMov, 5, 0);
        b.RegReg(kOpGt, 5, 9);
        // The target isn't known yet; Patch fills it in once the move to r9 has been written. The
        // jump is taken when the draw is no larger than the maximum so far.
        uint32_t skip = b.Jump(kOpJz);
        b.RegReg(kOpMov, 9, 0);
        b.Patch(skip, b.Here());
        b.RegConst(kOpAdd, 7, 1);
        b.RegReg(kOpMov, 8, 7);
        b.RegConst(kOpLt, 8, 200);
        b.Jump(kOpJnz, top);
    }, 210);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Register(7), 200);
    // r6 is the sum of the 0 or 1 results, so 0 means that not one draw went above 32767.
    EXPECT_EQ(s->Register(6), 0);
    EXPECT_GT(s->Register(9), 16384);   // the draws do spread over the range
}

// Two checks in order: is the slot number usable at all (12, -1 and 40 are not), and is there a
// layer in it. Each case must stop at its first failure with a single report.
TEST_F(ScriptCommands, LayerCommandChecks)
{
    struct Case {
        int sub;
        int32_t slot;
        const char* text1;
        const char* text2;
    } cases[] = {
        {10, 12, "（12）は使用できないレイヤーです", "ID = DeleteLayer"},
        {10, -1, "（-1）は使用できないレイヤーです", "ID = DeleteLayer"},
        {8, 4, "レイヤー（4）は未使用です", "ID = SetDrawPoint"},
        {9, 4, "レイヤー（4）は未使用です", "ID = SetDrawRect"},
        {9, 40, "（40）は使用できないレイヤーです", "ID = SetDrawRect"},
        {6, 12, "（12）は使用できないレイヤーです", "ID = CreatLayer"},
        {7, 3, "レイヤー（3）は未使用です", "ID = DrawLayer"},   // the destination (r4) first
    };
    for (const auto& c : cases) {
        Reports().clear();
        auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
            uint32_t slot = b.Int(c.slot);
            // For DrawLayer the source is layer 5, which is empty as well. The report naming 3
            // therefore shows that the destination is looked at before the source.
            uint32_t other = b.Int(c.sub == 7 ? 5 : 0);
            b.Code();
            b.Cmd(kCatMessage, kCmdShowWindow);
            if (c.sub == 7) {
                b.Args({other, other, other, slot, other, other, other, other});
            } else {
                b.Args({slot, other, other, other, other, other, other});
            }
            b.Cmd(kCatImage, c.sub);
            b.RegConst(kOpMov, 10, 1);
            b.Cmd(kCatControl, 99);
        }, 3);
        ASSERT_TRUE(s);
        ASSERT_EQ(Reports().size(), 1u) << c.sub << " " << c.slot;
        EXPECT_EQ(Reports()[0].text1, c.text1);
        EXPECT_EQ(Reports()[0].text2, c.text2);
        EXPECT_FALSE(s->WindowShown());
        EXPECT_EQ(s->Register(10), 1);
    }
}

TEST_F(ScriptCommands, EndOfStoryAndSystemCommands)
{
    auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
        uint32_t off = b.Int(0);
        b.Code();
        b.Args({off});
        b.Cmd(kCatSystem, 0);
        b.Cmd(kCatSystem, 1);
        // Keeps the answer of the command above, as later commands may use r0 again.
        b.RegReg(kOpMov, 11, 0);
        b.Cmd(kCatExtras, 0);
        // Must not run, because the command before it ends the story; the frame count of 0 checked
        // below shows that no wait was started.
        b.Cmd(kCatWait, 3);
    }, 4);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->MenuAllowed());
    EXPECT_EQ(s->Register(11), 1);   // effects off in this test: they do not run
    EXPECT_TRUE(s->Ended());
    EXPECT_EQ(s->Result(), 6);
    EXPECT_EQ(s->Frames().Count(), 0);
    // Updating an ended script is allowed and gives the same result again.
    EXPECT_EQ(s->Update(), 6);
}

TEST_F(ScriptCommands, ChoiceStateAllowsSaving)
{
    auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
        b.Code();
        b.Cmd(kCatMessage, kCmdShowChoices);
        b.Cmd(kCatControl, 99);
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Substate(), CScript::kChoice);
    EXPECT_TRUE(s->CanSave());
    s->Update();
    EXPECT_EQ(s->Substate(), CScript::kChoice);   // input decides
}

TEST(ScriptStrings, WideDigitsRoundTrip)
{
    // INT32_MIN is the edge case: its magnitude, 2147483648, doesn't fit in an int32_t, so neither
    // direction may go through a positive int32_t.
    for (int32_t v : {0, 7, -45, 123456, INT32_MIN}) {
        std::string w = ScriptIntToWide(v);
        EXPECT_EQ(ScriptTextToInt(w.c_str(), w.size()), v);
    }
}

TEST_F(ScriptCommands, LayerCommandsOnTheCompositor)
{
    CScreen screen;
    g_screen = &screen;
    uint32_t three = 0;
    auto s = Run([&](CScriptFile&, CBlockBuilder& b) {
        three = b.Int(3);
        uint32_t four = b.Int(4), ten = b.Int(10), zero = b.Int(0), five = b.Int(5), two = b.Int(2);
        b.Code();
        b.Args({three, ten, ten});
        b.Cmd(kCatImage, 6);                                   // CreatLayer 3
        b.Cmd(kCatImage, 6);                                   // again: in use
        b.Args({three, zero, zero, four, zero, zero, ten, ten});
        b.Cmd(kCatImage, 7);                                   // DrawLayer into empty 4
        b.Args({three, ten, ten});
        // Layer 3 can be created again without a report only because the recovery after the second
        // CreatLayer emptied it. From here on the commands must all pass, which the total of two
        // reports confirms.
        b.Cmd(kCatImage, 6);
        b.Args({four, ten, ten});
        b.Cmd(kCatImage, 6);
        b.Args({three, two, two, four, zero, zero, five, five});
        b.Cmd(kCatImage, 7);                                   // copies
        b.Args({four, five, two});
        b.Cmd(kCatImage, 8);                                   // SetDrawPoint 4 -> (5, 2)
        b.Args({three});
        b.Cmd(kCatImage, 10);                                  // DeleteLayer 3
        b.Cmd(kCatControl, 99);
    }, 10);
    ASSERT_TRUE(s);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0].text1, "レイヤー（3）は使用中です");
    EXPECT_EQ(Reports()[0].text2, "前のID = SYSTEM");
    EXPECT_EQ(Reports()[0].text3, "後のID = CreatLayer");
    // the failed check ran the recovery: the blank layer in 3 went with the other script layers
    EXPECT_EQ(Reports()[1].text1, "レイヤー（4）は未使用です");
    EXPECT_EQ(Reports()[1].text2, "ID = DrawLayer");
    EXPECT_EQ(screen.layers[3], nullptr);
    ASSERT_NE(screen.layers[4], nullptr);
    // The position comes from SetDrawPoint; the width is still the 10 given to CreatLayer, so
    // moving a layer leaves its size alone.
    EXPECT_EQ(screen.layers[4]->x, 5);
    EXPECT_EQ(screen.layers[4]->y, 2);
    EXPECT_EQ(screen.layers[4]->width, 10);
    // The script has to go while the screen still exists and g_screen points to it, since its end
    // clears the layers it made there.
    s.reset();   // the script takes its layers with it
    EXPECT_EQ(screen.layers[4], nullptr);
    g_screen = nullptr;
}
