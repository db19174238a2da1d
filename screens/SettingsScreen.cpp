// The settings screen: three volume rows of five levels, four two-way switches, OK and
// Cancel. Volume changes are heard at once; OK writes the settings, Cancel puts the sound
// back as it was.
#include <cstdlib>
#include <cstring>

#include "base/Program.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "platform/Random.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"

namespace {

// Button numbers are fixed by this layout: 0..14 are the level rows, five each; 15..22 are the
// switch rows, two each; then OK and Cancel. The table, RowOf, FirstOf and the click code all
// compute with these ranges, so a new row means changing them together.
constexpr int kButtonCount = 25;
constexpr int kOk = 23, kCancel = 24;
// Indexed by row number 1..7, so entry 0 is only padding. Rows are 30 apart and buttons 28 high,
// which keeps neighbouring rows from overlapping.
constexpr int kRowTop[8] = {0, 206, 236, 266, 296, 326, 356, 386};

struct ButtonTable {
    Rect r[kButtonCount];
    constexpr ButtonTable() : r()
    {
        // Level buttons touch side by side. Row 2, level 3 is button 8, at x 466..528 and y
        // 236..264.
        for (int row = 1; row <= 3; ++row)
            for (int i = 0; i < 5; ++i)
                r[(row - 1) * 5 + i] = {280 + 62 * i, kRowTop[row], 342 + 62 * i, kRowTop[row] + 28};
        for (int row = 4; row <= 7; ++row) {
            int b = 15 + 2 * (row - 4);
            // The left button is the off value and the right one the on value; row 5 has buttons
            // 17 and 18.
            r[b] = {360, kRowTop[row], 422, kRowTop[row] + 28};
            r[b + 1] = {480, kRowTop[row], 542, kRowTop[row] + 28};
        }
        r[kOk] = {336, 426, 436, 468};
        r[kCancel] = {472, 426, 624, 468};
    }
};
constexpr ButtonTable kButtons;

const char* const kSampleVoices[4] = {"svo0010", "svo0010", "svo0010", "svo0010"};

bool IsOkCancel(int b) { return b == kOk || b == kCancel; }

// Row 1..7 of a button, -1 for OK, Cancel and none.
int RowOf(int b)
{
    if (b >= 0 && b < 15)
        return b / 5 + 1;
    if (b >= 15 && b < 23)
        return (b - 15) / 2 + 4;
    return -1;
}

// The first button of a row.
int FirstOf(int row) { return row <= 3 ? (row - 1) * 5 : 15 + 2 * (row - 4); }

// A stored value outside 0..3 is shown as the top level, so 4, 7 and -1 all give 4. This keeps the
// result a valid button offset within a five-button row.
int ShownLevel(int v) { return v >= 0 && v <= 3 ? v : 4; }

// Marker rows span their first to their last button, edges included.
Rect MarkerRowRect(int row)
{
    // A switch row's rectangle also covers the gap between its two buttons, so x 450 still belongs
    // to the row.
    int first = FirstOf(row), last = row <= 3 ? first + 4 : first + 1;
    return {kButtons.r[first].left, kButtons.r[first].top, kButtons.r[last].right, kButtons.r[last].bottom};
}

CSoundManager* Snd() { return g_soundManager; }

void PlaySe(const char* name)
{
    if (Snd())
        Snd()->PlaySystemSe(name, 0);
}

}  // namespace

CSettingsScreen::CSettingsScreen()
{
    SetButtonRects(kButtons.r, kButtonCount);
    background = NewSprite(0);
    background->Load("sg010", 1, 0, 0, 0, 0);
    indicators = NewSprite(8);
    indicators->Load("sg011", 1, 0, 0, 0, 0);
    marker = NewSprite(0);
    marker->Load("sg012", 0, 0, 0, 1, 0);
    dirty.Add(&kFullFrame);
    if (g_config)
        saved = g_config->Block();
    // Both copies start equal: `edited` takes the changes, while `saved` stays as the state that
    // Cancel returns to and OK compares against. This must come before RefreshIndicators, which
    // reads `edited`.
    edited = saved;
    RefreshIndicators();
    // The mask keeps the index within the four entries. The choice is made once, so the same
    // sample is used for as long as the screen lives.
    sampleVoice = kSampleVoices[NextRandom() & 3];
}

CSettingsScreen::~CSettingsScreen()
{
    background = DeleteSprite(background);
    indicators = DeleteSprite(indicators);
    marker = DeleteSprite(marker);
}

// The field of `block` that row 1..7 edits.
static int& FieldOf(CSettingsBlock& b, int row)
{
    // Returns a reference, so callers both read and write through it. The default case takes row 7
    // but would also take -1, so a caller must have ruled out OK, Cancel and no button first.
    switch (row) {
    case 1: return b.bgmLevel;
    case 2: return b.voiceLevel;
    case 3: return b.seLevel;
    case 4: return b.fullScreen;
    case 5: return b.effects;
    case 6: return b.textSpeed;
    default: return b.balance;
    }
}

