// The top menu bar of the story and the scene replays: save, load, settings, skip,
// read-skip, return to title, exit.
#include "base/StoryFlags.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "platform/Platform.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "sound/SoundManager.h"

uint8_t g_menuEnabled[kMenuItems] = {0, 0, 0, 0, 0, 0, 1};

namespace {
// Look columns of each item in "sg005"; items 3 and 4 have an "on" column.
const int kLookLeft[kMenuItems] = {0, 80, 160, 240, 320, 560, 640};
const int kLookOnLeft[kMenuItems] = {0, 80, 160, 400, 480, 560, 640};
// The values are the top pixel of each 32-pixel row in the picture, so SetLook uses them directly
// as a source coordinate.
enum Row { kNormal = 0, kHighlighted = 32, kPressed = 64, kDisabled = 96 };

void PlaySe(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemSe(name, 0);
}
}  // namespace

// The story refuses the bar during a transition as well as when the script does; the extras leave
// the decision to SceneAllowsMenu.
bool CApp::MenuAllowed()
{
    if (mode == kModeStory)
        return story && !(g_transition && g_transition->busy) && story->MenuAllowed();
    if (mode == kModeExtras)
        return extras && extras->SceneAllowsMenu();
    return false;
}

// Cuts one item's picture out of the sheet and puts it at the item's place in the bar. Item 4,
// highlighted with skipRead on, takes {480, 32, 560, 64} and lands at (446, 0).
static void SetLook(CSprite* sprite, const Rect* rects, int item, int row)
{
    if (!sprite)
        return;
    bool on = (item == 3 && skipAll) || (item == 4 && skipRead);
    int left = on ? kLookOnLeft[item] : kLookLeft[item];
    int width = rects[item].right - rects[item].left;
    Rect src{left, row, left + width, row + 32};
    sprite->SetPiece(item, &src, rects[item].left, rects[item].top);
}

// Works out all enabled flags anew and resets every look to normal or disabled. Hover and pressed
// looks are lost, so callers draw them afterwards. It also makes the bar visible.
void CApp::RefreshMenuBar()
{
    bool busy = g_transition && g_transition->busy;
    bool inExtras = extras != nullptr;
    bool en[kMenuItems];
    en[0] = story && story->CanSave();
    en[1] = !inExtras;
    en[2] = true;
    en[3] = true;
    en[4] = !inExtras;
    en[5] = !inExtras;
    en[6] = true;
    for (int i = 0; i < kMenuItems; ++i) {
        // Item 6 is exempt, so exit stays available during a transition.
        if (busy && i < 6)
            en[i] = false;
        g_menuEnabled[i] = en[i] ? 1 : 0;
        SetLook(menuBarSprite, rects, i, en[i] ? kNormal : kDisabled);
    }
    if (menuBarSprite)
        menuBarSprite->visible = 1;
}

// Returns 1 only when the look was drawn. Callers use that to keep the key cursor off disabled
// items, and may pass -1 for no item.
int CApp::ShowMenuHover(int item)
{
    if (item < 0 || item >= kMenuItems || !g_menuEnabled[item])
        return 0;
    SetLook(menuBarSprite, rects, item, kHighlighted);
    return 1;
}

int CApp::ShowMenuPressed(int item)
{
    if (item < 0 || item >= kMenuItems || !g_menuEnabled[item])
        return 0;
    SetLook(menuBarSprite, rects, item, kPressed);
    return 1;
}

void CApp::CloseMenu()
{
    menuOpen = 0;
    if (menuBarSprite)
        menuBarSprite->visible = 0;
    dirty.Add(&kMenuStrip);
}

void CApp::MenuMouseMove(int x, int y)
{
    if (y >= 0 && y < 32) {
        // The base class must be named: a plain OnMouseMove would call CApp's own, which routes
        // back here without end.
        CButtonMap::OnMouseMove(x, y);
        RefreshMenuBar();
        menuOpen = 1;
        // A pressed item takes precedence over a hovered one.
        if (activeIndex != -1) {
            ShowMenuPressed(activeIndex);
        } else if (hoverIndex != -1) {
            if (ShowMenuHover(hoverIndex))
                menuKeyCursor = hoverIndex;
        }
        dirty.Add(&kMenuStrip);
    } else if (!menuPressed) {
        // Leaving the strip closes the bar unless the button is held; then it stays until
        // MenuLButtonUp settles it.
        CloseMenu();
        hoverIndex = -1;
        activeIndex = -1;
    }
    // The sound plays on a change of item, not on each move, and not for disabled items.
    if (hoverIndex != menuLastHover && hoverIndex != -1) {
        if (g_menuEnabled[hoverIndex])
            PlaySe("se000");
    } else if (activeIndex != menuLastPressed && activeIndex != -1 && g_menuEnabled[activeIndex]) {
        PlaySe("se000");
    }
    menuLastHover = hoverIndex;
    menuLastPressed = activeIndex;
}

