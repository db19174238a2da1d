// The register machine: operand forms, the instruction loop, calls and returns between
// blocks, and the read marks of the current block.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <utility>

#include "base/StoryFlags.h"
#include "platform/Platform.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptText.h"
#include "script/VmOps.h"

namespace {

// Runs script bytecode in slices and keeps the state that carries from one slice to the next.
// RunInstructions sets a byte and time budget and hands it to the plain or the threaded runner.
// Both normally finish in _Leave, which stores the position and turns the way the run ended into a
// command for the caller, a block return, a counted slice or a fault. CallBlock and _Return switch
// code_, codeSize_, pc_ and currentBlock_ together, with the frame stack holding where each caller
// goes on. The read marks are searched by pc_, so SelectReadMarks has to have chosen the table
// before MarkRead or IsRead means anything.
inline int32_t Load32(const uint8_t* p)
{
    // Built byte by byte, so the pointer needs no alignment and the host's byte order does not
    // matter. Read marks are five bytes each, so most of their positions are unaligned.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

constexpr uint32_t kGlobalBit = 0x80000000u;

}  // namespace

uint8_t* CScript::Resolve(uint32_t address, uint32_t bytes) const
{
    // The top bit picks the area and the other 31 bits are the offset: 0x80000010 is byte 16 of
    // the global area, 0x10 is byte 16 of the code.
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
    // Subtracting after the offset test keeps the sum from wrapping. With size 100, offset 98 and
    // 4 bytes, 4 > 2 gives null; offset 96 just fits.
    if (!base || offset > size || bytes > size - offset) {
        return nullptr;
    }
    return base + offset;
}

// Stops the machine for good as far as RunInstructions is concerned: it refuses to run while
// halted_ is set. The text is used as a printf format with one unsigned argument, and pc_ is
// printed as it stands, so callers must store the position first.
void CScript::_Fault(const char* text, uint32_t value)
{
    char first[256], second[64], third[64];
    std::snprintf(first, sizeof first, text, value);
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

uint64_t CScript::s_clockCheckBytes = CScript::kBytesPerClockCheck;

// Runs one slice. True means that it stopped at a command, with pc_ on the category byte; a
// return, a used-up budget and a fault all give false.
bool CScript::RunInstructions()
{
    if (halted_ || !code_) {
        return false;
    }
    // The budget counts down, so the first clock check is due once s_clockCheckBytes have been
    // spent, not at the start.
    RunBudget budget{pc_, kBytesPerFrame, kBytesPerFrame - s_clockCheckBytes, _WorkClock()};
    return s_threadedCode ? _RunThreaded(budget) : _RunPlain(budget);
}

namespace {

// One arithmetic instruction at pc, run as the plain interpreter runs it. `stored`: the place
// written (a register or four bytes of an area), null when the operation keeps its result.
struct ArithStep {
    vm::Ending ending = vm::Ending::kGoOn;
    uint32_t len = 0;
    uint32_t faultValue = 0;   // the bad address
    uint8_t* stored = nullptr;
};

// Decodes the operands, finds both places, loads, applies, stores and then sets the flags. Each
// failing return comes before the store, so a failed instruction leaves registers, memory and
// flags as they were.
template <int op>
[[gnu::always_inline]] inline ArithStep StepArithOf(uint8_t* code, uint32_t size, uint8_t* global, uint32_t gsize, int32_t* regs,
                           uint32_t pc)
{
    ArithStep a;
    const vm::OperandForm f = vm::DecodeOperands(code + pc, size - pc);
    a.len = f.len;
    if (f.status != vm::OperandForm::kOk) {
        a.ending = f.status == vm::OperandForm::kCut ? vm::Ending::kPastEnd : vm::Ending::kBadOpcode;
        return a;
    }
    // an operand as a place; null: its address lies outside the areas (kept in faultValue)
    const auto place = [&](const vm::Operand& o) -> uint8_t* {
        // A direct register is its own place; an indirect one holds the address to look up, as a
        // memory operand's value does.
        if (o.kind == vm::Operand::kRegister && !o.indirect) {
            return reinterpret_cast<uint8_t*>(&regs[o.reg]);
        }
        const uint32_t address = static_cast<uint32_t>(o.kind == vm::Operand::kRegister ? regs[o.reg] : o.value);
        uint8_t* p = vm::Place(address, code, size, global, gsize);
        if (!p) {
            a.faultValue = address;
        }
        return p;
    };
    uint8_t* dp = nullptr;
    const uint8_t* sp = nullptr;
    // The order decides which address is reported when both are bad: the second place is not
    // looked up once the first has failed.
    if (f.srcFirst) {
        sp = place(f.src);
        dp = sp ? place(f.dst) : nullptr;
    } else {
        dp = place(f.dst);
        // A constant has no place, so sp borrows dp just to pass the null test below; the value
        // itself comes from f.src.value.
        sp = dp && f.src.kind != vm::Operand::kConstant ? place(f.src) : dp;
    }
    if (!dp || !sp) {
        a.ending = vm::Ending::kBadAddress;
        return a;
    }
    // Both values are read before anything is written, so source and destination may overlap.
    const int32_t s = f.src.kind == vm::Operand::kConstant ? f.src.value : vm::Load(sp);
    const int32_t d = vm::Load(dp);
    if (vm::Divides(op) && s == 0) {
        a.ending = vm::Ending::kDivZero;
        return a;
    }
    const int32_t r = vm::Apply(op, d, s);
    // Operations that keep their destination still set the flags from the result, which is what a
    // following conditional jump reads.
    if (!vm::Keeps(op)) {
        vm::Store(dp, r);
        a.stored = dp;
    }
    // The word is read again after the store because the flags register can itself be the
    // destination.
    regs[sct::kFlagsRegister] = vm::WithFlags(regs[sct::kFlagsRegister], r);
    return a;
}

// The same with the operation a constant in each case, so that each has its own code.
[[gnu::always_inline]] inline ArithStep StepArith(int op, uint8_t* code, uint32_t size, uint8_t* global,
                                                  uint32_t gsize, int32_t* regs, uint32_t pc)
{
    switch (op) {
    case vm::kMov: return StepArithOf<vm::kMov>(code, size, global, gsize, regs, pc);
    case vm::kAdd: return StepArithOf<vm::kAdd>(code, size, global, gsize, regs, pc);
    case vm::kSub: return StepArithOf<vm::kSub>(code, size, global, gsize, regs, pc);
    case vm::kMul: return StepArithOf<vm::kMul>(code, size, global, gsize, regs, pc);
    case vm::kDiv: return StepArithOf<vm::kDiv>(code, size, global, gsize, regs, pc);
    case vm::kMod: return StepArithOf<vm::kMod>(code, size, global, gsize, regs, pc);
    case vm::kCmp: return StepArithOf<vm::kCmp>(code, size, global, gsize, regs, pc);
    case vm::kXor: return StepArithOf<vm::kXor>(code, size, global, gsize, regs, pc);
    case vm::kIndex: return StepArithOf<vm::kIndex>(code, size, global, gsize, regs, pc);
    case vm::kEq: return StepArithOf<vm::kEq>(code, size, global, gsize, regs, pc);
    case vm::kNe: return StepArithOf<vm::kNe>(code, size, global, gsize, regs, pc);
    case vm::kGe: return StepArithOf<vm::kGe>(code, size, global, gsize, regs, pc);
    case vm::kLe: return StepArithOf<vm::kLe>(code, size, global, gsize, regs, pc);
    case vm::kGt: return StepArithOf<vm::kGt>(code, size, global, gsize, regs, pc);
    case vm::kLt: return StepArithOf<vm::kLt>(code, size, global, gsize, regs, pc);
    case vm::kLand: return StepArithOf<vm::kLand>(code, size, global, gsize, regs, pc);
    case vm::kLor: return StepArithOf<vm::kLor>(code, size, global, gsize, regs, pc);
    // len stays 0 here, which does no harm: _StepGeneric looks at the ending alone.
    default: return {vm::Ending::kBadOpcode};
    }
}

}  // namespace

// The plain interpreter: it decodes each instruction's bytes as it runs them, and it is the
// definition the translated form (ThreadedCode.cpp) follows. Each pass of the loop runs one
// instruction or leaves with the way the run ends.
bool CScript::_RunPlain(const RunBudget& budget)
{
    uint8_t* const code = code_;
    const uint32_t size = codeSize_;
    uint8_t* const global = global_.get();
    const uint32_t gsize = globalSize_;
    int32_t* const regs = regs_;
    // The position lives in this local during the loop; pc_ is stale until _Leave writes it back.
    uint32_t pc = pc_;
    uint32_t runStart = budget.runStart;
    uint64_t budgetLeft = budget.budgetLeft;
    uint64_t nextCheck = budget.nextCheck;
    const uint32_t sliceStart = budget.sliceStart;
    uint32_t faultValue = 0;
    vm::Ending ending = vm::Ending::kGoOn;
    while (ending == vm::Ending::kGoOn) {
        if (pc >= size) {
            ending = vm::Ending::kPastEnd;   // a compiled block ends in a return
            break;
        }
        const uint8_t op = code[pc];
        ArithStep a;   // an arithmetic instruction's outcome (len 0: the instruction was another)
        // The lowest bit is not part of the operation: in arithmetic opcodes it selects the
        // operand form, and the other cases ignore it.
        switch (op & 0xFE) {
        case sct::kOpNop: pc += 1; break;
        case sct::kOpJmp:
        case sct::kOpJz:
        case sct::kOpJnz: {
            if (size - pc < sct::kJumpLength) {
                ending = vm::Ending::kPastEnd;
                break;
            }
            const bool zero = (regs[sct::kFlagsRegister] & 2) != 0;
            // A conditional jump is taken when "is kOpJz" equals the zero flag: kOpJz with zero
            // set, or kOpJnz with zero clear.
            const bool taken = (op & 0xFE) == sct::kOpJmp || ((op & 0xFE) == sct::kOpJz) == zero;
            // A run that began at 40 and jumps at 52 is charged 13. The extra one makes a jump to
            // itself cost something, so that loop uses up the budget too.
            const uint64_t spent = uint64_t(pc - runStart) + 1;
            // The target is not checked here; one outside the code is caught at the top of the
            // loop. pc moves before the charge, so a slice that ends here resumes at the
            // destination and does not run the jump twice.
            pc = taken ? static_cast<uint32_t>(vm::Load(code + pc + 1)) : pc + 5;
            const vm::Charge charge = vm::ChargeJump(spent, budgetLeft, nextCheck);
            if (charge == vm::Charge::kSpent) {
                ending = vm::Ending::kBudgetSpent;
            } else if (charge == vm::Charge::kReadClock && !_SliceLeft(budgetLeft, nextCheck, sliceStart)) {
                ending = vm::Ending::kSliceOver;
            } else {
                runStart = pc;
            }
            break;
        }
        case sct::kOpRet:
        case sct::kOpRet2: ending = vm::Ending::kReturn; break;
        case sct::kOpCommand: ending = vm::Ending::kCommand; break;
        case sct::kOpClrFlags:
        case sct::kOpSetF2:
        case sct::kOpSetF1:
        case sct::kOpSetF0:
        case sct::kOpClrF2:
        case sct::kOpClrF1:
        case sct::kOpClrF0:
            regs[sct::kFlagsRegister] = vm::FlagOpcode(op, regs[sct::kFlagsRegister]);
            pc += 1;
            break;
        // the arithmetic opcodes, each with its own code
        case sct::kOpMov: a = StepArithOf<vm::OpOf(sct::kOpMov)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpAdd: a = StepArithOf<vm::OpOf(sct::kOpAdd)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpSub: a = StepArithOf<vm::OpOf(sct::kOpSub)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpMul: a = StepArithOf<vm::OpOf(sct::kOpMul)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpDiv: a = StepArithOf<vm::OpOf(sct::kOpDiv)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpMod: a = StepArithOf<vm::OpOf(sct::kOpMod)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpCmp: a = StepArithOf<vm::OpOf(sct::kOpCmp)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpCmp2: a = StepArithOf<vm::OpOf(sct::kOpCmp2)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpXor: a = StepArithOf<vm::OpOf(sct::kOpXor)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpIndex: a = StepArithOf<vm::OpOf(sct::kOpIndex)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpEq: a = StepArithOf<vm::OpOf(sct::kOpEq)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpNe: a = StepArithOf<vm::OpOf(sct::kOpNe)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpGe: a = StepArithOf<vm::OpOf(sct::kOpGe)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpLe: a = StepArithOf<vm::OpOf(sct::kOpLe)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpGt: a = StepArithOf<vm::OpOf(sct::kOpGt)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpLt: a = StepArithOf<vm::OpOf(sct::kOpLt)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpLand: a = StepArithOf<vm::OpOf(sct::kOpLand)>(code, size, global, gsize, regs, pc); break;
        case sct::kOpLor: a = StepArithOf<vm::OpOf(sct::kOpLor)>(code, size, global, gsize, regs, pc); break;
        default: ending = vm::Ending::kBadOpcode; break;
        }
        // An arithmetic ending is noticed through a non-zero len. On failure pc stays on the
        // instruction, so that the fault names its position.
        if (a.len) {
            ending = a.ending;
            faultValue = a.faultValue;
            if (ending == vm::Ending::kGoOn) {
                pc += a.len;
            }
        }
    }
    return _Leave(ending, pc, faultValue, budgetLeft, sliceStart);
}

// Called by both runners when a jump's charge says the clock is due. It sets the next check before
// it answers whether time is left.
bool CScript::_SliceLeft(uint64_t budgetLeft, uint64_t& nextCheck, uint32_t sliceStart)
{
    // With a step of 4000, 10000 bytes left puts the next check at 6000, while 3000 left puts it
    // at 0 where a plain subtraction would wrap.
    nextCheck = budgetLeft > s_clockCheckBytes ? budgetLeft - s_clockCheckBytes : 0;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32.
    return _WorkClock() - sliceStart < kSliceMs;
}

// The common way out of the plain loop, the threaded runner and a failed generic step. budgetLeft
// and sliceStart matter just for the two endings that count work.
bool CScript::_Leave(vm::Ending ending, uint32_t pc, uint32_t faultValue, uint64_t budgetLeft, uint32_t sliceStart)
{
    // Stored before the switch because _Fault and _EndSlice read pc_; _Return replaces it with the
    // caller's position.
    pc_ = pc;
    switch (ending) {
    case vm::Ending::kGoOn: break;
    case vm::Ending::kCommand:
        pc_ = pc + 1;   // on the category byte
        _CommandReached();
        return true;
    // A return ends the slice even when a caller is waiting; its code goes on at the next
    // RunInstructions.
    case vm::Ending::kReturn: _Return(); break;
    case vm::Ending::kBudgetSpent: _EndSlice(kBytesPerFrame, sliceStart); break;
    // Stopped by the clock, the slice counts what it really used: the frame's allowance less what
    // is left.
    case vm::Ending::kSliceOver: _EndSlice(kBytesPerFrame - budgetLeft, sliceStart); break;
    case vm::Ending::kPastEnd: _Fault(kTextPastEnd, pc); break;
    case vm::Ending::kBadAddress: _Fault(kTextBadAddress, faultValue); break;
    case vm::Ending::kBadOpcode: _Fault(kTextBadOpcode, code_[pc]); break;
    case vm::Ending::kDivZero: _Fault(kTextDivZero, pc); break;
    }
    return false;
}

// Runs one arithmetic instruction for the threaded runner. Gives 0 to go on, 1 when it failed and
// was reported, and 2 when it wrote over translated instruction bytes, so the translation must not
// be used further.
int CScript::_StepGeneric(uint32_t pc, const uint8_t* covered)
{
    const ArithStep a = StepArith(vm::OpOf(code_[pc]), code_, codeSize_, global_.get(), globalSize_, regs_, pc);
    if (a.ending != vm::Ending::kGoOn) {
        // The zeros are never used: an arithmetic step can only fail with a fault, and faults do
        // not count work.
        _Leave(a.ending, pc, a.faultValue, 0, 0);
        return 1;
    }
    // stored may also point to a register or the global area; just the code area has an entry per
    // byte in covered.
    if (a.stored && a.stored >= code_ && a.stored < code_ + codeSize_) {
        const uint32_t offset = static_cast<uint32_t>(a.stored - code_);
        // Each of the four bytes is tested, since a store at 20 also changes an instruction that
        // starts at 22.
        for (uint32_t i = 0; i < 4; ++i) {
            if (covered[offset + i]) {
                return 2;
            }
        }
    }
    return 0;
}

// Without a platform the clock stays at 0, so no time seems to pass and the byte counts alone
// limit a run.
uint32_t CScript::_WorkClock() { return CPlatform::Exists() ? CPlatform::Get().WorkClock() : 0; }

// The work counters add up over slices, so reaching a command is what proves progress and starts
// them afresh.
void CScript::_CommandReached()
{
    workBytes_ = 0;
    workMs_ = 0;
}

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

// The exception is one frame, not a name: a second frame of the same block is still found. Names
// compare without regard to case.
bool CScript::_BlockOnStack(const char* name, const CallFrame* except)
{
    for (CallFrame* f = frames_.First(4); f; f = frames_.Next(4)) {
        if (f != except && strcasecmp(f->name, name) == 0) {
            return true;
        }
    }
    return false;
}

// Leaves the running block and goes back to its caller, or ends the script when there is none.
void CScript::_Return()
{
    CallFrame* tail = frames_.Tail();
    if (!tail) {
        ended_ = 1;
        result_ = 3;
        return;
    }
    // The caller is looked up while tail is still in the list, and tail's name is needed until the
    // block has been freed, so the removal comes last.
    CallFrame* caller = frames_.Before(tail);
    ScriptBlock* block = FindBlock(tail->name);
    // a block that calls itself shares one code buffer with its caller: free it only when no
    // other frame still runs it
    if (block && !block->keepLoaded && !_BlockOnStack(tail->name, tail)) {
        block->FreeCode();
    }
    frames_.Remove(tail);
    if (!caller) {
        code_ = nullptr;
        codeSize_ = 0;
        ended_ = 1;
        result_ = 3;
        return;
    }
    int32_t index = 0;
    ScriptBlock* back = FindBlock(caller->name, &index);
    if (!back || !back->code) {
        _Fault(kTextBadBlock, 0);
        return;
    }
    code_ = back->code.get();
    codeSize_ = back->size;
    // CallBlock left this position in the caller's frame when it made the call.
    pc_ = static_cast<uint32_t>(caller->returnPos);
    currentBlock_ = index;
    SelectReadMarks(caller->name);
    _ReleaseBlockSnapshot(back->size);
}

// Enters a block at its start. The frame stack, pc_ and the current code are switched after the
// load has succeeded, so a failed call leaves the caller in place.
bool CScript::CallBlock(const char* name)
{
    int32_t index = 0;
    ScriptBlock* block = FindBlock(name, &index);
    if (!block || LoadBlock(*block, nullptr) < 0) {
        // the call's five bytes then run as no-operation opcodes: the call is skipped
        return false;
    }
    currentBlock_ = index;
    if (CallFrame* tail = frames_.Tail()) {
        // Must come before pc_ is cleared. With the command opcode at 100 and pc_ on the category
        // byte at 101, the caller goes on at 106. The first block has no caller, hence the test
        // for a tail.
        tail->returnPos = static_cast<int32_t>(pc_ + 5);
    }
    frames_.Push(block->name);
    code_ = block->code.get();
    codeSize_ = block->size;
    pc_ = 0;
    return true;
}

// The reset comes first, so a block without a table has no marks: MarkRead then does nothing and
// IsRead answers 1.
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
            // A null table or a negative count becomes 0, which the loops over the marks rely on.
            markCount_ = (b.marks && b.count > 0) ? b.count : 0;
            return;
        }
    }
}

