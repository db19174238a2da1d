// The machine: loading, arithmetic and flags, the operand forms, the global-area bit, jumps,
// calls, returns and frames, waits in virtual time, skip and auto, read marks.
#include <gtest/gtest.h>

#include <functional>

#include "base/StoryFlags.h"
#include "platform/Files.h"
#include "platform/Types.h"
#include "script/FrameList.h"
#include "script/Script.h"
#include "tests/script/ScriptTestSupport.h"

using namespace sct;

namespace {

class ScriptVm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The report list is shared by the whole test program, so reports from an earlier test
        // would spoil the counts here.
        Reports().clear();
        StopSkipping();
    }
    CTempDir dir;
    CHeadlessScope scope{dir};
};

}  // namespace

TEST_F(ScriptVm, LoaderRefusesDamagedFiles)
{
    std::string good = OneBlock([](CBlockBuilder&) {}).Bytes();
    // The undamaged file opens, so each refusal below is due to the one change made to the bytes.
    ASSERT_TRUE(OpenBuilt(dir, OneBlock([](CBlockBuilder&) {})));
    // The length is given because the text contains zero bytes; without it the string would end
    // after the first byte.
    std::string chunk2("\x02\0\0\0\0\0\0\0", 8);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"magic", "MSX" + good.substr(3)},
        {"version 2", good.substr(0, 8) + '\x02' + good.substr(9)},
        {"byte 9 is 1", good.substr(0, 9) + '\x01' + good.substr(10)},
        {"chunk type 2", good.substr(0, 32) + chunk2 + good.substr(32)},
        {"short header", good.substr(0, 20)},
        {"short record", good.substr(0, 32 + 8 + 8 + 8 + 10)},
        {"no block table", good.substr(0, 32 + 16)},
        {"missing file", ""},
    };
    for (const auto& c : cases) {
        std::string path = dir.File("bad.sct");
        // The path is used again for each case, so the file of the case before has to go. The case
        // with no bytes writes nothing and so meets a file that is really missing.
        std::remove(path.c_str());
        if (!c.bytes.empty()) {
            WriteFileBytes(path, c.bytes);
        }
        CScript s;
        EXPECT_FALSE(s.OpenScript(path.c_str())) << c.what;
    }
}

TEST_F(ScriptVm, LoaderReadsTablesInAnyOrder)
{
    for (bool soundsFirst : {true, false}) {
        CScriptFile f = OneBlock([](CBlockBuilder&) {});
        f.soundsFirst = soundsFirst;
        f.sounds.push_back({"tag", "bgm03"});
        ImageEntry a;
        a.file = "sg022.bmp";
        a.id = "Frame";
        a.slot = 7;
        a.x = -4;
        a.y = 346;
        a.transparent = true;
        ImageEntry b;
        b.file = "plain";
        b.id = "Plain";
        f.images = {a, b};
        auto s = OpenBuilt(dir, f);
        ASSERT_TRUE(s);
        // Sounds and images are looked up without regard to case: the table holds bgm03 and Frame,
        // while the queries use BGM03 and frame.
        EXPECT_TRUE(s->IsSoundDeclared("BGM03"));
        EXPECT_FALSE(s->IsSoundDeclared("bgm04"));
        const ScriptImageEntry* e = s->FindImage("frame");
        ASSERT_TRUE(e);
        // The image name is the file name without its extension; a name without one, such as
        // plain, comes back unchanged.
        EXPECT_EQ(e->ImageName(), "sg022");
        EXPECT_EQ(e->slot, 7);
        EXPECT_EQ(e->x, -4);
        EXPECT_EQ(e->y, 346);
        EXPECT_EQ(e->transparent, 1);
        EXPECT_EQ(s->FindImage("plain")->ImageName(), "plain");
        EXPECT_EQ(s->GlobalSize(), 0u);
        // Opening already places the first block on the frame list, before any update.
        EXPECT_EQ(s->Frames().Count(), 1);
    }
}

