// Mode 3: the title screen with its six buttons.
#include <strings.h>

#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "platform/Platform.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"

namespace {
// Runs the title menu, where one table of six rectangles serves as hit areas, as places to draw a
// button's look and as regions to repaint. Mouse handlers let CButtonMap update hoverIndex and
// activeIndex first, then compare them with lastHover and lastPressed to repaint the button just
// left as well as the new one. Arrow and Return keys are turned into the same mouse calls at a
// button's corner. A release either sends a window message and stays, or sets nextMode, which
// Update returns, together with done, which shuts off further mouse input.
const Rect kTitleButtons[6] = {
    {256, 332, 436, 376}, {450, 332, 630, 376}, {256, 378, 436, 422},
    {450, 378, 630, 422}, {256, 424, 436, 468}, {450, 424, 630, 468},
};
// the title voice plays on the first visit of the title only
bool g_titleVoicePending = true;

void PlaySe(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemSe(name, 0);
}
}  // namespace

CTitle::CTitle()
{
    SetButtonRects(kTitleButtons, 6);
    if (g_screen) {
        g_screen->SetTransitionKind(1);
        if (!g_screen->layers[0])
            g_screen->CreateLayer(0, "sg017", 1, 0, 0, 0);
        else
            g_screen->ChangeLayer(0, "sg017", 1, 0, 0, 0, -1, -1, -1, -1);
    }
    buttonSprite = NewSprite(1);
    buttonSprite->Load("sg018", 1, 0, 0, 0, 0);
    dirty.Add(&kFullFrame);
    if (g_soundManager) {
        // Music already on bgm11 (in any letter case) plays on without a restart. Another track is
        // stopped first, and with no track at all bgm11 simply starts.
        const char* bgm = g_soundManager->GetBgmName();
        if (bgm && strcasecmp(bgm, "bgm11") != 0) {
            g_soundManager->StopBgm();
            g_soundManager->PlayBgm("bgm11", 1);
        } else if (!bgm) {
            g_soundManager->PlayBgm("bgm11", 1);
        }
    }
}

CTitle::~CTitle() { buttonSprite = DeleteSprite(buttonSprite); }

int CTitle::Update()
{
    // The voice holds back while a transition is busy. The flag is cleared even without a sound
    // manager, so the attempt is made once.
    if (g_titleVoicePending && !(g_transition && g_transition->busy)) {
        g_titleVoicePending = false;
        if (g_soundManager)
            g_soundManager->PlaySystemVoice("svo0011");
    }
    return nextMode;
}

// Shows button i's highlighted (row 0) or pressed (row 1) look in the button sprite.
static void ShowLook(CSprite* s, int i, bool pressed)
{
    if (!s || i < 0 || i >= 6)
        return;
    // The sheet holds six highlighted rows of 44 pixels, then six pressed ones from 264. Button 2
    // pressed gives 264 + 88 = 352, so rows 352 to 396 are shown at 256, 378.
    int top = (pressed ? 264 : 0) + 44 * i;
    Rect src{0, top, 180, top + 44};
    s->SetPiece(0, &src, kTitleButtons[i].left, kTitleButtons[i].top);
}

void CTitle::OnMouseMove(int x, int y)
{
    if (done)
        return;
    CButtonMap::OnMouseMove(x, y);
    // A pressed button takes precedence over a hovered one.
    if (activeIndex != -1) {
        ShowLook(buttonSprite, activeIndex, true);
        if (lastPressed != -1)
            dirty.Add(&kTitleButtons[lastPressed]);
        dirty.Add(&kTitleButtons[activeIndex]);
    } else if (hoverIndex != -1) {
        ShowLook(buttonSprite, hoverIndex, false);
        if (lastHover != -1)
            dirty.Add(&kTitleButtons[lastHover]);
        dirty.Add(&kTitleButtons[hoverIndex]);
        // The arrow keys continue from the button under the mouse.
        keyIndex = hoverIndex;
    } else if (lastHover != -1 || lastPressed != -1) {
        keyIndex = -1;
        if (buttonSprite)
            buttonSprite->ClearPiece(0);
        if (lastHover != -1)
            dirty.Add(&kTitleButtons[lastHover]);
        if (lastPressed != -1)
            dirty.Add(&kTitleButtons[lastPressed]);
    }
    // Sound plays only on a change, so moving within one button is silent. The last values must be
    // updated after this test.
    if (hoverIndex != lastHover && hoverIndex != -1)
        PlaySe("se000");
    else if (activeIndex != lastPressed && activeIndex != -1)
        PlaySe("se000");
    lastHover = hoverIndex;
    lastPressed = activeIndex;
}

