// A block's code translated once into pre-decoded threaded code: each instruction becomes a
// record holding the place its handler starts, its operands resolved to pointers (a register
// or four bytes of an area) and its constants inline; a move followed by an operation on it,
// and an operation followed by a conditional jump, become one record.
//
// The variables live in the code area, so stores there are routine; the translation stays
// exact because (1) a store whose fixed address reaches instruction bytes is translated to the
// generic form, which checks after the write, (2) every store through a register is checked
// the same way, and (3) before each run the bytes the translation was made from are compared
// with the code, which catches what commands, saves and other writers outside the machine
// changed. A mismatch translates the block again.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "script/VmOps.h"

struct ThreadedInsn;
struct ThreadedRun;

namespace tc {

enum : uint16_t {
    kGeneric,   // an arithmetic instruction in a form not specialised: run as the plain machine does
    kExit,      // hand over to the plain interpreter (a fault it reports, or the end of the code)
    kLink,      // continue at another record (a run that reached code translated before)
    kNop,
    kJmp,
    kJz,
    kJnz,
    kRet,
    kCommand,
    kFClear,    // the flag opcodes 50..5C, in order
    kFSet4,
    kFSet2,
    kFSet1,
    kFClr4,
    kFClr2,
    kFClr1,
    kAluBase,
};
// What an arithmetic record does besides its operation: a move in front of it (of a constant
// or from a place; "into" when the move fills the operation's own destination, whose value it
// then hands straight on), or a move of the result after it.
enum Fused : int { kAlone, kMoveConstant, kMovePointer, kMoveIntoConstant, kMoveIntoPointer, kMoveResult, kFusions };
// The conditional or plain jump that ends a record, if any.
enum Jump : int { kNoJump, kJumpIfZero, kJumpIfNotZero, kJumpAlways, kJumps };
// per operation: fusion x jump x source (constant, pointer)
constexpr int kVariants = int(kFusions) * int(kJumps) * 2;
constexpr int kKinds = kAluBase + vm::kOps * kVariants;
constexpr uint16_t AluKind(int op, int fused, int jump, int sourcePointer)
{
    return static_cast<uint16_t>(kAluBase + op * kVariants + (fused * kJumps + jump) * 2 + sourcePointer);
}
// A record kind taken apart again (op -1: not an arithmetic record).
struct Shape {
    int op = -1;
    int fused = kAlone;
    int jump = kNoJump;
    bool sourcePointer = false;
};
constexpr Shape ShapeOf(uint16_t kind)
{
    Shape s;
    if (kind >= kAluBase) {
        const int v = kind - kAluBase;
        s.op = v / kVariants;
        s.sourcePointer = (v % kVariants) % 2 != 0;
        s.jump = (v % kVariants) / 2 % kJumps;
        s.fused = (v % kVariants) / 2 / kJumps;
    } else {
        s.jump = kind == kJmp ? kJumpAlways : kind == kJz ? kJumpIfZero : kind == kJnz ? kJumpIfNotZero : kNoJump;
    }
    return s;
}

// Why a chain of records stopped and handed back to the runner's loop.
enum class Stop : uint8_t { kGeneric, kExit, kReturn, kCommand, kDivZero, kBudgetSpent, kReadClock };

// A record's handler: it runs the record and calls the next record's handler in tail
// position, so the chain runs without returning until something stops it. Besides the record
// it carries in registers the frame's budget left, where the bytes since the last jump
// began, the last result and the flags word (bit 32: bits 0..2 are still to be worked out
// from the last result).
using Handler = Stop (*)(const ThreadedInsn* ip, ThreadedRun* run, uint64_t budgetLeft, uint32_t runStart,
                         int32_t result, uint64_t flags);

}  // namespace tc

struct ThreadedInsn {
    tc::Handler handler = nullptr;   // filled from `kind` by the runner
    uint8_t* d = nullptr;            // the operating step's destination
    const uint8_t* s = nullptr;      // its source; null: the constant k
    uint8_t* d2 = nullptr;           // the fused move's destination, if any
    const uint8_t* s2 = nullptr;     // its source; null: the constant k2
    int32_t k = 0, k2 = 0;
    uint32_t pc = 0;     // position of the first instruction
    uint32_t pc2 = 0;    // position of the operating step (a division fault names it)
    uint32_t jpc = 0;    // position of the jump, for the frame's budget
    uint32_t next = 0;   // position after the last instruction the record stands for
    uint32_t targetPc = 0;
    int32_t target = -1;   // record index of a jump's or a link's destination
    const ThreadedInsn* to = nullptr;   // the same as a pointer, filled by the runner
    uint16_t kind = 0;
};

struct ThreadedBlock {
    const uint8_t* code = nullptr;
    uint32_t size = 0;
    const uint8_t* global = nullptr;
    uint32_t globalSize = 0;
    std::vector<uint8_t> original;   // the code as translated
    std::vector<std::pair<uint32_t, uint32_t>> ranges;   // spans of bytes instructions were read from
    std::vector<uint8_t> covered;    // per byte: 1 when an instruction was read from it
    std::vector<int32_t> at;         // per position: the record that starts there, or -1
    std::vector<uint32_t> entries;   // positions runs started from
    std::vector<ThreadedInsn> insns;

    // Still exact for this code: the same buffers, and no instruction byte changed.
    bool Matches(const uint8_t* c, uint32_t n, const uint8_t* g, uint32_t gn) const;
    // (Re)translates from every entry so far and `pc`.
    void Translate(uint8_t* c, uint32_t n, uint8_t* g, uint32_t gn, int32_t* regs, uint32_t pc);
};