TEST_F(ScriptVm, ArithmeticCompareAndFlags)
{
    struct Case {
        uint8_t op;
        // The flags are the three low bits of r15: 1 for a positive result, 2 for zero, 0 for a
        // negative one. cmp and cmp2 set them from the difference and leave the destination alone,
        // so 3 against 5 keeps 3 and gives 0. Division rounds toward zero, -7 / 2 = -3 with
        // remainder -1. Index adds four times the destination to the source, 0x10 + 3 * 4 = 0x1C,
        // and addition wraps round at the top of the range.
        int32_t dst, src, result, flags;
    } cases[] = {
        {kOpMov, 9, 0, 0, 2},
        {kOpAdd, 5, 7, 12, 1},
        {kOpSub, 5, 7, -2, 0},
        {kOpMul, -3, 4, -12, 0},
        {kOpDiv, -7, 2, -3, 0},
        {kOpMod, -7, 2, -1, 0},
        {kOpCmp, 5, 5, 5, 2},
        {kOpCmp2, 3, 5, 3, 0},
        {kOpXor, 6, 3, 5, 1},
        {kOpIndex, 3, 0x10, 0x1C, 1},
        {kOpIndex, 3, int32_t(0x80000010u), int32_t(0x8000001Cu), 0},
        {kOpEq, 4, 4, 1, 1},
        {kOpNe, 4, 4, 0, 2},
        {kOpGe, 3, 4, 0, 2},
        {kOpLe, 3, 4, 1, 1},
        {kOpGt, -1, -2, 1, 1},
        {kOpLt, 4, 3, 0, 2},
        {kOpLand, 2, 0, 0, 2},
        {kOpLor, 0, 3, 1, 1},
        {kOpAdd, INT32_MAX, 1, INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        auto s = OpenBuilt(dir, OneBlock([&](CBlockBuilder& b) {
            b.RegConst(kOpMov, 3, c.dst);
            b.Byte(kOpSetF2);   // results clear bit 2
            b.RegConst(c.op, 3, c.src);
        }));
        ASSERT_TRUE(s);
        // False because the body contains no command; the run stops for true only when it has met
        // one, as with the marker in OperandFormsAndGlobalArea.
        EXPECT_FALSE(s->RunInstructions());
        EXPECT_EQ(s->Register(3), c.result) << "op " << int(c.op);
        EXPECT_EQ(s->Register(15) & 7, c.flags) << "op " << int(c.op);
    }
}

TEST_F(ScriptVm, FlagOpcodesAndConditionalJumps)
{
    // eq stores 1 and sets bit 0: jz does not jump, jnz does
    auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) {
        b.RegConst(kOpMov, 3, 4);
        b.RegConst(kOpEq, 3, 4);
        // Both jumps lead to the same place below. If this one were taken, r4 would stay 0; if the
        // next one were not, r5 would become 1.
        uint32_t jz = b.Jump(kOpJz);
        b.RegConst(kOpMov, 4, 1);   // reached
        uint32_t jnz = b.Jump(kOpJnz);
        b.RegConst(kOpMov, 5, 1);   // skipped
        b.Patch(jnz, b.Here());
        b.Patch(jz, b.Here());
        b.Byte(kOpClrFlags);
        b.Byte(kOpSetF0);
        b.Byte(kOpSetF2);
        b.Byte(kOpClrF0);
        b.Byte(kOpSetF1);
        b.RegConst(kOpMov, 6, int32_t(0xFFFFFFF8u));   // bits 3.. of r15 are never touched
        // r15 is 0 here, since moving a negative number has just cleared bits 0 to 2 and nothing
        // has set the bits above. The xor therefore leaves exactly the value of r6.
        b.RegReg(kOpXor, 15, 6);
    }));
    ASSERT_TRUE(s);
    s->RunInstructions();
    EXPECT_EQ(s->Register(4), 1);
    EXPECT_EQ(s->Register(5), 0);
    // xor into r15 itself: the stored value, then the flags of that value (negative clears 0..2)
    EXPECT_EQ(uint32_t(s->Register(15)), 0xFFFFFFF8u);
}

