// The command dispatcher, argument access, and the control, random, wait, system, shake and
// extras categories.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "platform/Platform.h"
#include "platform/Random.h"
#include "script/Script.h"
#include "script/ScriptFormat.h"
#include "script/ScriptText.h"

namespace {

// The shuffled deck of 3/1..3/3: process-wide, not saved.
std::vector<int32_t> g_deck;
// Keeps growing when draws go past the end of the deck, so each further draw gives -1 until a new
// deck sets it back to 0.
size_t g_deckCursor = 0;
constexpr int32_t kMaxDeckCards = 1 << 20;

// Reads 0 while no platform exists, so a wait set then still gets a deadline counted from 0.
uint32_t Now() { return CPlatform::Exists() ? CPlatform::Get().Ticks() : 0; }

}  // namespace

void ResetScriptDeck()
{
    g_deck.clear();
    g_deck.shrink_to_fit();
    g_deckCursor = 0;
}

// Runs the one command at pc_: a category byte, then a 32-bit sub-number. The handlers take their
// arguments through the registers and most leave pc_ alone, so the step to the next command is
// made here, after the handler has returned.
void CScript::ExecuteCommand()
{
    if (halted_ || !code_) {
        return;
    }
    // pc_ is compared first so that the subtraction cannot go below zero. With pc_ equal to
    // codeSize_ there are 0 bytes left, which is already a fault.
    if (pc_ > codeSize_ || codeSize_ - pc_ < sct::kCommandBytes) {
        _Fault(kTextPastEnd, pc_);
        return;
    }
    uint8_t category = code_[pc_];
    int32_t sub = sct::ReadI32(code_ + pc_ + 1);
    // Set before the handler runs, because _BadArgument and _TraceCommand name the command from
    // it.
    command_ = {category, sub};
    keepPc_ = false;
    switch (category) {
    case sct::kCatControl: _CmdControl(sub); break;
    case sct::kCatString: _CmdString(sub); break;
    case sct::kCatMessage: _CmdText(sub); break;
    case sct::kCatRandom: _CmdRandom(sub); break;
    case sct::kCatWait: _CmdWait(sub); break;
    case sct::kCatImage: _CmdImage(sub); break;
    case sct::kCatSound: _CmdSound(sub); break;
    case sct::kCatPanel: _CmdPanel(sub); break;
    case sct::kCatSystem: _CmdSystem(sub); break;
    case sct::kCatShake: _CmdShake(sub); break;
    case sct::kCatExtras: _CmdExtras(sub); break;
    // An unknown category is no error: it does nothing and pc_ still steps over it.
    default: break;
    }
    // When the handler halts the script, pc_ stays on that command and no trace line is written
    // for it.
    if (!keepPc_ && !halted_) {
        _TraceCommand();
        pc_ += sct::kCommandBytes;
    }
}

void CScript::_TraceCommand() const
{
    if (CPlatform::Exists() && CPlatform::Get().TracingDetail()) {
        const sct::CommandInfo* info = sct::FindCommand(command_.category, command_.sub);
        char line[96];
        std::snprintf(line, sizeof line, "CScript::ExecuteCommand -> %u/%d %s\n", command_.category, command_.sub,
                      info ? info->name : "?");
        CPlatform::Get().TraceDetail(line);
    }
}

// Reports the address together with the command it was used by, by name if the command table has
// it and by numbers if not. The argument readers return false afterwards, so the handlers skip
// their work.
void CScript::_BadArgument(uint32_t address)
{
    char first[256], second[64];
    std::snprintf(first, sizeof first, kTextBadAddress, address);
    const sct::CommandInfo* info = sct::FindCommand(command_.category, command_.sub);
    if (info) {
        std::snprintf(second, sizeof second, kTextId, info->name);
    } else {
        std::snprintf(second, sizeof second, "ID = %u/%d", command_.category, command_.sub);
    }
    ReportError(first, second);
    ScriptError();
}

