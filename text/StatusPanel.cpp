/*
 * Builds the panel from four sprites in compositor slots and changes it by swapping pieces of the
 * gauge and calendar strips. The slots own the sprites; the members only remember them, and the
 * code reaches them through accessors that check the slot first. Selecting a day or gauge state
 * sets one piece, clears the others and then redraws a visible panel through the base. Visibility
 * and gauge changes instead collect kPanelRect in dirty, which waits for FlushDirty.
 */
#include "text/StatusPanel.h"

#include "graphics/Screen.h"
#include "graphics/Sprite.h"

namespace {

// SetPiece with the source rectangle given by value.
inline void SetPieceAt(CSprite* s, int index, Rect src, int x, int y) { s->SetPiece(index, &src, x, y); }

constexpr int kBaseSlot = 8, kGaugeSlot = 9, kLabelSlot = 10, kCalendarSlot = 11;
// The gauge spans (0, 2) to (128, 142), exactly kPanelRect, so a change of its size or place needs
// the same change there.
constexpr int kGaugeFrames = 6, kGaugeW = 128, kGaugeH = 140, kGaugeX = 0, kGaugeY = 2;
constexpr int kDays = 7, kDayW = 40, kDayH = 24, kDayX = 60, kDayY = 42;

// Shows a slot through the compositor with no transition, keeping its transition kind.
void ShowSlotAtOnce(int slot, bool on)
{
    // The kind is a setting of the whole screen; left at 0, it would also apply to later
    // transitions.
    int kind = g_screen->kind;
    g_screen->SetTransitionKind(0);
    g_screen->ShowLayer(slot, on);
    g_screen->SetTransitionKind(kind);
}

// Puts a sprite of the panel's own into a slot (a sprite already there is freed).
void PutIntoSlot(int slot, CSprite* s)
{
    if (g_screen->layers[slot] && g_screen->layers[slot] != s)
        DeleteSprite(g_screen->layers[slot]);
    g_screen->layers[slot] = s;
}

}  // namespace

CStatusPanel::CStatusPanel()
{
    // With no screen the four pointers stay null, so the accessors return null.
    if (!g_screen)
        return;
    g_screen->CreateLayer(kBaseSlot, "sg025", false, 0, 5, false);
    base_ = g_screen->layers[kBaseSlot];
    _CreateGauge();
    g_screen->CreateLayer(kLabelSlot, "sg027", false, 8, 42, true);
    label_ = g_screen->layers[kLabelSlot];
    calendar_ = NewSprite(kDays);
    calendar_->Load("sg028", false, kDayX, kDayY, true, 0, g_screen->LayerRoom(kCalendarSlot));
    SetPieceAt(calendar_, 0, Rect{0, 0, kDayW, kDayH}, kDayX, kDayY);
    PutIntoSlot(kCalendarSlot, calendar_);
}

CSprite* CStatusPanel::_Slot(int slot, CSprite* mine) const
{
    // Only the pointers are compared, as the slot may have been given another sprite since.
    if (!mine || !g_screen || g_screen->layers[slot] != mine)
        return nullptr;
    return mine;
}

CSprite* CStatusPanel::Base() const { return _Slot(kBaseSlot, base_); }
CSprite* CStatusPanel::Gauge() const { return _Slot(kGaugeSlot, gauge_); }
CSprite* CStatusPanel::Label() const { return _Slot(kLabelSlot, label_); }
CSprite* CStatusPanel::Calendar() const { return _Slot(kCalendarSlot, calendar_); }

void CStatusPanel::_CreateGauge()
{
    CSprite* base = Base();
    // A gauge enabled while the panel is on takes the base's visibility and so appears with it.
    bool shown = base && base->visible == 1;
    gauge_ = NewSprite(kGaugeFrames);
    gauge_->Load("sg026", shown, kGaugeX, kGaugeY, true, 0, g_screen->LayerRoom(kGaugeSlot));
    PutIntoSlot(kGaugeSlot, gauge_);
    // This must follow PutIntoSlot, because SelectGauge finds the sprite through its slot.
    SelectGauge(gaugeFrame);
}

void CStatusPanel::SetGaugeEnabled(bool on)
{
    if (!g_screen)
        return;
    if (on && !Gauge()) {
        _CreateGauge();
        dirty.Add(&kPanelRect);
    } else if (!on && Gauge()) {
        gauge_->visible = 1;
        ShowSlotAtOnce(kGaugeSlot, false);
        DeleteSprite(gauge_);
        // Emptying the slot keeps a later PutIntoSlot from freeing the deleted sprite again.
        g_screen->layers[kGaugeSlot] = nullptr;
        gauge_ = nullptr;
        dirty.Add(&kPanelRect);
    }
}

void CStatusPanel::SetPanelVisible(bool on, bool direct)
{
    if (!g_screen)
        return;
    CSprite* parts[3] = {Base(), Gauge(), Label()};
    for (CSprite* s : parts)
        if (s)
            s->visible = on ? 1 : 0;
    if (CSprite* cal = Calendar()) {
        if (on && !direct)
            ShowSlotAtOnce(kCalendarSlot, true);
        else
            cal->visible = on ? 1 : 0;
    }
    dirty.Add(&kPanelRect);
}

void CStatusPanel::_Refresh()
{
    // hiding and showing the base again redraws the panel behind a frozen picture; a hidden
    // panel (as made) stays hidden
    CSprite* base = Base();
    if (!base || base->visible != 1)
        return;
    g_screen->Freeze();
    g_screen->ShowLayer(kBaseSlot, false);
    g_screen->ShowLayer(kBaseSlot, true);
    g_screen->Unfreeze(0);
}

void CStatusPanel::SelectDay(int index)
{
    CSprite* cal = Calendar();
    if (!cal || index < 0 || index >= kDays)
        return;
    dayIndex = index;
    for (int i = 0; i < kDays; ++i) {
        if (i == index)
            SetPieceAt(cal, i, Rect{kDayW * i, 0, kDayW * i + kDayW, kDayH}, kDayX, kDayY);
        else
            cal->ClearPiece(i);
    }
    _Refresh();
}

void CStatusPanel::SelectGauge(int index)
{
    // The state is stored even without a gauge, so _CreateGauge can restore it later. State 2
    // shows source columns 256 to 384; an index of 6 becomes 0.
    gaugeFrame = (index >= 0 && index < kGaugeFrames) ? index : 0;
    CSprite* gauge = Gauge();
    if (!gauge)
        return;
    for (int i = 0; i < kGaugeFrames; ++i) {
        if (i == gaugeFrame)
            SetPieceAt(gauge, i, Rect{kGaugeW * i, 0, kGaugeW * i + kGaugeW, kGaugeH}, kGaugeX, kGaugeY);
        else
            gauge->ClearPiece(i);
    }
    _Refresh();
}

void CStatusPanel::FlushDirty()
{
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}