TEST_F(ScriptVm, OperandFormsAndGlobalArea)
{
    CScriptFile f;
    f.blocks.emplace_back("main");
    CBlockBuilder& b = f.blocks.back();
    uint32_t x = b.Int(10), y = b.Int(3), p = b.Int(0);
    uint32_t g = f.globals.Int(40);
    uint32_t arr = f.globals.Int(100);
    f.globals.Int(200);
    b.Code();
    b.RegConst(kOpMov, 1, int32_t(x));
    b.RegConst(kOpMov, 2, 7);
    // The bit 0x40 in a register operand means the memory at the address in the register, here x,
    // and not the register itself.
    b.RegReg(kOpAdd, 0x40 | 1, 2);        // [x] += r2 -> 17
    b.RegMem(kOpMov, 4, y);               // r4 = [y] -> 3
    b.RegIndConst(kOpAdd, 1, 100);        // [r1] += 100 -> 117
    b.MemReg(kOpMov, p, 4);               // [p] = r4 -> 3
    b.MemConst(kOpAdd, y, 5);             // [y] += 5 -> 8
    b.MemMem(kOpAdd, p, y);               // [p] += [y] -> 11
    b.MemConst(kOpAdd, g, 2);             // global 40 + 2
    b.RegConst(kOpMov, 5, 1);
    // 1 * 4 + arr. The address of a global carries the global bit, and the addition keeps it, so
    // the result can be used as an address at once.
    b.RegConst(kOpIndex, 5, int32_t(arr));   // element 1 of a global array
    b.RegReg(kOpMov, 6, 0x40 | 5);        // r6 = [r5] -> 200
    Marker(b);
    b.Ret();
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->RunInstructions());
    // Resolve turns a script address into a pointer, into the block or the global area depending
    // on the global bit, for a span of the given size.
    auto at = [&](uint32_t a) { return ReadI32(s->Resolve(a, 4)); };
    EXPECT_EQ(at(x), 117);
    EXPECT_EQ(at(y), 8);
    EXPECT_EQ(at(p), 11);
    EXPECT_EQ(at(g), 42);
    EXPECT_EQ(uint32_t(s->Register(5)), (arr + 4) | kGlobalBit);
    EXPECT_EQ(s->Register(6), 200);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptVm, BadOperandsStopTheMachineWithAReport)
{
    // In the straddling case the instruction takes six bytes and the return after it one, so the
    // block ends at Here() + 7. The address lies two bytes before that end: it is inside the
    // block, but a four-byte read from it is not.
    struct Case {
        const char* what;
        std::function<void(CBlockBuilder&)> body;
        // Null where the case asks only for a single report and leaves its wording open.
        const char* text;
    } cases[] = {
        {"global without area", [](CBlockBuilder& b) { b.RegMem(kOpMov, 1, kGlobalBit | 0); },
         "スクリプトが不正なアドレス（80000000）を参照しました"},
        {"past the block", [](CBlockBuilder& b) { b.MemConst(kOpMov, 0x7FFFFFF0, 1); },
         "スクリプトが不正なアドレス（7FFFFFF0）を参照しました"},
        {"straddles the end", [](CBlockBuilder& b) { b.RegMem(kOpMov, 1, b.Here() + 6 + 1 - 2); },
         nullptr},
        {"undefined opcode", [](CBlockBuilder& b) { b.Byte(0x14); }, "スクリプトに不正な命令（14）があります"},
        {"division by zero", [](CBlockBuilder& b) { b.RegConst(kOpDiv, 1, 0); }, nullptr},
        {"runs off the end", [](CBlockBuilder& b) { b.Jump(kOpJmp, 0x1000); }, nullptr},
    };
    for (const auto& c : cases) {
        Reports().clear();
        auto s = OpenBuilt(dir, OneBlock(c.body));
        ASSERT_TRUE(s);
        // 5 is what an update returns while the script goes on, and a halted machine returns it
        // too. It does not give the 3 that marks the end of a script.
        EXPECT_EQ(s->Update(), 5) << c.what;
        EXPECT_TRUE(s->Halted()) << c.what;
        ASSERT_EQ(Reports().size(), 1u) << c.what;
        if (c.text) {
            EXPECT_EQ(Reports()[0].text1, c.text);
        }
        EXPECT_EQ(Reports()[0].text2, "ID = main");
        s->Update();   // a halted machine stays quiet
        EXPECT_EQ(Reports().size(), 1u);
    }
}

