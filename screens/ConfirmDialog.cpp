// The yes/no question over a frozen picture of the screen: 0 load, 1 save, 2 quit, 3 return to
// the title. The opener reads `answer` after every release, right click and key release.
#include <cstdlib>

#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "platform/Random.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"

namespace {

// Button 0 answers yes and button 1 no. The keyboard handlers also use the top left corners as
// pointer positions.
const Rect kDialogButtons[2] = {{261, 229, 311, 255}, {318, 229, 382, 255}};
constexpr Rect kPanelRect{84, 140, 556, 278};
// It lies outside kPanelRect, so a change of the notice has to mark this rectangle as well.
constexpr Rect kNoticeRect{84, 110, 556, 136};   // just above the panel
constexpr int kPanelWidth = 472, kPanelHeight = 138;

// looks in "sg007": [button][0 highlighted, 1 pressed]
const Rect kLooks[2][2] = {
    {{0, 0, 50, 26}, {114, 0, 164, 26}},
    {{50, 0, 114, 26}, {164, 0, 228, 26}},
};

// each kind's question has six voice entries, indexed by voiceIndex (all the same voice)
struct KindInfo {
    const char* question[6];
    // yesIsVoice decides whether this name goes to the voice player or to the sound effect player;
    // the answer no has one sound for all kinds.
    const char* yesSound;
    bool yesIsVoice;
};
#define TB_SIX(v) {v, v, v, v, v, v}
const KindInfo kKinds[4] = {
    {TB_SIX("svo0000"), "svo0002", true},
    {TB_SIX("svo0001"), "se001", false},
    {TB_SIX("svo0005"), "se001", false},
    {TB_SIX("svo0003"), "svo0004", true},
};
#undef TB_SIX

// The tile mode of the panel sprite: one surface of the whole "sg006" with one piece, the
// kind's band shown at (84, 140). The sprite keeps pointers to these, so they are static.
const TileLayout kTileLayout{1, 1, kPanelWidth, 4 * kPanelHeight};
const int32_t kTileCounts[2] = {1, 0};
TileEntry MakeEntry(int kind)
{
    TileEntry e;
    e.surfaceIndex = 0;
    e.pieceIndex = 0;
    // The sheet stacks the four bands from top to bottom: kind 2 takes rows 276 to 414.
    e.piece.src = {0, kPanelHeight * kind, kPanelWidth, kPanelHeight * (kind + 1)};
    e.piece.alphaX = 0;
    e.piece.alphaY = kPanelHeight * kind;
    e.piece.dstX = kPanelRect.left;
    e.piece.dstY = kPanelRect.top;
    return e;
}
const TileEntry kTileEntries[4] = {MakeEntry(0), MakeEntry(1), MakeEntry(2), MakeEntry(3)};

void PlaySe(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemSe(name, 0);
}

void PlayVoice(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemVoice(name);
}

}  // namespace

CConfirmDialog::CConfirmDialog() { SetButtonRects(kDialogButtons, 2); }

CConfirmDialog::~CConfirmDialog()
{
    panelSprite = DeleteSprite(panelSprite);
    buttonSprite = DeleteSprite(buttonSprite);
}

// An unknown kind becomes 2, the quit question. Both sprites are deleted and made anew, so the
// dialog can be opened again while it already has them.
void CConfirmDialog::Open(int k, CSprite* snapshot)
{
    if (k < 0 || k > 3)
        k = 2;
    panelSprite = DeleteSprite(panelSprite);
    panelSprite = NewSprite(0);
    if (panelSprite) {
        panelSprite->SetTiles(&kTileLayout, kTileCounts, &kTileEntries[k], 1);
        if (panelSprite->Load("sg006", 1, 0, 0, 0, 0) && snapshot && snapshot->GetSurface())
            panelSprite->DrawBlended(snapshot->GetSurface());
    }
    buttonSprite = DeleteSprite(buttonSprite);
    // The sprite has a single piece, which both buttons share: showing one button's look replaces
    // the other's.
    buttonSprite = NewSprite(1);
    if (buttonSprite)
        buttonSprite->Load("sg007", 1, 0, 0, 1, 0);

    // the rare variants 4 and 5 come about once in twenty openings
    if (NextRandom() % 20 != 0)
        voiceIndex = NextRandom() & 3;
    else
        voiceIndex = (NextRandom() & 1) ? 5 : 4;
    // Indexed with k, since kind still holds the value of the previous opening here.
    PlayVoice(kKinds[k].question[voiceIndex]);
    kind = k;
    if (notice.Shown()) {
        notice.CreateSurfaces();   // opened again after a display change
        dirty.Add(&kNoticeRect);
    }
    dirty.Add(&kPanelRect);
}

// Shows button i's look (highlighted or pressed) in piece 0 and marks the panel.
static void ShowLook(CSprite* s, CDirtyRect& dirty, int i, bool pressed)
{
    if (s && i >= 0 && i < 2)
        s->SetPiece(0, &kLooks[i][pressed ? 1 : 0], kDialogButtons[i].left, kDialogButtons[i].top);
    dirty.Add(&kPanelRect);
}

