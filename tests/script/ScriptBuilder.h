// A tiny byte-level assembler for test scripts: blocks with their data ahead of their code,
// a global area, declaration tables, and the ".sct" writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptFormat.h"

// Builds one block as raw bytes. Positions returned by Int, Str, Jump, Cmd and Here are byte
// offsets from the block's start and serve directly as script addresses. Write the data first,
// call Code() once, then the instructions: the block opens with a jump that Code() points past the
// data.
class CBlockBuilder {
public:
    explicit CBlockBuilder(std::string name, bool keep = false) : name(std::move(name)), keepLoaded(keep)
    {
        Byte(sct::kOpJmp);
        U32(5);   // code right after this jump unless Code() moves it past data
    }

    // ---- data (before Code())
    uint32_t Int(int32_t v)
    {
        uint32_t at = Here();
        U32(static_cast<uint32_t>(v));
        return at;
    }
    // A string cell (int32 offset) followed by the string and `room` extra zero bytes.
    uint32_t Str(const std::string& s, size_t room = 0)
    {
        // With room 0, "ab" at offset 5 gives a cell holding 9, then the bytes a, b and 0; the
        // next item starts at 12. Data items are not aligned.
        uint32_t cell = Here();
        U32(cell + 4);
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.insert(bytes.end(), room + 1, 0);
        return cell;
    }
    // The cells written between Vars() and EndVars() become the block's variable area, recorded in
    // its table entry as offset and size.
    void Vars() { varOffset = Here(); }
    void EndVars() { varSize = Here() - varOffset; }
    // Fills the target field of the opening jump, bytes 1 to 4. memcpy uses the host's byte order,
    // which equals U32's low-byte-first order on a little-endian machine.
    void Code() { std::memcpy(&bytes[1], &(codeStart = Here()), 4); }

    // ---- instructions
    void RegConst(uint8_t op, int r, int32_t v) { Byte(op); Byte(0x80 | r); U32(uint32_t(v)); }
    // In the operand byte 0x80 goes with a register number in the low four bits, 0x20 makes the
    // 32-bit field an address, 0x10 selects the indirect form and 0x40 makes memory the
    // destination. RegMem with r3 writes 0xA3. Register numbers above 15 would spill into these
    // bits.
    void RegMem(uint8_t op, int r, uint32_t a) { Byte(op); Byte(0x80 | 0x20 | r); U32(a); }
    void RegIndConst(uint8_t op, int r, int32_t v) { Byte(op); Byte(0x80 | 0x10 | r); U32(uint32_t(v)); }
    void MemReg(uint8_t op, uint32_t a, int r) { Byte(op); Byte(0x80 | 0x40 | 0x20 | r); U32(a); }
    // Sets the low bit of the opcode to mark the two-register form, so op must be an even code.
    void RegReg(uint8_t op, uint8_t d, uint8_t s) { Byte(op | 1); Byte(d); Byte(s); }
    void MemConst(uint8_t op, uint32_t a, int32_t v) { Byte(op); Byte(0); U32(a); U32(uint32_t(v)); }
    void MemMem(uint8_t op, uint32_t a, uint32_t v) { Byte(op); Byte(4); U32(a); U32(v); }
    // jumps: returns the position of the target field for Patch()
    uint32_t Jump(uint8_t op, uint32_t target = 0)
    {
        Byte(op);
        uint32_t at = Here();
        U32(target);
        return at;
    }
    void Patch(uint32_t field, uint32_t target) { std::memcpy(&bytes[field], &target, 4); }
    // the address registers r1.. for a command's arguments, then the command
    void Args(std::initializer_list<uint32_t> addresses)
    {
        // Starts at r1 and overwrites as many registers as there are addresses; r0, where commands
        // leave results, is untouched.
        int r = 1;
        for (uint32_t a : addresses) {
            RegConst(sct::kOpMov, r++, static_cast<int32_t>(a));
        }
    }
    uint32_t Cmd(uint8_t category, int32_t sub)
    {
        Byte(sct::kOpCommand);
        uint32_t at = Here();   // where pc stands while the command runs
        Byte(category);
        U32(static_cast<uint32_t>(sub));
        return at;
    }
    void Ret() { Byte(sct::kOpRet); }

    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    void Byte(uint8_t b) { bytes.push_back(b); }
    void U32(uint32_t v)
    {
        // Low byte first: 0x12345678 is stored as 78 56 34 12.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(v >> (8 * i)));
        }
    }

    std::string name;
    bool keepLoaded;
    uint32_t codeStart = 5;
    uint32_t varOffset = 0, varSize = 0;
    std::vector<uint8_t> bytes;
};