TEST_F(ScriptVm, ComputeLoopRunsInOneFrameAndCommandsTakeAFrameEach)
{
    auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) {
        b.RegConst(kOpMov, 3, 0);   // sum
        b.RegConst(kOpMov, 4, 1);   // i
        uint32_t top = b.Here();
        b.RegReg(kOpAdd, 3, 4);
        b.RegConst(kOpAdd, 4, 1);
        // The compare overwrites its destination, so it works on a copy of i.
        b.RegReg(kOpMov, 5, 4);
        b.RegConst(kOpLe, 5, 1000);
        b.Jump(kOpJnz, top);
        Marker(b);
        b.RegConst(kOpMov, 7, 1);
        Marker(b);
    }));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Update(), 5);
    // 1 + 2 + ... + 1000 = 1000 * 1001 / 2, all summed before the first command ends the frame.
    EXPECT_EQ(s->Register(3), 500500);
    // The frame ended at the first marker, so the move behind it has to wait for the next update.
    EXPECT_EQ(s->Register(7), 0);
    EXPECT_EQ(s->Update(), 5);
    EXPECT_EQ(s->Register(7), 1);
    EXPECT_FALSE(s->Ended());
    EXPECT_EQ(s->Update(), 3);   // the return from block 0 ends the script: the title follows
    EXPECT_TRUE(s->Ended());
    EXPECT_EQ(s->Update(), 3);
}

// A loop without commands runs a bounded slice each frame, so the game stays responsive, and
// a story that never reaches a command is reported as a machine fault and stopped.
TEST_F(ScriptVm, ALoopWithoutCommandsIsBoundedAndReported)
{
    auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) {
        uint32_t top = b.Here();
        b.RegConst(kOpAdd, 3, 1);
        b.Jump(kOpJmp, top);
    }));
    ASSERT_TRUE(s);
    // A pass is charged seven bytes: six for the add and one for the jump.
    const int32_t passesPerFrame = int32_t(CScript::kBytesPerFrame / 7);   // six bytes and the jump
    s->Update();
    EXPECT_NEAR(s->Register(3), passesPerFrame, 2);
    EXPECT_FALSE(s->Halted());
    int frames = 1;
    // The cap keeps the test itself from hanging if the machine is never stopped.
    while (!s->Halted() && frames < 100) {
        s->Update();
        ++frames;
    }
    // The bytes run without a command add up over the frames, and the machine is halted in the
    // frame in which they reach kRunawayBytes.
    EXPECT_EQ(frames, int(CScript::kRunawayBytes / CScript::kBytesPerFrame));
    ASSERT_EQ(Reports().size(), 1u);
    // rfind from position 0 that returns 0 means that the text starts with this phrase; the
    // position printed after it is left open.
    EXPECT_EQ(Reports()[0].text1.rfind("スクリプトが命令を実行し続けて応答しません（位置 ", 0), 0u) << Reports()[0].text1;
    EXPECT_EQ(Reports()[0].text2, "ID = main");
    EXPECT_FALSE(s->WindowShown());
}

namespace {

// A work clock that runs on by itself, as a real one does while the machine computes.
class CMovingClockPlatform : public CHeadlessPlatform {
public:
    // Time passes by the number of reads, 5 ms for each, so the result does not depend on how fast
    // the test computer is.
    uint32_t WorkClock() override { return now += 5; }
    uint32_t now = 0;
};

}  // namespace

TEST_F(ScriptVm, ALongRunIsCutByTheWorkClockToo)
{
    CMovingClockPlatform moving;
    // The new platform has its own file object, which must be given the program directory before a
    // machine is opened under it.
    moving.Files().SetProgramDir(dir.Path() + "game");
    CPlatform::Set(&moving);
    auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) {
        uint32_t top = b.Here();
        b.RegConst(kOpAdd, 3, 1);
        b.Jump(kOpJmp, top);
    }));
    ASSERT_TRUE(s);
    s->Update();
    // the clock passes the frame's slice long before the instruction budget is spent
    EXPECT_LT(s->Register(3), int32_t(CScript::kBytesPerFrame / 7 / 4));
    EXPECT_GT(s->Register(3), 0);
    int frames = 1;
    // No count of frames is expected here, since the slices are cut by the clock. The bound only
    // demands that a runaway loop is still found when its slices are short.
    while (!s->Halted() && frames < 1000) {
        s->Update();
        ++frames;
    }
    EXPECT_TRUE(s->Halted());
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(Reports().size(), 1u);
    // The machine goes first, while the platform it ran on is still installed. The fixture's
    // platform must be back before moving is destroyed at the end of the test, or the global
    // pointer would be left dangling.
    s.reset();
    CPlatform::Set(&scope.Platform());
}

