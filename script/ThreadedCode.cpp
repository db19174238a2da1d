// The translated form of the machine: the translator (ThreadedBlock) and its runner. The
// runner follows the plain interpreter (ScriptVm.cpp) exactly, frame budget included: a jump
// is charged the bytes run since the previous one, from the positions the records keep.
#include "script/ThreadedCode.h"

#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "script/Script.h"
#include "script/ScriptFormat.h"
#include "script/ScriptText.h"

#ifdef __EMSCRIPTEN__
bool CScript::s_threadedCode = false;
#else
bool CScript::s_threadedCode = true;
#endif

namespace {

// One decoded instruction of a run.
struct Decoded {
    // kFast has its operands resolved to pointers at translation time; kGeneric is a valid length
    // whose operands are worked out again at run time by _StepGeneric. kLink stands for no script
    // instruction: it ends a run that has met code already decoded and carries on there.
    enum Class : uint8_t { kFast, kGeneric, kJmp, kJz, kJnz, kRet, kCommand, kNop, kFlag, kExit, kLink };
    // The default matters: DecodeAt returns early on cut or unknown instructions without setting a
    // class, and those must end up handing over to the plain machine.
    Class cls = kExit;
    int op = 0;             // arithmetic operation, or the flag opcode's kind
    uint32_t pc = 0, len = 1;
    // Points straight into the registers, the global area or the code area, so it is good only
    // while those stay where they are; Matches compares the area pointers before a translation is
    // used again.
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
        // The low four bits select the register and 0x40 asks for the memory its value points at,
        // an address known only at run time. The flags register is refused because the runner
        // holds the flags in locals, so its slot in regs_ can be out of date while fast records
        // run.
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
            // The offset is compared with the size first so that the subtraction cannot wrap. With
            // a size of 100, offset 96 passes (4 bytes left), 97 fails (3 left), and 101 is
            // stopped by the first test before 100 - 101 becomes a huge unsigned number.
            if (!global_ || offset > gsize_ || 4 > gsize_ - offset) {
                return false;
            }
            out = global_ + offset;
            return true;
        }
        // The same four-byte rule for the code area. It also guarantees that dOffset + 3 is a
        // valid index when Translate looks the stored bytes up in covered.
        if (offset > size_ || 4 > size_ - offset) {
            return false;
        }
        out = code_ + offset;
        // Only destinations pass a Decoded here. Sources need no note, since a fast record loads
        // them afresh each time it runs, while a store into the code area may hit instructions and
        // has to be looked at in step 2 of Translate.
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

// Tells whether this translation still fits. The pointers and sizes come first because the records
// hold raw addresses into those areas. After that only bytes decoded as instructions are compared,
// so a script may change variables kept in its code area without forcing a new translation.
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
                int fused = tc::kAlone;
                const Decoded* opStep = &a;
                // a move followed by a move and an operation on the second's destination: the
                // second pair hands its value on, which is worth more than pairing the moves
                const bool nextPairsBetter = i + 2 < run.size() && run[i + 1].cls == Decoded::kFast &&
                                             run[i + 1].op == vm::kMov && run[i + 2].cls == Decoded::kFast &&
                                             run[i + 2].d == run[i + 1].d && !isTarget[run[i + 2].pc];
                if (a.op == vm::kMov && i + 1 < run.size() && run[i + 1].cls == Decoded::kFast &&
                    !isTarget[run[i + 1].pc] && !nextPairsBetter) {
                    fused = a.s ? tc::kMovePointer : tc::kMoveConstant;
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
                        fused = a.s ? tc::kMoveIntoPointer : tc::kMoveIntoConstant;
                    }
                } else if (a.op != vm::kCmp && i + 1 < run.size() && run[i + 1].cls == Decoded::kFast &&
                           run[i + 1].op == vm::kMov && run[i + 1].s == a.d && !isTarget[run[i + 1].pc]) {
                    // the result moved on at once (a variable assigned from an expression)
                    fused = tc::kMoveResult;
                    t.d2 = run[++i].d;
                }
                int jump = tc::kNoJump;
                if (i + 1 < run.size() &&
                    (run[i + 1].cls == Decoded::kJz || run[i + 1].cls == Decoded::kJnz || run[i + 1].cls == Decoded::kJmp) &&
                    !isTarget[run[i + 1].pc]) {
                    const Decoded& j = run[++i];
                    jump = j.cls == Decoded::kJz ? tc::kJumpIfZero : j.cls == Decoded::kJnz ? tc::kJumpIfNotZero : tc::kJumpAlways;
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
        const bool jumps = t.kind == tc::kLink || tc::ShapeOf(t.kind).jump != tc::kNoJump;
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

// The runner: a handler per record kind, each the same template (Run<Kind>) made for one kind,
// and a loop that deals with what stops a chain of them. Under clang the sanitizers leave the
// handlers out: they only dereference pointers the translator checked against the areas (the
// translator, the generic step and the plain machine the fuzz target compares with stay
// instrumented), and a sanitizer's code after a call would keep it from being a tail call.
#if defined(__EMSCRIPTEN__)
// WebAssembly without its tail-call extension has no tail calls: every handler would nest one
// call deeper, so a browser build runs the plain machine (s_threadedCode is off there)
#define TB_TAIL_CALL
#define TB_NO_SANITIZE
#elif defined(__clang__)
#define TB_TAIL_CALL [[clang::musttail]]
#define TB_NO_SANITIZE __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define TB_TAIL_CALL   // gcc makes them sibling calls when it optimises (CMakeLists.txt sees to that)
#define TB_NO_SANITIZE
#endif

// What a chain leaves behind when it stops, and what it reads seldom.
struct ThreadedRun {
    uint64_t nextCheck = 0;   // when the work clock is read next
    const ThreadedInsn* ip = nullptr;
    uint64_t budgetLeft = 0;
    uint32_t runStart = 0;
    uint32_t flags = 0;   // the flags word, worked out
};

namespace {

// Flags are kept lazily: an operation only notes its result, and bits 0..2 of the word are
// worked out from it when something reads them (a jump, a flag opcode, anything outside).
constexpr uint64_t kLazy = uint64_t(1) << 32;

inline uint32_t Settled(uint64_t flags, int32_t result)
{
    return (flags & kLazy) ? static_cast<uint32_t>(vm::WithFlags(static_cast<int32_t>(flags), result))
                           : static_cast<uint32_t>(flags);
}

inline bool ZeroFlag(uint64_t flags, int32_t result) { return (flags & kLazy) ? result == 0 : (flags & 2) != 0; }

inline tc::Stop StopAt(tc::Stop why, const ThreadedInsn* ip, ThreadedRun* run, uint64_t budgetLeft, uint32_t runStart,
                       int32_t result, uint64_t flags)
{
    run->ip = ip;
    run->budgetLeft = budgetLeft;
    run->runStart = runStart;
    run->flags = Settled(flags, result);
    return why;
}

// An arithmetic record's work: the fused move, the operation, its result noted for the flags.
// False: the operation divides by zero (what was moved before it stays moved).
template <int op, int fused, bool sourcePointer>
[[gnu::always_inline]] inline bool Operate(const ThreadedInsn* ip, int32_t& result, uint64_t& flags)
{
    const auto noteResult = [&](int32_t v) {
        result = v;
        flags |= kLazy;
    };
    const auto source = [ip] { return sourcePointer ? vm::Load(ip->s) : ip->k; };
    if constexpr (fused == tc::kMoveConstant || fused == tc::kMovePointer) {
        const int32_t v = fused == tc::kMoveConstant ? ip->k2 : vm::Load(ip->s2);
        vm::Store(ip->d2, v);
        noteResult(v);
    }
    if constexpr (fused == tc::kMoveIntoConstant || fused == tc::kMoveIntoPointer) {
        // the moved value is the operation's destination value, stored once
        const int32_t d = fused == tc::kMoveIntoConstant ? ip->k2 : vm::Load(ip->s2), s = source();
        if (vm::Divides(op) && __builtin_expect(s == 0, 0)) {
            vm::Store(ip->d, d);
            noteResult(d);
            return false;
        }
        const int32_t r = vm::Apply(op, d, s);
        vm::Store(ip->d, vm::Keeps(op) ? d : r);
        noteResult(r);
        return true;
    } else {
        const int32_t d = vm::Load(ip->d), s = source();
        if (vm::Divides(op) && __builtin_expect(s == 0, 0)) {
            return false;
        }
        const int32_t r = vm::Apply(op, d, s);
        if (!vm::Keeps(op)) {
            vm::Store(ip->d, r);
        }
        if constexpr (fused == tc::kMoveResult) {
            vm::Store(ip->d2, r);
        }
        noteResult(r);
        return true;
    }
}

template <uint16_t kind>
TB_NO_SANITIZE tc::Stop Run(const ThreadedInsn* ip, ThreadedRun* run, uint64_t budgetLeft, uint32_t runStart,
                            int32_t result, uint64_t flags)
{
    constexpr tc::Shape shape = tc::ShapeOf(kind);
    if constexpr (shape.op >= 0) {
        if (!Operate<shape.op, shape.fused, shape.sourcePointer>(ip, result, flags)) {
            return StopAt(tc::Stop::kDivZero, ip, run, budgetLeft, runStart, result, flags);
        }
    } else if constexpr (kind >= tc::kFClear && kind <= tc::kFClr1) {
        const uint8_t opcode = static_cast<uint8_t>(sct::kOpClrFlags + 2 * (kind - tc::kFClear));
        flags = static_cast<uint32_t>(vm::FlagOpcode(opcode, static_cast<int32_t>(Settled(flags, result))));
    } else if constexpr (kind == tc::kLink) {
        ip = ip->to;
        TB_TAIL_CALL return ip->handler(ip, run, budgetLeft, runStart, result, flags);
    } else if constexpr (kind != tc::kNop && shape.jump == tc::kNoJump) {
        constexpr tc::Stop why = kind == tc::kGeneric ? tc::Stop::kGeneric
                                 : kind == tc::kRet   ? tc::Stop::kReturn
                                 : kind == tc::kCommand ? tc::Stop::kCommand
                                                        : tc::Stop::kExit;
        return StopAt(why, ip, run, budgetLeft, runStart, result, flags);
    }
    if constexpr (shape.jump == tc::kNoJump) {
        ++ip;
    } else {
        // the jump is charged the bytes run since the previous one, as the plain machine charges it
        const uint64_t spent = uint64_t(ip->jpc - runStart) + 1;
        const bool taken = shape.jump == tc::kJumpAlways || (shape.jump == tc::kJumpIfZero) == ZeroFlag(flags, result);
        ip = taken ? ip->to : ip + 1;
        const vm::Charge charge = vm::ChargeJump(spent, budgetLeft, run->nextCheck);
        if (__builtin_expect(charge == vm::Charge::kSpent, 0)) {
            return StopAt(tc::Stop::kBudgetSpent, ip, run, budgetLeft, runStart, result, flags);
        }
        runStart = ip->pc;
        if (__builtin_expect(charge == vm::Charge::kReadClock, 0)) {
            return StopAt(tc::Stop::kReadClock, ip, run, budgetLeft, runStart, result, flags);
        }
    }
    TB_TAIL_CALL return ip->handler(ip, run, budgetLeft, runStart, result, flags);
}

template <size_t... kinds>
constexpr std::array<tc::Handler, sizeof...(kinds)> MakeHandlers(std::index_sequence<kinds...>)
{
    return {&Run<static_cast<uint16_t>(kinds)>...};
}
constexpr std::array<tc::Handler, tc::kKinds> kHandlers = MakeHandlers(std::make_index_sequence<tc::kKinds>{});

}  // namespace

bool CScript::_RunThreaded(RunBudget budget)
{
    constexpr int kRewritesPerFrame = 8;
    int rewrites = 0;
    for (;;) {
        if (halted_ || !code_) {
            return false;
        }
        ScriptBlock* block = (currentBlock_ >= 0 && static_cast<size_t>(currentBlock_) < blocks_.size())
                                 ? blocks_[currentBlock_].get()
                                 : nullptr;
        if (!block || block->code.get() != code_ || pc_ >= codeSize_) {
            return _RunPlain(budget);
        }
        ThreadedBlock* t = block->threaded.get();
        if (!t) {
            block->threaded = std::make_shared<ThreadedBlock>();
            t = block->threaded.get();
        }
        if (t->insns.empty() || !t->Matches(code_, codeSize_, global_.get(), globalSize_) || t->at[pc_] < 0) {
            t->Translate(code_, codeSize_, global_.get(), globalSize_, regs_, pc_);
            for (ThreadedInsn& x : t->insns) {
                x.handler = kHandlers[x.kind];
                x.to = x.target >= 0 ? t->insns.data() + x.target : nullptr;
            }
        }
        if (t->at[pc_] < 0) {
            return _RunPlain(budget);
        }

        ThreadedRun run;
        run.nextCheck = budget.nextCheck;
        const ThreadedInsn* ip = t->insns.data() + t->at[pc_];
        uint64_t budgetLeft = budget.budgetLeft;
        uint32_t runStart = budget.runStart;
        const uint32_t sliceStart = budget.sliceStart;
        bool translateAgain = false;
        while (!translateAgain) {
            const tc::Stop stop =
                ip->handler(ip, &run, budgetLeft, runStart, 0, static_cast<uint32_t>(regs_[sct::kFlagsRegister]));
            ip = run.ip;
            budgetLeft = run.budgetLeft;
            runStart = run.runStart;
            regs_[sct::kFlagsRegister] = static_cast<int32_t>(run.flags);
            switch (stop) {
            case tc::Stop::kReadClock:
                if (_SliceLeft(budgetLeft, run.nextCheck, sliceStart)) {
                    break;
                }
                return _Leave(vm::Ending::kSliceOver, ip->pc, 0, budgetLeft, sliceStart);
            case tc::Stop::kBudgetSpent: return _Leave(vm::Ending::kBudgetSpent, ip->pc, 0, budgetLeft, sliceStart);
            case tc::Stop::kDivZero: return _Leave(vm::Ending::kDivZero, ip->pc2, 0, budgetLeft, sliceStart);
            case tc::Stop::kReturn: return _Leave(vm::Ending::kReturn, ip->pc, 0, budgetLeft, sliceStart);
            case tc::Stop::kCommand: return _Leave(vm::Ending::kCommand, ip->pc, 0, budgetLeft, sliceStart);
            case tc::Stop::kExit:
                pc_ = ip->pc;
                return _RunPlain({runStart, budgetLeft, run.nextCheck, sliceStart});
            case tc::Stop::kGeneric: {
                const int step = _StepGeneric(ip->pc, t->covered.data());
                if (step == 1) {
                    return false;   // reported; the machine has stopped
                }
                if (step == 2) {
                    // the store changed instruction bytes: translate again and go on after it. A
                    // story that keeps rewriting its own instructions would pay a translation each
                    // time: it runs on the plain machine for the rest of the frame instead.
                    pc_ = ip->next;
                    budget = {runStart, budgetLeft, run.nextCheck, sliceStart};
                    if (++rewrites > kRewritesPerFrame) {
                        return _RunPlain(budget);
                    }
                    translateAgain = true;
                    break;
                }
                ++ip;
                break;
            }
            }
        }
    }
}