void CTitle::OnLButtonDown(int x, int y)
{
    if (done)
        return;
    CButtonMap::OnLButtonDown(x, y);
    if (activeIndex != -1) {
        ShowLook(buttonSprite, activeIndex, true);
        dirty.Add(&kTitleButtons[activeIndex]);
    }
    lastPressed = activeIndex;
}

void CTitle::OnLButtonUp(int x, int y)
{
    if (done)
        return;
    CButtonMap::OnLButtonUp(x, y);
    if (hoverIndex != -1) {
        ShowLook(buttonSprite, hoverIndex, false);
        dirty.Add(&kTitleButtons[hoverIndex]);
    }
    lastHover = hoverIndex;
    lastPressed = activeIndex;
    // No button was chosen by this release, so only the look changes.
    if (activeIndex == -1)
        return;
    PlaySe("se001");
    CWindow& w = CPlatform::Get().Window();
    switch (activeIndex) {
    case 0:
        if (g_screen) {
            g_screen->SetTransitionKind(1);
            g_screen->ChangeLayer(0, "sg001", 1, 0, 0, 0, -1, -1, -1, -1);
        }
        // The result is stored back because Draw and the destructor still use this pointer after
        // the choice.
        buttonSprite = DeleteSprite(buttonSprite);
        nextMode = kModeStory;
        if (g_soundManager) {
            if (g_config && g_config->effects == 0)
                g_soundManager->StopAll();
            else
                g_soundManager->FadeOutBgm(7);
        }
        done = 1;
        break;
    case 1:
        // Cases 1, 2 and 5 leave done unset, so the title keeps taking input.
        w.Send(WM_APP_LOAD_SCREEN);
        break;
    case 2:
        w.Send(WM_APP_SETTINGS);
        break;
    case 3:
        nextMode = kModeNameEntry;
        done = 1;
        break;
    case 4:
        nextMode = kModeExtras;
        done = 1;
        break;
    case 5:
        w.Send(WM_APP_QUIT_CONFIRM);
        break;
    }
}

void CTitle::OnKeyDown(int key)
{
    if (key == VK_UP || key == VK_DOWN) {
        // The selection wraps: Up from 0 or from no selection (-1) goes to 5, Down from 5 or -1
        // goes to 0.
        if (key == VK_UP)
            keyIndex = keyIndex <= 0 ? 5 : keyIndex - 1;
        else
            keyIndex = (keyIndex < 0 || keyIndex >= 5) ? 0 : keyIndex + 1;
        OnMouseMove(kTitleButtons[keyIndex].left, kTitleButtons[keyIndex].top);
    } else if (key == VK_RETURN && keyIndex >= 0) {
        // Return only presses here; OnKeyUp supplies the release that triggers the choice.
        OnLButtonDown(kTitleButtons[keyIndex].left, kTitleButtons[keyIndex].top);
    }
}

void CTitle::OnKeyUp(int key)
{
    if (key == VK_RETURN && keyIndex >= 0)
        OnLButtonUp(kTitleButtons[keyIndex].left, kTitleButtons[keyIndex].top);
}

void CTitle::FlushDirty()
{
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

HRESULT_T CTitle::Draw(CPixelSurface* target) { return buttonSprite ? buttonSprite->Draw(target) : TB_OK; }
void CTitle::CreateSurfaces()
{
    if (buttonSprite)
        buttonSprite->CreateSurfaces(&CPlatform::Get().Display());
}
void CTitle::ReleaseSurfaces()
{
    if (buttonSprite)
        buttonSprite->ReleaseSurfaces();
}
void CTitle::RestoreSurfaces()
{
    if (buttonSprite)
        buttonSprite->RestoreSurfaces();
}