// Read more often (as the fuzz targets ask), the clock ends the slice after as many reads of
// fewer bytes, on both machines: at 5 ms a read, the fourth read passes the 20 ms slice.
TEST_F(ScriptVm, TheClockCheckIntervalBoundsTheSlice)
{
    CMovingClockPlatform moving;
    moving.Files().SetProgramDir(dir.Path() + "game");
    CPlatform::Set(&moving);
    const bool wasThreaded = CScript::ThreadedCode();
    CScript::SetClockCheckBytes(1 << 16);
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "translated" : "plain");
        CScript::SetThreadedCode(threaded);
        auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) {
            uint32_t top = b.Here();
            b.RegConst(kOpAdd, 3, 1);
            b.Jump(kOpJmp, top);
        }));
        ASSERT_TRUE(s);
        // One update is one slice, so r3 holds the passes made until the fourth read of the clock.
        s->Update();
        // each read comes at the first jump past another 64 KiB of the 7-byte passes
        EXPECT_EQ(s->Register(3), 4 * (((1 << 16) + 6) / 7));
    }
    // The interval and the choice of form are static and outlive the machines of this test, so
    // both are put back for the tests that follow.
    CScript::SetClockCheckBytes(0);
    CScript::SetThreadedCode(wasThreaded);
    CPlatform::Set(&scope.Platform());
}

// The trace notes a call that reached its block, as it notes every other command.
TEST_F(ScriptVm, TraceNamesSuccessfulCalls)
{
    CScriptFile f;
    f.blocks.emplace_back("main");
    f.blocks.emplace_back("sub");
    CBlockBuilder& m = f.blocks[0];
    uint32_t name = m.Str("sub"), missing = m.Str("absent");
    m.Code();
    m.Args({name});
    m.Cmd(kCatControl, kCmdCallBlock);
    // No block has this name, so the call fails and must leave no line in the trace.
    m.Args({missing});
    m.Cmd(kCatControl, kCmdCallBlock);
    Marker(m);
    m.Ret();
    f.blocks[1].Ret();
    scope.Platform().SetTraceFile(dir.File("trace.txt"));
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    Frames(*s, 5);
    scope.Platform().SetTraceFile("");
    // The numbers are category and command: 0/1 is the call that found its block and 0/0 is the
    // marker. Nothing stands between them for the call to absent.
    EXPECT_EQ(ReadFileBytes(dir.File("trace.txt")),
              "CScript::ExecuteCommand -> 0/1 CallBlock\nCScript::ExecuteCommand -> 0/0 CheckIndex\n");
}

TEST_F(ScriptVm, CalledBlocksStartFreshUnlessKeptLoaded)
{
    for (bool keep : {false, true}) {
        CScriptFile f;
        f.blocks.emplace_back("main");
        f.blocks.emplace_back("Counter", keep);
        // The call uses a lower-case name for the block Counter, so this also shows that blocks
        // are found without regard to case.
        CallsThenMarker(f.blocks[0], "counter", 2);
        CBlockBuilder& c = f.blocks[1];
        c.Vars();
        uint32_t v = c.Int(0);
        c.EndVars();
        c.Code();
        // The count is kept in the block's own code area. It survives a return only if that area
        // does.
        c.MemConst(kOpAdd, v, 1);
        c.RegMem(kOpMov, 7, v);
        c.RegReg(kOpAdd, 9, 7);
        c.Ret();
        auto s = OpenBuilt(dir, f);
        ASSERT_TRUE(s);
        s->Update();   // first call
        // The call is a command and ends the frame: the new block is already on the list but has
        // not run an instruction yet.
        EXPECT_EQ(s->Frames().Count(), 2);
        EXPECT_STREQ(s->Frames().Tail()->name, "Counter");
        Frames(*s, 4);   // runs and returns, second call, runs and returns, marker
        EXPECT_EQ(s->Frames().Count(), 1);
        // A fresh block gives 1 + 1; a kept one counts on and gives 1 + 2.
        EXPECT_EQ(s->Register(9), keep ? 3 : 2) << "keep " << keep;
        // After the return, the code of a block that is not kept has been released, while a kept
        // block still holds its own.
        EXPECT_EQ(s->Blocks()[1]->code != nullptr, keep);
    }
}

