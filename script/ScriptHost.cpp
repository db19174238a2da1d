// CScript's calls into the objects it drives: the message window and status panel it owns,
// the compositor, the sound manager and the save data. Where a process-wide object does not
// exist (a tool, a test, a failed start) the call does what that absence means: nothing is
// shown, nothing sounds, nothing is recorded.
#include <cstring>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Surface.h"
#include "save/SaveData.h"
#include "script/Script.h"
#include "script/ScriptState.h"
#include "sound/SoundManager.h"
#include "text/MessageWindow.h"
#include "text/StatusPanel.h"
#include "text/TextCodes.h"

namespace {

// A plain function matching g_textPlaySystemSe, so that code holding only that pointer can reach
// the sound manager. It looks g_soundManager up at each call instead of capturing it, so the
// pointer may be installed before a manager exists.
void PlaySystemSeHook(const char* name)
{
    if (g_soundManager) {
        g_soundManager->PlaySystemSe(name, 0);
    }
}

// Fills a fixed-width text field. The whole field is zeroed first and at most width - 1 characters
// are copied, so the result is NUL-terminated and carries no stale bytes after the name. With
// width 17, a name of 20 characters keeps its first 16. A null source gives an empty field. width
// must be at least 1, since width - 1 is unsigned.
void CopyField(char* out, const char* in, size_t width)
{
    std::memset(out, 0, width);
    if (in) {
        std::strncpy(out, in, width - 1);
    }
}

}  // namespace

// ---- life

void CScript::_HostCreate()
{
    window_ = new CMessageWindow(false);
    // The two name macros are filled from the save data as it stands now. Without save data they
    // are left as they were.
    if (g_saveData) {
        SetTextMacro("fn", g_saveData->FamilyName());
        SetTextMacro("sn", g_saveData->GivenName());
    }
    // Installed only when no hook is set, so a hook put there earlier keeps its place.
    // _HostDestroy does not take it out again.
    if (!g_textPlaySystemSe) {
        g_textPlaySystemSe = PlaySystemSeHook;
    }
    panel_ = new CStatusPanel();
}

// Undoes _HostCreate and clears what the script left on screen and in the sound manager. Both
// pointers are nulled after the delete because the wrappers below test them and then turn into
// no-ops. The sprite in slot 0 and the background music are not touched here.
void CScript::_HostDestroy()
{
    delete window_;
    window_ = nullptr;
    delete panel_;
    panel_ = nullptr;
    _DestroyScriptLayers();
    if (g_soundManager) {
        g_soundManager->StopSe(nullptr);
        g_soundManager->StopVoice();
    }
}

void CScript::_HostFrameDirty(int l, int t, int r, int b)
{
    Rect rect{l, t, r, b};
    MarkFrameDirty(&rect);
}

void CScript::_HostFlushOwned()
{
    if (window_) {
        window_->FlushDirty();
    }
    if (panel_) {
        panel_->FlushDirty();
    }
}

// Without a window there is nothing to draw, which counts as success and not as an error.
HRESULT_T CScript::Draw(CPixelSurface* target) { return window_ ? window_->Draw(target) : TB_OK; }

void CScript::CreateSurfaces()
{
    if (window_) {
        window_->CreateSurfaces();
    }
}

void CScript::ReleaseSurfaces()
{
    if (window_) {
        window_->ReleaseSurfaces();
    }
}

void CScript::RestoreSurfaces()
{
    if (window_) {
        window_->RestoreSurfaces();
    }
}

void CScript::SetGaugeEnabled(bool on)
{
    if (panel_) {
        panel_->SetGaugeEnabled(on);
    }
}

// Gives the script a view of the save data's read marks without copying the mark bytes: each entry
// of markRefs_ points into a block's packed buffer. The view holds only while those buffers stay
// where they are, so it has to be built again after the blocks are replaced or resized.
void CScript::_BorrowSaveDataMarks()
{
    markRefs_.clear();
    CReadMarks* marks = g_saveData ? g_saveData->ReadMarks() : nullptr;
    if (!marks) {
        // With no marks to borrow, a table the script already has (markTable_) stays in use. Only
        // when there is none is the empty list set.
        if (!markTable_) {
            BorrowReadMarks(nullptr, 0);
        }
        return;
    }
    for (CReadMarkBlock& b : marks->blocks) {
        int32_t count = b.markCount;
        // A mark takes 5 bytes (int32 position, read byte), so the stored count is cut to the
        // whole records present. A count of 10 with 23 bytes gives 50 > 23 and becomes 23 / 5 = 4.
        // A count of -1 is cut too, because it turns into a huge value as size_t.
        if (static_cast<size_t>(count) * 5 > b.packed.size()) {
            count = static_cast<int32_t>(b.packed.size() / 5);
        }
        markRefs_.push_back({b.name, b.packed.data(), count});
    }
    // Handed over only after the loop, since push_back can move the array and leave an earlier
    // data() pointer dangling.
    BorrowReadMarks(markRefs_.data(), static_cast<int>(markRefs_.size()));
}

