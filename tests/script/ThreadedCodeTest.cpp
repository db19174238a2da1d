// The translated form against the plain interpreter, frame by frame: registers, position,
// state, both areas and the reports must be the same. The cases are the places where a
// translation can go stale or a fused record can differ: stores into instruction bytes (at a
// fixed address, through a register, by a command, from outside the machine), jumps between
// two fused instructions, faults inside a fused record, the flags register as an operand,
// and the frame budget.
#include <gtest/gtest.h>

#include <functional>

#include "base/StoryFlags.h"
#include "script/Script.h"
#include "tests/script/ScriptTestSupport.h"

using namespace sct;

namespace {

// What can be seen of a machine after one frame. The defaulted comparison takes in each member, so
// a field added here joins the check as soon as Trace fills it. Only the number of reports is
// held; their texts are compared in Compare.
struct FrameState {
    std::vector<int32_t> regs;
    uint32_t pc = 0;
    int32_t substate = 0, block = 0;
    bool halted = false, ended = false;
    std::string code, global;
    size_t reports = 0;
    bool operator==(const FrameState&) const = default;
};

class ThreadedCode : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reports().clear();
        StopSkipping();
        // The switch is static and shared by all machines, so the setting found here is put back
        // in TearDown; otherwise the last run of a test would decide the form used by the tests
        // after it.
        wasThreaded_ = CScript::ThreadedCode();
    }
    void TearDown() override { CScript::SetThreadedCode(wasThreaded_); }

    // Runs `f` for `frames` frames on one machine; `poke` may write into the code between frames.
    std::vector<FrameState> Trace(const CScriptFile& f, int frames, bool threaded, std::vector<RecordedReport>& reports,
                                  const std::function<void(CScript&, int)>& poke)
    {
        // Set before the file is opened, so that the machine spends its whole life, loading
        // included, in one form.
        CScript::SetThreadedCode(threaded);
        Reports().clear();
        std::vector<FrameState> out;
        auto s = OpenBuilt(dir, f);
        EXPECT_TRUE(s);
        // An ASSERT macro cannot be used in a function that returns a value, hence the EXPECT
        // above and this early return with an empty trace.
        if (!s) {
            return out;
        }
        for (int i = 0; i < frames; ++i) {
            // The poke comes before the update, so what it writes for frame 2 is already in force
            // when the third update runs.
            if (poke) {
                poke(*s, i);
            }
            s->Update();
            FrameState st;
            for (int r = 0; r < 16; ++r) {
                st.regs.push_back(s->Register(r));
            }
            st.pc = s->Pc();
            st.substate = s->Substate();
            st.block = s->CurrentBlock();
            st.halted = s->Halted();
            st.ended = s->Ended();
            // Without a code area the string stays empty, which must then hold for both forms. The
            // bytes are copied because the machine goes on changing them in later frames.
            if (s->Code()) {
                st.code.assign(reinterpret_cast<const char*>(s->Code()), s->CodeSize());
            }
            if (s->GlobalArea()) {
                st.global.assign(reinterpret_cast<const char*>(s->GlobalArea()), s->GlobalSize());
            }
            st.reports = Reports().size();
            out.push_back(st);
        }
        // Copied out because the next Trace clears the shared list.
        reports = Reports();
        return out;
    }

    // Both machines, compared; returns the translated run's last frame.
    FrameState Compare(const char* what, const CScriptFile& f, int frames,
                       const std::function<void(CScript&, int)>& poke = nullptr)
    {
        std::vector<RecordedReport> plainReports, threadedReports;
        auto plain = Trace(f, frames, false, plainReports, poke);
        auto threaded = Trace(f, frames, true, threadedReports, poke);
        EXPECT_EQ(plain.size(), threaded.size()) << what;
        // Registers and position are compared on their own first, so that a failure prints the
        // values that differ. The whole-state check after them covers the rest, such as the code
        // bytes, but tells only that something is different. The double bound keeps the index
        // valid when one trace is shorter.
        for (size_t i = 0; i < plain.size() && i < threaded.size(); ++i) {
            EXPECT_EQ(plain[i].regs, threaded[i].regs) << what << ", frame " << i;
            EXPECT_EQ(plain[i].pc, threaded[i].pc) << what << ", frame " << i;
            EXPECT_TRUE(plain[i] == threaded[i]) << what << ", frame " << i;
        }
        EXPECT_EQ(plainReports.size(), threadedReports.size()) << what;
        for (size_t i = 0; i < plainReports.size() && i < threadedReports.size(); ++i) {
            EXPECT_EQ(plainReports[i].text1, threadedReports[i].text1) << what;
            EXPECT_EQ(plainReports[i].text3, threadedReports[i].text3) << what;
        }
        return threaded.empty() ? FrameState{} : threaded.back();
    }

    // The scope is built from the directory, so dir has to be declared first; members are
    // initialised in the order of declaration and destroyed in reverse.
    CTempDir dir;
    CHeadlessScope scope{dir};
    bool wasThreaded_ = true;
};

