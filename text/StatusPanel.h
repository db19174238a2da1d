// The status panel in the top-left corner of the story screen: a base card, the calendar day
// (the 25th to the 31st) and a balance gauge of six states, all in compositor slots 8 to 11.
#pragma once

#include "graphics/DirtyRect.h"
#include "platform/Types.h"

class CSprite;

constexpr Rect kPanelRect{0, 2, 128, 142};

class CStatusPanel {
public:
    CStatusPanel();    // everything loaded hidden, the gauge included
    ~CStatusPanel() = default;   // the sprites belong to the compositor's slots
    CStatusPanel(const CStatusPanel&) = delete;
    CStatusPanel& operator=(const CStatusPanel&) = delete;

    void SetGaugeEnabled(bool on);
    void SetPanelVisible(bool on, bool direct);
    void SelectDay(int index);     // 0..6 for the days 25..31
    void SelectGauge(int index);   // 0..5; anything else selects 0
    bool HasGauge() const { return Gauge() != nullptr; }

    // The sprites, as long as the compositor's slots still hold them.
    CSprite* Base() const;
    CSprite* Gauge() const;
    CSprite* Label() const;
    CSprite* Calendar() const;

    void FlushDirty();

    int gaugeFrame = 0;
    int dayIndex = 0;
    CDirtyRect dirty;

private:
    void _CreateGauge();
    void _Refresh();
    CSprite* _Slot(int slot, CSprite* mine) const;

    CSprite* base_ = nullptr;
    CSprite* gauge_ = nullptr;
    CSprite* label_ = nullptr;
    CSprite* calendar_ = nullptr;
};
