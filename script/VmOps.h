// What the machine's instructions mean, said once for both forms that run them (the plain
// interpreter in ScriptVm.cpp and the translated form in ThreadedCode.cpp): the arithmetic
// operations and their properties, the flags a result sets, the operand forms' bytes, and the
// charge a jump makes against the frame's budget.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "script/ScriptFormat.h"

namespace vm {

// How a run of the machine goes on or stops.
enum class Ending : uint8_t {
    kGoOn,
    kCommand,
    kReturn,
    kBudgetSpent,   // the frame's instruction budget
    kSliceOver,     // the frame's time on the work clock
    kPastEnd,
    kBadAddress,
    kBadOpcode,
    kDivZero,
};

// The arithmetic operations; 0E and 30 are one.
enum Op : int { kMov, kAdd, kSub, kMul, kDiv, kMod, kCmp, kXor, kIndex, kEq, kNe, kGe, kLe, kGt, kLt, kLand, kLor, kOps };

// The operation an opcode names (its bit 0 picks the operand form), or -1.
constexpr int OpOf(uint8_t opcode)
{
    switch (opcode & 0xFE) {
    case sct::kOpMov: return kMov;
    case sct::kOpAdd: return kAdd;
    case sct::kOpSub: return kSub;
    case sct::kOpMul: return kMul;
    case sct::kOpDiv: return kDiv;
    case sct::kOpMod: return kMod;
    case sct::kOpCmp:
    case sct::kOpCmp2: return kCmp;
    case sct::kOpXor: return kXor;
    case sct::kOpIndex: return kIndex;
    case sct::kOpEq: return kEq;
    case sct::kOpNe: return kNe;
    case sct::kOpGe: return kGe;
    case sct::kOpLe: return kLe;
    case sct::kOpGt: return kGt;
    case sct::kOpLt: return kLt;
    case sct::kOpLand: return kLand;
    case sct::kOpLor: return kLor;
    default: return -1;
    }
}

// The operation sets the flags from its result and stores nothing.
constexpr bool Keeps(int op) { return op == kCmp; }
// A zero source is a fault, reported at the instruction, with nothing stored.
constexpr bool Divides(int op) { return op == kDiv || op == kMod; }

// The result of `op` on destination d and source s (s is not zero for a dividing operation).
// Sums and products wrap; the one quotient that overflows (the smallest number by -1) wraps
// too, and its remainder is 0.
constexpr int32_t Apply(int op, int32_t d, int32_t s)
{
    const uint32_t ud = static_cast<uint32_t>(d), us = static_cast<uint32_t>(s);
    switch (op) {
    case kMov: return s;
    case kAdd: return static_cast<int32_t>(ud + us);
    case kSub:
    case kCmp: return static_cast<int32_t>(ud - us);
    case kMul: return static_cast<int32_t>(ud * us);
    case kDiv: return d == INT32_MIN && s == -1 ? INT32_MIN : d / s;
    case kMod: return d == INT32_MIN && s == -1 ? 0 : d % s;
    case kXor: return d ^ s;
    // an element's address: a global base keeps its area bit
    case kIndex:
        return static_cast<int32_t>((us & sct::kGlobalBit) ? ((ud * 4u + (us & sct::kAddressMask)) | sct::kGlobalBit)
                                                           : ud * 4u + us);
    case kEq: return d == s;
    case kNe: return d != s;
    case kGe: return d >= s;
    case kLe: return d <= s;
    case kGt: return d > s;
    case kLt: return d < s;
    case kLand: return d != 0 && s != 0;
    case kLor: return d != 0 || s != 0;
    default: return 0;
    }
}

// Bits 0..2 of the flags register after a result: 1 above zero, 2 zero (4 is only set by hand).
constexpr uint32_t FlagBits(int32_t r) { return (r > 0 ? 1u : 0u) | (r == 0 ? 2u : 0u); }
constexpr int32_t WithFlags(int32_t flags, int32_t r) { return static_cast<int32_t>((static_cast<uint32_t>(flags) & ~7u) | FlagBits(r)); }

// What a flag opcode (50..5C) does to the flags register.
constexpr int32_t FlagOpcode(uint8_t opcode, int32_t flags)
{
    switch (opcode & 0xFE) {
    case sct::kOpClrFlags: return flags & ~7;
    case sct::kOpSetF2: return flags | 4;
    case sct::kOpSetF1: return flags | 2;
    case sct::kOpSetF0: return flags | 1;
    case sct::kOpClrF2: return flags & ~4;
    case sct::kOpClrF1: return flags & ~2;
    case sct::kOpClrF0: return flags & ~1;
    default: return flags;
    }
}

inline int32_t Load(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// One operand as the instruction's bytes give it, before it is resolved to a place.
struct Operand {
    enum Kind : uint8_t { kRegister, kMemory, kConstant };
    Kind kind = kConstant;
    uint8_t reg = 0;          // kRegister: its number
    bool indirect = false;    // kRegister: the operand is the memory at the register's value
    int32_t value = 0;        // kMemory: the address; kConstant: the value
};

// The operands of an arithmetic instruction at p (`left` bytes to the end of the code).
struct OperandForm {
    enum Status : uint8_t { kOk, kCut, kBadForm };
    Status status = kOk;
    uint32_t len = 1;
    Operand dst, src;
    bool srcFirst = false;   // resolve the source first (its fault is the one reported)
};

[[gnu::always_inline]] constexpr OperandForm DecodeOperands(const uint8_t* p, uint32_t left)
{
    OperandForm f;
    const auto reg = [](uint8_t spec) {
        Operand o;
        o.kind = Operand::kRegister;
        o.reg = spec & sct::kRegMask;
        o.indirect = (spec & sct::kRegIndirect) != 0;
        return o;
    };
    const auto at = [](int32_t v, bool memory) {
        Operand o;
        o.kind = memory ? Operand::kMemory : Operand::kConstant;
        o.value = v;
        return o;
    };
    const auto word = [p](int i) {
        return static_cast<int32_t>(uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
                                    uint32_t(p[i + 3]) << 24);
    };
    if (p[0] & sct::kRegisterForm) {
        f.len = 3;
        if (left < 3) {
            f.status = OperandForm::kCut;
            return f;
        }
        f.dst = reg(p[1]);
        f.src = reg(p[2]);
        return f;
    }
    f.len = 2;
    if (left < 2) {
        f.status = OperandForm::kCut;
        return f;
    }
    const uint8_t m = p[1];
    if (m & sct::kModeShort) {
        f.len = 6;
        if (left < 6) {
            f.status = OperandForm::kCut;
            return f;
        }
        const uint8_t spec = static_cast<uint8_t>((m & 0x0F) | ((m & sct::kModeRegIndirect) ? sct::kRegIndirect : 0));
        if (!(m & sct::kModeRegIsSrc)) {
            f.dst = reg(spec);
            f.src = at(word(2), (m & sct::kModeMemory) != 0);
        } else if (!(m & sct::kModeMemory)) {
            f.status = OperandForm::kBadForm;   // a memory destination without its address bit
        } else {
            f.src = reg(spec);
            f.dst = at(word(2), true);
            f.srcFirst = true;
        }
        return f;
    }
    f.len = 10;
    if (left < 10) {
        f.status = OperandForm::kCut;
        return f;
    }
    f.dst = at(word(2), true);
    f.src = at(word(6), (m & sct::kMemSrcMemory) != 0);
    return f;
}

// Four bytes at `address` of either area, or null when they do not lie inside it.
[[gnu::always_inline]] inline uint8_t* Place(uint32_t address, uint8_t* code, uint32_t size, uint8_t* global, uint32_t gsize)
{
    const uint32_t offset = address & sct::kAddressMask;
    uint8_t* base = code;
    uint32_t sz = size;
    if (address & sct::kGlobalBit) {
        base = global;
        sz = gsize;
    }
    if (!base || offset > sz || 4 > sz - offset) {
        return nullptr;
    }
    return base + offset;
}

// A loop without a command would hold the frame forever. Every jump pays for the bytes run
// straight since the previous one (at least the instructions run); once the frame's budget is
// spent, or at each kBytesPerClockCheck the work clock says the frame has run long, the run
// stops and goes on from the same place in the next frame.
enum class Charge { kGoOn, kSpent, kReadClock };
inline Charge ChargeJump(uint64_t spent, uint64_t& budgetLeft, uint64_t nextCheck)
{
    if (__builtin_expect(spent >= budgetLeft, 0)) {
        return Charge::kSpent;
    }
    budgetLeft -= spent;
    return __builtin_expect(budgetLeft <= nextCheck, 0) ? Charge::kReadClock : Charge::kGoOn;
}

}  // namespace vm
