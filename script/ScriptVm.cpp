// The register machine: operand forms, the instruction loop, calls and returns between
// blocks, and the read marks of the current block.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "script/Script.h"
#include "script/ScriptText.h"
#include "text/StoryFlags.h"

namespace {

inline int32_t Load32(const uint8_t* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(v);
}

inline void Store32(uint8_t* p, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kGlobalBit = 0x80000000u;

}  // namespace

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

void CScript::Operand::Set(int32_t v) const
{
    if (reg) {
        *reg = v;
    } else if (mem) {
        Store32(mem, v);
    }
}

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
    if (!base || offset > size || bytes > size - offset) {
        return nullptr;
    }
    return base + offset;
}

bool CScript::_MemOperand(uint32_t address, Operand& out)
{
    out.mem = Resolve(address, 4);
    if (!out.mem) {
        _Fault(kTextBadAddress, address);
        return false;
    }
    return true;
}

bool CScript::_RegOperand(uint8_t spec, Operand& out)
{
    int32_t* r = &regs_[spec & 0x0F];
    if (spec & 0x40) {
        return _MemOperand(static_cast<uint32_t>(*r), out);
    }
    out.reg = r;
    return true;
}

bool CScript::_DecodeOperands(uint8_t op, Operand& dst, Operand& src, uint32_t& length)
{
    const uint8_t* p = code_ + pc_;
    uint32_t left = codeSize_ - pc_;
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
    if (m & 0x80) {
        length = 6;
        if (left < 6) {
            _Fault(kTextPastEnd, pc_);
            return false;
        }
        int32_t v = Load32(p + 2);
        uint8_t regSpec = static_cast<uint8_t>((m & 0x0F) | ((m & 0x10) ? 0x40 : 0));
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

bool CScript::RunInstructions()
{
    if (halted_ || !code_) {
        return false;
    }
    for (;;) {
        if (pc_ >= codeSize_) {
            // a compiled block ends in a return; running off its end cannot continue
            _Fault(kTextPastEnd, pc_);
            return false;
        }
        uint8_t op = code_[pc_];
        uint8_t base = op & 0xFE;
        if (base >= 0x02 && base <= 0x30 && (base <= 0x12 || base >= 0x20)) {
            Operand dst, src;
            uint32_t length = 0;
            if (!_DecodeOperands(op, dst, src, length)) {
                return false;
            }
            int32_t d = dst.Get(), s = src.Get(), r = 0;
            uint32_t ud = static_cast<uint32_t>(d), us = static_cast<uint32_t>(s);
            bool store = true;
            switch (base) {
            case 0x02: r = s; break;
            case 0x04: r = static_cast<int32_t>(ud + us); break;
            case 0x06: r = static_cast<int32_t>(ud - us); break;
            case 0x08: r = static_cast<int32_t>(ud * us); break;
            case 0x0A:
            case 0x0C:
                if (s == 0) {
                    _Fault(kTextDivZero, pc_);
                    return false;
                }
                if (d == INT32_MIN && s == -1) {
                    r = (base == 0x0A) ? INT32_MIN : 0;   // the one quotient that overflows wraps
                } else {
                    r = (base == 0x0A) ? d / s : d % s;
                }
                break;
            case 0x0E:
            case 0x30:
                r = static_cast<int32_t>(ud - us);
                store = false;
                break;
            case 0x10: r = d ^ s; break;
            case 0x12:
                if (us & kGlobalBit) {
                    r = static_cast<int32_t>(((ud * 4u) + (us & ~kGlobalBit)) | kGlobalBit);
                } else {
                    r = static_cast<int32_t>(ud * 4u + us);
                }
                break;
            case 0x20: r = d == s; break;
            case 0x22: r = d != s; break;
            case 0x24: r = d >= s; break;
            case 0x26: r = d <= s; break;
            case 0x28: r = d > s; break;
            case 0x2A: r = d < s; break;
            case 0x2C: r = (d != 0 && s != 0); break;
            case 0x2E: r = (d != 0 || s != 0); break;
            default:
                _Fault(kTextBadOpcode, op);
                return false;
            }
            if (store) {
                dst.Set(r);
            }
            _SetFlags(r);
            pc_ += length;
            continue;
        }
        switch (base) {
        case 0x00:
            pc_ += 1;
            break;
        case 0x40:
        case 0x42:
        case 0x44: {
            if (codeSize_ - pc_ < 5) {
                _Fault(kTextPastEnd, pc_);
                return false;
            }
            bool zero = (regs_[15] & 2) != 0;
            bool jump = base == 0x40 || (base == 0x42 && zero) || (base == 0x44 && !zero);
            pc_ = jump ? static_cast<uint32_t>(Load32(code_ + pc_ + 1)) : pc_ + 5;
            break;
        }
        case 0x46:
        case 0x48:
            _Return();
            return false;
        case 0xA0:
            pc_ += 1;
            return true;
        case 0x50: regs_[15] &= ~7; pc_ += 1; break;
        case 0x52: regs_[15] |= 4; pc_ += 1; break;
        case 0x54: regs_[15] |= 2; pc_ += 1; break;
        case 0x56: regs_[15] |= 1; pc_ += 1; break;
        case 0x58: regs_[15] &= ~4; pc_ += 1; break;
        case 0x5A: regs_[15] &= ~2; pc_ += 1; break;
        case 0x5C: regs_[15] &= ~1; pc_ += 1; break;
        default:
            _Fault(kTextBadOpcode, op);
            return false;
        }
    }
}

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
    CallFrame* tail = frames_.Tail();
    if (!tail) {
        ended_ = 1;
        result_ = 3;
        return;
    }
    CallFrame* caller = frames_.Before(tail);
    ScriptBlock* block = FindBlock(tail->name);
    // a block that calls itself shares one code buffer with its caller: free it only when no
    // other frame still runs it
    if (block && !block->keepLoaded && !_BlockOnStack(tail->name, tail)) {
        block->code.reset();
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
    pc_ = static_cast<uint32_t>(caller->returnPos);
    currentBlock_ = index;
    SelectReadMarks(caller->name);
    _ReleaseBlockSnapshot(back->size);
}

void CScript::CallBlock(const char* name)
{
    int32_t index = 0;
    ScriptBlock* block = FindBlock(name, &index);
    if (!block || LoadBlock(*block, nullptr) < 0) {
        // the call's five bytes then run as no-operation opcodes: the call is skipped
        return;
    }
    currentBlock_ = index;
    if (CallFrame* tail = frames_.Tail()) {
        tail->returnPos = static_cast<int32_t>(pc_ + 5);
    }
    frames_.Push(block->name);
    code_ = block->code.get();
    codeSize_ = block->size;
    pc_ = 0;
}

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
            markCount_ = (b.marks && b.count > 0) ? b.count : 0;
            return;
        }
    }
}

void CScript::MarkRead()
{
    for (int32_t i = 0; i < markCount_; ++i) {
        uint8_t* m = marks_ + 5 * i;
        if (static_cast<uint32_t>(Load32(m)) == pc_) {
            m[4] = 1;
            lastMark_ = i;
            return;
        }
    }
}

int CScript::IsRead()
{
    skipActive = true;
    int32_t start = lastMark_ + 1;
    if (start >= markCount_) {
        return 1;
    }
    int32_t found = -1;
    for (int32_t i = start; i < markCount_; ++i) {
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
        lastMark_ = found - 1;
    }
    if (marks_[5 * found + 4] != 0) {
        return 1;
    }
    skipActive = false;
    return 0;
}