// Covers slots 1 to 11. Slot 0 is left out because it holds the background, which
// _ScrReloadBackground and _ScrSetBackgroundTone work on.
void CScript::_DestroyScriptLayers()
{
    for (int slot = 1; slot < 12; ++slot) {
        _ScrDestroySlot(slot);
    }
}

// Brings the window, panel, voice, colours, name and font back to the state held in snapState_. It
// goes through the same wrappers as the rest of the script, so a missing window or panel just
// skips its part.
void CScript::_ApplyRestoredState()
{
    const uint8_t* s = snapState_;
    windowShown_ = windowVisible_ = s[state::kWindowShown] ? 1 : 0;
    _WinSetVisible(windowShown_ != 0);
    // The gauge frame comes from liveState_, unlike the other values here, which come from the
    // snapshot. Anything above 5 selects frame 0.
    int gauge = liveState_[state::kGaugeFrame];
    _PanelSelectGauge(gauge <= 5 ? gauge : 0);
    panelShown_ = panelVisible_ = s[state::kPanelShown] ? 1 : 0;
    _PanelSetVisible(panelShown_ != 0);
    // One byte longer than the field and zeroed, so that a name filling all kNameWidth bytes still
    // ends in a NUL.
    char voice[state::kNameWidth + 1] = {};
    std::memcpy(voice, s + state::kVoice, state::kNameWidth);
    if (voice[0]) {
        _WinSetVoiceName(voice);
        _SndPlayVoice(voice);
    }
    substate_ = kRun;
    _WinSetColour(0, s[state::kTextColour], s[state::kTextColour + 1], s[state::kTextColour + 2]);
    _WinSetColour(1, s[state::kNameColour], s[state::kNameColour + 1], s[state::kNameColour + 2]);
    char name[state::kNameWidth + 1] = {};
    std::memcpy(name, s + state::kName, state::kNameWidth);
    // Cleared first because a snapshot without a name calls no _WinShowName, and the name from
    // before the restore would otherwise stay up.
    _WinClearName();
    if (name[0]) {
        _WinShowName(name);
    }
    int32_t font = 2;
    // Copied bytewise, so the field needs no int32 alignment inside the byte buffer.
    std::memcpy(&font, s + state::kFontIndex, 4);
    // The index is checked here and not left to _WinSelectFont, which ignores a bad index and
    // would keep the font from before the restore. An index of -1 or kTextFontCount selects font
    // 2.
    _WinSelectFont(font >= 0 && font < kTextFontCount ? font : 2);
}

void CScript::_ReplayVoice()
{
    const char* voice = _WinVoiceName();
    if (voice && voice[0]) {
        // A private copy, so the name passed to the play call does not depend on the window's own
        // buffer staying unchanged.
        std::string name = voice;
        _SndStopVoice();
        _SndPlayVoice(name.c_str());
    }
}

// ---- message window

void CScript::_WinTickIcon()
{
    if (window_) {
        window_->TickIcon();
    }
}

// Reports finished text when there is no window, so that a caller polling for the end of the text
// is not held up.
int CScript::_WinTickText() { return window_ ? window_->TickText() : kTextFinished; }

void CScript::_WinAdvanceText()
{
    if (window_) {
        window_->AdvanceText();
    }
}

void CScript::_WinShowText(const char* text)
{
    if (window_) {
        window_->ShowText(text);
    }
}

void CScript::_WinNewPage()
{
    if (window_) {
        window_->NewPage();
    }
}

void CScript::_WinShowName(const char* name)
{
    if (window_) {
        window_->ShowName(name);
    }
}

void CScript::_WinClearName()
{
    if (window_) {
        window_->ClearName();
    }
}

void CScript::_WinSetVisible(bool on)
{
    if (window_) {
        window_->SetWindowVisible(on);
    }
}