// A counting loop whose step is the constant of `add r3, #1` at the returned position + 2;
// `patch` writes that constant inside the loop once r3 passes 3.
uint32_t PatchedLoop(CBlockBuilder& b, const std::function<void(CBlockBuilder&, uint32_t)>& patch)
{
    b.RegConst(kOpMov, 3, 0);
    uint32_t top = b.Here();
    // The instruction is an opcode byte, a register byte and a four-byte constant, which is why
    // the constant lies at step + 2.
    uint32_t step = b.Here();
    b.RegConst(kOpAdd, 3, 1);
    // A compare replaces its destination with 0 or 1, so the counter is copied to r4 and r3 itself
    // survives the test.
    b.RegReg(kOpMov, 4, 3);
    b.RegConst(kOpGt, 4, 3);
    // Jumps past the patch while r3 > 3 gives 0, that is for r3 = 1, 2 and 3. At 4 the patch runs
    // for the first time, and it writes the same constant again on each later pass.
    uint32_t skip = b.Jump(kOpJz);
    patch(b, step + 2);
    b.Patch(skip, b.Here());
    b.RegReg(kOpMov, 4, 3);
    b.RegConst(kOpLt, 4, 100);
    b.Jump(kOpJnz, top);
    Marker(b);
    return step;
}

}  // namespace