// The register holds the address of a 4-byte cell, not the value itself. On failure the error is
// already reported and out is left as it was.
bool CScript::_ArgInt(int reg, int32_t& out)
{
    uint32_t address = static_cast<uint32_t>(regs_[reg]);
    const uint8_t* p = Resolve(address, 4);
    if (!p) {
        _BadArgument(address);
        return false;
    }
    out = sct::ReadI32(p);
    return true;
}

// Goes through two steps: the register gives a cell, and the cell gives the offset of the text.
// capacity is the room from there to the end of the area, not the length of the text: offset 64 in
// an area of 256 bytes gives 192.
bool CScript::_ArgBuf(int reg, char*& out, uint32_t& capacity)
{
    uint32_t address = static_cast<uint32_t>(regs_[reg]);
    const uint8_t* cell = Resolve(address, 4);
    if (!cell) {
        _BadArgument(address);
        return false;
    }
    // the string lies in the same area as the cell that holds its offset
    uint32_t offset = sct::ReadU32(cell);
    uint32_t area = (address & sct::kGlobalBit) ? globalSize_ : codeSize_;
    uint32_t stringAddress = (address & sct::kGlobalBit) | (offset & sct::kAddressMask);
    // The cell's address alone decides the area, so an offset that carries the global bit itself
    // is refused.
    uint8_t* p = (offset & sct::kGlobalBit) ? nullptr : Resolve(stringAddress, 1);
    if (!p) {
        _BadArgument(stringAddress);
        return false;
    }
    out = reinterpret_cast<char*>(p);
    capacity = area - offset;
    return true;
}

// On success out ends with a zero inside its area and can be used as a C string. It points into
// the script's own memory, so copy it before that memory can go away.
bool CScript::_ArgStr(int reg, const char*& out)
{
    char* p = nullptr;
    uint32_t capacity = 0;
    if (!_ArgBuf(reg, p, capacity)) {
        return false;
    }
    if (!std::memchr(p, 0, capacity)) {
        // unterminated: the text would run off the end of its area
        _BadArgument(static_cast<uint32_t>(regs_[reg]));
        return false;
    }
    out = p;
    return true;
}

void CScript::_CmdControl(int32_t sub)
{
    if (sub == sct::kCmdCheckIndex) {
        // These two are read from the registers directly, unlike arguments fetched with _ArgInt. A
        // size of 5 accepts 0 to 4; a size of 0 accepts nothing.
        int32_t size = regs_[1], index = regs_[2];
        if (index < size && index >= 0) {
            return;
        }
        char text[256];
        std::snprintf(text, sizeof text, kTextBadIndex, size, index);
        ReportError(text);
        ScriptError();
    } else if (sub == sct::kCmdCallBlock) {
        const char* name = nullptr;
        if (!_ArgStr(1, name)) {
            return;
        }
        char copy[32];
        std::snprintf(copy, sizeof copy, "%s", name);   // the name lives in the code being left
        // a call moves pc itself: to the called block, or nowhere when it is skipped
        keepPc_ = true;
        // ExecuteCommand writes no trace while keepPc_ is set, so a call that was made is traced
        // here.
        if (CallBlock(copy)) {
            _TraceCommand();
        }
    }
}

void CScript::_CmdRandom(int32_t sub)
{
    switch (sub) {
    case 0: {
        int32_t n = 0;
        if (_ArgInt(1, n)) {
            // A remainder by zero is undefined, so n = 0 gives 0.
            regs_[0] = n != 0 ? NextRandom() % n : 0;
        }
        break;
    }
    case 1: {
        int32_t n = 0;
        if (!_ArgInt(1, n)) {
            break;
        }
        // The old deck goes before the size is checked: after a refused size there is no deck, and
        // draws give -1.
        g_deck.clear();
        g_deckCursor = 0;
        // the generator reaches 32768 positions; a deck far beyond that is a damaged script,
        // and building it would take gigabytes and billions of swaps: it gets no deck
        if (n <= 0 || n > kMaxDeckCards) {
            break;
        }
        g_deck.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            g_deck[i] = i;
        }
        // Four swaps for each card, so 52 cards get 208. Both positions may be the same, which
        // changes nothing.
        for (int64_t k = 0; k < 4 * int64_t(n); ++k) {
            int a = NextRandom() % n;
            int b = NextRandom() % n;
            std::swap(g_deck[a], g_deck[b]);
        }
        break;
    }
    case 2:
        // past the end of the deck there is no card: -1
        regs_[0] = g_deckCursor < g_deck.size() ? g_deck[g_deckCursor] : -1;
        ++g_deckCursor;
        break;
    case 3:
        g_deck.clear();
        g_deck.shrink_to_fit();
        g_deckCursor = 0;
        break;
    default:
        break;
    }
}