void CScript::_WinSelectFont(int index)
{
    // the font table has twelve rows; an index past it would read outside the table
    if (window_ && index >= 0 && index < kTextFontCount) {
        window_->SelectFont(index);
    }
}

// Without a window this gives 2, the same default _ApplyRestoredState falls back to.
int CScript::_WinFontIndex() const { return window_ ? window_->fontIndex : 2; }

// Slot 0 is the text colour, 1 the name colour, and any other value the shadow colour. Components
// are narrowed to a byte, so 256 becomes 0.
void CScript::_WinSetColour(int slot, int r, int g, int b)
{
    if (!window_) {
        return;
    }
    if (slot == 0) {
        window_->SetTextColor(uint8_t(r), uint8_t(g), uint8_t(b));
    } else if (slot == 1) {
        window_->SetNameColor(uint8_t(r), uint8_t(g), uint8_t(b));
    } else {
        window_->SetShadowColor(uint8_t(r), uint8_t(g), uint8_t(b));
    }
}

void CScript::_WinSetVoiceName(const char* name)
{
    if (window_) {
        window_->SetVoiceName(name);
    }
}

const char* CScript::_WinVoiceName() const { return window_ ? window_->VoiceName() : nullptr; }

void CScript::_WinSetAutoText(int on, int speed)
{
    if (window_) {
        // A speed outside 0 to 4 becomes 0, while the on/off setting is still applied.
        window_->SetAutoText(on != 0, speed >= 0 && speed < 5 ? speed : 0);
    }
}

void CScript::_WinAddChoice(const char* text, int32_t value)
{
    if (window_) {
        window_->AddChoice(text, value);
    }
}

void CScript::_WinShowChoices()
{
    if (window_) {
        window_->ShowChoices();
    }
}

void CScript::_WinSetChoicesVisible(bool on)
{
    if (window_) {
        window_->SetChoicesVisible(on);
    }
}

bool CScript::_WinChoicesVisible() const { return window_ && window_->ChoicesVisible(); }

void CScript::_WinChoiceHover(int x, int y)
{
    if (window_) {
        window_->ChoiceHover(x, y);
    }
}

void CScript::_WinChoicePress(int x, int y)
{
    if (window_) {
        window_->ChoicePress(x, y);
    }
}

void CScript::_WinChoiceRelease(int x, int y)
{
    if (window_) {
        window_->ChoiceRelease(x, y);
    }
}

void CScript::_WinChoiceKeyDown(int key)
{
    if (window_) {
        window_->ChoiceKeyDown(key);
    }
}

void CScript::_WinChoiceKeyUp(int key)
{
    if (window_) {
        window_->ChoiceKeyUp(key);
    }
}

// Hands over the chosen value once: it is available only while choiceMode is 2, and reading it
// resets the mode to 0, so a second call returns -1. The caller must therefore keep the result.
// The method is const only as regards the script; it does change the window. A choice whose own
// value is -1 looks the same as no choice.
int32_t CScript::_WinChosenValue() const
{
    if (!window_ || window_->choiceMode != 2) {
        return -1;
    }
    window_->choiceMode = 0;   // taken once
    return window_->chosenValue;
}

// The fallbacks differ: without a window, stepping back gives -1 and stepping forward gives 0.
int CScript::_WinBacklogBack() { return window_ ? window_->BacklogBack() : -1; }
int CScript::_WinBacklogForward() { return window_ ? window_->BacklogForward() : 0; }

void CScript::_WinBacklogRestore()
{
    if (window_) {
        window_->BacklogRestore();
    }
}

bool CScript::_WinBacklogHasEntry() const { return window_ && window_->backlogCount > 0; }

// Both buffers must have room for width bytes, as CopyField zeroes the full width even for an
// empty name.
void CScript::_WinNameAndVoice(char* name, char* voice, size_t width) const
{
    CopyField(name, window_ ? window_->name : nullptr, width);
    CopyField(voice, window_ ? window_->VoiceName() : nullptr, width);
}

void CScript::_WinColours(uint8_t* text, uint8_t* name) const
{
    // White is the answer when there is no window. The getters overwrite it otherwise.
    std::memset(text, 255, 3);
    std::memset(name, 255, 3);
    if (window_) {
        window_->GetTextColor(text[0], text[1], text[2]);
        window_->GetNameColor(name[0], name[1], name[2]);
    }
}

// ---- status panel