TEST_F(ScriptVm, UnreadableBlockMakesTheCallANoOp)
{
    CScriptFile f;
    f.blocks.emplace_back("main");
    f.blocks.emplace_back("gone");
    CallsThenMarker(f.blocks[0], "gone", 1, [](CBlockBuilder& m) { m.RegConst(kOpMov, 7, 1); });
    f.blocks[1].Ret();
    std::string bytes = f.Bytes();
    // The tables in front remain whole, so the file still opens. The missing code is noticed only
    // when the call tries to load the block.
    bytes.resize(bytes.size() - f.blocks[1].bytes.size());   // the last block's code is cut off
    std::string path = dir.File("cut.sct");
    WriteFileBytes(path, bytes);
    CScript s;
    ASSERT_TRUE(s.OpenScript(path.c_str()));
    s.Update();                  // the call fails; pc stays on its category byte
    EXPECT_EQ(s.Frames().Count(), 1);
    s.Update();                  // its five bytes run as no-operations
    EXPECT_EQ(s.Register(7), 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptVm, RecursiveBlockKeepsItsCodeUntilTheLastFrameReturns)
{
    CScriptFile f;
    // The depth is a global so that it can be read after the last return, when the block's own
    // area is gone.
    uint32_t depth = f.globals.Int(0);
    f.blocks.emplace_back("main");
    f.blocks.emplace_back("rec");
    CallsThenMarker(f.blocks[0], "rec", 1);
    CBlockBuilder& r = f.blocks[1];
    uint32_t self = r.Str("rec");
    r.Code();
    r.MemConst(kOpAdd, depth, 1);
    r.RegMem(kOpMov, 3, depth);
    // Depths 1 and 2 are below 3 and call again; at depth 3 the compare gives 0 and the jump leads
    // straight to the tail.
    r.RegConst(kOpLt, 3, 3);
    uint32_t out = r.Jump(kOpJz);
    r.Args({self});
    r.Cmd(kCatControl, kCmdCallBlock);
    r.Patch(out, r.Here());
    // The tail runs after the inner call has returned. If the innermost return released the code,
    // the two frames still waiting in the same block would have nothing to go on with.
    r.RegConst(kOpAdd, 8, 1);
    r.Ret();
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    Frames(*s, 8);
    EXPECT_EQ(ReadI32(s->GlobalArea()), 3);
    EXPECT_EQ(s->Register(8), 3);   // every level ran its tail after its callee returned
    // Not even the frame of main is left: eight frames are enough for it to return as well.
    EXPECT_EQ(s->Frames().Count(), 0);
    EXPECT_TRUE(Reports().empty());
}

TEST(FrameList, CursorsWalkBothWays)
{
    CFrameList l;
    EXPECT_EQ(l.First(0), nullptr);
    CallFrame* a = l.Push("a");
    CallFrame* b = l.Push("b");
    CallFrame* c = l.Push("c");
    EXPECT_EQ(l.Head(), a);
    EXPECT_EQ(l.Tail(), c);
    EXPECT_EQ(l.Before(c), b);
    EXPECT_EQ(l.Before(a), nullptr);
    std::string forward, backward;
    // The number selects a cursor. First and Last place it, Next and Prev move it, and null ends
    // the walk.
    for (CallFrame* f = l.First(0); f; f = l.Next(0)) {
        forward += f->name;
    }
    for (CallFrame* f = l.Last(1); f; f = l.Prev(1)) {
        backward += f->name;
    }
    EXPECT_EQ(forward, "abc");
    EXPECT_EQ(backward, "cba");
    // The list is not empty at this point, so null here comes from the cursor number being out of
    // range.
    EXPECT_EQ(l.First(5), nullptr);
    EXPECT_EQ(l.Last(-1), nullptr);
    // two cursors are independent; removing the frame under one ends that walk only
    EXPECT_EQ(l.First(2), a);
    EXPECT_EQ(l.Next(2), b);
    EXPECT_EQ(l.First(3), a);
    EXPECT_TRUE(l.Remove(b));
    EXPECT_EQ(l.Next(2), nullptr);
    // Cursor 3 stands on a, whose neighbour has been taken out, so its walk goes straight on to c.
    EXPECT_EQ(l.Next(3), c);
    // A frame that is no longer in the list is refused, and the count stays at 2.
    EXPECT_FALSE(l.Remove(b));
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(a->returnPos, 0);
}

TEST_F(ScriptVm, WaitsFollowTheClock)
{
    CScriptFile f = OneBlock([](CBlockBuilder& b) {
        uint32_t five = b.Int(5), three = b.Int(3), zero = b.Int(0);
        b.Code();
        b.Args({five});
        b.Cmd(kCatWait, 0);                 // 0.5 s
        b.RegConst(kOpMov, 10, 1);
        b.Args({zero, three});
        b.Cmd(kCatWait, 1);                 // timer 0 runs out in 0.3 s
        b.Args({zero});
        b.Cmd(kCatWait, 2);
        b.RegConst(kOpMov, 10, 2);
        b.Args({five});
        b.Cmd(kCatWait, 5);                 // a click ends it
        b.RegConst(kOpMov, 10, 3);
        Marker(b);
    });
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    CPlatform& p = CPlatform::Get();
    s->Update();
    EXPECT_EQ(s->WaitKindNow(), CScript::kTimedWait);
    // The wait is 500 ms long. At 499 it must still hold, and the next millisecond must end it,
    // which pins the boundary from both sides.
    p.Sleep(499);
    s->Update();
    EXPECT_EQ(s->Register(10), 0);
    p.Sleep(1);
    s->Update();   // the wait ends and the timer starts
    EXPECT_EQ(s->Register(10), 1);
    s->Update();   // wait for the timer
    // The timer started in the update that ended the first wait, so its 300 ms are counted from
    // there and not from the start of the script.
    p.Sleep(299);
    s->Update();
    EXPECT_EQ(s->Register(10), 1);
    p.Sleep(1);
    s->Update();   // the timer ran out; the clickable wait starts
    EXPECT_EQ(s->Register(10), 2);
    EXPECT_EQ(s->WaitKindNow(), CScript::kClickableWait);
    // Neither a click nor any time has come since the wait began, so it has to hold.
    s->Update();
    EXPECT_EQ(s->Register(10), 2);
    s->OnLButtonUp(10, 10);
    s->Update();
    EXPECT_EQ(s->Register(10), 3);
}

TEST_F(ScriptVm, SkippingEndsWaitsAndAClickStopsIt)
{
    CScriptFile f = OneBlock([](CBlockBuilder& b) {
        // 600 tenths are a full minute. The clock is not moved in this test, so the waits can end
        // only through the skip.
        uint32_t long_ = b.Int(600);
        b.Code();
        b.Args({long_});
        b.Cmd(kCatWait, 0);
        b.RegConst(kOpMov, 10, 1);
        b.Args({long_});
        b.Cmd(kCatWait, 5);
        b.RegConst(kOpMov, 10, 2);
        Marker(b);
    });
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    s->Update();
    skipAll = true;   // Control held
    s->Update();
    EXPECT_EQ(s->Register(10), 1);
    // Skipping also ends the wait that a click would otherwise end.
    s->Update();
    EXPECT_EQ(s->Register(10), 2);
    // a left click while skipping only stops the skip
    s->OnLButtonUp(0, 0);
    EXPECT_FALSE(skipAll);
}

TEST_F(ScriptVm, FunctionKeysSwitchAutoModeAndAClickSwitchesItOff)
{
    auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) { Marker(b); }));
    ASSERT_TRUE(s);
    // Set so that the key has something to clear: switching auto mode on ends skipping.
    skipAll = true;
    s->OnKeyUp(VK_F3);
    EXPECT_TRUE(s->AutoMode());
    // The speed is the number of the function key less one: F3 gives 2 and F5 gives 4. The machine
    // and the two globals must agree. No update runs in this test, so the handlers have to act at
    // once.
    EXPECT_EQ(s->AutoSpeed(), 2);
    EXPECT_TRUE(autoFlag);
    EXPECT_EQ(autoSpeedIndex, 2);
    EXPECT_FALSE(skipAll);
    s->OnLButtonUp(0, 0);
    EXPECT_FALSE(s->AutoMode());
    EXPECT_FALSE(autoFlag);
    s->OnKeyUp(VK_F5);
    EXPECT_EQ(s->AutoSpeed(), 4);
    // Switched on again by F5, auto mode is ended by the right button as well as by the left.
    s->OnRButtonDown();
    EXPECT_FALSE(s->AutoMode());
    // Insert and Delete switch the second voices
    s->OnKeyUp(VK_DELETE);
    EXPECT_FALSE(secondVoiceOn);
    s->OnKeyUp(VK_INSERT);
    EXPECT_TRUE(secondVoiceOn);
}