// The arrow keys come through here too, so mouse and keyboard share looks and sounds. A pressed
// button takes precedence over a hovered one, and keyIndex follows the hover so that the keys go
// on from where the pointer is.
void CConfirmDialog::OnMouseMove(int x, int y)
{
    CButtonMap::OnMouseMove(x, y);
    if (activeIndex != -1) {
        ShowLook(buttonSprite, dirty, activeIndex, true);
    } else if (hoverIndex != -1) {
        ShowLook(buttonSprite, dirty, hoverIndex, false);
        keyIndex = hoverIndex;
    } else {
        // Away from both buttons nothing is selected, and Enter has no effect until an arrow key
        // or a hover picks a button.
        keyIndex = -1;
        // The look is cleared just once, on the move that leaves the buttons; later moves outside
        // cost no redraw.
        if (lastHover != -1 || lastPressed != -1) {
            if (buttonSprite)
                buttonSprite->ClearPiece(0);
            dirty.Add(&kPanelRect);
        }
    }
    if (hoverIndex != lastHover && hoverIndex != -1)
        PlaySe("se000");
    else if (activeIndex != lastPressed && activeIndex != -1)
        PlaySe("se000");
    lastHover = hoverIndex;
    lastPressed = activeIndex;
}

void CConfirmDialog::OnLButtonDown(int x, int y)
{
    CButtonMap::OnLButtonDown(x, y);
    if (activeIndex != -1)
        ShowLook(buttonSprite, dirty, activeIndex, true);
    // Remembered so that the next move over the held button does not play the hover sound.
    lastPressed = activeIndex;
}

// Sets answer from the active button, 1 for yes and 2 for no, and plays its sound. The look is
// settled first, because the button may have been released away from where it was pressed.
void CConfirmDialog::OnLButtonUp(int x, int y)
{
    CButtonMap::OnLButtonUp(x, y);
    if (hoverIndex != -1) {
        ShowLook(buttonSprite, dirty, hoverIndex, false);
    } else if (buttonSprite && buttonSprite->PieceRect(0)) {
        // released away from the buttons: no pressed look stays behind
        buttonSprite->ClearPiece(0);
        dirty.Add(&kPanelRect);
    }
    lastHover = hoverIndex;
    lastPressed = activeIndex;
    if (activeIndex == 0) {
        answer = 1;
        if (kKinds[kind].yesIsVoice)
            PlayVoice(kKinds[kind].yesSound);
        else
            PlaySe(kKinds[kind].yesSound);
    } else if (activeIndex == 1) {
        answer = 2;
        PlaySe("se002");
    } else {
        // A release that hits no button leaves the question open: the opener finds 0 and goes on
        // waiting.
        answer = 0;
    }
}

void CConfirmDialog::OnRButtonDown()
{
    // A right click counts as no, whatever is selected.
    answer = 2;
    PlaySe("se002");
}

// Enter acts as a mouse press on the selected button, and its release in OnKeyUp as the mouse
// release.
void CConfirmDialog::OnKeyDown(int key)
{
    if (key == VK_RETURN) {
        if (keyIndex >= 0)
            OnLButtonDown(kDialogButtons[keyIndex].left, kDialogButtons[keyIndex].top);
    } else if (key == VK_LEFT || key == VK_RIGHT) {
        // From no selection (-1), right gives 0, yes, while left gives -2, which wraps to 1, no.
        keyIndex += key == VK_LEFT ? -1 : 1;
        if (keyIndex < 0)
            keyIndex = 1;
        else if (keyIndex > 1)
            keyIndex = 0;
        OnMouseMove(kDialogButtons[keyIndex].left, kDialogButtons[keyIndex].top);
    }
}

void CConfirmDialog::OnKeyUp(int key)
{
    if (key != VK_RETURN)
        return;
    // With a button selected, OnLButtonUp below sets answer again and adds the sound; with none,
    // the 0 set here stands.
    answer = keyIndex == 0 ? 1 : keyIndex == 1 ? 2 : 0;
    if (keyIndex >= 0)
        OnLButtonUp(kDialogButtons[keyIndex].left, kDialogButtons[keyIndex].top);
}

// The handlers only collect rectangles in dirty; they reach the frame here.
void CConfirmDialog::FlushDirty()
{
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

// Called after Open, as the exit item of the menu does. A notice that is shown survives another
// Open, which creates its surfaces again.
void CConfirmDialog::SetNotice(const char* text)
{
    notice.Show(text, kNoticeRect);
    dirty.Add(&kNoticeRect);
}

// Panel, notice and buttons are drawn in this order, so the buttons lie on top. A failure does not
// stop the later parts; the result reported is the buttons' first, then the notice's, then the
// panel's.
HRESULT_T CConfirmDialog::Draw(CPixelSurface* target)
{
    HRESULT_T r = panelSprite ? panelSprite->Draw(target) : TB_OK;
    HRESULT_T n = notice.Draw(target);
    HRESULT_T b = buttonSprite ? buttonSprite->Draw(target) : TB_OK;
    return b != TB_OK ? b : n != TB_OK ? n : r;
}

// The sprites are tested here and in the two methods below because they are null until Open has
// made them.
void CConfirmDialog::CreateSurfaces()
{
    CDisplayDevice* d = SpriteDisplay();
    if (panelSprite)
        panelSprite->CreateSurfaces(d);
    if (buttonSprite)
        buttonSprite->CreateSurfaces(d);
    notice.CreateSurfaces();
}

void CConfirmDialog::ReleaseSurfaces()
{
    if (panelSprite)
        panelSprite->ReleaseSurfaces();
    if (buttonSprite)
        buttonSprite->ReleaseSurfaces();
    notice.ReleaseSurfaces();
}

void CConfirmDialog::RestoreSurfaces()
{
    if (panelSprite)
        panelSprite->RestoreSurfaces();
    if (buttonSprite)
        buttonSprite->RestoreSurfaces();
    notice.RestoreSurfaces();
}