void CScript::_PanelSetVisible(bool on)
{
    if (panel_) {
        panel_->SetPanelVisible(on, false);
    }
}

void CScript::_PanelSelectDay(int day)
{
    if (panel_) {
        panel_->SelectDay(day);
    }
}

void CScript::_PanelSelectGauge(int frame)
{
    if (panel_) {
        panel_->SelectGauge(frame);
    }
}

// ---- compositor

namespace {
// The checked way into the layer table: null for a missing screen, a slot out of range or an empty
// slot. A non-null result also proves that g_screen is set, which is why the callers below use
// g_screen without a test of their own after it.
CSprite* Slot(int slot) { return (g_screen && slot >= 0 && slot < kScreenLayers) ? g_screen->layers[slot] : nullptr; }
}  // namespace

bool CScript::_ScrSlotUsed(int slot) const { return Slot(slot) != nullptr; }

// Returns a copy, so the name stays usable after the sprite is destroyed. An empty string stands
// for an empty slot as well as for a sprite without a name.
std::string CScript::_ScrSlotImageName(int slot) const
{
    CSprite* s = Slot(slot);
    return (s && s->Name()) ? std::string(s->Name()) : std::string();
}

void CScript::_ScrDestroySlot(int slot)
{
    if (Slot(slot)) {
        // The table entry takes DeleteSprite's return value, so it does not keep the pointer to
        // the deleted sprite.
        g_screen->layers[slot] = DeleteSprite(g_screen->layers[slot]);
    }
}

int32_t CScript::_ScrTransitionKind() const { return g_screen ? g_screen->kind : 0; }

// Writes the layer state into the snapshot as parallel arrays: 4 bytes per slot for x, y and tone,
// 1 for each flag and 17 for the image name. For slot 3, x is at kSlotX + 12 and the name at
// kSlotImage + 51. An empty slot is stored as position -1, flags 0xFF and an empty name.
void CScript::_ScrSnapshotSlots(uint8_t* s) const
{
    for (int i = 0; i < state::kSnapshotSlots; ++i) {
        CSprite* sp = Slot(i);
        int32_t x = sp ? sp->x : -1, y = sp ? sp->y : -1;
        std::memcpy(s + state::kSlotX + 4 * i, &x, 4);
        std::memcpy(s + state::kSlotY + 4 * i, &y, 4);
        // The tone of an empty slot is not written, so the buffer keeps whatever it held there.
        if (sp) {
            int32_t tone = sp->tone;
            std::memcpy(s + state::kSlotTone + 4 * i, &tone, 4);
        }
        s[state::kSlotVisible + i] = sp ? (sp->visible ? 1 : 0) : 0xFF;
        s[state::kSlotColourKey + i] = sp ? (sp->colorKey ? 1 : 0) : 0xFF;
        CopyField(reinterpret_cast<char*>(s + state::kSlotImage + 17 * i), sp ? sp->Name() : nullptr, 17);
    }
    // Bit i is set when slot i (0 to 4) is occupied, but only while the filter layer exists. With
    // slots 0 and 2 in use the mask is 1 | 4 = 5; without a filter layer it is 0.
    int32_t mask = 0;
    if (Slot(kFilterLayer)) {
        for (int i = 0; i < 5; ++i) {
            if (Slot(i)) {
                mask |= 1 << i;
            }
        }
    }
    std::memcpy(s + state::kFilterMask, &mask, 4);
}

void CScript::_ScrSetTransitionKind(int32_t k)
{
    if (g_screen) {
        g_screen->SetTransitionKind(k);
    }
}

void CScript::_ScrCreateLayer(int slot, const char* name, bool visible, int x, int y, bool key)
{
    if (g_screen && slot >= 0 && slot < kScreenLayers) {
        g_screen->CreateLayer(slot, name, visible ? 1 : 0, x, y, key ? 1 : 0);
    }
}

// Changes the image of an occupied slot only; an empty one is not created. The sprite's visibility
// is carried over, and with keepPosition its current position replaces the x and y passed in.
void CScript::_ScrChangeLayer(int slot, const char* name, int x, int y, bool key, bool keepPosition)
{
    CSprite* s = Slot(slot);
    if (!s) {
        return;
    }
    if (keepPosition) {
        x = s->x;
        y = s->y;
    }
    g_screen->ChangeLayer(slot, name, s->visible, x, y, key ? 1 : 0, -1);
}