class CGlobalBuilder {
public:
    uint32_t Int(int32_t v)
    {
        uint32_t at = Here();
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        }
        return at | sct::kGlobalBit;
    }
    uint32_t Str(const std::string& s, size_t room = 0)
    {
        uint32_t cell = Here();
        // The stored offset lacks the global bit that the returned address carries, so a reader
        // has to add it.
        Int(static_cast<int32_t>(cell + 4));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.insert(bytes.end(), room + 1, 0);
        return cell | sct::kGlobalBit;
    }
    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    std::vector<uint8_t> bytes;
};

struct CScriptFile {
    std::vector<sct::SoundEntry> sounds;
    std::vector<sct::ImageEntry> images;
    std::vector<CBlockBuilder> blocks;
    CGlobalBuilder globals;
    // Copied into the header as given; Bytes() does not check the range against the size of the
    // global area.
    uint32_t savedOffset = 0, savedSize = 0;
    bool soundsFirst = true;   // chunk order 0, 1, 3; false writes 1, 0, 3

    std::string Bytes() const
    {
        std::vector<uint8_t> out(sct::kHeaderSize);
        sct::Header h;
        h.globalSize = static_cast<uint32_t>(globals.bytes.size());
        h.savedOffset = savedOffset;
        h.savedSize = savedSize;
        sct::WriteHeader(out.data(), h);
        auto chunk = [&](uint32_t type, uint32_t count) {
            uint8_t c[8];
            sct::WriteU32(c, type);
            sct::WriteU32(c + 4, count);
            out.insert(out.end(), c, c + 8);
        };
        auto soundChunk = [&] {
            chunk(sct::kChunkSounds, static_cast<uint32_t>(sounds.size()));
            for (const auto& s : sounds) {
                uint8_t r[sct::kSoundEntrySize] = {};
                sct::WriteSoundEntry(r, s);
                out.insert(out.end(), r, r + sizeof r);
            }
        };
        auto imageChunk = [&] {
            chunk(sct::kChunkImages, static_cast<uint32_t>(images.size()));
            for (const auto& e : images) {
                uint8_t r[sct::kImageEntrySize] = {};
                sct::WriteImageEntry(r, e);
                out.insert(out.end(), r, r + sizeof r);
            }
        };
        if (soundsFirst) {
            soundChunk();
            imageChunk();
        } else {
            imageChunk();
            soundChunk();
        }
        chunk(sct::kChunkBlocks, static_cast<uint32_t>(blocks.size()));
        // The block table comes before the blocks, but a block's offset is known only when it is
        // appended. Space is therefore reserved here, and an entry is written into it just before
        // the bytes of its block.
        size_t tableAt = out.size();
        out.resize(out.size() + blocks.size() * sct::kBlockEntrySize);
        out.insert(out.end(), globals.bytes.begin(), globals.bytes.end());
        for (size_t i = 0; i < blocks.size(); ++i) {
            sct::BlockEntry e;
            e.name = blocks[i].name;
            e.keepLoaded = blocks[i].keepLoaded;
            e.offset = static_cast<uint32_t>(out.size());
            e.size = static_cast<uint32_t>(blocks[i].bytes.size());
            e.varOffset = blocks[i].varOffset;
            e.varSize = blocks[i].varSize;
            // The pointer is taken from out.data() afresh for each entry, as an insert may move
            // the buffer.
            sct::WriteBlockEntry(out.data() + tableAt + i * sct::kBlockEntrySize, e);
            out.insert(out.end(), blocks[i].bytes.begin(), blocks[i].bytes.end());
        }
        return std::string(out.begin(), out.end());
    }
};