TEST_F(ScriptVm, RightClickHidesAndShowsTheWindowAndPausesTheStory)
{
    CScriptFile f = OneBlock([](CBlockBuilder& b) {
        b.Cmd(kCatMessage, kCmdShowWindow);
        b.RegConst(kOpMov, 10, 1);
        Marker(b);
    });
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    // The command that shows the window takes this whole frame, so r10 is still 0 when the window
    // is hidden.
    s->Update();
    EXPECT_TRUE(s->WindowShown());
    s->OnRButtonDown();
    EXPECT_FALSE(s->WindowVisible());
    s->Update();
    EXPECT_EQ(s->Register(10), 0);   // paused while hidden
    s->OnRButtonDown();
    EXPECT_TRUE(s->WindowVisible());
    s->Update();
    // The update during the pause was lost, not saved up: the story goes on from the same
    // instruction once the window is back.
    EXPECT_EQ(s->Register(10), 1);
}

TEST_F(ScriptVm, ReadMarks)
{
    auto s = OpenBuilt(dir, OneBlock([](CBlockBuilder& b) { Marker(b); }));
    ASSERT_TRUE(s);
    // no table: everything counts as read
    s->SetPc(15);
    EXPECT_EQ(s->IsRead(), 1);
    EXPECT_TRUE(skipActive);

    // Two records of five bytes, each a four-byte position with the low byte first and then the
    // read mark: position 10 is read and position 20 is not.
    uint8_t marks[10] = {10, 0, 0, 0, 1, 20, 0, 0, 0, 0};
    // The entry is spelled MAIN but selected as main, so the names are compared without regard to
    // case.
    ReadMarkBlockRef table[] = {{"other", nullptr, 0}, {"MAIN", marks, 2}};
    s->BorrowReadMarks(table, 2);
    s->SelectReadMarks("main");
    struct Case {
        uint32_t pc;
        int read;
    } cases[] = {{5, 1}, {15, 0}, {15, 0}, {25, 1}};
    for (const auto& c : cases) {
        s->SetPc(c.pc);
        EXPECT_EQ(s->IsRead(), c.read) << c.pc;
        EXPECT_EQ(skipActive, c.read == 1) << c.pc;
    }
    s->SelectReadMarks("main");
    s->SetPc(20);
    s->MarkRead();
    // Byte 9 is the read mark of the second record. The table is borrowed and not copied, so the
    // machine writes into this very array.
    EXPECT_EQ(marks[9], 1);
    EXPECT_EQ(s->LastMatchedMark(), 1);
    s->SelectReadMarks("main");
    s->SetPc(15);
    EXPECT_EQ(s->IsRead(), 1);
    // a block the table does not know has no marks: read
    s->SelectReadMarks("elsewhere");
    s->SetPc(1);
    EXPECT_EQ(s->IsRead(), 1);
}

