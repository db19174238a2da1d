// The register machine: operand forms, the instruction loop, calls and returns between
// blocks, and the read marks of the current block.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <utility>

#include "platform/Platform.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptText.h"
#include "text/StoryFlags.h"

namespace {

// Assembles the value byte by byte, low byte first, so it works at unaligned places and gives the
// same result on any host. The shifts are done unsigned because the top byte may reach the sign
// bit: 01 00 00 80 becomes 0x80000001 and only then a negative number.
inline int32_t Load32(const uint8_t* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// The inverse of Load32: low byte first and no alignment needed, so a value stored here reads back
// unchanged.
inline void Store32(uint8_t* p, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Bit 31 of a script address picks the area: set means the global area, clear means the current
// block's own code buffer. The other 31 bits are the byte offset, so 0x80000010 is offset 16 of
// the globals and 0x10 is offset 16 of the block.
constexpr uint32_t kGlobalBit = 0x80000000u;

}  // namespace

// The first form that is set wins: register, then memory, then the constant. An Operand must
// therefore be filled from a fresh one, as a leftover reg pointer would hide a new mem or
// constant.
int32_t CScript::Operand::Get() const
{
    if (reg) {
        return *reg;
    }
    if (mem) {
        return Load32(mem);
    }
    return constant;
}

// Writes through to the register or the area bytes. A constant operand has nowhere to store, so
// the value is dropped without a fault.
void CScript::Operand::Set(int32_t v) const
{
    if (reg) {
        *reg = v;
    } else if (mem) {
        Store32(mem, v);
    }
}

// Turns a script address into a pointer, or null when the area is absent or the range leaves it.
// The pointer leads straight into the area's buffer, so it must not be kept once that buffer is
// freed.
uint8_t* CScript::Resolve(uint32_t address, uint32_t bytes) const
{
    uint32_t offset = address & ~kGlobalBit;
    uint8_t* base;
    uint32_t size;
    if (address & kGlobalBit) {
        base = global_.get();
        size = globalSize_;
    } else {
        base = code_;
        size = codeSize_;
    }
    // The offset is tested first so that size - offset cannot wrap, and the sum offset + bytes,
    // which could, is never formed. With size 100, offset 96 leaves 4 bytes and passes; offset 97
    // leaves 3 and fails a four-byte request.
    if (!base || offset > size || bytes > size - offset) {
        return nullptr;
    }
    return base + offset;
}

// Memory operands are four bytes wide in every form. A bad address faults here, so callers only
// have to pass the false on and stop decoding.
bool CScript::_MemOperand(uint32_t address, Operand& out)
{
    out.mem = Resolve(address, 4);
    if (!out.mem) {
        _Fault(kTextBadAddress, address);
        return false;
    }
    return true;
}

// The low four bits choose one of 16 registers; bit 6 makes its content an address instead of the
// operand. Spec 0x03 is register 3 itself, 0x43 the four bytes that register 3 points at. The
// other bits are ignored.
bool CScript::_RegOperand(uint8_t spec, Operand& out)
{
    int32_t* r = &regs_[spec & 0x0F];
    if (spec & 0x40) {
        return _MemOperand(static_cast<uint32_t>(*r), out);
    }
    out.reg = r;
    return true;
}

// Decodes the operands of the instruction at pc_ without moving pc_; length tells the caller how
// far to step. dst and src must come in empty, since only the part that applies is filled.
// TB_DECODE_RR and TB_DECODE_M read the same encoding inside the plain loop, so a change to a form
// has to be made in both places.
bool CScript::_DecodeOperands(uint8_t op, Operand& dst, Operand& src, uint32_t& length)
{
    const uint8_t* p = code_ + pc_;
    // Needs pc_ no greater than codeSize_, otherwise the unsigned difference wraps and the length
    // tests below pass wrongly.
    uint32_t left = codeSize_ - pc_;
    // Odd opcodes are the three-byte form with two register specs; even ones carry a mode byte
    // that decides the length.
    if (op & 1) {
        length = 3;
        if (left < 3) {
            _Fault(kTextPastEnd, pc_);
            return false;
        }
        return _RegOperand(p[1], dst) && _RegOperand(p[2], src);
    }
    if (left < 2) {
        _Fault(kTextPastEnd, pc_);
        return false;
    }
    uint8_t m = p[1];
    // Bit 7 set means six bytes: opcode, mode, and one 32-bit value that is a constant or an
    // address. One side is then a register, or memory reached through one.
    if (m & 0x80) {
        length = 6;
        if (left < 6) {
            _Fault(kTextPastEnd, pc_);
            return false;
        }
        int32_t v = Load32(p + 2);
        // The mode byte keeps its indirect flag in bit 4, while _RegOperand looks for it in bit 6,
        // so it is moved. Mode 0x93 gives spec 0x43: the destination is the memory register 3
        // points at, and the source is the constant.
        uint8_t regSpec = static_cast<uint8_t>((m & 0x0F) | ((m & 0x10) ? 0x40 : 0));
        // Bit 6 gives the direction. Clear, the register side is the destination, and bit 5 says
        // whether the value is a source address or a constant. Mode 0xA1 reads memory into
        // register 1; 0xE2 writes register 2 to memory.
        if (!(m & 0x40)) {
            if (!_RegOperand(regSpec, dst)) {
                return false;
            }
            if (m & 0x20) {
                return _MemOperand(static_cast<uint32_t>(v), src);
            }
            src.constant = v;
            return true;
        }
        if (!(m & 0x20)) {
            _Fault(kTextBadOpcode, op);   // a memory destination form without its address bit
            return false;
        }
        return _RegOperand(regSpec, src) && _MemOperand(static_cast<uint32_t>(v), dst);
    }
    // Ten bytes: the destination address at offset 2 and the source at offset 6, which bit 2 of
    // the mode byte turns from a constant into an address.
    length = 10;
    if (left < 10) {
        _Fault(kTextPastEnd, pc_);
        return false;
    }
    int32_t a = Load32(p + 2), v = Load32(p + 6);
    if (!_MemOperand(static_cast<uint32_t>(a), dst)) {
        return false;
    }
    if (m & 0x04) {
        return _MemOperand(static_cast<uint32_t>(v), src);
    }
    src.constant = v;
    return true;
}

// Register 15 doubles as the flag register: bit 0 for a positive result, bit 1 for zero, neither
// for a negative one. Bit 2 is cleared as well, and the bits from 3 up are kept.
void CScript::_SetFlags(int32_t v)
{
    int32_t& f = regs_[15];
    f &= ~7;
    if (v > 0) {
        f |= 1;
    } else if (v == 0) {
        f |= 2;
    }
}

// Reports the error with block name and position, then stops the machine for good: halted_ makes
// RunInstructions return at once. text is a format taking one unsigned value. pc_ is printed, so
// code that runs on a local pc has to store it back before calling.
void CScript::_Fault(const char* text, uint32_t value)
{
    char first[256], second[64], third[64];
    std::snprintf(first, sizeof first, text, value);
    // The index is checked because a fault can come while no valid block is current; the name is
    // then left blank.
    const char* block = (currentBlock_ >= 0 && static_cast<size_t>(currentBlock_) < blocks_.size())
                            ? blocks_[currentBlock_]->name
                            : "";
    std::snprintf(second, sizeof second, "ID = %s", block);
    std::snprintf(third, sizeof third, "PC = %u", pc_);
    ReportError(first, second, third);
    ScriptError();
    halted_ = true;
    waitKind_ = kNoWait;
    substate_ = kLoadFailed;
}

// The instruction loop. It keeps the machine's position and areas in locals and dispatches on
// the opcode byte through a table of labels, each arithmetic form decoding its own operands
// (so the processor predicts each form's branches apart); operands are pointers to a
// register or to the four bytes they name, a constant source is read at once. Flags are
// written after every arithmetic or compare opcode as _SetFlags does. Cross-jumping stays off
// so that every handler keeps its own dispatch jump for the branch predictor.
bool CScript::RunInstructions()
{
    // code_ is null once the outermost block has returned, so a finished script comes back from
    // here without running anything.
    if (halted_ || !code_) {
        return false;
    }
    // Each call starts with a full byte budget, and the straight run is counted from the place
    // where it resumes. The clock is first looked at after kBytesPerClockCheck bytes have been
    // charged.
    RunBudget budget{pc_, kBytesPerFrame, kBytesPerFrame - kBytesPerClockCheck, _WorkClock()};
    return s_threadedCode ? _RunThreaded(budget) : _RunPlain(budget);
}

// The plain interpreter: it decodes each instruction's bytes as it runs them, and it is the
// definition the translated form (ThreadedCode.cpp) follows.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
bool CScript::_RunPlain(const RunBudget& budget)
{
    // The areas stay put while the loop runs, so they can be held in locals. The member pc_ is
    // stale until one of the exits below writes pc back, which each of them does before calling
    // another method.
    uint8_t* const code = code_;
    const uint32_t size = codeSize_;
    uint8_t* const global = global_.get();
    const uint32_t gsize = globalSize_;
    int32_t* const regs = regs_;
    uint32_t pc = pc_;
    uint32_t faultValue = 0;
    uint8_t op = 0;
    uint8_t* dp = nullptr;   // destination (a register or four bytes of an area)
    int32_t sv = 0;          // source value
    uint32_t len = 0;
    // A loop without a command would hold the frame forever. Every jump pays for the bytes
    // run straight since the previous one (at least the instructions run); once the frame's
    // budget is spent, or the work clock says the frame has run long, the machine stops and
    // goes on from the same place in the next frame (see _EndSlice).
    uint32_t runStart = budget.runStart;
    uint64_t budgetLeft = budget.budgetLeft;
    uint64_t nextCheck = budget.nextCheck;
    uint64_t spent = 0;
    const uint32_t sliceStart = budget.sliceStart;

    // four bytes at an address of either area, or null outside it
    auto mem = [&](uint32_t address) -> uint8_t* {
        // The same bounds rule as Resolve, with the width fixed at four bytes.
        const uint32_t offset = address & ~kGlobalBit;
        uint8_t* base = code;
        uint32_t sz = size;
        if (address & kGlobalBit) {
            base = global;
            sz = gsize;
        }
        if (!base || offset > sz || 4 > sz - offset) {
            return nullptr;
        }
        return base + offset;
    };
    // dp and sp_ may point into regs, which hold numbers in host byte order, so the bytes are
    // copied as they lie. This agrees with Load32 on a little-endian machine. memcpy also allows
    // the unaligned addresses that scripts use.
    auto load = [](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    auto store = [](uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); };
    // Must give the same bits as _SetFlags: 5 sets bit 0, 0 sets bit 1, and -5 sets neither.
    auto setFlags = [regs](int32_t v) {
        regs[15] = (regs[15] & ~7) | (v > 0 ? 1 : 0) | (v == 0 ? 2 : 0);
    };

// a jump's charge against the frame's budget (spent: the bytes run since the last jump)
#define TB_CHARGE()                                                         \
    do {                                                                    \
        if (__builtin_expect(spent >= budgetLeft, 0))                       \
            goto frameBudget;                                               \
        budgetLeft -= spent;                                                \
        runStart = pc;                                                      \
        if (__builtin_expect(budgetLeft <= nextCheck, 0))                   \
            goto clockCheck;                                                \
    } while (0)

// Every handler leaves pc on the next instruction and ends here. The bounds test also covers jump
// targets: a negative one becomes a huge unsigned pc and ends at pastEnd. It further guarantees pc
// < size in the handlers, so their size - pc cannot wrap.
#define TB_NEXT()                        \
    do {                                 \
        if (__builtin_expect(pc >= size, 0)) \
            goto pastEnd;                \
        op = code[pc];                   \
        goto* table[op];                 \
    } while (0)

// register spec (bit 6: the register holds the address) into a pointer, or to the fault
#define TB_REG(spec, out)                                                   \
    do {                                                                    \
        int32_t* r_ = &regs[(spec) & 0x0F];                                 \
        if ((spec) & 0x40) {                                                \
            (out) = mem(static_cast<uint32_t>(*r_));                        \
            if (!(out)) {                                                   \
                faultValue = static_cast<uint32_t>(*r_);                    \
                goto badAddress;                                            \
            }                                                               \
        } else {                                                            \
            (out) = reinterpret_cast<uint8_t*>(r_);                         \
        }                                                                   \
    } while (0)

// faultValue is set before the jump because badAddress reports the address that failed, not the
// position.
#define TB_MEM(address, out)                                                \
    do {                                                                    \
        (out) = mem(static_cast<uint32_t>(address));                        \
        if (!(out)) {                                                       \
            faultValue = static_cast<uint32_t>(address);                    \
            goto badAddress;                                                \
        }                                                                   \
    } while (0)

// the two-register form (odd opcodes)
#define TB_DECODE_RR()                                                      \
    do {                                                                    \
        if (size - pc < 3)                                                  \
            goto pastEnd;                                                   \
        uint8_t* sp_;                                                       \
        TB_REG(code[pc + 1], dp);                                           \
        TB_REG(code[pc + 2], sp_);                                          \
        sv = load(sp_);                                                     \
        len = 3;                                                            \
    } while (0)

// the forms with a mode byte (even opcodes)
#define TB_DECODE_M()                                                       \
    do {                                                                    \
        if (size - pc < 2)                                                  \
            goto pastEnd;                                                   \
        const uint8_t m_ = code[pc + 1];                                    \
        if (m_ & 0x80) {                                                    \
            if (size - pc < 6)                                              \
                goto pastEnd;                                               \
            const int32_t v_ = load(code + pc + 2);                         \
            const uint8_t spec_ = uint8_t((m_ & 0x0F) | ((m_ & 0x10) ? 0x40 : 0)); \
            len = 6;                                                        \
            if (!(m_ & 0x40)) {                                             \
                TB_REG(spec_, dp);                                          \
                if (m_ & 0x20) {                                            \
                    uint8_t* sp_;                                           \
                    TB_MEM(v_, sp_);                                        \
                    sv = load(sp_);                                         \
                } else {                                                    \
                    sv = v_;                                                \
                }                                                           \
            } else {                                                        \
                if (!(m_ & 0x20))                                           \
                    goto badOpcode;                                         \
                uint8_t* sp_;                                               \
                TB_REG(spec_, sp_);                                         \
                sv = load(sp_);                                             \
                TB_MEM(v_, dp);                                             \
            }                                                               \
        } else {                                                            \
            if (size - pc < 10)                                             \
                goto pastEnd;                                               \
            const int32_t a_ = load(code + pc + 2), v_ = load(code + pc + 6); \
            len = 10;                                                       \
            TB_MEM(a_, dp);                                                 \
            if (m_ & 0x04) {                                                \
                uint8_t* sp_;                                               \
                TB_MEM(v_, sp_);                                            \
                sv = load(sp_);                                             \
            } else {                                                        \
                sv = v_;                                                    \
            }                                                               \
        }                                                                   \
    } while (0)

// one arithmetic opcode, both forms: r from d and s; stored unless `keep`
#define TB_ALU(name, keep, expr)                                            \
    name##_rr:                                                              \
    TB_DECODE_RR();                                                         \
    goto name##_run;                                                        \
    name##_m:                                                               \
    TB_DECODE_M();                                                          \
    name##_run : {                                                          \
        const int32_t d = load(dp), s = sv;                                 \
        const uint32_t ud = static_cast<uint32_t>(d), us = static_cast<uint32_t>(s); \
        (void)ud;                                                           \
        (void)us;                                                           \
        const int32_t r = (expr);                                           \
        if (!(keep))                                                        \
            store(dp, r);                                                   \
        setFlags(r);                                                        \
        pc += len;                                                          \
        TB_NEXT();                                                          \
    }

    // Label addresses exist only inside this function, so the table is built here on the first run
    // and kept for later ones.
    static void* table[256];
    static bool tableReady = false;
    if (!tableReady) {
        // Every byte starts as a bad opcode, so whatever is not assigned below faults instead of
        // jumping through an empty entry.
        for (void*& t : table) {
            t = &&badOpcode;
        }
// An even opcode gets the mode-byte decoder and the odd one after it the two-register decoder,
// matching the test on op & 1 in _DecodeOperands.
#define TB_SET(opcode, name)          \
    table[opcode] = &&name##_m;       \
    table[(opcode) + 1] = &&name##_rr;
        TB_SET(0x02, mov) TB_SET(0x04, add) TB_SET(0x06, sub) TB_SET(0x08, mul) TB_SET(0x0A, div)
        TB_SET(0x0C, mod) TB_SET(0x0E, cmp) TB_SET(0x10, xor_) TB_SET(0x12, index) TB_SET(0x20, eq)
        TB_SET(0x22, ne) TB_SET(0x24, ge) TB_SET(0x26, le) TB_SET(0x28, gt) TB_SET(0x2A, lt)
        TB_SET(0x2C, land) TB_SET(0x2E, lor) TB_SET(0x30, cmp2)
#undef TB_SET
        table[0x00] = table[0x01] = &&nop;
        for (int o : {0x40, 0x41})
            table[o] = &&jmp;
        for (int o : {0x42, 0x43})
            table[o] = &&jz;
        for (int o : {0x44, 0x45})
            table[o] = &&jnz;
        for (int o : {0x46, 0x47, 0x48, 0x49})
            table[o] = &&ret;
        table[0xA0] = table[0xA1] = &&command;
        const std::pair<int, void*> flagOps[] = {{0x50, &&fclear}, {0x52, &&fset4}, {0x54, &&fset2}, {0x56, &&fset1},
                                                 {0x58, &&fclr4},  {0x5A, &&fclr2}, {0x5C, &&fclr1}};
        // These opcodes have no operands, so the odd twin does exactly the same as the even one.
        for (const auto& [o, l] : flagOps)
            table[o] = table[o + 1] = l;
        tableReady = true;
    }

    TB_NEXT();

    // Sums and products are made unsigned so that overflow wraps: 0x7FFFFFFF + 1 gives 0x80000000.
    // Flags are set after the store, so 5 moved into register 15 ends as 1. cmp and cmp2 only set
    // flags; the tests such as eq store 1 or 0, so a following jz jumps when the test was false.
    // index scales d by four and adds base s, keeping the area bit apart: d = 3 and s = 0x80000010
    // give 0x8000001C.
    TB_ALU(mov, false, s)
    TB_ALU(add, false, static_cast<int32_t>(ud + us))
    TB_ALU(sub, false, static_cast<int32_t>(ud - us))
    TB_ALU(mul, false, static_cast<int32_t>(ud * us))
    TB_ALU(cmp, true, static_cast<int32_t>(ud - us))
    TB_ALU(cmp2, true, static_cast<int32_t>(ud - us))
    TB_ALU(xor_, false, d ^ s)
    TB_ALU(index, false,
           static_cast<int32_t>((us & kGlobalBit) ? (((ud * 4u) + (us & ~kGlobalBit)) | kGlobalBit) : (ud * 4u + us)))
    TB_ALU(eq, false, d == s)
    TB_ALU(ne, false, d != s)
    TB_ALU(ge, false, d >= s)
    TB_ALU(le, false, d <= s)
    TB_ALU(gt, false, d > s)
    TB_ALU(lt, false, d < s)
    TB_ALU(land, false, (d != 0 && s != 0))
    TB_ALU(lor, false, (d != 0 || s != 0))

div_rr:
    TB_DECODE_RR();
    goto div_run;
div_m:
    TB_DECODE_M();
div_run:
mod_run_shared: {
    const int32_t d = load(dp), s = sv;
    // Tested before anything is stored, so the destination keeps its value when the fault is
    // raised.
    if (s == 0) {
        goto divZero;
    }
    int32_t r;
    // Division and remainder share this body, and the opcode tells them apart: 0x0A and 0x0B
    // divide, 0x0C and 0x0D take the remainder.
    const bool quotient = (op & 0xFE) == 0x0A;
    // INT32_MIN / -1 does not fit and is undefined in C++, as is the matching remainder; many
    // processors trap on it, so both results are supplied by hand.
    if (d == INT32_MIN && s == -1) {
        r = quotient ? INT32_MIN : 0;   // the one quotient that overflows wraps
    } else {
        // Rounds toward zero, and the remainder takes the sign of d: -7 and 2 give -3 and -1.
        r = quotient ? d / s : d % s;
    }
    store(dp, r);
    setFlags(r);
    pc += len;
    TB_NEXT();
}
mod_rr:
    TB_DECODE_RR();
    goto mod_run_shared;
mod_m:
    TB_DECODE_M();
    goto mod_run_shared;

nop:
    pc += 1;
    TB_NEXT();
jmp:
    if (size - pc < 5)
        goto pastEnd;
    // The charge runs from the last landing place up to the jump, plus one, so even a jump to
    // itself costs something and uses up the budget in the end. A run begun at 20 with its jump at
    // 40 costs 21.
    spent = uint64_t(pc - runStart) + 1;
    // Targets are absolute offsets in the block. pc is moved before the charge, so if the slice
    // ends there, the next one resumes at the target and does not repeat the jump.
    pc = static_cast<uint32_t>(load(code + pc + 1));
    TB_CHARGE();
    TB_NEXT();
jz:
    if (size - pc < 5)
        goto pastEnd;
    spent = uint64_t(pc - runStart) + 1;
    // Tests the zero flag only. When the jump is not taken, pc steps over the five bytes, and the
    // run is charged all the same.
    pc = (regs[15] & 2) ? static_cast<uint32_t>(load(code + pc + 1)) : pc + 5;
    TB_CHARGE();
    TB_NEXT();
jnz:
    if (size - pc < 5)
        goto pastEnd;
    spent = uint64_t(pc - runStart) + 1;
    // The mirror of jz: it jumps on a positive or a negative result.
    pc = (regs[15] & 2) ? pc + 5 : static_cast<uint32_t>(load(code + pc + 1));
    TB_CHARGE();
    TB_NEXT();
fclear:
    regs[15] &= ~7;
    pc += 1;
    TB_NEXT();
// The arithmetic and compare opcodes clear this bit and never set it, so it lasts only until the
// next of them.
fset4:
    regs[15] |= 4;
    pc += 1;
    TB_NEXT();
fset2:
    regs[15] |= 2;
    pc += 1;
    TB_NEXT();
fset1:
    regs[15] |= 1;
    pc += 1;
    TB_NEXT();
fclr4:
    regs[15] &= ~4;
    pc += 1;
    TB_NEXT();
fclr2:
    regs[15] &= ~2;
    pc += 1;
    TB_NEXT();
fclr1:
    regs[15] &= ~1;
    pc += 1;
    TB_NEXT();
ret:
    // _Return replaces pc_ with the caller's return position. The false ends this call even when a
    // caller remains; its code runs on the next call, with code and size fetched anew, since the
    // locals here describe the block just left.
    pc_ = pc;
    _Return();
    return false;
command:
    // pc_ is left on the byte after the command opcode, and true tells the caller that a command
    // is waiting there.
    pc_ = pc + 1;
    _CommandReached();
    return true;

clockCheck:
    // At 0 the clock is not looked at again in this slice: a charge that passes always leaves at
    // least one byte of budget, so the byte limit ends the slice instead.
    nextCheck = budgetLeft > kBytesPerClockCheck ? budgetLeft - kBytesPerClockCheck : 0;
    // The unsigned difference stays right when the clock wraps around. With time left, the loop
    // goes on at pc, which already holds the jump's target.
    if (_WorkClock() - sliceStart < kSliceMs)
        TB_NEXT();
    pc_ = pc;
    // The budget used so far is what goes into the running total, not the full frame's worth.
    _EndSlice(kBytesPerFrame - budgetLeft, sliceStart);
    return false;
frameBudget:
    pc_ = pc;
    _EndSlice(kBytesPerFrame, sliceStart);
    return false;
pastEnd:
    // a compiled block ends in a return; running off its end cannot continue
    pc_ = pc;
    _Fault(kTextPastEnd, pc);
    return false;
badAddress:
    pc_ = pc;
    _Fault(kTextBadAddress, faultValue);
    return false;
badOpcode:
    pc_ = pc;
    // pc has not moved since dispatch, so this is the opcode itself, also when the mode byte was
    // what made the form invalid.
    _Fault(kTextBadOpcode, code[pc]);
    return false;
divZero:
    pc_ = pc;
    _Fault(kTextDivZero, pc);
    return false;

#undef TB_NEXT
#undef TB_CHARGE
#undef TB_REG
#undef TB_MEM
#undef TB_DECODE_RR
#undef TB_DECODE_M
#undef TB_ALU
}

// Without a platform the clock stands at 0, so no time ever passes and only the byte limits can
// stop a loop.
uint32_t CScript::_WorkClock() { return CPlatform::Exists() ? CPlatform::Get().WorkClock() : 0; }

void CScript::_CommandReached()
{
    // Both totals restart at each command, so the runaway limits measure only the work done since
    // the last one.
    workBytes_ = 0;
    workMs_ = 0;
}

// Adds a slice cut short by its budget to the totals kept across frames. pc_ must already be
// stored, as a runaway fault prints it.
void CScript::_EndSlice(uint64_t bytes, uint32_t sliceStart)
{
    workBytes_ += bytes;
    workMs_ += _WorkClock() - sliceStart;
    // a story that runs this long without reaching a command never will: it would keep the
    // player waiting for a page that does not come
    if (workBytes_ >= kRunawayBytes || workMs_ >= kRunawayMs) {
        _Fault(kTextRunaway, pc_);
    }
}

// Names are compared without regard to case. The excepted frame is matched by pointer, so another
// frame of the same block still counts.
bool CScript::_BlockOnStack(const char* name, const CallFrame* except)
{
    for (CallFrame* f = frames_.First(4); f; f = frames_.Next(4)) {
        if (f != except && strcasecmp(f->name, name) == 0) {
            return true;
        }
    }
    return false;
}

void CScript::_Return()
{
    // The tail is the frame of the block now running; the one before it is its caller.
    CallFrame* tail = frames_.Tail();
    if (!tail) {
        ended_ = 1;
        result_ = 3;
        return;
    }
    // Fetched before the tail is removed, since it is found by its place in front of it. The tail
    // itself has to stay until its name has served for the lookup and the stack test.
    CallFrame* caller = frames_.Before(tail);
    ScriptBlock* block = FindBlock(tail->name);
    // a block that calls itself shares one code buffer with its caller: free it only when no
    // other frame still runs it
    if (block && !block->keepLoaded && !_BlockOnStack(tail->name, tail)) {
        block->FreeCode();
    }
    frames_.Remove(tail);
    // The outermost block has ended. code_ is cleared because its buffer may just have been freed,
    // and the null keeps RunInstructions from entering it again.
    if (!caller) {
        code_ = nullptr;
        codeSize_ = 0;
        ended_ = 1;
        result_ = 3;
        return;
    }
    int32_t index = 0;
    ScriptBlock* back = FindBlock(caller->name, &index);
    // The caller can only go on if its code is still loaded, because this path does not load it
    // again.
    if (!back || !back->code) {
        _Fault(kTextBadBlock, 0);
        return;
    }
    code_ = back->code.get();
    codeSize_ = back->size;
    // The position CallBlock stored in the caller's frame, just past the call.
    pc_ = static_cast<uint32_t>(caller->returnPos);
    currentBlock_ = index;
    SelectReadMarks(caller->name);
    _ReleaseBlockSnapshot(back->size);
}

// On success the machine stands at the start of the named block, with a new frame on the stack.
// Lookup and loading come first, so a failure leaves the position and the stack as they were.
bool CScript::CallBlock(const char* name)
{
    int32_t index = 0;
    ScriptBlock* block = FindBlock(name, &index);
    if (!block || LoadBlock(*block, nullptr) < 0) {
        // the call's five bytes then run as no-operation opcodes: the call is skipped
        return false;
    }
    currentBlock_ = index;
    // pc_ must still be at the call's five bytes here: with pc_ at 100 the caller resumes at 105.
    // An empty stack means the outermost block is being started, which has no caller to return to.
    if (CallFrame* tail = frames_.Tail()) {
        tail->returnPos = static_cast<int32_t>(pc_ + 5);
    }
    frames_.Push(block->name);
    code_ = block->code.get();
    codeSize_ = block->size;
    pc_ = 0;
    return true;
}

// Points the mark fields at the named block's table. They are cleared first, so a block without
// marks ends with a count of 0: MarkRead then does nothing and IsRead answers 1.
void CScript::SelectReadMarks(const char* name)
{
    lastMark_ = -1;
    lastMarkPos_ = -1;
    marks_ = nullptr;
    markCount_ = 0;
    if (!markTable_ || !name) {
        return;
    }
    for (int i = 0; i < markTableCount_; ++i) {
        const ReadMarkBlockRef& b = markTable_[i];
        if (b.name && strcasecmp(b.name, name) == 0) {
            marks_ = b.marks;
            // A missing array or a count below one becomes 0, so the loops over marks_ never touch
            // a null pointer.
            markCount_ = (b.marks && b.count > 0) ? b.count : 0;
            return;
        }
    }
}

// Marks the entry whose position is exactly pc_ and remembers it as the place IsRead searches on
// from. Without a match nothing changes.
void CScript::MarkRead()
{
    for (int32_t i = 0; i < markCount_; ++i) {
        // A mark takes five bytes: a 32-bit position, then a byte that is nonzero once read.
        uint8_t* m = marks_ + 5 * i;
        if (static_cast<uint32_t>(Load32(m)) == pc_) {
            // Only the first reading goes to the save data; reading the page again just sets the
            // byte once more. The byte is set before the call, so the page already counts as read
            // when PageFirstRead runs.
            if (m[4] == 0 && g_saveData) {
                m[4] = 1;
                g_saveData->PageFirstRead();   // keeps the new mark safe from a crash
            }
            m[4] = 1;
            lastMark_ = i;
            return;
        }
    }
}

// Answers for the next mark at or after pc_: 1 when it has been read or there is none, 0 when it
// is unread. skipActive follows the answer, so a call changes state as well as reporting it.
int CScript::IsRead()
{
    skipActive = true;
    int32_t start = lastMark_ + 1;
    if (start >= markCount_) {
        return 1;
    }
    int32_t found = -1;
    for (int32_t i = start; i < markCount_; ++i) {
        // Takes the first match in table order, which is the nearest mark only when positions
        // ascend. With marks at 10, 40 and 90, lastMark_ 0 and pc_ 50, the search passes 40 and
        // finds index 2.
        if (static_cast<uint32_t>(Load32(marks_ + 5 * i)) >= pc_) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        return 1;
    }
    if (static_cast<int32_t>(pc_) != lastMarkPos_) {
        lastMarkPos_ = static_cast<int32_t>(pc_);
        // One before the found mark, so that the next search starts on that mark again; in the
        // example above lastMark_ becomes 1. It moves on to the mark itself only when MarkRead
        // reaches it.
        lastMark_ = found - 1;
    }
    if (marks_[5 * found + 4] != 0) {
        return 1;
    }
    skipActive = false;
    return 0;
}
