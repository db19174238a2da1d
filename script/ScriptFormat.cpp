/*
 * Translates between the packed records of a compiled script and plain structs, and holds the
 * tables that describe its instructions and commands. Each record reader has a matching writer
 * using the same field offsets; text goes through ReadName and WriteName, so the rules for padding
 * and the terminating NUL live in those two. The record functions receive a bare pointer and no
 * length, so the caller must supply a whole record. Decoding code gets an instruction's size from
 * InstructionLength, while commands are found by number or by name in one constant table. The only
 * state is a name index built on the first lookup by name.
 */
#include "script/ScriptFormat.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace sct {

// Copies bytes up to the first NUL or the end of the field, so a field filled to its last byte
// without a NUL is still read correctly. With a width of 8, the bytes "abc", NUL, "wxyz" give
// "abc"; what follows the NUL is ignored.
std::string ReadName(const uint8_t* field, size_t width)
{
    size_t n = 0;
    // The bound is tested before the byte, so the byte just past the field is never read.
    while (n < width && field[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// Stores a name with at least one NUL after it. With a width of 18, a name of 17 bytes fits and
// one of 18 is refused. A refused name is not truncated: the field is left all zero, which
// ReadName returns as an empty string. The name must not lie inside the field, because the field
// is cleared before the copy.
bool WriteName(uint8_t* field, size_t width, std::string_view name)
{
    // Clearing comes first because it supplies both the terminator and the padding; the copy below
    // writes neither.
    std::memset(field, 0, width);
    if (name.size() + 1 > width)
        return false;
    std::memcpy(field, name.data(), name.size());
    return true;
}

// Folds only A to Z and ignores the locale, so the result is the same on every system and bytes of
// 0x80 and above pass unchanged.
static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case. Names of different lengths are unequal at once, which
// also keeps the index into b within range; two empty names are equal.
bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// Accepts a header only if the magic, the version and the byte required to be zero all match. The
// checks come before the first assignment, so on false the caller's Header keeps its old values.
// The sizes and the offset are passed on as stored, without being compared with each other or with
// a file length.
bool ReadHeader(const uint8_t* b, Header& out)
{
    if (std::memcmp(b, kMagic, 4) != 0 || b[kHdrVersion] != kVersion || b[kHdrZero] != 0)
        return false;
    out.globalSize = ReadU32(b + kHdrGlobalSize);
    out.savedOffset = ReadU32(b + kHdrSavedOffset);
    out.savedSize = ReadU32(b + kHdrSavedSize);
    return true;
}

void WriteHeader(uint8_t* b, const Header& h)
{
    // Besides clearing unused bytes, this sets the byte that ReadHeader requires to be zero;
    // nothing below writes it explicitly.
    std::memset(b, 0, kHeaderSize);
    std::memcpy(b, kMagic, 4);
    b[kHdrVersion] = kVersion;
    WriteU32(b + kHdrGlobalSize, h.globalSize);
    WriteU32(b + kHdrSavedOffset, h.savedOffset);
    WriteU32(b + kHdrSavedSize, h.savedSize);
}

SoundEntry ReadSoundEntry(const uint8_t* rec)
{
    // The braces fill the entry by position, tag first and then name. Both are strings, so
    // swapping them would still compile.
    return {ReadName(rec + kSoundTagOffset, kSoundTagWidth), ReadName(rec + kSoundNameOffset, kSoundNameWidth)};
}

bool WriteSoundEntry(uint8_t* rec, const SoundEntry& e)
{
    bool ok = WriteName(rec + kSoundTagOffset, kSoundTagWidth, e.tag);
    // The call stands before "&& ok" so that the name is written even when the tag did not fit.
    // With the operands reversed, a failed tag would skip this write.
    return WriteName(rec + kSoundNameOffset, kSoundNameWidth, e.name) && ok;
}

ImageEntry ReadImageEntry(const uint8_t* rec)
{
    ImageEntry e;
    e.file = ReadName(rec + kImageFileOffset, kImageFileWidth);
    e.id = ReadName(rec + kImageIdOffset, kImageIdWidth);
    // Only the value 1 means transparent; a stored 2 reads as false and would be written back as
    // 0. The block's keepLoaded byte differs: there, anything but 0 counts as set.
    e.transparent = rec[kImageTransparentOffset] == 1;
    e.slot = ReadI16(rec + kImageSlotOffset);
    // Positions are signed, so a picture may start left of or above the origin: the 16-bit pattern
    // FFF6 reads as -10.
    e.x = ReadI16(rec + kImageXOffset);
    e.y = ReadI16(rec + kImageYOffset);
    return e;
}

bool WriteImageEntry(uint8_t* rec, const ImageEntry& e)
{
    // Clears the whole record first, so bytes that belong to no field are zero and equal entries
    // give identical bytes.
    std::memset(rec, 0, kImageEntrySize);
    bool ok = WriteName(rec + kImageFileOffset, kImageFileWidth, e.file);
    // As in WriteSoundEntry, the write precedes "&& ok". The record is filled in completely even
    // when a name is refused, and the result only reports that at least one name did not fit.
    ok = WriteName(rec + kImageIdOffset, kImageIdWidth, e.id) && ok;
    rec[kImageTransparentOffset] = e.transparent ? 1 : 0;
    WriteI16(rec + kImageSlotOffset, e.slot);
    WriteI16(rec + kImageXOffset, e.x);
    WriteI16(rec + kImageYOffset, e.y);
    return ok;
}

BlockEntry ReadBlockEntry(const uint8_t* rec)
{
    BlockEntry e;
    e.name = ReadName(rec + kBlockNameOffset, kBlockNameWidth);
    // Any non-zero byte counts as set. WriteBlockEntry stores 1 for it, so a value such as 3 does
    // not survive a read and a write.
    e.keepLoaded = rec[kBlockKeepOffset] != 0;
    e.offset = ReadU32(rec + kBlockCodeOffset);
    e.size = ReadU32(rec + kBlockSizeOffset);
    e.varOffset = ReadU32(rec + kBlockVarOffset);
    e.varSize = ReadU32(rec + kBlockVarSizeOffset);
    return e;
}

bool WriteBlockEntry(uint8_t* rec, const BlockEntry& e)
{
    // The return value concerns the name alone: the flag, offsets and sizes are stored even when
    // the name is refused and left empty.
    std::memset(rec, 0, kBlockEntrySize);
    bool ok = WriteName(rec + kBlockNameOffset, kBlockNameWidth, e.name);
    rec[kBlockKeepOffset] = e.keepLoaded ? 1 : 0;
    WriteU32(rec + kBlockCodeOffset, e.offset);
    WriteU32(rec + kBlockSizeOffset, e.size);
    WriteU32(rec + kBlockVarOffset, e.varOffset);
    WriteU32(rec + kBlockVarSizeOffset, e.varSize);
    return ok;
}

// Gives a name for listings, or null for an unknown opcode, which InstructionLength uses as its
// test of validity. The names are not unique: two opcodes share "cmp" and two share "return", so a
// name alone cannot be turned back into an opcode.
const char* OpcodeName(uint8_t op)
{
    // The lowest bit is dropped because it does not change which operation is meant: 0x0B is
    // looked up as 0x0A. Every case value must therefore be even, or it could never match.
    switch (op & 0xFE) {
    case kOpNop: return "nop";
    case kOpMov: return "mov";
    case kOpAdd: return "add";
    case kOpSub: return "sub";
    case kOpMul: return "mul";
    case kOpDiv: return "div";
    case kOpMod: return "mod";
    case kOpCmp: return "cmp";
    case kOpXor: return "xor";
    case kOpIndex: return "index";
    case kOpEq: return "eq";
    case kOpNe: return "ne";
    case kOpGe: return "ge";
    case kOpLe: return "le";
    case kOpGt: return "gt";
    case kOpLt: return "lt";
    case kOpLand: return "land";
    case kOpLor: return "lor";
    case kOpCmp2: return "cmp";
    case kOpJmp: return "jmp";
    case kOpJz: return "jz";
    case kOpJnz: return "jnz";
    case kOpRet: return "return";
    case kOpRet2: return "return";
    case kOpClrFlags: return "clrflags";
    case kOpSetF2: return "setf2";
    case kOpSetF1: return "setf1";
    case kOpSetF0: return "setf0";
    case kOpClrF2: return "clrf2";
    case kOpClrF1: return "clrf1";
    case kOpClrF0: return "clrf0";
    case kOpCommand: return "command";
    default: return nullptr;
    }
}

// Returns the instruction's whole length in bytes, or 0 for an unknown opcode. Code that steps
// through instructions must treat 0 as a stop, since adding it would leave the position unchanged.
// The mode byte matters only to two-operand instructions outside the register form.
size_t InstructionLength(uint8_t op, uint8_t modeByte)
{
    // Two-operand opcodes must be handled before the switch; a named one that reached the default
    // there would be given a length of 1.
    if (IsTwoOperand(op)) {
        if (op & kRegisterForm)
            return kRegisterFormLength;
        return (modeByte & kModeShort) ? kModeFormLength : kMemoryFormLength;
    }
    switch (op & 0xFE) {
    case kOpJmp:
    case kOpJz:
    case kOpJnz:
        return kJumpLength;
    case kOpCommand:
        return kCommandLength;
    default:
        // What is left with a name, such as the nop, return and flag instructions, has no operand
        // bytes and is just the opcode.
        return OpcodeName(op) ? 1 : 0;
    }
}

// The command set. Names are the story language's; argument kinds are documented in the header.
static const CommandInfo kCommands[] = {
    {0, 0, "CheckIndex", "rr", kCfNone, "report an index outside 0..size-1 (size, index: register values)"},
    {0, 1, "CallBlock", "s", kCfCall, "call a block by name"},

    {1, 0, "StrCopy", "ws", kCfNone, "dst = src"},
    {1, 1, "StrAppend", "ws", kCfNone, "dst += src"},
    {1, 2, "StrCompare", "ss", kCfReturnsValue, "r0 = 0 equal, -1 a first, 1 b first"},
    {1, 3, "StrLength", "s", kCfReturnsValue, "r0 = length in bytes"},
    {1, 4, "StrSub", "wsii", kCfNone, "dst = src bytes first..last"},
    {1, 5, "StrToInt", "s", kCfReturnsValue, "r0 = number in the text (full-width digits too)"},
    {1, 6, "IntToStr", "wi", kCfNone, "dst = value in half-width digits"},
    {1, 7, "IntToWideStr", "wi", kCfNone, "dst = value in full-width digits"},

    {2, 0, "Text", "s", kCfNone, "write text into the message window"},
    {2, 1, "NewPage", "", kCfNewPage, "file the page in the backlog and clear the window"},
    {2, 2, "AddChoice", "si", kCfNone, "add a choice (at most 3, 60 bytes)"},
    {2, 3, "ShowChoices", "", kCfReturnsValue, "offer the choices; r0 = chosen value"},
    {2, 4, "ShowName", "s", kCfNone, "show the name plate"},
    {2, 5, "ClearName", "", kCfNone, "clear the name plate"},
    {2, 6, "NewPageClearName", "", kCfNewPage, "new page, then clear the name plate"},
    {2, 7, "ShowWindow", "", kCfNone, "show the message window"},
    {2, 8, "HideWindow", "", kCfNone, "hide the message window"},
    {2, 9, "Font", "i", kCfNone, "text size index 0..11 (until the next page)"},
    {2, 10, "TextColor", "iii", kCfNone, "text colour r, g, b"},
    {2, 11, "ShadowColor", "iii", kCfNone, "text shadow colour r, g, b"},
    {2, 12, "HeroName", "wi", kCfNone, "dst = hero's family (0) or given (other) name"},

    {3, 0, "Random", "i", kCfReturnsValue, "r0 = rand() % n"},
    {3, 1, "ShuffleDeck", "i", kCfNone, "shuffle 0..n-1 into the deck"},
    {3, 2, "DrawCard", "", kCfReturnsValue, "r0 = next card of the deck"},
    {3, 3, "FreeDeck", "", kCfNone, "free the deck"},

    {5, 0, "Wait", "i", kCfNone, "wait n tenths of a second"},
    {5, 1, "StartTimer", "ii", kCfNone, "timer i runs out in n tenths of a second"},
    {5, 2, "WaitTimer", "i", kCfNone, "wait for timer i"},
    {5, 3, "EndStory", "", kCfNone, "end of the story: the ending sequence follows"},
    {5, 4, "StaffRoll", "", kCfNone, "run the staff roll inside the story"},
    {5, 5, "WaitClick", "i", kCfNone, "wait n tenths of a second; a click ends it"},

    {10, 0, "LoadImage", "s", kCfDeclaredImage, "load a declared image, hidden"},
    {10, 1, "ShowImage", "s", kCfDeclaredImage, "show its slot (current transition)"},
    {10, 2, "HideImage", "s", kCfDeclaredImage, "hide its slot (current transition)"},
    {10, 3, "RemoveImage", "s", kCfDeclaredImage, "destroy its sprite at once"},
    {10, 4, "Image", "s", kCfDeclaredImage, "load and show (current transition)"},
    {10, 5, "DeleteImage", "s", kCfDeclaredImage, "hide, then free the slot"},
    {10, 6, "CreatLayer", "iii", kCfNone, "blank layer: slot, width, height"},
    {10, 7, "DrawLayer", "iiiiiiii", kCfNone, "copy: src slot, x, y, dst slot, left, top, right, bottom"},
    {10, 8, "SetDrawPoint", "iii", kCfNone, "move a layer: slot, x, y"},
    {10, 9, "SetDrawRect", "iiiiiii", kCfNone, "piece 0: slot, x, y, left, top, right, bottom"},
    {10, 10, "DeleteLayer", "i", kCfNone, "hide and delete a layer slot"},
    {10, 11, "ChangeImage", "s", kCfDeclaredImage, "replace the image in its slot"},
    {10, 12, "ImageWith", "si", kCfDeclaredImage, "load and show with transition k"},
    {10, 13, "DeleteImageWith", "si", kCfDeclaredImage, "hide with transition k, then free"},
    {10, 14, "ChangeImageWith", "si", kCfDeclaredImage, "replace with transition k"},
    {10, 15, "Transition", "i", kCfNone, "transition kind for the next change (0..71)"},
    {10, 16, "ShowImageWith", "si", kCfDeclaredImage, "show its slot with transition k"},
    {10, 17, "FadeToBlack", "i", kCfNone, "fade to black with transition k"},
    {10, 18, "FadeFromBlack", "i", kCfNone, "fade in from black with transition k"},
    {10, 19, "FadeToWhite", "i", kCfNone, "fade to white with transition k"},
    {10, 20, "FadeFromWhite", "i", kCfNone, "fade in from white with transition k"},
    {10, 21, "EventImage", "sii", kCfDeclaredImage, "replace with transition k and mark picture cg seen"},
    {10, 22, "Freeze", "", kCfNone, "hold the picture; changes appear together"},
    {10, 23, "Unfreeze", "i", kCfNone, "show the held changes with transition k"},
    {10, 24, "MoveChar", "iiii", kCfNone, "slot, new slot, x, time"},
    {10, 25, "TransitionParams", "iiii", kCfNone, "parameters of the next transition"},
    {10, 26, "ChangeImageInPlace", "si", kCfDeclaredImage, "replace keeping the sprite's position"},
    {10, 27, "GreyBackground", "s", kCfNone, "background picture in grey"},
    {10, 28, "GreyTone", "i", kCfNone, "background tone grey on/off"},
    {10, 29, "SepiaBackground", "s", kCfNone, "background picture in sepia"},
    {10, 30, "SepiaTone", "i", kCfNone, "background tone sepia on/off"},
    {10, 31, "FilterRedraw", "ii", kCfNone, "blur filter over the slots in mask, transition k"},
    {10, 32, "DeleteFilterLayer", "", kCfNone, "remove the filtered picture"},

    {20, 0, "PlayBgm", "si", kCfDeclaredSound, "music, looping when loop != 0"},
    {20, 1, "StopBgm", "", kCfNone, "stop the music"},
    {20, 2, "PlaySe", "si", kCfDeclaredSound, "sound effect, looping when loop != 0"},
    {20, 3, "StopSe", "s", kCfNone, "stop a sound effect"},
    {20, 4, "Voice", "s", kCfNone, "play a voice (the page's voice)"},
    {20, 5, "StopVoice", "", kCfNone, "stop the voice"},
    {20, 6, "BgmSwitch", "i", kCfNone, "music on/off"},
    {20, 7, "SeSwitch", "i", kCfNone, "sound effects on/off"},
    {20, 8, "VoiceSwitch", "i", kCfNone, "voices on/off"},
    {20, 9, "FadeInBgm", "sii", kCfDeclaredSound, "music with fade-in: name, time, loop"},
    {20, 10, "FadeOutBgm", "si", kCfDeclaredSound, "fade the music out: name, time"},
    {20, 11, "FadeInSe", "sii", kCfDeclaredSound, "effect with fade-in: name, time, loop"},
    {20, 12, "FadeOutSe", "si", kCfDeclaredSound, "fade an effect out: name, time"},
    {20, 13, "CrossFadeBgm", "sii", kCfNone, "cross-fade the music: name, time, loop"},
    {20, 14, "CharVoice", "ii", kCfNone, "character voice: character, number"},

    {200, 0, "ShowPanel", "", kCfNone, "show the status panel"},
    {200, 1, "HidePanel", "", kCfNone, "hide the status panel"},
    {200, 2, "CalendarDay", "i", kCfNone, "calendar day 0..6, 255 = none"},
    {200, 3, "Gauge", "i", kCfNone, "balance gauge frame 0..5"},

    {201, 0, "AllowMenu", "i", kCfNone, "menu allowed on/off"},
    {201, 1, "EffectsSkipped", "", kCfReturnsValue, "r0 = 1 when effects will not run"},
    {201, 2, "SetFlag", "i", kCfNone, "set a system flag bit (saved at once)"},
    {201, 3, "TestFlag", "i", kCfReturnsValue, "r0 = non-zero when the flag bit is set"},

    {203, 0, "Shake", "iii", kCfNone, "shake: duration, period, pattern"},

    {204, 0, "ReplayValue", "", kCfReturnsValue, "r0 = the scene replay's value"},
    {204, 1, "UnlockScene", "i", kCfNone, "unlock a replay scene 0..11"},
};

// The returned pointer carries no length, so a caller that walks the table needs count; one that
// does not may pass null. The table is static and stays valid for the whole run.
const CommandInfo* CommandTable(size_t* count)
{
    if (count)
        *count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

const CommandInfo* FindCommand(uint8_t category, int32_t code)
{
    // Searches for the exact pair, since categories and codes have gaps and cannot serve as
    // indexes: 5 and 3 find EndStory, while 4 and 0 find nothing and give null. The loop variable
    // is a reference because its address is returned; a copy's address would dangle.
    for (const CommandInfo& c : kCommands) {
        if (c.category == category && c.code == code)
            return &c;
    }
    return nullptr;
}

// Finds a command by name, ignoring ASCII case and underscores: "NEW_PAGE" and "newpage" both find
// NewPage. An unknown name gives null.
const CommandInfo* FindCommand(std::string_view name)
{
    // Table names and the requested name must both pass through this one function, or their keys
    // would not meet in the map.
    auto norm = [](std::string_view s) {
        std::string r;
        for (char c : s) {
            if (c != '_')
                r += Lower(c);
        }
        return r;
    };
    // the table by its normalised names, made once (the compiler asks for every command it meets)
    static const std::unordered_map<std::string, const CommandInfo*> byName = [&] {
        std::unordered_map<std::string, const CommandInfo*> m;
        // Iterating by reference makes the map hold pointers into kCommands itself, which remain
        // valid as long as the map does.
        for (const CommandInfo& c : kCommands)
            m.emplace(norm(c.name), &c);   // the first of a name wins, as the search did
        return m;
    }();
    // An empty name, or one made only of underscores, becomes an empty key and matches nothing, as
    // every table name contains letters.
    auto it = byName.find(norm(name));
    return it == byName.end() ? nullptr : it->second;
}

}  // namespace sct