// Only records what to wait for and until when; nothing blocks here.
void CScript::_CmdWait(int32_t sub)
{
    int32_t a = 0, b = 0;
    switch (sub) {
    case 0:
    case 5:
        if (_ArgInt(1, a)) {
            waitKind_ = sub == 0 ? kTimedWait : kClickableWait;
            // The argument counts in steps of 100 ticks: 15 ends the wait 1500 ticks from now.
            waitUntil_ = Now() + 100u * static_cast<uint32_t>(a);
        }
        break;
    case 1:
        // There are ten timers, 0 to 9; another number is ignored without an error.
        if (_ArgInt(1, a) && _ArgInt(2, b) && a >= 0 && a < 10) {
            timers_[a] = Now() + 100u * static_cast<uint32_t>(b);
        }
        break;
    case 2:
        if (_ArgInt(1, a) && a >= 0 && a < 10) {
            waitKind_ = kTimerWait;
            // The deadline was fixed when the timer was set, so time spent on commands in between
            // counts. A timer set to 30 has 2000 of its 3000 ticks left if 1000 have passed.
            waitUntil_ = timers_[a];
        }
        break;
    case 3:
        _EndOfStory();
        break;
    case 4:
        _StartEnding();
        break;
    default:
        break;
    }
}

// Frees the code of the blocks on the call stack before the frames are cleared, since the frames
// hold the names that find them. With code_ null, the next ExecuteCommand returns at once.
void CScript::_EndOfStory()
{
    for (CallFrame* f = frames_.Last(0); f; f = frames_.Prev(0)) {
        if (ScriptBlock* b = FindBlock(f->name)) {
            b->FreeCode();
        }
    }
    frames_.Clear();
    code_ = nullptr;
    codeSize_ = 0;
    ended_ = 1;
    result_ = 6;
    if (_SndBgmPlaying()) {
        _SndFadeOutBgm(7);
    }
}

void CScript::_CmdSystem(int32_t sub)
{
    int32_t a = 0;
    switch (sub) {
    case 0:
        if (_ArgInt(1, a)) {
            menuAllowed_ = a != 0 ? 1 : 0;
        }
        break;
    case 1:
        // 0 means effects are to be shown; skipping, a switched-off setting or no configuration
        // gives 1.
        regs_[0] = (!IsSkipping() && g_config && g_config->effects) ? 0 : 1;
        break;
    case 2:
        if (_ArgInt(1, a)) {
            // The mask keeps the bit number within 0 to 31, so 33 means bit 1.
            _SaveSetFlagBit(a & 31);
        }
        break;
    case 3:
        if (_ArgInt(1, a)) {
            // The result is the bit's own weight, not 1: bit 3 gives 8, and bit 31 gives a
            // negative number. Only a comparison with 0 works for all of them.
            regs_[0] = static_cast<int32_t>(_SaveFlagWord() & (1u << (a & 31)));
        }
        break;
    default:
        break;
    }
}

void CScript::_CmdShake(int32_t sub)
{
    int32_t duration = 0, period = 0, pattern = 0;
    if (sub == 0 && _ArgInt(1, duration) && _ArgInt(2, period) && _ArgInt(3, pattern)) {
        _ScrShake(duration, period, pattern);
    }
}

void CScript::_CmdExtras(int32_t sub)
{
    int32_t scene = 0;
    if (sub == 0) {
        regs_[0] = g_sceneReplayValue;
    } else if (sub == 1 && _ArgInt(1, scene) && scene >= 0 && scene <= 11) {
        _SaveUnlockScene(scene);
    }
}
