// The translated form of the machine: the translator (ThreadedBlock) and its runner. The
// runner follows the plain interpreter (ScriptVm.cpp) exactly, frame budget included: a jump
// is charged the bytes run since the previous one, from the positions the records keep.
#include "script/ThreadedCode.h"

#include <climits>
#include <cstring>

#include "script/Script.h"
#include "script/ScriptFormat.h"
#include "script/ScriptText.h"

bool CScript::s_threadedCode = true;

namespace {

// One decoded instruction of a run.
struct Decoded {
    enum Class : uint8_t { kFast, kGeneric, kJmp, kJz, kJnz, kRet, kCommand, kNop, kFlag, kExit, kLink };
    Class cls = kExit;
    int op = 0;             // arithmetic operation, or the flag opcode's kind
    uint32_t pc = 0, len = 1;
    uint8_t* d = nullptr;
    const uint8_t* s = nullptr;   // null: constant k
    int32_t k = 0;
    bool dInCode = false;   // the destination is memory of the code area, at dOffset
    uint32_t dOffset = 0;
    uint32_t targetPc = 0;
};

class CTranslator {
public:
    CTranslator(uint8_t* code, uint32_t size, uint8_t* global, uint32_t gsize, int32_t* regs)
        : code_(code), size_(size), global_(global), gsize_(gsize), regs_(regs)
    {
    }

    // a register operand the fast forms can use: not through its address, not the flags
    bool Reg(uint8_t spec, uint8_t*& out) const
    {
        const int r = spec & 0x0F;
        if ((spec & 0x40) || r == sct::kFlagsRegister) {
            return false;
        }
        out = reinterpret_cast<uint8_t*>(&regs_[r]);
        return true;
    }
    // memory at a fixed address, inside its area
    bool Mem(uint32_t address, uint8_t*& out, Decoded* dst) const
    {
        const uint32_t offset = address & sct::kAddressMask;
        if (address & sct::kGlobalBit) {
            if (!global_ || offset > gsize_ || 4 > gsize_ - offset) {
                return false;
            }
            out = global_ + offset;
            return true;
        }
        if (offset > size_ || 4 > size_ - offset) {
            return false;
        }
        out = code_ + offset;
        if (dst) {
            dst->dInCode = true;
            dst->dOffset = offset;
        }
        return true;
    }

    Decoded DecodeAt(uint32_t pc) const
    {
        Decoded x;
        x.pc = pc;
        const uint8_t* p = code_ + pc;
        const uint32_t left = size_ - pc;
        const uint8_t op = p[0];
        x.len = 1;
        const int alu = vm::OpOf(op);
        if (alu >= 0) {
            x.op = alu;
            uint8_t* sp = nullptr;
            bool fast = false;
            if (op & 1) {
                if (left < 3) {
                    x.len = left;
                    return x;   // the plain machine reports the cut instruction
                }
                x.len = 3;
                fast = Reg(p[1], x.d) && Reg(p[2], sp);
                x.s = sp;
            } else {
                if (left < 2) {
                    x.len = left;
                    return x;
                }
                const uint8_t m = p[1];
                if (m & 0x80) {
                    if (left < 6) {
                        x.len = left;
                        return x;
                    }
                    x.len = 6;
                    const int32_t v = vm::Load(p + 2);
                    const uint8_t spec = static_cast<uint8_t>((m & 0x0F) | ((m & 0x10) ? 0x40 : 0));
                    if (!(m & 0x40)) {
                        fast = Reg(spec, x.d);
                        if (m & 0x20) {
                            fast = fast && Mem(static_cast<uint32_t>(v), sp, nullptr);
                            x.s = sp;
                        } else {
                            x.k = v;
                        }
                    } else if (m & 0x20) {
                        fast = Reg(spec, sp) && Mem(static_cast<uint32_t>(v), x.d, &x);
                        x.s = sp;
                    }
                } else {
                    if (left < 10) {
                        x.len = left;
                        return x;
                    }
                    x.len = 10;
                    const int32_t a = vm::Load(p + 2), v = vm::Load(p + 6);
                    fast = Mem(static_cast<uint32_t>(a), x.d, &x);
                    if (m & 0x04) {
                        fast = fast && Mem(static_cast<uint32_t>(v), sp, nullptr);
                        x.s = sp;
                    } else {
                        x.k = v;
                    }
                }
            }
            x.cls = fast ? Decoded::kFast : Decoded::kGeneric;
            return x;
        }
        switch (op & 0xFE) {
        case sct::kOpNop: x.cls = Decoded::kNop; break;
        case sct::kOpJmp:
        case sct::kOpJz:
        case sct::kOpJnz:
            if (left < 5) {
                x.len = left;
                return x;
            }
            x.len = 5;
            x.targetPc = static_cast<uint32_t>(vm::Load(p + 1));
            x.cls = (op & 0xFE) == sct::kOpJmp ? Decoded::kJmp : (op & 0xFE) == sct::kOpJz ? Decoded::kJz : Decoded::kJnz;
            break;
        case sct::kOpRet:
        case sct::kOpRet2: x.cls = Decoded::kRet; break;
        case sct::kOpCommand: x.cls = Decoded::kCommand; break;
        case sct::kOpClrFlags:
        case sct::kOpSetF2:
        case sct::kOpSetF1:
        case sct::kOpSetF0:
        case sct::kOpClrF2:
        case sct::kOpClrF1:
        case sct::kOpClrF0:
            x.cls = Decoded::kFlag;
            x.op = ((op & 0xFE) - sct::kOpClrFlags) / 2;   // 0 clear all, 1..3 set, 4..6 clear one
            break;
        default: break;   // not an opcode: the plain machine reports it
        }
        return x;
    }