TEST_F(ThreadedCode, StoresIntoInstructionBytesAreSeen)
{
    // a fixed store into the loop's own constant
    FrameState s = Compare("fixed store", OneBlock([](CScriptFile&, CBlockBuilder& b) {
        // Variables and instructions share the block's address space, so an ordinary store can
        // reach the constant of an instruction.
        PatchedLoop(b, [](CBlockBuilder& c, uint32_t k) { c.MemConst(kOpMov, k, 10); });
    }), 3);
    // After 4 come 14, 24 and so on; 104 = 4 + 10 * 10 is the first value that is not below 100.
    // Had the old step stayed in use, the loop would have ended at 100.
    EXPECT_EQ(s.regs[3], 104);   // 1, 2, 3, 4, then steps of 10
    // the same through a register holding the address
    s = Compare("store through a register", OneBlock([](CScriptFile&, CBlockBuilder& b) {
        PatchedLoop(b, [](CBlockBuilder& c, uint32_t k) {
            c.RegConst(kOpMov, 5, int32_t(k));
            c.RegIndConst(kOpMov, 5, 10);
        });
    }), 3);
    EXPECT_EQ(s.regs[3], 104);
    // a string command copying over an instruction: add r3, #1 becomes add r3, #9
    Compare("string command", OneBlock([](CScriptFile&, CBlockBuilder& b) {
        // dst is a variable that holds an address. It is filled in further down, once the place of
        // the add is known, and the command then finds its destination through it.
        uint32_t dst = b.Int(0), src = b.Str("\x09");
        b.Code();
        b.RegConst(kOpMov, 3, 0);
        uint32_t top = b.Here();
        b.Patch(dst, b.Here() + 2);
        b.RegConst(kOpAdd, 3, 1);
        // The add has already run once with 1 when the command first changes it, so r3 goes 1, 10,
        // 19, 28, 37 and the loop ends. That makes five string commands and the marker, one a
        // frame, hence the six frames. The upper bytes of the constant are zero already, so the
        // one byte 9 is enough.
        b.Args({dst, src});
        b.Cmd(kCatString, 0);
        b.RegReg(kOpMov, 4, 3);
        b.RegConst(kOpLt, 4, 30);
        b.Jump(kOpJnz, top);
    }), 6);
    // and from outside the machine between two frames
    uint32_t step = 0;
    CScriptFile outside = OneBlock([&](CScriptFile&, CBlockBuilder& b) {
        b.RegConst(kOpMov, 3, 0);
        uint32_t top = b.Here();
        step = b.Here() + 2;
        b.RegConst(kOpAdd, 3, 1);
        // The marker is a command and ends the frame, so each frame makes exactly one pass and the
        // frame number tells which step was added.
        Marker(b);
        b.Jump(kOpJmp, top);
    });
    s = Compare("outside writer", outside, 5, [&](CScript& m, int frame) {
        if (frame == 2 && m.Code()) {
            // Writes the low byte of the constant straight into the code area, without any
            // instruction or command of the machine that could announce the change.
            m.Code()[step] = 50;
        }
    });
    // Frames 0 and 1 add 1 each; the write comes before frame 2, so frames 2, 3 and 4 add 50 each,
    // 152 in all.
    EXPECT_EQ(s.regs[3], 1 + 1 + 50 + 50 + 50);
}