void CScript::_ScrShowLayer(int slot, bool visible)
{
    if (Slot(slot)) {
        g_screen->ShowLayer(slot, visible ? 1 : 0);
    }
}

void CScript::_ScrFade(int type)
{
    if (g_screen) {
        g_screen->Fade(type);
    }
}

void CScript::_ScrFreeze()
{
    if (g_screen) {
        g_screen->Freeze();
    }
}

void CScript::_ScrUnfreeze(int32_t k)
{
    if (g_screen) {
        g_screen->Unfreeze(k);
    }
}

void CScript::_ScrMoveChar(int32_t slot, int32_t dest, int32_t x, int32_t time)
{
    if (!g_screen) {
        return;
    }
    // the destination indexes the slot table as the source does
    if (dest < 0 || dest >= kScreenLayers) {
        // An unusable destination means the layer keeps its slot: slot 3 with dest -1 is moved as
        // 3 to 3.
        dest = slot;
    }
    g_screen->MoveChar(slot, dest, x, time);
}

void CScript::_ScrSetNextParams(int32_t p0, int32_t p1, int32_t p2, int32_t p3)
{
    if (g_screen) {
        g_screen->SetNextTransitionParams(p0, p1, p2, p3);
    }
}

// Works on the sprite directly instead of through a screen call, so the whole frame has to be
// marked dirty here for the new picture to be redrawn. Does nothing when slot 0 is empty.
void CScript::_ScrReloadBackground(const char* name, int tone)
{
    if (CSprite* s = Slot(0)) {
        s->Reload(name, 1, 0, 0, 0, tone, g_screen->LayerRoom(0));
        g_screen->dirty.Add(&kFullFrame);
    }
}

void CScript::_ScrSetBackgroundTone(int tone)
{
    if (CSprite* s = Slot(0)) {
        // As with the reload, the sprite is changed behind the screen's back, hence the full-frame
        // mark that follows.
        s->SetTone(tone);
        g_screen->dirty.Add(&kFullFrame);
    }
}

void CScript::_ScrFilterRedraw(int32_t mask, int32_t k)
{
    if (g_screen) {
        g_screen->FilterRedraw(mask, k);
    }
}

void CScript::_ScrDeleteFilterLayer()
{
    if (g_screen) {
        g_screen->DeleteFilterLayer();
    }
}

void CScript::_ScrShake(int32_t duration, int32_t period, int32_t pattern)
{
    if (g_screen) {
        g_screen->Shake(duration, period, pattern);
    }
}

void CScript::_ScrCreateBlankLayer(int slot, int32_t w, int32_t h)
{
    // An occupied slot is refused, since storing over it would lose the sprite already there.
    if (!g_screen || slot < 0 || slot >= kScreenLayers || g_screen->layers[slot]) {
        return;
    }
    CSprite* s = NewSprite(0);
    if (!s) {
        return;
    }
    // a layer that cannot have a surface still takes the slot, as a failed load does
    if (w > 0 && h > 0) {
        s->CreateBlank(Size{w, h}, 0);
    }
    // From here the layer table holds the sprite, and _ScrDestroySlot is what deletes it.
    g_screen->layers[slot] = s;
}

// Copies the rectangle l, t, r, b of one layer's main surface into another layer's surface at x,
// y. Layers can exist without a surface (see _ScrCreateBlankLayer), so the surfaces are tested as
// well as the sprites.
void CScript::_ScrDrawLayer(int src, int32_t x, int32_t y, int dst, int32_t l, int32_t t, int32_t r, int32_t b)
{
    CSprite* from = Slot(src);
    CSprite* to = Slot(dst);
    if (!from || !to || !from->MainSurface() || !to->GetSurface()) {
        return;
    }
    Rect rect{l, t, r, b};
    from->MainSurface()->Blt(to->GetSurface(), x, y, &rect);
}

void CScript::_ScrSetLayerPosition(int slot, int32_t x, int32_t y)
{
    if (g_screen) {
        g_screen->SetLayerPosition(slot, x, y);
    }
}

void CScript::_ScrSetPiece(int slot, int32_t x, int32_t y, int32_t l, int32_t t, int32_t r, int32_t b)
{
    if (CSprite* s = Slot(slot)) {
        Rect rect{l, t, r, b};
        s->SetPiece(0, &rect, x, y);
    }
}

// ---- sound manager