TEST_F(ScriptVm, NewPageMarksItsPositionAndTakesTheSnapshot)
{
    uint32_t pagePos = 0;
    CScriptFile f;
    f.blocks.emplace_back("main");
    CBlockBuilder& b = f.blocks[0];
    b.Code();
    b.RegConst(kOpMov, 12, 77);
    // Cmd returns the position of the command, which is the position the read mark has to carry.
    pagePos = b.Cmd(kCatMessage, kCmdNewPage);
    Marker(b);
    b.Ret();
    auto s = OpenBuilt(dir, f);
    ASSERT_TRUE(s);
    // Only the two low bytes of the position are filled in, which is enough for a block this
    // short.
    uint8_t marks[5] = {uint8_t(pagePos), uint8_t(pagePos >> 8), 0, 0, 0};
    ReadMarkBlockRef table[] = {{"main", marks, 1}};
    s->BorrowReadMarks(table, 1);
    // Selected before the update, because the page command looks up its mark while it runs.
    s->SelectReadMarks("main");
    s->Update();
    EXPECT_EQ(marks[4], 1);
    EXPECT_EQ(s->PageMode(), 2);
    // The command is five bytes long, so a resumed story starts behind it and does not turn the
    // page a second time.
    EXPECT_EQ(s->ResumePos(), int32_t(pagePos + 5));
    EXPECT_STREQ(s->ResumeBlock(), "main");
    // The registers begin at byte 106 of the saved state and take four bytes each, which puts r12
    // at 154.
    EXPECT_EQ(ReadI32(s->SnapshotState() + 106 + 12 * 4), 77);   // r12 in the snapshot
    // The snapshot holds the whole code area, and with it the values of the block's variables.
    EXPECT_EQ(0, std::memcmp(s->BlockSnapshot(), s->Code(), s->CodeSize()));
}
