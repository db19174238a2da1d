// CScript's calls into the objects it drives: the message window and status panel it owns,
// the compositor, the sound manager and the save data. Where an object does not exist the
// call does what that object's absence means: nothing is shown, nothing sounds, nothing is
// recorded, and the text counts as written at once.
#include <cstring>

#include "script/Script.h"
#include "script/ScriptState.h"

// ---- life

void CScript::_HostCreate() {}

void CScript::_HostDestroy()
{
    _DestroyScriptLayers();
    _SndStopSe(nullptr);
    _SndStopVoice();
}

void CScript::_HostFrameDirty(int, int, int, int) {}
void CScript::_HostFlushOwned() {}

HRESULT_T CScript::Draw(CPixelSurface*) { return TB_OK; }
void CScript::CreateSurfaces() {}
void CScript::ReleaseSurfaces() {}
void CScript::RestoreSurfaces() {}
void CScript::SetGaugeEnabled(bool) {}

void CScript::_BorrowSaveDataMarks() {}

void CScript::_DestroyScriptLayers()
{
    for (int slot = 1; slot < 12; ++slot) {
        _ScrDestroySlot(slot);
    }
}

void CScript::_ApplyRestoredState()
{
    const uint8_t* s = snapState_;
    windowShown_ = windowVisible_ = s[state::kWindowShown] ? 1 : 0;
    _WinSetVisible(windowShown_ != 0);
    int gauge = liveState_[state::kGaugeFrame];
    _PanelSelectGauge(gauge <= 5 ? gauge : 0);
    panelShown_ = panelVisible_ = s[state::kPanelShown] ? 1 : 0;
    _PanelSetVisible(panelShown_ != 0);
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
    _WinClearName();
    if (name[0]) {
        _WinShowName(name);
    }
    int32_t font = 2;
    std::memcpy(&font, s + state::kFontIndex, 4);
    _WinSelectFont(font);
}

void CScript::_ReplayVoice()
{
    const char* voice = _WinVoiceName();
    if (voice && voice[0]) {
        std::string name = voice;
        _SndStopVoice();
        _SndPlayVoice(name.c_str());
    }
}

// ---- message window

void CScript::_WinTickIcon() {}
int CScript::_WinTickText() { return 0; }
void CScript::_WinAdvanceText() {}
void CScript::_WinShowText(const char*) {}
void CScript::_WinNewPage() {}
void CScript::_WinShowName(const char*) {}
void CScript::_WinClearName() {}
void CScript::_WinSetVisible(bool) {}
void CScript::_WinSelectFont(int) {}
int CScript::_WinFontIndex() const { return 2; }
void CScript::_WinSetColour(int, int, int, int) {}
void CScript::_WinSetVoiceName(const char*) {}
const char* CScript::_WinVoiceName() const { return nullptr; }
void CScript::_WinSetAutoText(int, int) {}
void CScript::_WinAddChoice(const char*, int32_t) {}
void CScript::_WinShowChoices() {}
void CScript::_WinSetChoicesVisible(bool) {}
bool CScript::_WinChoicesVisible() const { return false; }
void CScript::_WinChoiceHover(int, int) {}
void CScript::_WinChoicePress(int, int) {}
void CScript::_WinChoiceRelease(int, int) {}
void CScript::_WinChoiceKeyDown(int) {}
void CScript::_WinChoiceKeyUp(int) {}
int32_t CScript::_WinChosenValue() const { return -1; }
int CScript::_WinBacklogBack() { return -1; }
int CScript::_WinBacklogForward() { return 0; }
void CScript::_WinBacklogRestore() {}
bool CScript::_WinBacklogHasEntry() const { return false; }
void CScript::_WinNameAndVoice(char*, char*, size_t) const {}
void CScript::_WinColours(uint8_t* text, uint8_t* name) const
{
    std::memset(text, 255, 3);
    std::memset(name, 255, 3);
}

// ---- status panel

void CScript::_PanelSetVisible(bool) {}
void CScript::_PanelSelectDay(int) {}
void CScript::_PanelSelectGauge(int) {}

// ---- compositor

bool CScript::_ScrSlotUsed(int) const { return false; }
std::string CScript::_ScrSlotImageName(int) const { return {}; }
void CScript::_ScrDestroySlot(int) {}
int32_t CScript::_ScrTransitionKind() const { return 0; }
void CScript::_ScrSnapshotSlots(uint8_t* s) const
{
    for (int i = 0; i < state::kSnapshotSlots; ++i) {
        int32_t none = -1;
        std::memcpy(s + state::kSlotX + 4 * i, &none, 4);
        std::memcpy(s + state::kSlotY + 4 * i, &none, 4);
        s[state::kSlotVisible + i] = 0xFF;
        s[state::kSlotColourKey + i] = 0xFF;
        std::memset(s + state::kSlotImage + 17 * i, 0, 17);
    }
    std::memset(s + state::kFilterMask, 0, 4);
}
void CScript::_ScrSetTransitionKind(int32_t) {}
void CScript::_ScrCreateLayer(int, const char*, bool, int, int, bool) {}
void CScript::_ScrChangeLayer(int, const char*, int, int, bool, bool) {}
void CScript::_ScrShowLayer(int, bool) {}
void CScript::_ScrFade(int) {}
void CScript::_ScrFreeze() {}
void CScript::_ScrUnfreeze(int32_t) {}
void CScript::_ScrMoveChar(int32_t, int32_t, int32_t, int32_t) {}
void CScript::_ScrSetNextParams(int32_t, int32_t, int32_t, int32_t) {}
void CScript::_ScrReloadBackground(const char*, int) {}
void CScript::_ScrSetBackgroundTone(int) {}
void CScript::_ScrFilterRedraw(int32_t, int32_t) {}
void CScript::_ScrDeleteFilterLayer() {}
void CScript::_ScrShake(int32_t, int32_t, int32_t) {}
void CScript::_ScrCreateBlankLayer(int, int32_t, int32_t) {}
void CScript::_ScrDrawLayer(int, int32_t, int32_t, int, int32_t, int32_t, int32_t, int32_t) {}
void CScript::_ScrSetLayerPosition(int, int32_t, int32_t) {}
void CScript::_ScrSetPiece(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

// ---- sound manager

void CScript::_SndPlayBgm(const char*, bool) {}
void CScript::_SndStopBgm() {}
bool CScript::_SndBgmPlaying() const { return false; }
void CScript::_SndFadeInBgm(const char*, int32_t, bool) {}
void CScript::_SndFadeOutBgm(int32_t) {}
void CScript::_SndCrossFadeBgm(const char*, int32_t, bool) {}
void CScript::_SndPlaySe(const char*, bool) {}
void CScript::_SndStopSe(const char*) {}
void CScript::_SndFadeInSe(const char*, int32_t, bool) {}
void CScript::_SndFadeOutSe(const char*, int32_t) {}
void CScript::_SndPlayVoice(const char*) {}
void CScript::_SndStopVoice() {}
void CScript::_SndPlaySystemVoice(const char*) {}
void CScript::_SndSetEnabled(int, bool) {}
void CScript::_SndSnapshotNames(char* music, char* se1, char* se2, size_t width) const
{
    std::memset(music, 0, width);
    std::memset(se1, 0, width);
    std::memset(se2, 0, width);
}

// ---- save data

void CScript::_SaveSetFlagBit(int) {}
uint32_t CScript::_SaveFlagWord() const { return 0; }
void CScript::_SaveUnlockScene(int) {}
void CScript::_SaveSeePicture(int) {}
const char* CScript::_SaveHeroName(bool) const { return ""; }