void CScript::_SndPlayBgm(const char* name, bool loop)
{
    if (g_soundManager) {
        g_soundManager->PlayBgm(name, loop ? 1 : 0);
    }
}

void CScript::_SndStopBgm()
{
    if (g_soundManager) {
        g_soundManager->StopBgm();
    }
}

// Music counts as playing when the manager has a current name for it; no playback state is asked
// for.
bool CScript::_SndBgmPlaying() const { return g_soundManager && g_soundManager->GetBgmName(nullptr); }

void CScript::_SndFadeInBgm(const char* name, int32_t tenths, bool loop)
{
    if (g_soundManager) {
        g_soundManager->FadeInBgm(name, tenths, loop ? 1 : 0);
    }
}

void CScript::_SndFadeOutBgm(int32_t tenths)
{
    if (g_soundManager) {
        g_soundManager->FadeOutBgm(tenths);
    }
}

void CScript::_SndCrossFadeBgm(const char* name, int32_t tenths, bool loop)
{
    if (g_soundManager) {
        g_soundManager->CrossFadeBgm(name, tenths, loop ? 1 : 0);
    }
}

void CScript::_SndPlaySe(const char* name, bool loop)
{
    if (g_soundManager) {
        g_soundManager->PlaySe(name, loop ? 1 : 0);
    }
}

void CScript::_SndStopSe(const char* name)
{
    if (g_soundManager) {
        g_soundManager->StopSe(name);
    }
}

void CScript::_SndFadeInSe(const char* name, int32_t tenths, bool loop)
{
    if (g_soundManager) {
        g_soundManager->FadeInSe(name, tenths, loop ? 1 : 0);
    }
}

void CScript::_SndFadeOutSe(const char* name, int32_t tenths)
{
    if (g_soundManager) {
        g_soundManager->FadeOutSe(name, tenths);
    }
}

void CScript::_SndPlayVoice(const char* name)
{
    if (g_soundManager) {
        g_soundManager->PlayVoice(name);
    }
}

void CScript::_SndStopVoice()
{
    if (g_soundManager) {
        g_soundManager->StopVoice();
    }
}

void CScript::_SndPlaySystemVoice(const char* name)
{
    if (g_soundManager) {
        g_soundManager->PlaySystemVoice(name);
    }
}

// Group 0 is music and 1 sound effects; any other value switches voices.
void CScript::_SndSetEnabled(int group, bool on)
{
    if (!g_soundManager) {
        return;
    }
    if (group == 0) {
        g_soundManager->SetBgmEnabled(on);
    } else if (group == 1) {
        g_soundManager->SetSeEnabled(on);
    } else {
        g_soundManager->SetVoiceEnabled(on);
    }
}

// Records the names of the music and the two looping effects. Without a manager, or where it
// returns no name, the field is zeroed, so each buffer needs width bytes in every case.
void CScript::_SndSnapshotNames(char* music, char* se1, char* se2, size_t width) const
{
    CopyField(music, g_soundManager ? g_soundManager->GetBgmName(nullptr) : nullptr, width);
    CopyField(se1, g_soundManager ? g_soundManager->GetLoopingSeA(nullptr) : nullptr, width);
    CopyField(se2, g_soundManager ? g_soundManager->GetLoopingSeB(nullptr) : nullptr, width);
}

// ---- save data

void CScript::_SaveSetFlagBit(int bit)
{
    if (g_saveData) {
        // Adds one bit and keeps those already set. The index is taken modulo 32, since a shift by
        // 32 or more is undefined: bit 33 sets bit 1.
        g_saveData->SetFlagBits(g_saveData->FlagBits() | (1u << (bit & 31)));
        // Written out at once, unlike the scene and picture calls below, which only update the
        // save object here.
        g_saveData->WriteSystem();
    }
}

uint32_t CScript::_SaveFlagWord() const { return g_saveData ? g_saveData->FlagBits() : 0; }

void CScript::_SaveUnlockScene(int scene)
{
    if (g_saveData) {
        g_saveData->SetSceneUnlocked(scene);
    }
}

void CScript::_SaveSeePicture(int cg)
{
    if (g_saveData) {
        g_saveData->SetPictureSeen(cg);
    }
}

// Gives an empty string and not null when there is no save data, so the result can be used as text
// without a test for that case.
const char* CScript::_SaveHeroName(bool family) const
{
    if (!g_saveData) {
        return "";
    }
    return family ? g_saveData->FamilyName() : g_saveData->GivenName();
}
