// The compiled story format (".sct") and the instruction set of the script machine.
// Shared by the loader and machine in script/ and by the compiler/disassembler in kit/story/.
//
// File layout, all integers little-endian, several fields unaligned:
//   ScriptHeader (32 bytes)
//   chunks: ChunkHeader (8) + records; types 0 sounds, 1 images, 3 blocks (3 is the last chunk)
//   global area (globalSize bytes), right after the last chunk
//   block code, each block at the absolute file offset its BlockEntry gives
//
// Records are kept as byte layouts (offset constants below) with decoded forms and
// Read/Write helpers beside them, so that callers never depend on struct packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sct {

// ---- little-endian access (unaligned) ----
inline uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
inline int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void WriteI16(uint8_t* p, int16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
// A NUL-terminated name inside a fixed-width field (stops at the field end if no NUL).
std::string ReadName(const uint8_t* field, size_t width);
// Writes name into a zero-padded field; false when it does not fit with its NUL.
bool WriteName(uint8_t* field, size_t width, std::string_view name);
// Names of script items compare case-insensitively, ASCII letters only.
bool NamesEqual(std::string_view a, std::string_view b);

// ---- header ----
constexpr size_t kHeaderSize = 32;
constexpr uint8_t kMagic[4] = {'M', 'S', 'C', '\n'};
constexpr size_t kHdrVersion = 8;        // byte, must be 1
constexpr size_t kHdrZero = 9;           // byte, must be 0
constexpr size_t kHdrGlobalSize = 10;    // dword; 0 or FFFFFFFF = no global area
constexpr size_t kHdrSavedOffset = 14;   // dword, offset inside the global area of the saved part
constexpr size_t kHdrSavedSize = 18;     // dword, size of the saved part
constexpr uint8_t kVersion = 1;
constexpr uint32_t kNoGlobals = 0xFFFFFFFFu;

struct Header {
    uint32_t globalSize = 0;
    uint32_t savedOffset = 0;
    uint32_t savedSize = 0;
    bool HasGlobals() const { return globalSize != 0 && globalSize != kNoGlobals; }
};
// Checks magic, version byte and zero byte.
bool ReadHeader(const uint8_t* bytes32, Header& out);
void WriteHeader(uint8_t* bytes32, const Header& h);

// ---- chunks ----
constexpr size_t kChunkHeaderSize = 8;   // dword type, dword count
enum ChunkType : uint32_t { kChunkSounds = 0, kChunkImages = 1, kChunkBlocks = 3 };

// SoundEntry: 37 bytes.
constexpr size_t kSoundEntrySize = 37;
constexpr size_t kSoundTagOffset = 0;     // 17 bytes, not read by the player (the compiler stores the source alias)
constexpr size_t kSoundTagWidth = 17;
constexpr size_t kSoundNameOffset = 17;   // 20 bytes: the name sound commands compare with
constexpr size_t kSoundNameWidth = 20;

struct SoundEntry {
    std::string tag;    // not read by the player
    std::string name;
};
SoundEntry ReadSoundEntry(const uint8_t* rec);
bool WriteSoundEntry(uint8_t* rec, const SoundEntry& e);   // false when a name is too long

// ImageEntry: 48 bytes.
constexpr size_t kImageEntrySize = 48;
constexpr size_t kImageFileOffset = 0;    // 17: file name with extension
constexpr size_t kImageFileWidth = 17;
constexpr size_t kImageIdOffset = 17;     // 21: identifier the image commands use
constexpr size_t kImageIdWidth = 21;
constexpr size_t kImageTransparentOffset = 38;   // byte: 1 = black colour key
constexpr size_t kImageSlotOffset = 39;   // int16 layer slot 0..11
constexpr size_t kImageXOffset = 43;      // int16
constexpr size_t kImageYOffset = 45;      // int16
constexpr int kLayerSlots = 12;

struct ImageEntry {
    std::string file;
    std::string id;
    bool transparent = false;   // on disk: 1 = transparent, anything else opaque
    int16_t slot = 0;
    int16_t x = 0, y = 0;
    // The name passed to the image loader: the file name up to its first '.'.
    std::string ImageName() const { return file.substr(0, file.find('.')); }
};
ImageEntry ReadImageEntry(const uint8_t* rec);
bool WriteImageEntry(uint8_t* rec, const ImageEntry& e);

// BlockEntry: 35 bytes on disk (the loader may keep 40 with a code pointer after them).
constexpr size_t kBlockEntrySize = 35;
constexpr size_t kBlockNameOffset = 0;    // 17
constexpr size_t kBlockNameWidth = 17;    // names are at most 16 characters plus NUL
constexpr size_t kBlockKeepOffset = 17;   // byte keepLoaded
constexpr size_t kBlockCodeOffset = 19;   // dword absolute file offset of the code
constexpr size_t kBlockSizeOffset = 23;   // dword code size
constexpr size_t kBlockVarOffset = 27;    // dword offset inside the code of the variable region
constexpr size_t kBlockVarSizeOffset = 31;   // dword size of the variable region
constexpr size_t kMaxBlockName = 16;

struct BlockEntry {
    std::string name;
    bool keepLoaded = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t varOffset = 0;
    uint32_t varSize = 0;
};
BlockEntry ReadBlockEntry(const uint8_t* rec);
bool WriteBlockEntry(uint8_t* rec, const BlockEntry& e);

// ---- machine ----
constexpr int kRegisters = 16;
constexpr int kResultRegister = 0;    // r0: command results, chosen choice value
constexpr int kFirstArgRegister = 1;  // r1..r8 command arguments
constexpr int kMaxArgs = 8;
constexpr int kFlagsRegister = 15;
constexpr uint32_t kFlagPositive = 1u << 0;   // last result > 0
constexpr uint32_t kFlagZero = 1u << 1;       // last result == 0
constexpr uint32_t kFlagUser = 1u << 2;       // only its own opcodes set/clear it

// Addresses: bit 31 set = offset into the global area, else into the current block's code.
constexpr uint32_t kGlobalBit = 0x80000000u;
constexpr uint32_t kAddressMask = 0x7FFFFFFFu;

// Opcodes (bit 0 set selects the register operand form; lookup uses the opcode with bit 0 clear).
enum Opcode : uint8_t {
    kOpNop = 0x00,
    kOpMov = 0x02,
    kOpAdd = 0x04,
    kOpSub = 0x06,
    kOpMul = 0x08,
    kOpDiv = 0x0A,
    kOpMod = 0x0C,
    kOpCmp = 0x0E,     // flags from dst - src, nothing stored
    kOpXor = 0x10,
    kOpIndex = 0x12,   // dst = dst * 4 + src (keeps bit 31 of a global base)
    kOpEq = 0x20,
    kOpNe = 0x22,
    kOpGe = 0x24,
    kOpLe = 0x26,
    kOpGt = 0x28,
    kOpLt = 0x2A,
    kOpLand = 0x2C,
    kOpLor = 0x2E,
    kOpCmp2 = 0x30,    // same as kOpCmp
    kOpJmp = 0x40,     // int32 absolute position follows
    kOpJz = 0x42,      // jump when flags bit 1 (zero) is set
    kOpJnz = 0x44,     // jump when flags bit 1 is clear
    kOpRet = 0x46,
    kOpRet2 = 0x48,
    kOpClrFlags = 0x50,
    kOpSetF2 = 0x52,
    kOpSetF1 = 0x54,
    kOpSetF0 = 0x56,
    kOpClrF2 = 0x58,
    kOpClrF1 = 0x5A,
    kOpClrF0 = 0x5C,
    kOpCommand = 0xA0, // category byte + int32 sub-command follow
};
constexpr uint8_t kRegisterForm = 0x01;

// True for the two-operand opcodes 02..30 (with bit 0 cleared).
inline bool IsTwoOperand(uint8_t op)
{
    op &= 0xFE;
    return (op >= kOpMov && op <= kOpIndex) || (op >= kOpEq && op <= kOpCmp2);
}
// The operation's name ("mov", "jz", ...) for opcode with bit 0 cleared; nullptr if none.
const char* OpcodeName(uint8_t op);

// Register form (opcode | 1): two bytes dst, src. Low 4 bits register, bit 6 = memory at its address.
constexpr uint8_t kRegMask = 0x0F;
constexpr uint8_t kRegIndirect = 0x40;
constexpr size_t kRegisterFormLength = 3;

// Mode form: mode byte with bit 7 set, then int32 v (length 6).
//   bit 6 clear: dst = register (m & 0F) [through its address if bit 4]; src = mem[v] if bit 5, else v.
//   bit 6 set:   src = register (m & 0F) [through its address if bit 4]; dst = mem[v] (bit 5 set).
constexpr uint8_t kModeShort = 0x80;
constexpr uint8_t kModeRegIsSrc = 0x40;
constexpr uint8_t kModeMemory = 0x20;
constexpr uint8_t kModeRegIndirect = 0x10;
constexpr size_t kModeFormLength = 6;
// Memory form: mode byte with bit 7 clear, int32 a, int32 v (length 10): dst = mem[a];
// src = mem[v] if bit 2, else v.
constexpr uint8_t kMemSrcMemory = 0x04;
constexpr size_t kMemoryFormLength = 10;

constexpr size_t kJumpLength = 5;
constexpr size_t kCommandLength = 6;     // A0, category byte, int32 sub-command
constexpr size_t kCommandBytes = 5;      // what follows A0 (pc sits on the category at execution)

// Length of the instruction starting with opcode byte op (and mode byte m for the two-operand
// forms); 0 for an opcode outside the table.
size_t InstructionLength(uint8_t op, uint8_t modeByte);

// ---- command set ----
// Argument kinds, one character each in CommandInfo::args:
//   'i' int(rN)   the int32 at the address in rN
//   's' str(rN)   rN = address of an int32 holding the string's offset (same area)
//   'w' str(rN)   a writable string buffer that receives a result
//   'r' raw(rN)   the register's own value
enum CommandFlags : uint8_t {
    kCfNone = 0,
    kCfReturnsValue = 1,   // leaves its result in r0
    kCfDeclaredSound = 2,  // str(r1) must name a SoundEntry to have any effect
    kCfDeclaredImage = 4,  // str(r1) must name an ImageEntry to have any effect
    kCfNewPage = 8,        // new-page command: MarkRead at its position (read marks)
    kCfCall = 16,          // moves pc itself (CallBlock)
};

struct CommandInfo {
    uint8_t category;
    int32_t code;
    const char* name;   // readable name used by the story language and the disassembler
    const char* args;   // argument kinds, r1 first
    uint8_t flags;
    const char* summary;
};

enum CommandCategory : uint8_t {
    kCatControl = 0,
    kCatString = 1,
    kCatMessage = 2,
    kCatRandom = 3,
    kCatWait = 5,
    kCatImage = 10,
    kCatSound = 20,
    kCatPanel = 200,
    kCatSystem = 201,
    kCatShake = 203,
    kCatExtras = 204,
};

// Sub-commands the engine switches on (the full list with names is CommandTable()).
enum : int32_t {
    kCmdCheckIndex = 0, kCmdCallBlock = 1,                           // category 0
    kCmdText = 0, kCmdNewPage = 1, kCmdAddChoice = 2, kCmdShowChoices = 3, kCmdShowName = 4,
    kCmdClearName = 5, kCmdNewPageClearName = 6, kCmdShowWindow = 7, kCmdHideWindow = 8,
    kCmdSelectFont = 9, kCmdTextColor = 10, kCmdShadowColor = 11, kCmdHeroName = 12,   // category 2
};

// Every command with its name, in category/code order.
const CommandInfo* CommandTable(size_t* count);
const CommandInfo* FindCommand(uint8_t category, int32_t code);
// By name, case-insensitively, underscores ignored ("play_bgm" finds "PlayBgm").
const CommandInfo* FindCommand(std::string_view name);

// ---- read marks file ("at", and data00.sav from offset 120) ----
constexpr size_t kMarksHeadSize = 8;          // int32 blockCount, int32 atSize
constexpr size_t kMarksBlockRecordSize = 25;  // name 17, int32 markCount, 4 not read
constexpr size_t kMarksNameWidth = 17;
constexpr size_t kMarksCountOffset = 17;
constexpr size_t kMarkSize = 5;               // int32 position, byte read

}  // namespace sct