    uint8_t* code_;
    uint32_t size_;
    uint8_t* global_;
    uint32_t gsize_;
    int32_t* regs_;
};

}  // namespace

bool ThreadedBlock::Matches(const uint8_t* c, uint32_t n, const uint8_t* g, uint32_t gn) const
{
    if (c != code || n != size || g != global || gn != globalSize) {
        return false;
    }
    for (const auto& [from, to] : ranges) {
        if (std::memcmp(original.data() + from, c + from, to - from) != 0) {
            return false;
        }
    }
    return true;
}

void ThreadedBlock::Translate(uint8_t* c, uint32_t n, uint8_t* g, uint32_t gn, int32_t* regs, uint32_t pc)
{
    code = c;
    size = n;
    global = g;
    globalSize = gn;
    original.assign(c, c + n);
    covered.assign(n, 0);
    at.assign(n, -1);
    insns.clear();
    ranges.clear();
    bool known = false;
    for (uint32_t e : entries) {
        known = known || e == pc;
    }
    if (!known) {
        entries.push_back(pc);
    }

    // 1. runs of instructions from every entry and every place a jump or a command leads to
    CTranslator tr(c, n, g, gn, regs);
    std::vector<uint8_t> decoded(n, 0), isTarget(n, 0);
    std::vector<std::vector<Decoded>> runs;
    std::vector<uint32_t> work(entries.begin(), entries.end());
    auto reach = [&](uint32_t p) {
        if (p < n) {
            isTarget[p] = 1;
            work.push_back(p);
        }
    };
    for (uint32_t e : entries) {
        if (e < n) {
            isTarget[e] = 1;
        }
    }
    while (!work.empty()) {
        uint32_t p = work.back();
        work.pop_back();
        if (p >= n || decoded[p]) {
            continue;
        }
        std::vector<Decoded> run;
        for (;;) {
            if (p >= n) {
                Decoded x;
                x.pc = p;
                run.push_back(x);   // running off the end: the plain machine reports it
                break;
            }
            if (decoded[p]) {
                Decoded x;
                x.cls = Decoded::kLink;
                x.pc = x.targetPc = p;
                isTarget[p] = 1;
                run.push_back(x);
                break;
            }
            Decoded x = tr.DecodeAt(p);
            decoded[p] = 1;
            for (uint32_t i = 0; i < x.len && p + i < n; ++i) {
                covered[p + i] = 1;
            }
            run.push_back(x);
            if (x.cls == Decoded::kJmp) {
                reach(x.targetPc);
                break;
            }
            if (x.cls == Decoded::kJz || x.cls == Decoded::kJnz) {
                reach(x.targetPc);
            } else if (x.cls == Decoded::kCommand) {
                reach(p + 1 + sct::kCommandBytes);   // where the story goes on after the command
                break;
            } else if (x.cls == Decoded::kRet || x.cls == Decoded::kExit) {
                break;
            }
            p += x.len;
        }
        runs.push_back(std::move(run));
    }

    // 2. a fixed store into instruction bytes takes the checked form
    for (auto& run : runs) {
        for (Decoded& x : run) {
            if (x.cls == Decoded::kFast && x.dInCode) {
                for (uint32_t i = 0; i < 4; ++i) {
                    if (covered[x.dOffset + i]) {
                        x.cls = Decoded::kGeneric;
                    }
                }
            }
        }
    }

    // 3. records, fusing a move into the operation after it and an operation into the
    // conditional jump after it, unless something jumps between them
    for (const auto& run : runs) {
        for (size_t i = 0; i < run.size(); ++i) {
            const Decoded& a = run[i];
            ThreadedInsn t;
            t.pc = t.pc2 = t.jpc = a.pc;
            t.next = a.pc + a.len;
            t.targetPc = a.targetPc;
            switch (a.cls) {
            case Decoded::kFast: {
                int fused = 0;
                const Decoded* opStep = &a;
                // a move followed by a move and an operation on the second's destination: the
                // second pair hands its value on, which is worth more than pairing the moves
                const bool nextPairsBetter = i + 2 < run.size() && run[i + 1].cls == Decoded::kFast &&
                                             run[i + 1].op == vm::kMov && run[i + 2].cls == Decoded::kFast &&
                                             run[i + 2].d == run[i + 1].d && !isTarget[run[i + 2].pc];
                if (a.op == vm::kMov && i + 1 < run.size() && run[i + 1].cls == Decoded::kFast &&
                    !isTarget[run[i + 1].pc] && !nextPairsBetter) {
                    fused = a.s ? 2 : 1;
                    t.d2 = a.d;
                    t.s2 = a.s;
                    t.k2 = a.k;
                    opStep = &run[++i];
                    // a move into the operation's own destination hands its value straight on,
                    // unless the operation also reads the bytes it moved
                    const auto apart = [](const uint8_t* x, const uint8_t* y) {
                        const uintptr_t ux = reinterpret_cast<uintptr_t>(x), uy = reinterpret_cast<uintptr_t>(y);
                        return ux + 4 <= uy || uy + 4 <= ux;
                    };
                    if (opStep->d == a.d && (!opStep->s || apart(opStep->s, a.d))) {
                        fused += 2;
                    }
                } else if (a.op != vm::kCmp && i + 1 < run.size() && run[i + 1].cls == Decoded::kFast &&
                           run[i + 1].op == vm::kMov && run[i + 1].s == a.d && !isTarget[run[i + 1].pc]) {
                    // the result moved on at once (a variable assigned from an expression)
                    fused = 5;
                    t.d2 = run[++i].d;
                }
                int jump = 0;
                if (i + 1 < run.size() &&
                    (run[i + 1].cls == Decoded::kJz || run[i + 1].cls == Decoded::kJnz || run[i + 1].cls == Decoded::kJmp) &&
                    !isTarget[run[i + 1].pc]) {
                    const Decoded& j = run[++i];
                    jump = j.cls == Decoded::kJz ? 1 : j.cls == Decoded::kJnz ? 2 : 3;
                    t.jpc = j.pc;
                    t.targetPc = j.targetPc;
                    t.next = j.pc + j.len;
                } else {
                    t.next = run[i].pc + run[i].len;   // after the move of a result, too
                }
                t.pc2 = opStep->pc;
                t.d = opStep->d;
                t.s = opStep->s;
                t.k = opStep->k;
                t.kind = tc::AluKind(opStep->op, fused, jump, opStep->s ? 1 : 0);
                break;
            }
            case Decoded::kGeneric: t.kind = tc::kGeneric; break;
            case Decoded::kJmp: t.kind = tc::kJmp; break;
            case Decoded::kJz: t.kind = tc::kJz; break;
            case Decoded::kJnz: t.kind = tc::kJnz; break;
            case Decoded::kRet: t.kind = tc::kRet; break;
            case Decoded::kCommand: t.kind = tc::kCommand; break;
            case Decoded::kNop: t.kind = tc::kNop; break;
            case Decoded::kFlag: t.kind = static_cast<uint16_t>(tc::kFClear + a.op); break;
            case Decoded::kLink: t.kind = tc::kLink; break;
            case Decoded::kExit: t.kind = tc::kExit; break;
            }
            if (a.pc < n && at[a.pc] < 0) {
                at[a.pc] = static_cast<int32_t>(insns.size());
            }
            insns.push_back(t);
        }
    }

    // 4. destinations; one that lies outside the code hands over to the plain machine there
    const size_t made = insns.size();
    for (size_t i = 0; i < made; ++i) {
        ThreadedInsn& t = insns[i];
        const bool jumps = t.kind == tc::kJmp || t.kind == tc::kJz || t.kind == tc::kJnz || t.kind == tc::kLink ||
                           tc::AluJumps(t.kind);
        if (!jumps) {
            continue;
        }
        if (t.targetPc < n && at[t.targetPc] >= 0) {
            t.target = at[t.targetPc];
        } else {
            ThreadedInsn x;
            x.kind = tc::kExit;
            x.pc = x.pc2 = x.jpc = x.next = t.targetPc;
            t.target = static_cast<int32_t>(insns.size());
            insns.push_back(x);
        }
    }

    for (uint32_t i = 0; i < n;) {
        if (!covered[i]) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < n && covered[j]) {
            ++j;
        }
        ranges.emplace_back(i, j);
        i = j;
    }
}