void CApp::MenuLButtonDown(int x, int y)
{
    if (y >= 0 && y < 32) {
        CButtonMap::OnLButtonDown(x, y);
        menuPressed = 1;
        RefreshMenuBar();
        if (activeIndex != -1 && g_menuEnabled[activeIndex]) {
            ShowMenuPressed(activeIndex);
            menuKeyCursor = activeIndex;
        }
        dirty.Add(&kMenuStrip);
    }
    menuLastPressed = activeIndex;
}

void CApp::MenuLButtonUp(int x, int y)
{
    CButtonMap::OnLButtonUp(x, y);
    menuPressed = 0;
    if (y >= 0 && y < 32) {
        if (activeIndex != -1 && g_menuEnabled[activeIndex]) {
            menuKeyCursor = activeIndex;
            ActivateMenuItem();
            // The pointer still rests on the strip, so without this the next move would open the
            // bar again.
            menuSuppressed = 1;
            CloseMenu();
        } else {
            RefreshMenuBar();
            if (hoverIndex != -1 && ShowMenuHover(hoverIndex))
                menuKeyCursor = hoverIndex;
        }
    } else {
        CloseMenu();
    }
    dirty.Add(&kMenuStrip);
}

void CApp::ShowMenuKeyCursor()
{
    RefreshMenuBar();
    ShowMenuHover(menuKeyCursor);
}

void CApp::MoveMenuKeyCursor(int step)
{
    int before = menuKeyCursor;
    int c = menuKeyCursor;
    // Wraps at both ends and passes over disabled items. In a scene replay, stepping right from 3
    // skips 4 and 5 and stops at 6; stepping left from -1 also gives 6. The guard bounds the
    // search to two rounds.
    for (int guard = 0; guard < kMenuItems * 2; ++guard) {
        c += step;
        if (c < 0)
            c = kMenuItems - 1;
        else if (c >= kMenuItems)
            c = 0;
        if (g_menuEnabled[c])
            break;
    }
    menuKeyCursor = c;
    if (c != before)
        PlaySe("se000");
}

void CApp::ActivateMenuItem()
{
    CSoundManager* sm = g_soundManager;
    // Mouse and keyboard share this path: the mouse handlers copy the clicked item into
    // menuKeyCursor first.
    switch (menuKeyCursor) {
    case 0:
    case 1:
    case 2:
        if (sm) {
            // Looping sounds are suspended, not stopped, so that closing the overlay can resume
            // them.
            sm->SuspendLoopingSe();
            sm->StopVoice();
        }
        PlaySe("se001");
        if (menuKeyCursor == 0)
            OpenSaveScreen();
        else if (menuKeyCursor == 1)
            OpenLoadScreen();
        else
            OpenSettings();
        break;
    case 3:
        PlaySe("se001");
        // Skip, read-skip and auto mode exclude one another, so turning to one switches off the
        // others.
        skipRead = false;
        _AutoOff();
        if (skipAll) {
            skipAll = false;
        } else {
            skipAll = true;
            if (sm && sm->IsFading())
                sm->FinishFade();
        }
        break;
    case 4:
        PlaySe("se001");
        skipAll = false;
        _AutoOff();
        if (skipRead) {
            _StopSkipping();
        } else {
            skipRead = true;
            if (sm && sm->IsFading())
                sm->FinishFade();
        }
        break;
    case 5:
        if (sm)
            sm->SuspendLoopingSe();
        PlaySe("se001");
        if (sm)
            sm->StopVoice();
        OpenTitleConfirm();
        break;
    case 6:
        PlaySe("se001");
        // The window is destroyed without asking only once both the resume point and the system
        // record are written.
        if (SaveResumePoint()) {
            CPlatform::Get().Window().Destroy();
        } else {
            // the resume point or the unlocks would be lost: the player decides
            CloseMenu();
            OpenQuitConfirm();
            if (confirm)
                confirm->SetNotice(kTextResumeNotSaved);
        }
        break;
    default:
        break;
    }
    // Clears the selection, so the next opening starts with no item chosen and its first hover is
    // heard. Callers must not read menuKeyCursor after this call.
    menuKeyCursor = activeIndex = hoverIndex = menuLastHover = menuLastPressed = -1;
}
