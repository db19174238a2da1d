/*
 * Turns the running story into two byte records and back, for save slots and for copies kept in
 * memory. Saving builds the state record and then the script record, and writes the slot only if
 * both could be made. Both describe the moment the page on show began, so most values come from
 * the page snapshot and not from the live script. Loading applies the state record first and then
 * the script record, which needs a script that has just been opened and still has only its entry
 * block on the call list. Numbers in both records are stored lowest byte first.
 */
#include "script/ScriptSave.h"

#include <strings.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "base/ReportError.h"
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptState.h"
#include "sound/SoundManager.h"
#include "text/StatusPanel.h"

namespace {
const char kLoadFailed[] = "\x83\x8D\x81\x5B\x83\x68\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";   // "ロードに失敗しました"
// A 17-byte name and three 32-bit numbers: 17 + 12 = 29. The numbers are the offset of the block's
// variables in the record, their size and the position where the block goes on.
constexpr size_t kFrameRecord = 29;
// One byte for the number of frames, then four 32-bit numbers: resume position at 1, size of the
// whole record at 5, offset of the globals at 9 and their size at 13.
constexpr size_t kHead = 17;

// The four bytes must already exist in the vector, as nothing here makes it grow.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
int32_t Get32(const uint8_t* p)
{
    // The top byte is made unsigned before the shift, since 0x80 or more moved up by 24 does not
    // fit a signed int.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutName(uint8_t* dst, const char* name)
{
    // Clearing the whole field first leaves no remains of a longer old name. At most 16 characters
    // are copied, so a terminator always follows, and a null name gives an empty field.
    std::memset(dst, 0, state::kNameWidth);
    if (name)
        std::memcpy(dst, name, strnlen(name, state::kNameWidth - 1));
}
// A stored 17-byte name as a terminated string.
std::string NameAt(const uint8_t* p)
{
    size_t n = 0;
    // The width limit ends the loop for a field that has no terminator.
    while (n < state::kNameWidth && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The S fields of the state record: ranges copied from the page snapshot.
struct Range {
    size_t at, size;
};
// What is not in this table keeps its live value unless BuildState sets it separately, as it does
// for tones, sounds, substate and time. The sizes cover all 12 slots: 12 x 4 = 48 for a position,
// 12 x 17 = 204 for the image names.
const Range kSnapshotFields[] = {
    {state::kName, 17},          {state::kVoice, 17},        {state::kWindowShown, 1},
    {state::kPanelShown, 1},     {state::kTransitionKind, 4}, {state::kRegisters, 64},
    {state::kSlotX, 48},         {state::kSlotY, 48},        {state::kSlotVisible, 12},
    {state::kSlotColourKey, 12}, {state::kSlotImage, 204},   {state::kFilterMask, 4},
    {state::kFontIndex, 4},      {state::kTextColour, 3},    {state::kNameColour, 3},
};

std::vector<uint8_t> BuildState(CScript& s)
{
    std::vector<uint8_t> rec(s.LiveState(), s.LiveState() + state::kSize);
    const uint8_t* snap = s.SnapshotState();
    for (const Range& r : kSnapshotFields)
        std::memcpy(rec.data() + r.at, snap + r.at, r.size);
    // tones of filled slots come from the snapshot; an empty slot keeps the live value
    for (int i = 0; i < 12; ++i) {
        // A first byte of 0 is an empty image name, which marks an empty slot.
        if (snap[state::kSlotImage + i * 17] == 0)
            continue;
        std::memcpy(rec.data() + state::kSlotTone + i * 4, snap + state::kSlotTone + i * 4, 4);
    }
    // music and looping effects as the page snapshot has them, but only while they still play;
    // an effect the save screen's opening suspended still belongs to the page
    bool playing[3] = {false, false, false};
    if (g_soundManager) {
        // Without a sound manager all three stay false and the names are stored empty.
        playing[0] = g_soundManager->GetBgmName() != nullptr;
        playing[1] = g_soundManager->GetLoopingSeA() != nullptr || g_soundManager->SuspendedLoopingSe(0);
        playing[2] = g_soundManager->GetLoopingSeB() != nullptr || g_soundManager->SuspendedLoopingSe(1);
    }
    const size_t sounds[3] = {state::kMusic, state::kLoopSe1, state::kLoopSe2};
    for (int i = 0; i < 3; ++i) {
        if (playing[i])
            std::memcpy(rec.data() + sounds[i], snap + sounds[i], state::kNameWidth);
        else
            PutName(rec.data() + sounds[i], nullptr);
    }
    // This must follow the copying of the snapshot fields, which would otherwise put the
    // snapshot's value back.
    if (s.Substate() == CScript::kChoice)
        rec[state::kWindowShown] = 0;
    Put32(rec, state::kSubstate, static_cast<uint32_t>(s.Substate()));
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0. The year takes two bytes: 2024 is 0x07E8 and is
    // stored as E8 07.
    uint16_t year = static_cast<uint16_t>(t.tm_year + 1900);
    rec[state::kYear] = static_cast<uint8_t>(year);
    rec[state::kYear + 1] = static_cast<uint8_t>(year >> 8);
    rec[state::kMonth] = static_cast<uint8_t>(t.tm_mon + 1);
    rec[state::kDay] = static_cast<uint8_t>(t.tm_mday);
    rec[state::kHour] = static_cast<uint8_t>(t.tm_hour);
    rec[state::kMinute] = static_cast<uint8_t>(t.tm_min);
    return rec;
}

// Layout: head, frame records, saved globals, then the variables of each block in frame order. On
// false the vector may be partly filled and must not be used.
bool BuildScript(CScript& s, std::vector<uint8_t>& rec)
{
    CFrameList& frames = s.Frames();
    std::vector<CallFrame*> chain;
    bool found = false;
    // The walk ends at the first frame named like the block the page started in, so blocks called
    // since then are left out. If no resume block is set, the whole list is kept.
    for (CallFrame* f = frames.First(0); f && !found; f = frames.Next(0)) {
        chain.push_back(f);
        found = std::strcmp(f->name, s.ResumeBlock()) == 0;
    }
    // The number of frames is stored in a single byte, hence the limit of 255.
    if (chain.empty() || chain.size() > 255)
        return false;
    // The block the page started in has returned since: its position means nothing in the
    // blocks still running, and a save resuming there would run the wrong code.
    if (!found && s.ResumeBlock()[0]) {
        if (CPlatform::Exists())
            CPlatform::Get().Trace((std::string("SaveScriptSlot -> ") + s.ResumeBlock() + ": the page's block has returned\n").c_str());
        return false;
    }
    uint32_t savedSize = s.SavedSize(), savedOffset = s.SavedOffset();
    // The sum is made in 64 bits so that two large 32-bit values cannot wrap round and pass the
    // test.
    if (static_cast<uint64_t>(savedOffset) + savedSize > s.GlobalSize())
        return false;
    size_t n = chain.size();
    // With two frames and 100 bytes of globals, the globals start at 17 + 58 = 75 and the
    // variables at 175.
    size_t globalsAt = kHead + kFrameRecord * n;
    size_t varsAt = globalsAt + savedSize;
    rec.assign(varsAt, 0);
    rec[0] = static_cast<uint8_t>(n);
    Put32(rec, 1, static_cast<uint32_t>(s.ResumePos()));
    Put32(rec, 9, static_cast<uint32_t>(globalsAt));
    Put32(rec, 13, savedSize);
    if (savedSize)
        std::memcpy(rec.data() + globalsAt, s.GlobalSnapshot() + savedOffset, savedSize);
    for (size_t i = 0; i < n; ++i) {
        CallFrame* f = chain[i];
        ScriptBlock* b = s.FindBlock(f->name);
        if (!b || !b->code)
            return false;
        bool current = i + 1 == n;
        // Variables lie inside the block's code buffer. The last block may have changed its own
        // since the page began, so they are read from the block snapshot; the callers' are read
        // from their loaded code.
        const uint8_t* src = current ? s.BlockSnapshot() : b->code.get();
        uint32_t srcSize = current ? s.BlockSnapshotSize() : b->size;
        if (!src || static_cast<uint64_t>(b->varOffset) + b->varSize > srcSize)
            return false;
        size_t fr = kHead + kFrameRecord * i;
        PutName(rec.data() + fr, f->name);
        // The present end of the record is where this block's variables are about to go, so the
        // offset has to be written before the insert.
        Put32(rec, fr + 17, static_cast<uint32_t>(rec.size()));
        Put32(rec, fr + 21, b->varSize);
        // A caller goes on after its call, while the last block goes on at the page's resume
        // position, the same number as in the head.
        Put32(rec, fr + 25, static_cast<uint32_t>(current ? s.ResumePos() : f->returnPos));
        rec.insert(rec.end(), src + b->varOffset, src + b->varOffset + b->varSize);
    }
    // The full size is known only now. RestoreScript compares it with the size it is given.
    Put32(rec, 5, static_cast<uint32_t>(rec.size()));
    return true;
}

void RestoreState(CScript& s, const std::vector<uint8_t>& rec)
{
    std::memcpy(s.LiveState(), rec.data(), state::kSize);
    // The snapshot gets the same bytes as the live state, so a save made before the next page
    // stores this page again.
    std::memcpy(s.SnapshotState(), rec.data(), state::kSize);
    s.SetSnapshotTaken();
    for (int i = 0; i < 16; ++i)
        s.SetRegister(i, Get32(rec.data() + state::kRegisters + i * 4));
    if (g_soundManager) {
        std::string music = NameAt(rec.data() + state::kMusic);
        if (!music.empty())
            g_soundManager->PlayBgm(music.c_str(), 1);
        for (size_t at : {state::kLoopSe1, state::kLoopSe2}) {
            std::string se = NameAt(rec.data() + at);
            if (!se.empty())
                g_soundManager->PlaySe(se.c_str(), 1);
        }
    }
    if (g_screen) {
        g_screen->SetTransitionKind(Get32(rec.data() + state::kTransitionKind));
        // Transitions are off while the layers are rebuilt. Afterwards the setting is taken from
        // the configuration, not from its earlier value, and is off if there is no configuration.
        g_screen->transitionsEnabled = 0;
        // Only slots 0 to 4 are rebuilt, although the record has room for 12.
        for (int i = 0; i < state::kSnapshotSlots; ++i) {
            std::string image = NameAt(rec.data() + state::kSlotImage + i * 17);
            if (image.empty()) {
                // what the slot held before the load (the title, the load screen's own
                // picture) is not the saved page's
                if (g_screen->layers[i]) {
                    g_screen->layers[i] = DeleteSprite(g_screen->layers[i]);
                    g_screen->dirty.Add(&kFullFrame);
                }
                continue;
            }
            int x = Get32(rec.data() + state::kSlotX + i * 4), y = Get32(rec.data() + state::kSlotY + i * 4);
            int visible = rec[state::kSlotVisible + i] == 1, key = rec[state::kSlotColourKey + i] == 1;
            if (g_screen->layers[i])
                g_screen->ChangeLayer(i, image.c_str(), visible, x, y, key);
            else
                g_screen->CreateLayer(i, image.c_str(), visible, x, y, key);
            // The tone needs an existing layer, so it comes after the create or change and is
            // skipped if no layer came of it.
            int tone = Get32(rec.data() + state::kSlotTone + i * 4);
            if (tone && g_screen->layers[i])
                g_screen->layers[i]->SetTone(tone);
        }
        int mask = Get32(rec.data() + state::kFilterMask);
        if (mask)
            g_screen->FilterRedraw(mask, 0);
        g_screen->transitionsEnabled = g_config && g_config->effects == 1;
    }
    int day = rec[state::kGameDayIndex];
    // A stored day above 6 leaves the panel's selection alone.
    if (day <= 6 && s.StatusPanel())
        s.StatusPanel()->SelectDay(day);
    s.SetSubstate(CScript::kRestore);
}

// Checks the whole record against the opened script before the first write, then restores globals,
// calls and variables in that order. The later checks can still fail after data has been written,
// so a script that gave false must not be run.
bool RestoreScript(CScript& s, const std::vector<uint8_t>& rec, uint32_t declaredSize)
{
    // The length of the data, the size given by the caller and the size stored at offset 5 must
    // all agree.
    if (rec.size() < kHead || rec.size() != declaredSize || static_cast<uint32_t>(Get32(rec.data() + 5)) != declaredSize)
        return false;
    size_t n = rec[0];
    int32_t resumePos = Get32(rec.data() + 1);
    uint32_t globalsAt = static_cast<uint32_t>(Get32(rec.data() + 9));
    uint32_t savedSize = static_cast<uint32_t>(Get32(rec.data() + 13));
    if (n == 0 || kHead + kFrameRecord * n > rec.size())
        return false;
    // a save made with another script: refuse rather than copy outside its areas
    if (savedSize != s.SavedSize() || static_cast<uint64_t>(globalsAt) + savedSize > rec.size() ||
        static_cast<uint64_t>(s.SavedOffset()) + savedSize > s.GlobalSize())
        return false;
    struct FrameRec {
        std::string name;
        uint32_t varsAt, varSize;
        int32_t ret;
    };
    std::vector<FrameRec> fr(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rec.data() + kHead + kFrameRecord * i;
        fr[i] = {NameAt(p), static_cast<uint32_t>(Get32(p + 17)), static_cast<uint32_t>(Get32(p + 21)), Get32(p + 25)};
        ScriptBlock* b = s.FindBlock(fr[i].name.c_str());
        // A block with the same name but another size of variables belongs to a different script.
        if (!b || b->varSize != fr[i].varSize || static_cast<uint64_t>(fr[i].varsAt) + fr[i].varSize > rec.size())
            return false;
        // where the block goes on (the callers after their calls, the last one at resumePos)
        // must lie inside its code: a position past it cannot come from a save of this script
        int32_t pos = i + 1 == n ? resumePos : fr[i].ret;
        if (pos < 0 || static_cast<uint32_t>(pos) >= b->size)
            return false;
    }
    // the first frame is the entry block, the one the opened script already runs
    const CallFrame* head = s.Frames().First(1);
    // The loop below calls only the frames from index 1 on, so exactly the entry block has to be
    // on the list already.
    if (!head || strcasecmp(head->name, fr[0].name.c_str()) != 0 || s.Frames().Count() != 1)
        return false;
    if (savedSize) {
        std::memcpy(s.GlobalArea() + s.SavedOffset(), rec.data() + globalsAt, savedSize);
        // Saves read the globals from the snapshot, so it has to match the live area.
        std::memcpy(s.GlobalSnapshot() + s.SavedOffset(), rec.data() + globalsAt, savedSize);
    }
    for (size_t i = 1; i < n; ++i)
        s.CallBlock(fr[i].name.c_str());
    // A call that failed to add its frame shows up here as a wrong count.
    if (s.Frames().Count() != static_cast<int>(n))
        return false;
    size_t i = 0;
    for (CallFrame* f = s.Frames().First(1); f && i < n; f = s.Frames().Next(1), ++i) {
        ScriptBlock* b = s.FindBlock(fr[i].name.c_str());
        if (!b || !b->code || static_cast<uint64_t>(b->varOffset) + b->varSize > b->size)
            return false;
        std::memcpy(b->code.get() + b->varOffset, rec.data() + fr[i].varsAt, fr[i].varSize);
        // The last block's variables also go into the block snapshot, because BuildScript reads
        // them there if a save comes before the next page.
        if (i + 1 == n && s.BlockSnapshot() && static_cast<uint64_t>(b->varOffset) + b->varSize <= s.BlockSnapshotSize())
            std::memcpy(s.BlockSnapshot() + b->varOffset, rec.data() + fr[i].varsAt, fr[i].varSize);
        f->returnPos = fr[i].ret;
    }
    s.SetPc(static_cast<uint32_t>(resumePos));
    s.SetResumePos(resumePos);
    // a save made again before the next page stores the frames up to this block again
    s.SetResumeBlock(fr[n - 1].name.c_str());
    return true;
}
}  // namespace

bool BuildScriptRecords(CScript& s, std::vector<uint8_t>& stateRec, std::vector<uint8_t>& scriptRec)
{
    stateRec = BuildState(s);
    return BuildScript(s, scriptRec);
}

// The size is tested first because RestoreState reads at fixed offsets up to the end of the
// record. It also runs before the script record is checked, so a false result may come after
// pictures and sound have already changed.
bool RestoreScriptRecords(CScript& s, const std::vector<uint8_t>& stateRec, const std::vector<uint8_t>& scriptRec)
{
    if (stateRec.size() != state::kSize)
        return false;
    RestoreState(s, stateRec);
    return RestoreScript(s, scriptRec, static_cast<uint32_t>(scriptRec.size()));
}

bool SaveScriptSlot(CScript& s, int slot, bool* refused)
{
    if (refused)
        *refused = false;
    if (!g_saveData)
        return false;
    std::vector<uint8_t> stateRec, scriptRec;
    if (!BuildScriptRecords(s, stateRec, scriptRec)) {
        // Only a failed build counts as refused. Missing save data or a failed write also return
        // false, but leave the flag false.
        if (refused)
            *refused = true;
        return false;
    }
    return g_saveData->WriteSlot(slot, stateRec, scriptRec);
}

bool LoadScriptSlot(CScript& s, int slot)
{
    std::vector<uint8_t> stateRec, scriptRec;
    // The steps stop at the first failure, so nothing is restored from a slot that could not be
    // read.
    bool ok = g_saveData && g_saveData->ReadSlot(slot, stateRec, scriptRec) && RestoreScriptRecords(s, stateRec, scriptRec);
    if (!ok) {
        // This replaces the kRestore that RestoreState may already have set.
        s.SetSubstate(CScript::kLoadFailed);
        ReportError(kLoadFailed);
    }
    return ok;
}

void ReportScriptLoadFailed(CScript& s)
{
    s.SetSubstate(CScript::kLoadFailed);
    ReportError(kLoadFailed);
}