// The runner. Flags live in locals while it runs and go back to r15 whenever anything else
// may look at them (the generic step, commands, returns, faults, the end of the frame).
// Under clang the sanitizers leave this one function out: instrumenting some four hundred
// computed-goto targets takes that compiler minutes, and the handlers only dereference
// pointers the translator checked against the areas (the translator, the generic step and the
// plain machine the fuzz target compares with stay instrumented).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#elif defined(__clang__)
__attribute__((no_sanitize("coverage", "address", "undefined")))
#endif
bool CScript::_RunThreaded(RunBudget budget)
{
    static const void* table[tc::kKinds];
    static bool tableReady = false;

// Flags are kept lazily: an operation only notes its result, and bits 0..2 of the word are
// worked out from it when something reads them (a jump, a flag opcode, anything outside).
#define TB_FLAGS(v) \
    do {            \
        lr = (v);   \
        lazy = true; \
    } while (0)
#define TB_SYNC()                                                                         \
    do {                                                                                  \
        if (lazy) {                                                                       \
            fl = (fl & ~7u) | (lr > 0 ? 1u : 0u) | (lr == 0 ? 2u : 0u);                   \
            lazy = false;                                                                 \
        }                                                                                 \
    } while (0)
#define TB_ZERO() (lazy ? lr == 0 : (fl & 2) != 0)
#define TB_OUT()     \
    TB_SYNC();       \
    regs_[15] = static_cast<int32_t>(fl)
// one operating step: d and s in, r stored unless the operation keeps it, flags from r
#define TB_STEP(OP, SRC)                                           \
    {                                                              \
        const int32_t d = vm::Load(ip->d), s = (SRC);              \
        if (vm::Divides(OP) && __builtin_expect(s == 0, 0)) {      \
            faultPc = ip->pc2;                                     \
            goto divZero;                                          \
        }                                                          \
        const int32_t r = vm::Apply(OP, d, s);                     \
        if (!vm::Keeps(OP))                                        \
            vm::Store(ip->d, r);                                   \
        TB_FLAGS(r);                                               \
    }
// a move into the operation's destination: its value is the operation's d, stored once
#define TB_STEP_SAME(OP, DVAL, SRC)                                \
    {                                                              \
        const int32_t d = (DVAL), s = (SRC);                       \
        if (vm::Divides(OP) && __builtin_expect(s == 0, 0)) {      \
            vm::Store(ip->d, d); /* the move is done */            \
            TB_FLAGS(d);                                           \
            faultPc = ip->pc2;                                     \
            goto divZero;                                          \
        }                                                          \
        const int32_t r = vm::Apply(OP, d, s);                     \
        vm::Store(ip->d, vm::Keeps(OP) ? d : r);                   \
        TB_FLAGS(r);                                               \
    }
// the operation, then a move of its result
#define TB_STEP_POST(OP, SRC)                                      \
    {                                                              \
        const int32_t d = vm::Load(ip->d), s = (SRC);              \
        if (vm::Divides(OP) && __builtin_expect(s == 0, 0)) {      \
            faultPc = ip->pc2;                                     \
            goto divZero;                                          \
        }                                                          \
        const int32_t r = vm::Apply(OP, d, s);                     \
        vm::Store(ip->d, r);                                       \
        vm::Store(ip->d2, r);                                      \
        TB_FLAGS(r);                                               \
    }
#define TB_PRE_K                     \
    {                                \
        vm::Store(ip->d2, ip->k2);       \
        TB_FLAGS(ip->k2);            \
    }
#define TB_PRE_S                             \
    {                                        \
        const int32_t v_ = vm::Load(ip->s2);     \
        vm::Store(ip->d2, v_);                   \
        TB_FLAGS(v_);                        \
    }
#define TB_NOPRE
#define TB_NEXT() goto* ip->handler
// a jump is charged the bytes run since the previous one, as the plain machine charges it
#define TB_CHARGE()                                              \
    do {                                                         \
        if (__builtin_expect(spent >= budgetLeft, 0))            \
            goto frameBudget;                                    \
        budgetLeft -= spent;                                     \
        runStart = ip->pc;                                       \
        if (__builtin_expect(budgetLeft <= nextCheck, 0))        \
            goto clockCheck;                                     \
    } while (0)
#define TB_TAIL_NONE \
    ++ip;            \
    TB_NEXT();
#define TB_TAIL_JZ                                            \
    spent = uint64_t(ip->jpc - runStart) + 1;                 \
    ip = TB_ZERO() ? ip->to : ip + 1;                         \
    TB_CHARGE();                                              \
    TB_NEXT();
#define TB_TAIL_JNZ                                           \
    spent = uint64_t(ip->jpc - runStart) + 1;                 \
    ip = TB_ZERO() ? ip + 1 : ip->to;                         \
    TB_CHARGE();                                              \
    TB_NEXT();
#define TB_TAIL_JMP                                           \
    spent = uint64_t(ip->jpc - runStart) + 1;                 \
    ip = ip->to;                                              \
    TB_CHARGE();                                              \
    TB_NEXT();
// every variant of one operation, in the order of tc::AluKind
#define TB_FAMILY(OP, VMOP)                                                \
    OP##_0 : TB_STEP(VMOP, ip->k) TB_TAIL_NONE                           \
    OP##_1 : TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_NONE                     \
    OP##_2 : TB_STEP(VMOP, ip->k) TB_TAIL_JZ                             \
    OP##_3 : TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JZ                       \
    OP##_4 : TB_STEP(VMOP, ip->k) TB_TAIL_JNZ                            \
    OP##_5 : TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JNZ                      \
    OP##_6 : TB_STEP(VMOP, ip->k) TB_TAIL_JMP                            \
    OP##_7 : TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JMP                      \
    OP##_8 : TB_PRE_K TB_STEP(VMOP, ip->k) TB_TAIL_NONE                  \
    OP##_9 : TB_PRE_K TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_NONE            \
    OP##_10 : TB_PRE_K TB_STEP(VMOP, ip->k) TB_TAIL_JZ                   \
    OP##_11 : TB_PRE_K TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JZ             \
    OP##_12 : TB_PRE_K TB_STEP(VMOP, ip->k) TB_TAIL_JNZ                  \
    OP##_13 : TB_PRE_K TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JNZ            \
    OP##_14 : TB_PRE_K TB_STEP(VMOP, ip->k) TB_TAIL_JMP                  \
    OP##_15 : TB_PRE_K TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JMP            \
    OP##_16 : TB_PRE_S TB_STEP(VMOP, ip->k) TB_TAIL_NONE                 \
    OP##_17 : TB_PRE_S TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_NONE           \
    OP##_18 : TB_PRE_S TB_STEP(VMOP, ip->k) TB_TAIL_JZ                   \
    OP##_19 : TB_PRE_S TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JZ             \
    OP##_20 : TB_PRE_S TB_STEP(VMOP, ip->k) TB_TAIL_JNZ                  \
    OP##_21 : TB_PRE_S TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JNZ            \
    OP##_22 : TB_PRE_S TB_STEP(VMOP, ip->k) TB_TAIL_JMP                  \
    OP##_23 : TB_PRE_S TB_STEP(VMOP, vm::Load(ip->s)) TB_TAIL_JMP            \
    OP##_24 : TB_STEP_SAME(VMOP, ip->k2, ip->k) TB_TAIL_NONE             \
    OP##_25 : TB_STEP_SAME(VMOP, ip->k2, vm::Load(ip->s)) TB_TAIL_NONE       \
    OP##_26 : TB_STEP_SAME(VMOP, ip->k2, ip->k) TB_TAIL_JZ               \
    OP##_27 : TB_STEP_SAME(VMOP, ip->k2, vm::Load(ip->s)) TB_TAIL_JZ         \
    OP##_28 : TB_STEP_SAME(VMOP, ip->k2, ip->k) TB_TAIL_JNZ              \
    OP##_29 : TB_STEP_SAME(VMOP, ip->k2, vm::Load(ip->s)) TB_TAIL_JNZ        \
    OP##_30 : TB_STEP_SAME(VMOP, ip->k2, ip->k) TB_TAIL_JMP              \
    OP##_31 : TB_STEP_SAME(VMOP, ip->k2, vm::Load(ip->s)) TB_TAIL_JMP        \
    OP##_32 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), ip->k) TB_TAIL_NONE       \
    OP##_33 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), vm::Load(ip->s)) TB_TAIL_NONE \
    OP##_34 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), ip->k) TB_TAIL_JZ         \
    OP##_35 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), vm::Load(ip->s)) TB_TAIL_JZ   \
    OP##_36 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), ip->k) TB_TAIL_JNZ        \
    OP##_37 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), vm::Load(ip->s)) TB_TAIL_JNZ  \
    OP##_38 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), ip->k) TB_TAIL_JMP        \
    OP##_39 : TB_STEP_SAME(VMOP, vm::Load(ip->s2), vm::Load(ip->s)) TB_TAIL_JMP  \
    OP##_40 : TB_STEP_POST(VMOP, ip->k) TB_TAIL_NONE                     \
    OP##_41 : TB_STEP_POST(VMOP, vm::Load(ip->s)) TB_TAIL_NONE               \
    OP##_42 : TB_STEP_POST(VMOP, ip->k) TB_TAIL_JZ                       \
    OP##_43 : TB_STEP_POST(VMOP, vm::Load(ip->s)) TB_TAIL_JZ                 \
    OP##_44 : TB_STEP_POST(VMOP, ip->k) TB_TAIL_JNZ                      \
    OP##_45 : TB_STEP_POST(VMOP, vm::Load(ip->s)) TB_TAIL_JNZ                \
    OP##_46 : TB_STEP_POST(VMOP, ip->k) TB_TAIL_JMP                      \
    OP##_47 : TB_STEP_POST(VMOP, vm::Load(ip->s)) TB_TAIL_JMP
#define TB_TABLE(OP, INDEX)                                                                         \
    {                                                                                               \
        const void* const l_[tc::kVariants] = {                                                     \
            &&OP##_0, &&OP##_1, &&OP##_2, &&OP##_3, &&OP##_4, &&OP##_5, &&OP##_6, &&OP##_7,         \
            &&OP##_8, &&OP##_9, &&OP##_10, &&OP##_11, &&OP##_12, &&OP##_13, &&OP##_14, &&OP##_15,   \
            &&OP##_16, &&OP##_17, &&OP##_18, &&OP##_19, &&OP##_20, &&OP##_21, &&OP##_22, &&OP##_23, \
            &&OP##_24, &&OP##_25, &&OP##_26, &&OP##_27, &&OP##_28, &&OP##_29, &&OP##_30, &&OP##_31, \
            &&OP##_32, &&OP##_33, &&OP##_34, &&OP##_35, &&OP##_36, &&OP##_37, &&OP##_38, &&OP##_39, \
            &&OP##_40, &&OP##_41, &&OP##_42, &&OP##_43, &&OP##_44, &&OP##_45, &&OP##_46, &&OP##_47, \
        };                                                                                          \
        for (int v_ = 0; v_ < tc::kVariants; ++v_)                                                  \
            table[tc::kAluBase + (INDEX) * tc::kVariants + v_] = l_[v_];                            \
    }

    if (!tableReady) {
        table[tc::kGeneric] = &&generic;
        table[tc::kExit] = &&exitPlain;
        table[tc::kLink] = &&link;
        table[tc::kNop] = &&nop;
        table[tc::kJmp] = &&jmp;
        table[tc::kJz] = &&jz;
        table[tc::kJnz] = &&jnz;
        table[tc::kRet] = &&ret;
        table[tc::kCommand] = &&command;
        table[tc::kFClear] = &&fclear;
        table[tc::kFSet4] = &&fset4;
        table[tc::kFSet2] = &&fset2;
        table[tc::kFSet1] = &&fset1;
        table[tc::kFClr4] = &&fclr4;
        table[tc::kFClr2] = &&fclr2;
        table[tc::kFClr1] = &&fclr1;
        TB_TABLE(mov, vm::kMov)
        TB_TABLE(add, vm::kAdd)
        TB_TABLE(sub, vm::kSub)
        TB_TABLE(mul, vm::kMul)
        TB_TABLE(div, vm::kDiv)
        TB_TABLE(mod, vm::kMod)
        TB_TABLE(cmp, vm::kCmp)
        TB_TABLE(xor_, vm::kXor)
        TB_TABLE(index, vm::kIndex)
        TB_TABLE(eq, vm::kEq)
        TB_TABLE(ne, vm::kNe)
        TB_TABLE(ge, vm::kGe)
        TB_TABLE(le, vm::kLe)
        TB_TABLE(gt, vm::kGt)
        TB_TABLE(lt, vm::kLt)
        TB_TABLE(land, vm::kLand)
        TB_TABLE(lor, vm::kLor)
        tableReady = true;
    }

    ThreadedBlock* t = nullptr;

    const ThreadedInsn* ip = nullptr;
    uint32_t fl = 0;
    int32_t lr = 0;
    bool lazy = false;
    uint32_t runStart = 0;
    uint64_t budgetLeft = 0, nextCheck = 0, spent = 0;
    uint32_t sliceStart = 0;
    uint32_t faultPc = 0;
    constexpr int kRewritesPerFrame = 8;
    int rewrites = 0;

restart : {
    if (halted_ || !code_) {
        return false;
    }
    ScriptBlock* block = (currentBlock_ >= 0 && static_cast<size_t>(currentBlock_) < blocks_.size())
                             ? blocks_[currentBlock_].get()
                             : nullptr;
    if (!block || block->code.get() != code_ || pc_ >= codeSize_) {
        return _RunPlain(budget);
    }
    t = block->threaded.get();
    bool made = false;
    if (!t) {
        block->threaded = std::make_shared<ThreadedBlock>();
        t = block->threaded.get();
        t->Translate(code_, codeSize_, global_.get(), globalSize_, regs_, pc_);
        made = true;
    } else if (!t->Matches(code_, codeSize_, global_.get(), globalSize_) || t->at[pc_] < 0) {
        t->Translate(code_, codeSize_, global_.get(), globalSize_, regs_, pc_);
        made = true;
    }
    if (made) {
        for (ThreadedInsn& x : t->insns) {
            x.handler = table[x.kind];
            x.to = x.target >= 0 ? t->insns.data() + x.target : nullptr;
        }
    }
    if (t->at[pc_] < 0) {
        return _RunPlain(budget);
    }
    ip = t->insns.data() + t->at[pc_];
    fl = static_cast<uint32_t>(regs_[15]);
    lazy = false;
    runStart = budget.runStart;
    budgetLeft = budget.budgetLeft;
    nextCheck = budget.nextCheck;
    sliceStart = budget.sliceStart;
    TB_NEXT();
}

    TB_FAMILY(mov, vm::kMov)
    TB_FAMILY(add, vm::kAdd)
    TB_FAMILY(sub, vm::kSub)
    TB_FAMILY(mul, vm::kMul)
    TB_FAMILY(div, vm::kDiv)
    TB_FAMILY(mod, vm::kMod)
    TB_FAMILY(cmp, vm::kCmp)
    TB_FAMILY(xor_, vm::kXor)
    TB_FAMILY(index, vm::kIndex)
    TB_FAMILY(eq, vm::kEq)
    TB_FAMILY(ne, vm::kNe)
    TB_FAMILY(ge, vm::kGe)
    TB_FAMILY(le, vm::kLe)
    TB_FAMILY(gt, vm::kGt)
    TB_FAMILY(lt, vm::kLt)
    TB_FAMILY(land, vm::kLand)
    TB_FAMILY(lor, vm::kLor)

generic : {
    TB_OUT();
    const int step = _StepGeneric(ip->pc, t->covered.data());
    fl = static_cast<uint32_t>(regs_[15]);
    if (step == 1) {
        return false;   // reported; the machine has stopped
    }
    if (step == 2) {
        // the store changed instruction bytes: translate again and go on after it. A story
        // that keeps rewriting its own instructions would pay a translation each time: it
        // runs on the plain machine for the rest of the frame instead.
        pc_ = ip->next;
        budget = {runStart, budgetLeft, nextCheck, sliceStart};
        if (++rewrites > kRewritesPerFrame) {
            return _RunPlain(budget);
        }
        goto restart;
    }
    ++ip;
    TB_NEXT();
}
exitPlain:
    TB_OUT();
    pc_ = ip->pc;
    return _RunPlain({runStart, budgetLeft, nextCheck, sliceStart});
link:
    ip = ip->to;
    TB_NEXT();
nop:
    ++ip;
    TB_NEXT();
jmp:
    spent = uint64_t(ip->jpc - runStart) + 1;
    ip = ip->to;
    TB_CHARGE();
    TB_NEXT();
jz:
    TB_TAIL_JZ
jnz:
    TB_TAIL_JNZ
fclear:
    TB_SYNC();
    fl &= ~7u;
    ++ip;
    TB_NEXT();
fset4:
    TB_SYNC();
    fl |= 4;
    ++ip;
    TB_NEXT();
fset2:
    TB_SYNC();
    fl |= 2;
    ++ip;
    TB_NEXT();
fset1:
    TB_SYNC();
    fl |= 1;
    ++ip;
    TB_NEXT();
fclr4:
    TB_SYNC();
    fl &= ~4u;
    ++ip;
    TB_NEXT();
fclr2:
    TB_SYNC();
    fl &= ~2u;
    ++ip;
    TB_NEXT();
fclr1:
    TB_SYNC();
    fl &= ~1u;
    ++ip;
    TB_NEXT();
ret:
    TB_OUT();
    return _Leave(vm::Ending::kReturn, ip->pc, 0, budgetLeft, sliceStart);
command:
    TB_OUT();
    return _Leave(vm::Ending::kCommand, ip->pc, 0, budgetLeft, sliceStart);
clockCheck:
    if (_SliceLeft(budgetLeft, nextCheck, sliceStart))
        TB_NEXT();
    TB_OUT();
    return _Leave(vm::Ending::kSliceOver, ip->pc, 0, budgetLeft, sliceStart);
frameBudget:
    TB_OUT();
    return _Leave(vm::Ending::kBudgetSpent, ip->pc, 0, budgetLeft, sliceStart);
divZero:
    TB_OUT();
    return _Leave(vm::Ending::kDivZero, faultPc, 0, budgetLeft, sliceStart);
}