// Sets the mark whose position is exactly pc_; elsewhere it changes nothing. It searches the whole
// table, so after a jump back it can move lastMark_ back as well.
void CScript::MarkRead()
{
    for (int32_t i = 0; i < markCount_; ++i) {
        // A mark is a four-byte position and a read byte: mark 3 starts at byte 15 and its read
        // byte is at 19.
        uint8_t* m = marks_ + 5 * i;
        if (static_cast<uint32_t>(Load32(m)) == pc_) {
            if (m[4] == 0 && g_saveData) {
                // Set before the call, so that the save data is notified with the mark already in
                // place.
                m[4] = 1;
                g_saveData->PageFirstRead();   // keeps the new mark safe from a crash
            }
            m[4] = 1;
            lastMark_ = i;
            return;
        }
    }
}

// Answers for the next mark at or after pc_, and sets skipActive to match. With no such mark the
// answer is 1, as for a page already read.
int CScript::IsRead()
{
    skipActive = true;
    int32_t start = lastMark_ + 1;
    if (start >= markCount_) {
        return 1;
    }
    int32_t found = -1;
    // Takes the first match in table order, which is the nearest mark only if positions ascend.
    // Marks up to lastMark_ are not considered.
    for (int32_t i = start; i < markCount_; ++i) {
        if (static_cast<uint32_t>(Load32(marks_ + 5 * i)) >= pc_) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        return 1;
    }
    // For marks at 100, 200 and 300 and pc_ 150, found is 1 and lastMark_ becomes 0, so the next
    // search starts at 200 again. Asking twice at one position does not move it further.
    if (static_cast<int32_t>(pc_) != lastMarkPos_) {
        lastMarkPos_ = static_cast<int32_t>(pc_);
        lastMark_ = found - 1;
    }
    if (marks_[5 * found + 4] != 0) {
        return 1;
    }
    skipActive = false;
    return 0;
}
