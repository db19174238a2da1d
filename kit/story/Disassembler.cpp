// The disassembler: a readable listing of any .sct. Every offset is checked before it is read;
// what does not check out becomes a fault in the listing and decoding goes on where it can.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <optional>
#include <set>

#include "kit/story/StoryCompiler.h"
#include "platform/Encoding.h"
#include "script/ScriptFormat.h"

namespace {

// Output longer than 511 characters is cut, because vsnprintf writes at most the buffer's size
// including the terminator. A very long name therefore shortens its line and never overruns buf.
std::string Printf(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

const char kHex[] = "0123456789abcdef";

// Converts to UTF-8 before escaping, since the second byte of a Shift-JIS character may be 0x5C,
// which would otherwise be taken for a backslash. Control bytes are spelled as two hex digits, so
// a line feed prints as \x0a and cannot break the listing's line.
std::string Quote(const std::string& sjis)
{
    std::string u = SjisToUtf8(sjis);
    std::string r = "\"";
    for (char c : u) {
        if (c == '"' || c == '\\')
            r += '\\';
        if (uint8_t(c) < 0x20) {
            r += "\\x";
            r += kHex[uint8_t(c) >> 4];
            r += kHex[uint8_t(c) & 15];
        } else
            r += c;
    }
    return r + "\"";
}

// A view of bytes owned by the script vector; the default one is empty and has no bytes to read.
struct Area {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Subtracts instead of adding off and n, so huge offsets cannot wrap into range. With size 10,
    // off 8 and n 4, the test is 4 <= 2 and fails; off equal to size passes for n = 0 alone.
    bool Has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
};

// What the scan knows of a register: nothing, the constant v, or the contents of the memory at
// address v.
struct RegState {
    enum { Unknown, Const, Load } kind = Unknown;
    uint32_t v = 0;
};

// Run walks header, chunks, global area and blocks in file order, collecting text and faults in
// r_. The object keeps a reference to the bytes, so they must outlive it, and it serves one run
// because Run moves r_ out.
class CDisasm {
public:
    explicit CDisasm(const std::vector<uint8_t>& b) : b_(b) {}
    DisasmResult Run();

private:
    const std::vector<uint8_t>& b_;
    DisasmResult r_;
    Area globals_;
    // Collected while the table is read and decoded later: command arguments may point into the
    // global area, which is located after the table.
    std::vector<sct::BlockEntry> blocks_;

    void Line(const std::string& s) { r_.listing += s + "\n"; }
    // A fault goes both into the list for callers and into the listing, at the spot where decoding
    // had got to.
    void Fault(const std::string& s)
    {
        r_.faults.push_back(s);
        Line("!! " + s);
    }
    // The base is added to printed offsets alone; p already points at the first byte to show.
    void Dump(const uint8_t* p, size_t n, size_t base, const char* indent);
    void Block(const sct::BlockEntry& e);
    std::string Operand(bool reg, uint8_t regByte, bool mem, uint32_t v) const;
    std::string Where(uint32_t address, const sct::BlockEntry& e) const;
    std::string Arg(char kind, const RegState& rs, const Area& code, const sct::BlockEntry& e, uint32_t pos,
                    DisasmValue& value);
    std::set<uint32_t> stored_;   // block addresses that instructions write (computed arguments)
};

void CDisasm::Dump(const uint8_t* p, size_t n, size_t base, const char* indent)
{
    for (size_t i = 0; i < n; i += 16) {
        std::string l = Printf("%s%04zx ", indent, base + i);
        for (size_t k = i; k < i + 16 && k < n; ++k) {
            l += ' ';
            l += kHex[p[k] >> 4];
            l += kHex[p[k] & 15];
        }
        Line(l);
    }
}

// A short file or a wrong magic ends the run, as no other field could then be believed. Later
// faults are noted and decoding goes on with whatever still has a known place.
DisasmResult CDisasm::Run()
{
    const size_t size = b_.size();
    Line(Printf("script: %zu bytes", size));
    if (size < sct::kHeaderSize) {
        Fault(Printf("file is %zu bytes, shorter than the 32-byte header", size));
        return r_;
    }
    const uint8_t* h = b_.data();
    // The size test above must come first: it guarantees that all the fixed header fields read
    // from here on lie inside the file.
    if (std::memcmp(h, sct::kMagic, 4) != 0) {
        Fault("bad magic: not a script file (expected \"MSC\\n\")");
        return r_;
    }
    if (h[sct::kHdrVersion] != sct::kVersion)
        Fault(Printf("header byte 8 (version) is %u, must be 1", h[sct::kHdrVersion]));
    if (h[sct::kHdrZero] != 0)
        Fault(Printf("header byte 9 is %u, must be 0", h[sct::kHdrZero]));
    sct::Header hd;
    hd.globalSize = sct::ReadU32(h + sct::kHdrGlobalSize);
    hd.savedOffset = sct::ReadU32(h + sct::kHdrSavedOffset);
    hd.savedSize = sct::ReadU32(h + sct::kHdrSavedSize);
    Line(Printf("header: version %u, global area %u bytes, saved part %u..%u", h[sct::kHdrVersion],
                hd.HasGlobals() ? hd.globalSize : 0, hd.savedOffset, hd.savedOffset + hd.savedSize));

    // Chunks lie back to back after the header, and the block table is the last of them. The loop
    // ends after it, leaving pos at the first byte of the global area.
    size_t pos = sct::kHeaderSize;
    std::set<uint32_t> seen;
    bool blockTable = false;
    while (!blockTable) {
        if (pos == size)
            break;
        if (size - pos < sct::kChunkHeaderSize) {
            Fault(Printf("truncated chunk header at offset 0x%zx", pos));
            pos = size;
            break;
        }
        uint32_t type = sct::ReadU32(&b_[pos]);
        uint32_t count = sct::ReadU32(&b_[pos + 4]);
        size_t at = pos;
        pos += sct::kChunkHeaderSize;
        // The chunk header gives a record count but no byte length, so the record size must come
        // from the type. For an unknown type rec stays 0 and the next chunk cannot be found, so
        // scanning stops.
        size_t rec = type == sct::kChunkSounds ? sct::kSoundEntrySize
                   : type == sct::kChunkImages ? sct::kImageEntrySize
                   : type == sct::kChunkBlocks ? sct::kBlockEntrySize : 0;
        if (!rec) {
            Fault(Printf("chunk at offset 0x%zx has type %u (only 0, 1 and 3 exist)", at, type));
            pos = size;
            break;
        }
        // A repeated chunk is a fault, yet its records are still read and appended to those of the
        // first.
        if (!seen.insert(type).second)
            Fault(Printf("second chunk of type %u at offset 0x%zx", type, at));
        // Dividing the bytes left by the record size avoids multiplying an unchecked count. With
        // 100 bytes left and 40-byte records, fit is 2; a count of 3 is a fault and two records
        // are still listed.
        uint64_t fit = (size - pos) / rec;
        if (count > fit)
            Fault(Printf("chunk of type %u at offset 0x%zx holds %u records, only %llu fit in the file", type, at, count,
                         (unsigned long long)fit));
        uint32_t n = uint32_t(std::min<uint64_t>(count, fit));
        const char* title = type == 0 ? "sounds" : type == 1 ? "images" : "blocks";
        Line(Printf("%s: %u", title, count));
        for (uint32_t i = 0; i < n; ++i, pos += rec) {
            const uint8_t* p = &b_[pos];
            if (type == sct::kChunkSounds) {
                sct::SoundEntry e = sct::ReadSoundEntry(p);
                r_.sounds.push_back({e.name});
                Line(Printf("  [%u] %s (tag %s)", i, Quote(e.name).c_str(), Quote(e.tag).c_str()));
            } else if (type == sct::kChunkImages) {
                sct::ImageEntry e = sct::ReadImageEntry(p);
                r_.images.push_back({e.file, e.id, e.slot, e.x, e.y, p[sct::kImageTransparentOffset] == 1});
                Line(Printf("  [%u] %s: file %s slot %d at (%d, %d) %s", i, Quote(e.id).c_str(), Quote(e.file).c_str(),
                            e.slot, e.x, e.y, p[sct::kImageTransparentOffset] == 1 ? "transparent" : "opaque"));
                // An image with a bad slot stays in r_.images, so later indexes keep matching the
                // file's.
                if (e.slot < 0 || e.slot >= sct::kLayerSlots)
                    Fault(Printf("image %s: slot %d is outside 0..11", Quote(e.id).c_str(), e.slot));
            } else {
                sct::BlockEntry e = sct::ReadBlockEntry(p);
                Line(Printf("  [%u] %s: offset 0x%x size %u vars 0x%x+%u%s", i, Quote(e.name).c_str(), e.offset, e.size,
                            e.varOffset, e.varSize, e.keepLoaded ? " keep" : ""));
                blocks_.push_back(e);
                r_.blocks.push_back(e.name);
            }
        }
        // The table was cut off by the end of the file, so nothing can follow it; moving pos to
        // the end leaves no bytes for a global area.
        if (count > fit) {
            pos = size;
            break;
        }
        blockTable = type == sct::kChunkBlocks;
    }
    if (!blockTable)
        Fault("no block table (chunk of type 3): the script cannot start");
    else if (blocks_.empty())
        Fault("the block table is empty: the script has no entry block");

    if (hd.HasGlobals()) {
        uint64_t want = hd.globalSize;
        // The area is clamped to the bytes present, so Area::Has later refuses addresses in the
        // part that is absent.
        size_t have = pos <= size ? size - pos : 0;
        if (want > have)
            Fault(Printf("global area of %u bytes at offset 0x%zx runs past the end of the file", hd.globalSize, pos));
        globals_ = {pos <= size ? b_.data() + pos : nullptr, size_t(std::min<uint64_t>(want, have))};
        // The sum is made in 64 bits, otherwise two large 32-bit values could wrap to a small one
        // and pass.
        if (uint64_t(hd.savedOffset) + hd.savedSize > hd.globalSize)
            Fault(Printf("saved part %u+%u lies outside the global area", hd.savedOffset, hd.savedSize));
        Line(Printf("globals at 0x%zx:", pos));
        Dump(globals_.data, globals_.size, 0, "  ");
    } else if (hd.savedSize != 0) {
        Fault(Printf("saved part of %u bytes but no global area", hd.savedSize));
    }
    // Must follow the setting of globals_, which Arg reads for addresses that carry the global
    // bit.
    for (const sct::BlockEntry& e : blocks_)
        Block(e);
    return std::move(r_);
}

// Gives r3 for a register, [r3] for memory it points to, #-5 for an immediate, [0010] for a block
// address and [g:0010] for a global one. When reg is set v is ignored; otherwise regByte is.
std::string CDisasm::Operand(bool reg, uint8_t regByte, bool mem, uint32_t v) const
{
    if (reg) {
        std::string r = Printf("r%u", regByte & sct::kRegMask);
        return mem ? "[" + r + "]" : r;
    }
    if (!mem)
        return Printf("#%d", int32_t(v));
    if (v & sct::kGlobalBit)
        return Printf("[g:%04x]", v & sct::kAddressMask);
    return Printf("[%04x]", v);
}

// Names an address whose contents can change while the script runs. An empty result tells Arg that
// the cell is constant data of the block. With varOffset 0x40 and varSize 8, address 0x44 gives
// var@0044, while 0x48 is past the region.
std::string CDisasm::Where(uint32_t a, const sct::BlockEntry& e) const
{
    if (a & sct::kGlobalBit)
        return Printf("global@%04x", a & sct::kAddressMask);
    if (a >= e.varOffset && a < uint64_t(e.varOffset) + e.varSize)
        return Printf("var@%04x", a);
    // Relies on stored_ from pass 1 of the current block; an instruction further down may be the
    // one that names the address.
    if (stored_.count(a))
        return Printf("tmp@%04x", a);
    return {};
}

// Kind 'r' takes the register's own value. For other kinds the register holds the address of a
// 4-byte cell: 'i' reads a number there, the rest read the offset of a zero-terminated string.
// What cannot be worked out prints as "?", and value.known is set only where the file alone fixes
// the argument.
std::string CDisasm::Arg(char kind, const RegState& rs, const Area& code, const sct::BlockEntry& e, uint32_t pos,
                         DisasmValue& value)
{
    if (kind == 'r') {
        if (rs.kind == RegState::Const) {
            value.known = true;
            value.number = int32_t(rs.v);
            return std::to_string(int32_t(rs.v));
        }
        // The loaded value depends on memory at run time, so the place is shown and value.known is
        // left alone.
        if (rs.kind == RegState::Load) {
            std::string w = Where(rs.v, e);
            return w.empty() ? Printf("[%04x]", rs.v) : w;
        }
        return "?";
    }
    if (rs.kind != RegState::Const)
        return "?";
    uint32_t a = rs.v;
    // The global bit chooses the area and the remaining address bits are the offset in it. The
    // cell and the string it leads to are looked up in the same area.
    const Area& area = (a & sct::kGlobalBit) ? globals_ : code;
    uint32_t off = a & sct::kAddressMask;
    if (!area.Has(off, 4)) {
        Fault(Printf("block %s at 0x%04x: argument address 0x%08x is outside the %s", Quote(e.name).c_str(), pos, a,
                     (a & sct::kGlobalBit) ? "global area" : "block"));
        return "?";
    }
    uint32_t v = sct::ReadU32(area.data + off);
    std::string w = Where(a, e);
    // a variable's value in the file is only its starting value
    if (kind == 'i') {
        // A constant cell prints as 5 and is known. A variable holding 5 prints as var@0044=5,
        // with known false although number is filled in.
        value.known = w.empty();
        value.number = int32_t(v);
        return w.empty() ? std::to_string(int32_t(v)) : w + "=" + std::to_string(int32_t(v));
    }
    if (!area.Has(v, 1)) {
        Fault(Printf("block %s at 0x%04x: string offset 0x%08x is outside the %s", Quote(e.name).c_str(), pos, v,
                     (a & sct::kGlobalBit) ? "global area" : "block"));
        return "?";
    }
    size_t n = 0;
    // The scan is bounded by the area, so an unterminated string yields a fault and the text up to
    // the area's end.
    while (v + n < area.size && area.data[v + n])
        ++n;
    if (v + n == area.size)
        Fault(Printf("block %s at 0x%04x: string at 0x%08x has no end", Quote(e.name).c_str(), pos, v));
    std::string s(reinterpret_cast<const char*>(area.data + v), n);
    // Text of other kinds is still handed over in value.text, but not marked as known.
    value.known = w.empty() && kind == 's';
    value.isText = true;
    value.text = s;
    return w.empty() ? Quote(s) : w + Quote(s);
}

// Pass 1 measures the instructions and pass 2 prints them. Two are needed because labels and tmp
// names depend on jumps and stores that may come later in the block.
void CDisasm::Block(const sct::BlockEntry& e)
{
    Line("");
    Line("block " + Quote(e.name) + ":");
    // Without this check the Area built below would claim bytes beyond the vector, and every later
    // bounds test would rest on a wrong size.
    if (uint64_t(e.offset) + e.size > b_.size()) {
        Fault(Printf("block %s: code at 0x%x, %u bytes, runs past the end of the file", Quote(e.name).c_str(), e.offset, e.size));
        return;
    }
    Area code{b_.data() + e.offset, e.size};
    if (uint64_t(e.varOffset) + e.varSize > e.size)
        Fault(Printf("block %s: variable region 0x%x+%u lies outside the block", Quote(e.name).c_str(), e.varOffset, e.varSize));
    // Code ends where the variable region begins: a 0x100-byte block with varOffset 0xC0 has code
    // in 0..0xBF. Offset and size both zero mean no variables, so the whole block is code, as it
    // is when varOffset lies outside.
    uint32_t end = (e.varOffset == 0 && e.varSize == 0) || e.varOffset > e.size ? e.size : e.varOffset;

    // pass 1: instruction starts, jump targets and stored addresses
    std::set<uint32_t> starts, targets;
    // Addresses are relative to their block, so those of the previous block mean nothing here.
    stored_.clear();
    // Stays equal to end when everything decodes; otherwise it is the offset of the first
    // instruction that does not, where pass 2 stops as well.
    uint32_t stop = end;
    for (uint32_t p = 0; p < end;) {
        uint8_t op = code.data[p];
        uint8_t m = p + 1 < e.size ? code.data[p + 1] : 0;
        size_t len = sct::InstructionLength(op, m);
        if (!len) {
            stop = p;
            break;
        }
        // An instruction may start before end and still need bytes beyond the block, so its
        // operands are read only after this test.
        if (!code.Has(p, len)) {
            stop = p;
            break;
        }
        starts.insert(p);
        // Clearing the lowest bit lets one constant match both opcodes of a pair.
        uint8_t base = op & 0xFE;
        if (base == sct::kOpJmp || base == sct::kOpJz || base == sct::kOpJnz)
            targets.insert(sct::ReadU32(code.data + p + 1));
        // In these forms the 32-bit field at p + 2 is the destination address, unless a short form
        // has the register as its destination; then the field is the source and is not recorded.
        if (sct::IsTwoOperand(op) && !(op & sct::kRegisterForm)) {
            if (!(m & sct::kModeShort))
                stored_.insert(sct::ReadU32(code.data + p + 2));
            else if (m & sct::kModeRegIsSrc)
                stored_.insert(sct::ReadU32(code.data + p + 2));
        }
        p += uint32_t(len);
    }

    RegState regs[sct::kRegisters];
    for (uint32_t p = 0; p < end;) {
        // A jump may arrive here with other register values, so what the lines above established
        // no longer holds. Keeping it could print an argument that is right on one path only.
        if (targets.count(p)) {
            Line(Printf("L%04x:", p));
            for (RegState& r : regs)
                r = RegState();
        }
        uint8_t op = code.data[p];
        // Pass 1 stopped here; the length is worked out again to tell an unknown opcode from an
        // instruction cut off by the block's end.
        if (p == stop) {
            size_t len = sct::InstructionLength(op, p + 1 < e.size ? code.data[p + 1] : 0);
            if (!len)
                Fault(Printf("block %s at 0x%04x: unknown opcode 0x%02x", Quote(e.name).c_str(), p, op));
            else
                Fault(Printf("block %s at 0x%04x: instruction runs past the end of the block", Quote(e.name).c_str(), p));
            break;
        }
        uint8_t m = code.data[p + 1 < e.size ? p + 1 : p];
        size_t len = sct::InstructionLength(op, m);
        std::string hex;
        // Ten bytes at three characters each fill the 30-column field that the line is printed
        // with.
        for (size_t k = 0; k < len && k < 10; ++k)
            hex += Printf("%02x ", code.data[p + k]);
        std::string text;
        uint8_t base = op & 0xFE;
        if (sct::IsTwoOperand(op)) {
            const char* name = sct::OpcodeName(op);
            std::string d, s;
            int dstReg = -1;   // a register the instruction writes directly
            if (op & sct::kRegisterForm) {
                uint8_t db = code.data[p + 1], sb = code.data[p + 2];
                d = Operand(true, db, db & sct::kRegIndirect, 0);
                s = Operand(true, sb, sb & sct::kRegIndirect, 0);
                // With an indirect destination the write goes to memory and the register keeps its
                // value, so dstReg stays -1.
                if (!(db & sct::kRegIndirect))
                    dstReg = db & sct::kRegMask;
            } else if (m & sct::kModeShort) {
                // The short form pairs one register with one 32-bit value, and kModeRegIsSrc tells
                // which of them is the source.
                uint32_t v = sct::ReadU32(code.data + p + 2);
                bool ind = m & sct::kModeRegIndirect;
                if (m & sct::kModeRegIsSrc) {
                    s = Operand(true, m, ind, 0);
                    d = Operand(false, 0, true, v);
                    if (!(m & sct::kModeMemory))
                        Fault(Printf("block %s at 0x%04x: destination without memory bit", Quote(e.name).c_str(), p));
                } else {
                    d = Operand(true, m, ind, 0);
                    s = Operand(false, 0, m & sct::kModeMemory, v);
                    if (!ind) {
                        dstReg = m & sct::kRegMask;
                        // A mov is the one instruction whose result is tracked. After mov r1, #64,
                        // r1 is Const 64, and an 'i' argument in r1 then reads the cell at 0x40.
                        // Setting dstReg to -1 keeps the reset below from erasing this.
                        if (base == sct::kOpMov) {
                            regs[dstReg].kind = (m & sct::kModeMemory) ? RegState::Load : RegState::Const;
                            regs[dstReg].v = v;
                            dstReg = -1;
                        }
                    }
                }
            } else {
                // The long form has the destination address at p + 2 and the source at p + 6,
                // which is an address or an immediate according to the mode byte.
                d = Operand(false, 0, true, sct::ReadU32(code.data + p + 2));
                s = Operand(false, 0, m & sct::kMemSrcMemory, sct::ReadU32(code.data + p + 6));
            }
            // Arithmetic is not evaluated, so a register it writes becomes unknown. Comparisons
            // write no register and leave the known value in place.
            if (dstReg >= 0 && base != sct::kOpCmp && base != sct::kOpCmp2)
                regs[dstReg] = RegState();
            text = std::string(name) + " " + d + ", " + s;
        } else if (base == sct::kOpJmp || base == sct::kOpJz || base == sct::kOpJnz) {
            uint32_t t = sct::ReadU32(code.data + p + 1);
            text = Printf("%s L%04x", sct::OpcodeName(op), t);
            // The order of the tests decides the message. With size 0x100, end 0xC0 and stop 0x80,
            // a target of 0x120 is outside, 0xD0 is in the data and 0x90 is past the last
            // decodable instruction; 0x41 is inside an instruction if pass 1 did not start one
            // there.
            if (t >= e.size)
                Fault(Printf("block %s at 0x%04x: jump to 0x%x, outside the block", Quote(e.name).c_str(), p, t));
            else if (t >= end)
                Fault(Printf("block %s at 0x%04x: jump to 0x%x, into the block's data", Quote(e.name).c_str(), p, t));
            else if (!starts.count(t) && t < stop)
                Fault(Printf("block %s at 0x%04x: jump to 0x%x, into the middle of an instruction", Quote(e.name).c_str(), p, t));
            else if (t >= stop)
                Fault(Printf("block %s at 0x%04x: jump to 0x%x, past the last decodable instruction", Quote(e.name).c_str(), p, t));
        } else if (base == sct::kOpCommand) {
            uint8_t cat = code.data[p + 1];
            int32_t sub = sct::ReadI32(code.data + p + 2);
            const sct::CommandInfo* info = sct::FindCommand(cat, sub);
            DisasmCommand dc;
            dc.block = e.name;
            dc.position = p;
            dc.category = cat;
            dc.code = sub;
            // A pair of category and code that is not found prints as command(category/code)
            // without arguments, as their number and kinds are unknown.
            if (info) {
                dc.name = info->name;
                // The args string has one letter per argument, and argument i sits in register
                // kFirstArgRegister + i. The value is added before the call so that Arg can fill
                // it in place, which keeps args and values parallel.
                for (size_t i = 0; info->args[i]; ++i) {
                    dc.values.emplace_back();
                    dc.args.push_back(Arg(info->args[i], regs[sct::kFirstArgRegister + i], code, e, p, dc.values.back()));
                }
            } else {
                dc.name = Printf("command(%u/%d)", cat, sub);
            }
            text = dc.name;
            for (size_t i = 0; i < dc.args.size(); ++i)
                text += (i ? ", " : " ") + dc.args[i];
            if (info && (info->flags & sct::kCfReturnsValue))
                text += "   -> r0";
            r_.commands.push_back(std::move(dc));
            // Done after each command, whether it returns a value or not, so an old constant is
            // not shown as a later argument. The other registers are taken to survive the call.
            regs[sct::kResultRegister] = RegState();
        } else {
            text = sct::OpcodeName(op);
        }
        Line(Printf("  %04x  %-30s %s", p, hex.c_str(), text.c_str()));
        p += uint32_t(len);
    }
    // Everything from end on is dumped, not just the declared region, and the offsets continue
    // those of the code so that addresses in the listing can be looked up here.
    if (end < e.size) {
        Line(Printf("  data (variables 0x%x+%u):", e.varOffset, e.varSize));
        Dump(code.data + end, e.size - end, end, "  ");
    }
}

}  // namespace

DisasmResult DisassembleScript(const std::vector<uint8_t>& bytes)
{
    CDisasm d(bytes);
    return d.Run();
}