void CSettingsScreen::RefreshIndicators()
{
    if (!indicators)
        return;
    // Pieces 0..6 belong to rows 1..7. With voice level 3, piece 1 is cut from (186, 28)-(248, 56)
    // and placed on button 8 at (466, 236).
    for (int row = 1; row <= 3; ++row) {
        int level = ShownLevel(FieldOf(edited, row));
        // the picture holds music, voice and effect looks in that order, as the rows do
        Rect src{62 * level, 28 * (row - 1), 62 * level + 62, 28 * row};
        const Rect& at = kButtons.r[FirstOf(row) + level];
        indicators->SetPiece(row - 1, &src, at.left, at.top);
    }
    // screen mode, effects, text speed: columns 310 / 372 at y 0, 28, 56; balance: 434 at y 0 / 28
    for (int row = 4; row <= 7; ++row) {
        // Any nonzero value counts as on. Effects on, for example, takes the look at (372, 28) and
        // places it on button 18 at (480, 326).
        int on = FieldOf(edited, row) != 0 ? 1 : 0;
        Rect src = row < 7 ? Rect{310 + 62 * on, 28 * (row - 4), 372 + 62 * on, 28 * (row - 3)}
                           : Rect{434, 28 * on, 496, 28 * on + 28};
        const Rect& at = kButtons.r[FirstOf(row) + on];
        indicators->SetPiece(row - 1, &src, at.left, at.top);
    }
}

// Piece 7: OK or Cancel highlighted (pressed false) or pressed.
static void ShowOkCancel(CSprite* s, int b, bool pressed)
{
    if (!s || !IsOkCancel(b))
        return;
    int left = b == kOk ? 496 : 596, right = b == kOk ? 596 : 748;
    Rect src{left, pressed ? 42 : 0, right, pressed ? 84 : 42};
    s->SetPiece(7, &src, kButtons.r[b].left, kButtons.r[b].top);
}

void CSettingsScreen::_SetMarkerRow(int row)
{
    // Pointer moves within one row end here, which avoids redrawing the full frame for each of
    // them.
    if (row == markerRow)
        return;
    if (marker) {
        if (row == -1) {
            marker->visible = 0;
        } else {
            marker->visible = 1;
            marker->x = 50;
            marker->y = 172 + 30 * row;
        }
    }
    dirty.Add(&kFullFrame);
    markerRow = row;
}

void CSettingsScreen::UpdateMarker(int x, int y)
{
    int row = -1;
    // The loop stops at the first row that contains the point; -1 remains when none does and hides
    // the marker.
    for (int r = 1; r <= 7 && row == -1; ++r) {
        Rect m = MarkerRowRect(r);
        if (x >= m.left && x <= m.right && y >= m.top && y <= m.bottom)
            row = r;
    }
    _SetMarkerRow(row);
}

void CSettingsScreen::UpdateMarkerByFocus() { _SetMarkerRow(RowOf(focus)); }

void CSettingsScreen::OnMouseMove(int x, int y)
{
    // The base class goes first because everything below compares its activeIndex and hoverIndex
    // with the values kept from the previous event.
    CButtonMap::OnMouseMove(x, y);
    // A pressed button takes precedence over a hovered one, since both share piece 7.
    if (IsOkCancel(activeIndex)) {
        ShowOkCancel(indicators, activeIndex, true);
        dirty.Add(&kButtons.r[activeIndex]);
    } else if (IsOkCancel(hoverIndex)) {
        ShowOkCancel(indicators, hoverIndex, false);
        dirty.Add(&kButtons.r[hoverIndex]);
    } else if (IsOkCancel(lastHover) || IsOkCancel(lastPressed)) {
        // The pointer or the press has just left OK or Cancel: the old places are repainted and
        // the shared highlight is removed.
        if (lastHover != -1)
            dirty.Add(&kButtons.r[lastHover]);
        if (lastPressed != -1)
            dirty.Add(&kButtons.r[lastPressed]);
        if (indicators)
            indicators->ClearPiece(7);
    }
    // only OK and Cancel make a hover sound
    if (hoverIndex != lastHover && hoverIndex != -1) {
        if (IsOkCancel(hoverIndex))
            PlaySe("se000");
    } else if (activeIndex != lastPressed && IsOkCancel(activeIndex)) {
        PlaySe("se000");
    }
    // Stored last, because the redraw and sound decisions above need the previous values.
    lastHover = hoverIndex;
    lastPressed = activeIndex;
    UpdateMarker(x, y);
}