TEST_F(ThreadedCode, FusedRecordsKeepEveryInstructionsMeaning)
{
    struct Case {
        const char* what;
        std::function<void(CScriptFile&, CBlockBuilder&)> body;
        int frames;
    } cases[] = {
        {"a jump between a move and its operation",
         [](CScriptFile&, CBlockBuilder& b) {
             // r3 collects 7, 9, 7 and 7 and ends at 30. If the entry at mid ran the move again as
             // part of a fused record, r9 would be 7 on that pass too and the sum would be 28.
             b.RegConst(kOpMov, 3, 0);
             b.RegConst(kOpMov, 6, 0);
             uint32_t top = b.Here();
             b.RegConst(kOpMov, 9, 5);
             uint32_t mid = b.Here();
             b.RegConst(kOpAdd, 9, 2);   // entered here on the second pass: r9 = 7 + 2
             b.RegReg(kOpAdd, 3, 9);
             b.RegConst(kOpAdd, 6, 1);
             b.RegReg(kOpMov, 4, 6);
             b.RegConst(kOpEq, 4, 1);
             b.Jump(kOpJnz, mid);
             b.RegReg(kOpMov, 4, 6);
             b.RegConst(kOpLt, 4, 4);
             b.Jump(kOpJnz, top);
             Marker(b);
         },
         2},
        {"a jump onto the conditional jump of a compare",
         [](CScriptFile&, CBlockBuilder& b) {
             b.RegConst(kOpMov, 3, 0);
             uint32_t top = b.Here();
             b.RegConst(kOpAdd, 3, 1);
             b.RegReg(kOpMov, 4, 3);
             b.RegConst(kOpLt, 4, 5);
             uint32_t branch = b.Here();
             // The target is not known yet. It sits one byte after the opcode, so it is filled in
             // below at branch + 1.
             b.Jump(kOpJz, 0);
             b.Jump(kOpJmp, top);
             uint32_t out = b.Here();
             b.Patch(branch + 1, out);
             // With r3 = 5 the compare gives 0 and the jump leads here. The subtraction gives 4,
             // which is not zero, so the same conditional jump now falls through to the loop. r3
             // then swings between 5 and 4 without end, and both forms must also break off the
             // frame at the same place.
             b.RegConst(kOpSub, 3, 1);
             b.Jump(kOpJmp, branch);   // flags of the sub decide now
             Marker(b);
         },
         2},
        {"division by zero in a fused pair",
         [](CScriptFile&, CBlockBuilder& b) {
             // The divisor is read from memory, so the fault arises while the pair runs. The move
             // before it has taken effect by then, and both forms must stop with the same r9 and
             // the same position.
             uint32_t zero = b.Int(0);
             b.Code();
             b.RegConst(kOpMov, 9, 7);
             b.RegMem(kOpDiv, 9, zero);
         },
         2},
        {"remainder of the smallest number by -1, and its quotient",
         [](CScriptFile&, CBlockBuilder& b) {
             // The quotient, 2147483648, does not fit in 32 bits. In C++ both operations are
             // undefined for these operands and on x86 the division instruction traps, so neither
             // form may hand them to the plain operators.
             b.RegConst(kOpMov, 9, INT32_MIN);
             b.RegConst(kOpMod, 9, -1);
             b.RegConst(kOpMov, 10, INT32_MIN);
             b.RegConst(kOpDiv, 10, -1);
             Marker(b);
         },
         2},
        {"the flags register as an operand",
         [](CScriptFile&, CBlockBuilder& b) {
             // 0x7F8 has its three low bits clear, so what turns up there afterwards comes from
             // the flags, while the bits above show whether a flag update keeps them.
             b.RegConst(kOpMov, 15, 0x7F8);
             b.Byte(kOpSetF0);
             b.RegReg(kOpMov, 3, 15);
             b.RegConst(kOpMov, 4, 0);   // flags now say zero, upper bits kept
             b.RegReg(kOpAdd, 3, 15);
             b.Byte(kOpClrF1);
             uint32_t j = b.Jump(kOpJz);
             b.RegConst(kOpMov, 5, 1);
             b.Patch(j, b.Here());
             // The value is stored first and its flags are then set in the same register. The zero
             // therefore turns on bit 1, and the compare that follows meets 2, not 0.
             b.RegConst(kOpMov, 15, 0);
             b.RegConst(kOpCmp, 15, 1);
             b.Byte(kOpSetF2);
             b.RegReg(kOpMov, 6, 15);
             Marker(b);
         },
         2},
        {"every operation in every operand form",
         [](CScriptFile& f, CBlockBuilder& b) {
             uint32_t x = b.Int(-17), y = b.Int(5);
             uint32_t g = f.globals.Int(1000);
             b.Code();
             const uint8_t ops[] = {kOpMov, kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod, kOpCmp, kOpXor, kOpIndex,
                                    kOpEq,  kOpNe,  kOpGe,  kOpLe,  kOpGt,  kOpLt,  kOpLand, kOpLor, kOpCmp2};
             // r7 holds the address of the global and is not written again, so the form that
             // stores through a register reaches the global area.
             b.RegConst(kOpMov, 7, int32_t(g));
             for (uint8_t op : ops) {
                 b.RegConst(kOpMov, 3, 23);
                 b.RegConst(op, 3, -4);
                 // r10 adds up results and r12 the flags register, so a difference in a single
                 // step is still there when the registers are compared at the end of the frame.
                 b.RegReg(kOpAdd, 10, 3);
                 b.RegMem(kOpMov, 3, x);
                 b.RegMem(op, 3, y);
                 b.RegReg(kOpAdd, 10, 3);
                 b.RegConst(kOpMov, 4, 9);
                 b.RegReg(op, 3, 4);
                 b.MemReg(op, g, 3);
                 b.MemConst(op, x, 3);
                 b.MemMem(op, y, x);
                 b.RegIndConst(op, 7, 2);
                 b.RegConst(kOpMov, 4, 0);
                 b.RegConst(op, 4, 1);
                 uint32_t j = b.Jump(kOpJnz);
                 b.RegConst(kOpAdd, 11, 1);
                 b.Patch(j, b.Here());
                 b.RegReg(kOpAdd, 12, 15);
             }
             Marker(b);
         },
         2},
        {"a result moved on at once, into memory that overlaps it",
         [](CScriptFile&, CBlockBuilder& b) {
             uint32_t x = b.Int(0x01020304);
             b.Int(0x05060708);
             b.Code();
             b.RegConst(kOpMov, 3, 0);
             uint32_t top = b.Here();
             b.MemConst(kOpAdd, x, 0x10000);   // the sum moves on to two bytes further
             // On the first pass x becomes 0x01030304, bytes 04 03 03 01. Copied two bytes
             // further, they overwrite the upper half of x itself, which then reads 0x03040304.
             // The source must be read whole before the first byte is written, and r5 must come
             // from memory and not from the sum still at hand.
             b.MemMem(kOpMov, x + 2, x);
             b.RegMem(kOpMov, 5, x);
             b.RegReg(kOpSub, 3, 5);
             b.MemReg(kOpMov, x + 4, 3);
             uint32_t j = b.Jump(kOpJz);
             b.RegConst(kOpAdd, 4, 1);
             // r4 was not set before the loop; registers start at zero, so it counts the passes
             // from 1 and ends the loop at 5.
             b.RegReg(kOpMov, 6, 4);
             b.RegConst(kOpLt, 6, 5);
             b.Jump(kOpJnz, top);
             b.Patch(j, b.Here());
             Marker(b);
         },
         2},
        {"a jump outside the code", [](CScriptFile&, CBlockBuilder& b) { b.Jump(kOpJmp, 0x100000); }, 2},
        {"running off the end", [](CScriptFile&, CBlockBuilder& b) { b.RegConst(kOpMov, 3, 1); b.Byte(0); }, 2},
        {"an undefined opcode after a fused pair",
         [](CScriptFile&, CBlockBuilder& b) {
             // Both instructions must have taken effect, with r3 = 2, when the machine stops at
             // the byte after them.
             b.RegConst(kOpMov, 3, 1);
             b.RegConst(kOpAdd, 3, 1);
             b.Byte(0x14);
         },
         2},
        {"a loop longer than a frame's budget",
         [](CScriptFile&, CBlockBuilder& b) {
             // Position and r3 are compared after each of the three frames, so both forms must
             // count the budget alike and break off after the same pass.
             uint32_t top = b.Here();
             b.RegConst(kOpAdd, 3, 1);
             b.RegReg(kOpMov, 4, 3);
             b.RegConst(kOpLt, 4, 12000000);
             b.Jump(kOpJnz, top);
             Marker(b);
         },
         3},
    };
    for (const auto& c : cases) {
        Compare(c.what, OneBlock(c.body), c.frames);
    }
}

// Calls, returns and the blocks' variables in their code areas, as a story uses them.
TEST_F(ThreadedCode, CallsBetweenBlocksWithVariables)
{
    CScriptFile f;
    f.blocks.emplace_back("main");
    f.blocks.emplace_back("twice");
    // The added instruction follows each of the three calls, so r9 sums what the block hands back
    // in r0.
    CallsThenMarker(f.blocks[0], "twice", 3, [](CBlockBuilder& m) { m.RegReg(kOpAdd, 9, 0); });
    CBlockBuilder& t = f.blocks[1];
    t.Vars();
    uint32_t v = t.Int(3);
    t.EndVars();
    t.Code();
    // The variable lies in the block's own code area, and the block is not kept, so each call
    // starts from the 3 in the file and returns 6.
    t.MemConst(kOpMul, v, 2);
    t.RegMem(kOpMov, 0, v);
    t.Ret();
    FrameState s = Compare("calls", f, 12);
    // 3 * 6. A variable that lived on between the calls would give 6 + 12 + 24 = 42.
    EXPECT_EQ(s.regs[9], 18);
}