void CSettingsScreen::OnLButtonDown(int x, int y)
{
    CButtonMap::OnLButtonDown(x, y);
    if (IsOkCancel(activeIndex)) {
        ShowOkCancel(indicators, activeIndex, true);
        dirty.Add(&kButtons.r[activeIndex]);
    }
    // Remembering the press here keeps the next mouse move from taking it for a new one and
    // playing the sound again.
    lastPressed = activeIndex;
}

// The sound change of a level row, as a click on its button makes it.
void CSettingsScreen::_ApplyLevelSound(int row)
{
    CSoundManager* s = Snd();
    // The level comes from `edited`, so the caller must store the new value before calling.
    int level = FieldOf(edited, row);
    if (!s)
        return;
    switch (row) {
    case 1:
        s->SetBgmEnabled(level != 0);
        s->SetBgmVolume(VolumeOfLevel(level));
        break;
    case 2:
        s->SetVoiceEnabled(level != 0);
        s->SetVoiceVolume(VolumeOfLevel(level));
        // Played after the volume is set, so the player hears the level just chosen; the effect
        // row does the same with its sound.
        s->PlaySystemVoice(sampleVoice);
        break;
    case 3:
        s->SetSeEnabled(level != 0);
        s->SetSeVolume(VolumeOfLevel(level));
        s->PlaySystemSe("se001", 0);
        break;
    default:
        break;
    }
}

void CSettingsScreen::OnLButtonUp(int x, int y)
{
    CButtonMap::OnLButtonUp(x, y);
    if (IsOkCancel(hoverIndex)) {
        ShowOkCancel(indicators, hoverIndex, false);
        dirty.Add(&kButtons.r[hoverIndex]);
    }
    lastHover = hoverIndex;
    lastPressed = activeIndex;
    UpdateMarker(x, y);
    // The arrow keys carry on from the clicked button, or start afresh when there was none.
    focus = activeIndex;

    int b = activeIndex;
    if (b < 0)
        return;
    if (b < 15) {
        int row = b / 5 + 1;
        // Button 8 gives row 2 and value 3.
        FieldOf(edited, row) = b % 5;
        _ApplyLevelSound(row);
    } else if (b <= kOk) {
        if (Snd()) {
            Snd()->StopSe(nullptr);
            Snd()->PlaySystemSe(b == kOk ? "se004" : "se001", 0);
        }
        if (b < kOk) {
            // Button 18 gives row 5 and value 1. Apart from the click sound, a switch has no
            // effect until OK.
            FieldOf(edited, RowOf(b)) = (b - 15) % 2;
        } else {
            outcome = 1;
            RepostMousePosition();
            // Unchanged settings skip the file write and the screen work. Volumes need no step
            // here, as the level rows have already applied them.
            if (std::memcmp(&edited, &saved, sizeof edited) != 0) {
                if (g_config) {
                    g_config->Block() = edited;
                    // the in-memory settings count even when the file cannot be written
                    g_config->WriteConfig(nullptr);
                }
                if (g_screen)
                    g_screen->transitionsEnabled = edited.effects == 1;
                // Compared with the value at opening, so switching the mode there and back posts
                // nothing.
                if (edited.fullScreen != saved.fullScreen)
                    CPlatform::Get().Window().Post(WM_APP_TOGGLE_SCREEN, 13, 0);
            }
        }
    } else {
        _Cancel();
    }
    // Only the row buttons change `edited`; OK and Cancel leave the indicators as they are.
    if (b <= 22) {
        RefreshIndicators();
        dirty.Add(&kFullFrame);
    }
}

void CSettingsScreen::_Cancel()
{
    if (CSoundManager* s = Snd()) {
        // Only levels that differ are put back, and the enabled flag is touched only when one side
        // is 0. From saved 3 and edited 0, music is enabled again and gets the volume of level 3;
        // from edited 2, only the volume changes.
        if (edited.bgmLevel != saved.bgmLevel) {
            if (edited.bgmLevel == 0 || saved.bgmLevel == 0)
                s->SetBgmEnabled(saved.bgmLevel != 0);
            s->SetBgmVolume(VolumeOfLevel(saved.bgmLevel));
        }
        // the effect volume switches the effects on or off by itself
        if (edited.seLevel != saved.seLevel)
            s->SetSeVolume(VolumeOfLevel(saved.seLevel));
        if (edited.voiceLevel != saved.voiceLevel) {
            if (edited.voiceLevel == 0 || saved.voiceLevel == 0)
                s->SetVoiceEnabled(saved.voiceLevel != 0);
            s->SetVoiceVolume(VolumeOfLevel(saved.voiceLevel));
        }
    }
    // Comes after the restore, so the cancel sound follows the old effect level. The configuration
    // was never written to, so dropping `edited` is enough for the switches.
    PlaySe("se002");
    outcome = 2;
    RepostMousePosition();
}

void CSettingsScreen::OnRButtonDown() { _Cancel(); }

// Focus onto row 1..7 at the button of its current value; row 8 is OK.
void CSettingsScreen::_FocusRow(int row)
{
    if (row >= 8) {
        focus = kOk;
        return;
    }
    int v = FieldOf(edited, row);
    // Row 2 with value 3 focuses button 8; row 6 with a nonzero value focuses button 20.
    focus = FirstOf(row) + (row <= 3 ? ShownLevel(v) : (v != 0 ? 1 : 0));
}

void CSettingsScreen::OnKeyDown(int key)
{
    bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    int row = RowOf(focus);
    if (key == VK_LEFT || key == VK_RIGHT) {
        bool left = key == VK_LEFT;
        // No focus and OK or Cancel must be handled before the `row <= 3` test, because their row
        // is -1 and would pass it.
        if (focus == -1) {
            focus = left ? kCancel : kOk;
        } else if (IsOkCancel(focus)) {
            focus = focus == kOk ? kCancel : kOk;
        } else if (row <= 3) {
            int i = focus - FirstOf(row);
            // Wraps at both ends: left from level 0 goes to 4, right from 4 goes to 0.
            i = left ? (i == 0 ? 4 : i - 1) : (i == 4 ? 0 : i + 1);
            focus = FirstOf(row) + i;
            FieldOf(edited, row) = i;
        } else {
            // With two buttons, either arrow simply flips the value.
            int i = 1 - (focus - FirstOf(row));
            focus = FirstOf(row) + i;
            FieldOf(edited, row) = i;
        }
    } else if (key == VK_UP) {
        // Up and Down walk a ring of rows 1..7, OK and Cancel. Down from row 7 reaches OK through
        // _FocusRow(8).
        if (focus == -1 || row == 1)
            focus = kCancel;
        else if (focus == kCancel)
            focus = kOk;
        else if (focus == kOk)
            _FocusRow(7);
        else
            _FocusRow(row - 1);
    } else if (key == VK_DOWN) {
        if (focus == -1 || focus == kCancel)
            _FocusRow(1);
        else if (focus == kOk)
            focus = kCancel;
        else
            _FocusRow(row + 1);
    } else if (key == VK_RETURN && IsOkCancel(focus)) {
        // Enter acts as a mouse press at the button's corner; OnKeyUp sends the matching release,
        // which carries out the choice.
        OnLButtonDown(kButtons.r[focus].left, kButtons.r[focus].top);
    }
    if (IsOkCancel(focus)) {
        // A pointer move to the same corner gives keyboard focus the same highlight and hover
        // sound as the mouse.
        OnMouseMove(kButtons.r[focus].left, kButtons.r[focus].top);
    } else if (indicators) {
        indicators->ClearPiece(7);
        dirty.Add(&kButtons.r[kOk]);
        dirty.Add(&kButtons.r[kCancel]);
    }
    if (arrow) {
        arrowChanged = true;
        RefreshIndicators();
        UpdateMarkerByFocus();
        dirty.Add(&kFullFrame);
    }
}

void CSettingsScreen::OnKeyUp(int key)
{
    if (key == VK_RETURN) {
        if (IsOkCancel(focus))
            OnLButtonUp(kButtons.r[focus].left, kButtons.r[focus].top);
    } else if (key == VK_LEFT || key == VK_RIGHT) {
        // OnKeyDown has already stored the level, but the sound change waits for the release, so
        // holding an arrow does not start a sample at each step.
        int row = RowOf(focus);
        // switch rows change only the working copy until OK
        if (arrowChanged && row >= 1 && row <= 3)
            _ApplyLevelSound(row);
        arrowChanged = false;
    }
}

void CSettingsScreen::FlushDirty()
{
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

HRESULT_T CSettingsScreen::Draw(CPixelSurface* target)
{
    HRESULT_T r = TB_OK;
    // The order is back to front. A failing sprite does not stop the others, and the last failure
    // is what gets returned.
    for (CSprite* s : {background, indicators, marker}) {
        if (!s)
            continue;
        HRESULT_T v = s->Draw(target);
        if (v != TB_OK)
            r = v;
    }
    return r;
}

void CSettingsScreen::CreateSurfaces()
{
    CDisplayDevice* d = SpriteDisplay();
    for (CSprite* s : {background, indicators, marker})
        if (s)
            s->CreateSurfaces(d);
}

void CSettingsScreen::ReleaseSurfaces()
{
    for (CSprite* s : {background, indicators, marker})
        if (s)
            s->ReleaseSurfaces();
}

void CSettingsScreen::RestoreSurfaces()
{
    for (CSprite* s : {background, indicators, marker})
        if (s)
            s->RestoreSurfaces();
}
