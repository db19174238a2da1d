/*
 * Runs the program as a set of modes, each with an object made when Update first needs it and
 * deleted when it finishes. Confirmation, save/load and settings overlays sit above the mode.
 * Mouse and key events are offered to the confirmation, then save/load, then settings, then the
 * menu bar, and last the mode object. An overlay does not close itself: it records an answer or
 * outcome, and the matching _After method acts on it and deletes the overlay. A pointer being
 * non-null is what marks an object as present, so deletion must also clear the pointer.
 */
#include "screens/App.h"

#include <cstdlib>
#include <strings.h>

#include "base/Program.h"
#include "base/ReportError.h"
#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "platform/Platform.h"
#include "platform/Random.h"
#include "resource/GraphicArchive.h"
#include "save/SaveData.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "script/ScriptSave.h"
#include "sound/SoundManager.h"

CApp* g_app = nullptr;
bool g_moviePlaying = false;

namespace {
// "スクリプトファイルの読み込みに失敗しました"
const char kScriptLoadFailed[] =
    "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E"
    "\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

// With no transition object nothing counts as busy, so callers need no null test of their own.
bool TransitionBusy() { return g_transition && g_transition->busy; }

// Takes the pointer by reference so that the caller's own member becomes null, not a copy.
// Deleting a null pointer does nothing, so absent objects can be passed too.
template <class T>
void Delete(T*& p)
{
    delete p;
    p = nullptr;
}
}  // namespace

CApp::CApp()
{
    // the top menu bar's seven buttons
    static const Rect menuRects[kMenuItems] = {
        {126, 0, 206, 32}, {206, 0, 286, 32}, {286, 0, 366, 32}, {366, 0, 446, 32},
        {446, 0, 526, 32}, {526, 0, 606, 32}, {606, 0, 640, 32},
    };
    SetButtonRects(menuRects, kMenuItems);
    for (int i = 0; i < kMenuItems; ++i)
        g_menuEnabled[i] = i == 6;
    // Without a config the archive is opened by its bare file name.
    g_transition = new CTransition();
    g_transition->Open(g_config ? g_config->DataFile("mask.arc") : "mask.arc");
    OpenArchives();
    SeedRandom(CPlatform::Get().RandomSeed());
    mode = kModeLogo;
}

CApp::~CApp()
{
    // Mode objects and overlays go first, while g_transition, g_saveData and g_screen, which are
    // deleted further down, still exist for their destructors.
    Delete(title);
    Delete(story);
    Delete(saveLoad);
    Delete(settings);
    Delete(nameEntry);
    Delete(extras);
    Delete(ending);
    Delete(logo);
    // As in Update, a movie is stopped before its object is deleted.
    if (movie)
        movie->Stop();
    Delete(movie);
    Delete(confirm);
    cursorSprite = DeleteSprite(cursorSprite);
    menuBarSprite = DeleteSprite(menuBarSprite);
    if (g_transition) {
        g_transition->Close();
        Delete(g_transition);
    }
    CloseArchives();
    Delete(g_saveData);
    Delete(g_screen);
    // Another CApp that has taken over the global pointer is left in place.
    if (g_app == this)
        g_app = nullptr;
}

// Second stage of set-up, after the constructor has opened the archives. Until it has run, the
// cursor and menu-bar sprites are null, so code that may run earlier has to test them.
void CApp::Initialize()
{
    cursorSprite = NewSprite(0);
    cursorSprite->Load("sg004", 1, 0, 0, 0, 0);
    cursorSprite->SetColorKeyCorner(2);
    cursorRect_ = {0, 0, 32, 32};
    menuBarSprite = NewSprite(kMenuItems);
    menuBarSprite->Load("sg005", 0, 0, 0, 1, 0);
    g_screen = new CScreen();
    // Without a config, transitions are off.
    g_screen->transitionsEnabled = g_config && g_config->effects == 1;
    g_saveData = new CSaveData();
}

// Clears all three flags together. The looks of menu items 3 and 4 follow skipAll and skipRead, so
// an open bar needs RefreshMenuBar afterwards, as _ControlReleased does.
void CApp::_StopSkipping()
{
    skipAll = false;
    skipRead = false;
    skipActive = false;
}

// The auto state is held both in autoFlag and in the running script, so both are cleared. In the
// extras the script is the scene replay's, elsewhere it is `story`.
void CApp::_AutoOff()
{
    autoFlag = false;
    if (mode == kModeExtras) {
        if (extras && extras->SceneStory())
            extras->SceneStory()->SetAutoMode(0, 0);
    } else if (story) {
        story->SetAutoMode(0, 0);
    }
}

// The gauge setting lives in the script object, so it is applied to each new story and again when
// settings close with outcome 1. Without a config the gauge is off.
void CApp::_ApplyBalance()
{
    if (story)
        story->SetGaugeEnabled(g_config && g_config->balance == 1);
}

// Null in logo mode, which has no case here, and also when the current mode's object has not been
// made yet. Callers must test the result.
CScreenObject* CApp::_ModeObject() const
{
    switch (mode) {
    case kModeMovie: return movie;
    case kModeTitle: return title;
    case kModeNameEntry: return nameEntry;
    case kModeStory: return story;
    case kModeEnding: return ending;
    case kModeExtras: return extras;
    default: return nullptr;
    }
}

void CApp::Update()
{
    if (g_soundManager)
        g_soundManager->Update();

    // The movie and the ending run ahead of the overlay and transition checks below, so they go on
    // under a dialog. The other modes wait.
    if (mode == kModeMovie) {
        // The first frame only makes and starts the movie; its Update, which returns the next
        // mode, is called from the following frame on.
        if (!movie) {
            movie = new CMovie();
            movie->Start();
            HideCursorSprite();
        } else {
            mode = movie->Update();
            if (mode != kModeMovie) {
                MarkFrameDirty(&kFullFrame);
                movie->Stop();
                Delete(movie);
            }
        }
    } else if (mode == kModeEnding) {
        if (!ending) {
            ending = new CEnding();
            HideCursorSprite();
        }
        // The ending reports with false that it is over. Control then falls through, so with no
        // overlay, open menu or transition in the way the title is made in this same call.
        if (!ending->Update()) {
            MarkFrameDirty(&kFullFrame);
            Delete(ending);
            mode = kModeTitle;
        }
    }

    // Save/load and settings freeze everything below, including wasBusy_, which keeps its value
    // from before the overlay opened.
    if (saveLoad || settings)
        return;
    bool busy = TransitionBusy();
    if (menuOpen || confirm) {
        // True just on the frame a transition ends. RefreshMenuBar disables items 0 to 5 while one
        // is busy, so an open bar would stay greyed out without this second refresh.
        if (!busy && wasBusy_ && MenuAllowed()) {
            RefreshMenuBar();
            // rebuilt under the dialog, a closed bar stays hidden
            if (!menuOpen && menuBarSprite)
                menuBarSprite->visible = 0;
            dirty.Add(&kMenuStrip);
        }
        wasBusy_ = busy;
        return;
    }
    wasBusy_ = busy;
    if (busy)
        return;
    // A mode that hands over at once gets another pass in this frame. If the title returns
    // kModeStory, pass one deletes the title and pass two makes the story. The limit of eight
    // keeps modes that go on handing over from hanging the frame.
    for (int guard = 0; guard < 8 && _RunMode(); ++guard) {
    }
    // Runs after the mode, so it sees the story as this frame left it; the early returns above
    // skip it while an overlay, the menu or a transition is up.
    _ObserveRollback();
}

// One run of the current mode; true when the next mode's object must be made at once.
bool CApp::_RunMode()
{
    // Logo and name entry return false even after switching, so the next mode's object waits for a
    // later Update. Title, story and extras return true to avoid a frame with no mode object,
    // except when the story leads to the ending.
    switch (mode) {
    case kModeLogo:
        if (!logo) {
            logo = new CLogo();
            HideCursorSprite();
        }
        mode = logo->Update();
        if (mode != kModeLogo) {
            MarkFrameDirty(&kFullFrame);
            Delete(logo);
        }
        return false;
    case kModeTitle:
        if (!title) {
            title = new CTitle();
            ShowCursorSprite();
        }
        mode = title->Update();
        if (mode != kModeTitle) {
            MarkFrameDirty(&kFullFrame);
            Delete(title);
            return true;
        }
        return false;
    case kModeNameEntry:
        if (!nameEntry) {
            nameEntry = new CNameEntry();
            nameEntry->Start();
        }
        mode = nameEntry->Update();
        if (mode != kModeNameEntry) {
            MarkFrameDirty(&kFullFrame);
            nameEntry->Finish();
            Delete(nameEntry);
        }
        return false;
    case kModeStory: {
        if (!story) {
            story = new CScript();
            if (!story->OpenScript(g_config ? g_config->DataFile("main.sct") : "main.sct")) {
                ReportError(kScriptLoadFailed);
                return false;
            }
            // Must come after the new script exists, since the setting is stored in it.
            _ApplyBalance();
            // Set by _AfterSaveLoad when a slot was chosen; -1 means the story starts from the
            // beginning. It is reset below so that a later new story does not load the slot again.
            if (pendingLoadSlot != -1) {
                LoadScriptSlot(*story, pendingLoadSlot);
                // The last slot is recorded one higher than the index, so slot 0 is stored as 1.
                // The resume slot is not a choice from the list and is not recorded.
                if (pendingLoadSlot != kResumeSlot && g_saveData)
                    g_saveData->SetLastSlot(pendingLoadSlot + 1);
                pendingLoadSlot = -1;
                // A fade still under way, such as the one _AfterSaveLoad starts, is ended before
                // the next one begins.
                if (g_screen) {
                    g_screen->EndFade();
                    g_screen->SetTransitionKind(1);
                    g_screen->Fade(4);
                }
                return false;
            }
            // a story entered without a slot to load runs in the frame it was made
        }
        if (story->Ended())
            return false;
        mode = story->Update();
        // The story stays while it names its own mode and has not ended. One that has ended but
        // still names kModeStory is deleted too, and the next pass opens a fresh script.
        if (mode == kModeStory && !story->Ended())
            return false;
        MarkFrameDirty(&kFullFrame);
        _AutoOff();
        Delete(story);
        // With -1 the next item hovered or pressed counts as new in MenuMouseMove, so its sound
        // plays.
        menuLastHover = menuLastPressed = -1;
        // The ending is made by Update before the _RunMode loop, so another pass now would find
        // nothing to do.
        return mode != kModeEnding;
    }
    case kModeExtras:
        if (!extras) {
            extras = new CExtras();
            extras->Start();
        }
        mode = extras->Update();
        if (mode != kModeExtras) {
            MarkFrameDirty(&kFullFrame);
            extras->Finish();
            Delete(extras);
            menuLastHover = menuLastPressed = -1;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Passes the changed regions on from the bottom up: screen layers, mode object, dialog, overlay,
// and last the application's own region for cursor and menu bar.
void CApp::FlushDirty()
{
    if (g_screen)
        g_screen->Update();
    if (CScreenObject* m = _ModeObject())
        m->FlushDirty();
    if (confirm)
        confirm->FlushDirty();
    if (saveLoad)
        saveLoad->FlushDirty();
    else if (settings)
        settings->FlushDirty();
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

HRESULT_T CApp::Draw(CPixelSurface* target)
{
    HRESULT_T r = TB_OK;
    // A part that fails does not stop the rest from being drawn. The result is the last value
    // other than TB_OK.
    auto keep = [&](HRESULT_T v) {
        if (v != TB_OK)
            r = v;
    };
    // Save/load and settings replace the whole picture: neither the screen layers nor the mode
    // object nor the menu bar is drawn beneath them.
    if (saveLoad || settings) {
        keep(saveLoad ? saveLoad->Draw(target) : settings->Draw(target));
        if (confirm)
            keep(confirm->Draw(target));
    } else {
        if (g_screen)
            keep(g_screen->Draw(target));
        switch (mode) {
        case kModeTitle:
        case kModeNameEntry:
        case kModeStory:
        case kModeExtras:
            if (CScreenObject* m = _ModeObject())
                keep(m->Draw(target));
            break;
        default:
            break;
        }
        // A dialog takes the place of the menu bar. This also decides what _Snapshot captures: the
        // bar is in the picture when no dialog exists yet, and left out when one does.
        if (confirm)
            keep(confirm->Draw(target));
        else if (menuBarSprite)
            keep(menuBarSprite->Draw(target));
    }
    // Drawn last so that the cursor lies above everything else.
    if (cursorSprite)
        keep(cursorSprite->Draw(target));
    return r;
}

bool CApp::CreateSurfaces()
{
    // All three surface methods raise this flag before touching any surface, so the transition can
    // tell that the ones it works with have changed.
    if (g_transition)
        g_transition->surfacesChanged = 1;
    CDisplayDevice* dev = &CPlatform::Get().Display();
    if (cursorSprite) {
        cursorSprite->CreateSurfaces(dev);
        // The colour key is set again once the surfaces have been created anew, as Initialize did
        // after loading.
        cursorSprite->SetColorKeyCorner(2);
    }
    if (menuBarSprite) {
        menuBarSprite->CreateSurfaces(dev);
        menuBarSprite->SetColorKeyCorner(2);
    }
    if (saveLoad)
        saveLoad->CreateSurfaces();
    else if (settings)
        settings->CreateSurfaces();
    if (g_screen)
        g_screen->CreateSurfaces(dev);
    if (mode == kModeTitle || mode == kModeStory || mode == kModeNameEntry || mode == kModeExtras)
        if (CScreenObject* m = _ModeObject())
            m->CreateSurfaces();
    // The dialog sits on a picture of the frame, which has to be drawn again. This must stay last:
    // _Snapshot calls Draw, which needs the surfaces created above.
    if (confirm) {
        CSprite* snap = _Snapshot(false);
        confirm->Open(confirm->kind, snap);
        DeleteSprite(snap);
    }
    return true;
}

// Returns true whatever the single parts do; their results are not looked at. The same holds for
// CreateSurfaces and RestoreSurfaces.
bool CApp::ReleaseSurfaces()
{
    if (g_transition)
        g_transition->surfacesChanged = 1;
    if (cursorSprite)
        cursorSprite->ReleaseSurfaces();
    if (menuBarSprite)
        menuBarSprite->ReleaseSurfaces();
    if (confirm)
        confirm->ReleaseSurfaces();
    if (saveLoad)
        saveLoad->ReleaseSurfaces();
    else if (settings)
        settings->ReleaseSurfaces();
    if (g_screen)
        g_screen->ReleaseSurfaces();
    if (CScreenObject* m = _ModeObject())
        m->ReleaseSurfaces();
    return true;
}

bool CApp::RestoreSurfaces()
{
    if (g_transition)
        g_transition->surfacesChanged = 1;
    if (cursorSprite)
        cursorSprite->RestoreSurfaces();
    if (menuBarSprite)
        menuBarSprite->RestoreSurfaces();
    if (confirm)
        confirm->RestoreSurfaces();
    if (saveLoad)
        saveLoad->RestoreSurfaces();
    else if (settings)
        settings->RestoreSurfaces();
    if (g_screen)
        g_screen->RestoreSurfaces();
    if (CScreenObject* m = _ModeObject())
        m->RestoreSurfaces();
    return true;
}

// A 640x480 picture of the frame as it is now, for the confirmation dialog to sit on.
CSprite* CApp::_Snapshot(bool detachCursor)
{
    // The caller owns the returned sprite; the callers here release it with DeleteSprite once the
    // dialog has been opened with it.
    CSprite* snap = NewSprite(0);
    snap->CreateBlank(Size{640, 480}, 0);
    CSprite* cursor = cursorSprite;
    // Draw skips a null cursor, so the pointer is taken away for the length of the snapshot and
    // put back below. Otherwise a still cursor would remain in the dialog's background.
    if (detachCursor)
        cursorSprite = nullptr;
    // the whole frame is drawn into the snapshot, whatever the frame region holds
    MarkFrameDirty(&kFullFrame);
    // The back buffer is global, so it is pointed at the snapshot just for this drawing and must
    // be restored before any other drawing happens.
    CPixelSurface* prev = FrameBackBuffer();
    SetBackBuffer(snap->GetSurface());
    Draw(snap->GetSurface());
    SetBackBuffer(prev);
    ClearBackBufferDrawn();
    // The drawing above went to the snapshot, so the whole real frame is marked for redrawing.
    MarkFrameDirty(&kFullFrame);
    cursorSprite = cursor;
    return snap;
}

// ---- event routing ----

void CApp::OnMouseMove(int x, int y)
{
    // Both the old and the new place need redrawing, one to erase the cursor and one to show it. A
    // move from (0, 0) to (100, 50) adds {0, 0, 32, 32} and {100, 50, 132, 82}.
    dirty.Add(&cursorRect_);
    cursorRect_ = {x, y, x + 32, y + 32};
    dirty.Add(&cursorRect_);
    if (cursorSprite)
    {
        cursorSprite->x = x;
        cursorSprite->y = y;
    }
    // Choosing an item with the mouse suppresses the bar so that it does not reopen under the
    // resting pointer. Leaving the strip lifts this: y = 31 is still inside, y = 32 is out.
    if (menuSuppressed && y >= 32)
        menuSuppressed = 0;
    if (confirm)
        return confirm->OnMouseMove(x, y);
    if (saveLoad)
        return saveLoad->OnMouseMove(x, y);
    if (settings)
        return settings->OnMouseMove(x, y);
    // An open bar gets moves from the whole window, not just the strip, because MenuMouseMove
    // closes it when the pointer leaves.
    if ((menuOpen || (y >= 0 && y < 32)) && MenuAllowed() && !menuSuppressed)
        return MenuMouseMove(x, y);
    if (TransitionBusy())
        return;
    if (mode == kModeTitle || mode == kModeNameEntry || mode == kModeStory || mode == kModeExtras)
        if (CScreenObject* m = _ModeObject())
            m->OnMouseMove(x, y);
}

// Calls no _After method: overlays are settled on button up, right button down and key up.
void CApp::OnLButtonDown(int x, int y)
{
    if (confirm)
        return confirm->OnLButtonDown(x, y);
    if (saveLoad)
        return saveLoad->OnLButtonDown(x, y);
    if (settings)
        return settings->OnLButtonDown(x, y);
    if ((menuOpen || (y >= 0 && y < 32)) && MenuAllowed() && !menuSuppressed)
        return MenuLButtonDown(x, y);
    if (TransitionBusy() || mode == kModeMovie || mode == kModeLogo)
        return;
    if (CScreenObject* m = _ModeObject())
        m->OnLButtonDown(x, y);
}

void CApp::OnLButtonUp(int x, int y)
{
    if (confirm) {
        // _AfterConfirm may delete the dialog, so nothing may use `confirm` after it. The
        // save/load and settings branches follow the same pattern.
        confirm->OnLButtonUp(x, y);
        return _AfterConfirm();
    }
    if (saveLoad) {
        saveLoad->OnLButtonUp(x, y);
        return _AfterSaveLoad();
    }
    if (settings) {
        settings->OnLButtonUp(x, y);
        return _AfterSettings();
    }
    if (menuOpen && !menuSuppressed)
        return MenuLButtonUp(x, y);
    if (TransitionBusy() || mode == kModeLogo)
        return;
    if (CScreenObject* m = _ModeObject())
        m->OnLButtonUp(x, y);
}

void CApp::OnRButtonDown()
{
    if (confirm) {
        confirm->OnRButtonDown();
        return _AfterConfirm();
    }
    if (saveLoad) {
        saveLoad->OnRButtonDown();
        return _AfterSaveLoad();
    }
    if (settings) {
        settings->OnRButtonDown();
        return _AfterSettings();
    }
    if (menuOpen)
        return CloseMenu();
    // right clicks reach the mode even while a transition plays
    switch (mode) {
    case kModeNameEntry:
    case kModeStory:
    case kModeExtras:
        if (CScreenObject* m = _ModeObject())
            m->OnRButtonDown();
        break;
    case kModeEnding:
        // The ending gets a right click as a complete left click, press and release, at (0, 0).
        if (ending) {
            ending->OnLButtonDown(0, 0);
            ending->OnLButtonUp(0, 0);
        }
        break;
    default:
        break;
    }
}

// The wheel reaches a running script, either the story's or the scene replay's, and is dropped
// while a transition or an overlay is up.
void CApp::OnWheelUp()
{
    if (TransitionBusy() || confirm || saveLoad || settings)
        return;
    if (mode == kModeStory && story)
        story->OnWheelUp();
    else if (mode == kModeExtras && extras && extras->State() == 4 && extras->SceneStory())
        extras->SceneStory()->OnWheelUp();
}

void CApp::OnWheelDown()
{
    if (TransitionBusy() || confirm || saveLoad || settings)
        return;
    if (mode == kModeStory && story)
        story->OnWheelDown();
    else if (mode == kModeExtras && extras && extras->State() == 4 && extras->SceneStory())
        extras->SceneStory()->OnWheelDown();
}

void CApp::OnKeyDown(int key)
{
    if (confirm)
        return confirm->OnKeyDown(key);
    if (saveLoad)
        return saveLoad->OnKeyDown(key);
    if (settings)
        return settings->OnKeyDown(key);
    if (key == VK_CONTROL) {
        controlHeld = true;
        skipRead = false;
        skipActive = false;
        _AutoOff();
        // A held key repeats its key-down, and the skipAll test lets just the first one through.
        // Skipping already switched on from the menu is left on here, but releasing Control ends
        // it as well.
        if (mode != kModeLogo && mode != kModeMovie && mode != kModeEnding && !skipAll) {
            skipAll = true;
            if (menuOpen) {
                RefreshMenuBar();
                dirty.Add(&kMenuStrip);
            }
            // A music fade in progress is brought to its end at once, so that skipping does not
            // wait for it.
            if (g_soundManager && g_soundManager->IsFading())
                g_soundManager->FinishFade();
        }
        return;
    }
    if (menuOpen) {
        // Return only shows the pressed look here; the item is carried out when the key comes up,
        // in OnKeyUp.
        if (key == VK_RETURN)
            ShowMenuPressed(menuKeyCursor);
        else if (key == VK_LEFT || key == VK_RIGHT) {
            MoveMenuKeyCursor(key == VK_LEFT ? -1 : 1);
            ShowMenuKeyCursor();
        }
        dirty.Add(&kMenuStrip);
        return;
    }
    if (TransitionBusy())
        return;
    // Page rollback gets the key before the mode does; keys it does not use go on to the mode
    // object.
    if (RollbackKey(key))
        return;
    if (CScreenObject* m = _ModeObject())
        m->OnKeyDown(key);
}

void CApp::_ControlReleased()
{
    controlHeld = false;
    _StopSkipping();
    if (menuOpen) {
        RefreshMenuBar();
        dirty.Add(&kMenuStrip);
    }
}

void CApp::OnFocusLost()
{
    // a Control held as the window lost the keyboard is released elsewhere: skipping ends
    if (controlHeld)
        _ControlReleased();
}

void CApp::OnKeyUp(int key)
{
    if (key == VK_CONTROL && (confirm || saveLoad || settings)) {
        // the overlay takes the key, but skipping lasts only while Control is held
        controlHeld = false;
        _StopSkipping();
    }
    if (confirm) {
        confirm->OnKeyUp(key);
        return _AfterConfirm();
    }
    if (saveLoad) {
        saveLoad->OnKeyUp(key);
        return _AfterSaveLoad();
    }
    if (settings) {
        settings->OnKeyUp(key);
        return _AfterSettings();
    }
    if (key == VK_CONTROL)
        return _ControlReleased();
    if (key == VK_MENU) {
        if (!MenuAllowed())
            return;
        // Alt toggles the bar. Opened this way it starts with no item selected, since
        // ShowMenuHover ignores -1.
        if (menuOpen) {
            CloseMenu();
        } else if (mode != kModeTitle) {
            menuKeyCursor = -1;
            menuOpen = 1;
            ShowMenuKeyCursor();
            dirty.Add(&kMenuStrip);
        }
        return;
    }
    if (menuOpen) {
        if (key == VK_RETURN) {
            // Must precede CloseMenu in effect only for the chosen item: with menuKeyCursor at -1
            // nothing is carried out and Return just closes the bar.
            ActivateMenuItem();
            CloseMenu();
        } else if (key == VK_ESCAPE) {
            CloseMenu();
        }
        return;
    }
    if (TransitionBusy())
        return;
    if (CScreenObject* m = _ModeObject())
        m->OnKeyUp(key);
}

intptr_t CApp::OnImeMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // Input-method messages matter to the name entry alone; in other modes the default window
    // procedure gets them.
    if (mode == kModeNameEntry && nameEntry)
        return nameEntry->OnImeMessage(msg, wParam, lParam);
    return CPlatform::Get().Window().DefProc(msg, wParam, lParam);
}

// Returns 0 to refuse suspending while the movie, auto mode or the story's ending plays on without
// input from the player.
int CApp::MayPowerSuspend()
{
    if (mode == kModeMovie)
        return 0;
    if (story && (story->AutoMode() || story->Substate() == CScript::kEnding))
        return 0;
    return 1;
}

void CApp::ShowCursorSprite()
{
    if (cursorSprite)
        cursorSprite->visible = 1;
    dirty.Add(&cursorRect_);
}

void CApp::HideCursorSprite()
{
    if (cursorSprite)
        cursorSprite->visible = 0;
    dirty.Add(&cursorRect_);
}

// ---- overlays ----

void CApp::OpenQuitConfirm()
{
    if (confirm)
        return;
    confirm = new CConfirmDialog();
    // The dialog already exists here, so Draw, called by _Snapshot, takes its dialog branch and
    // leaves out the menu bar. CConfirmDialog::Draw therefore has to work before Open.
    CSprite* snap = _Snapshot(true);
    confirm->Open(2, snap);
    DeleteSprite(snap);
    confirmOpen = 1;
    // An answer of 0 means undecided, and _AfterConfirm does nothing until it changes.
    confirm->answer = 0;
    // Logo, movie and ending hide the cursor, but the dialog needs it. _AfterConfirm hides it
    // again for those modes.
    if (cursorSprite && !cursorSprite->visible)
        ShowCursorSprite();
    dirty.Add(&kFullFrame);
}

void CApp::OpenTitleConfirm()
{
    if (!story || confirm)
        return;
    // Taken before the dialog is made, so unlike the quit dialog's picture this one can include
    // the menu bar.
    CSprite* snap = _Snapshot(false);
    snap->visible = 0;
    confirm = new CConfirmDialog();
    confirm->Open(3, snap);
    confirmOpen = 1;
    DeleteSprite(snap);
    confirm->answer = 0;
    dirty.Add(&kFullFrame);
}

void CApp::OpenSaveScreen()
{
    if (saveLoad)
        return;
    saveLoad = new CSaveLoadScreen(0);
    saveLoad->Open();
    dirty.Add(&kFullFrame);
}

void CApp::OpenLoadScreen()
{
    if (saveLoad)
        return;
    saveLoad = new CSaveLoadScreen(1);
    saveLoad->Open();
    dirty.Add(&kFullFrame);
}

void CApp::OpenSettings()
{
    if (settings)
        return;
    settings = new CSettingsScreen();
    dirty.Add(&kFullFrame);
}

bool CApp::SaveResumePoint()
{
    // With no story there is nothing to put in the resume slot, and that counts as success.
    bool ok = !story || SaveScriptSlot(*story, kResumeSlot);
    // WriteSystem stands on the left of && so that the system record is written even when the
    // resume slot failed.
    if (g_saveData)
        ok = g_saveData->WriteSystem() && ok;
    return ok;
}

void CApp::_AfterConfirm()
{
    if (!confirm || confirm->answer == 0)
        return;
    if (mode == kModeLogo || mode == kModeMovie || mode == kModeEnding ||
        (mode == kModeExtras && extras && extras->State() == 2))
        HideCursorSprite();
    confirmOpen = 0;
    int kind = confirm->kind;
    if (confirm->answer == 1) {
        if (kind == 2) {
            // Closing is left to the posted message, so this handler still goes on to delete the
            // dialog.
            CPlatform::Get().Window().Post(WM_CLOSE, 0, 1);
        } else if (kind == 3) {
            Delete(story);
            menuLastHover = menuLastPressed = -1;
            // The title object is not made here; _RunMode does that on a later Update.
            mode = kModeTitle;
            if (g_screen) {
                g_screen->SetTransitionKind(1);
                g_screen->SetNextTransitionParams(0, 0, 20, 6);
                g_screen->ChangeLayer(0, "sg001", 1, 0, 0, 0, -1, -1, -1, -1);
            }
            _StopSkipping();
            menuOpen = 0;
            if (menuBarSprite)
                menuBarSprite->visible = 0;
            if (g_soundManager) {
                g_soundManager->StopSe(nullptr);
                // With effects off the music stops at once; otherwise it fades out, provided a
                // track is set.
                if (g_config && g_config->effects == 0)
                    g_soundManager->StopBgm();
                else if (g_soundManager->GetBgmName())
                    g_soundManager->FadeOutBgm(7);
            }
        }
    } else if (kind == 3 && g_soundManager) {
        // Staying in the story brings back the looping sounds that ActivateMenuItem suspended
        // before opening this dialog.
        g_soundManager->ResumeLoopingSe();
    }
    Delete(confirm);
    // Moves went to the dialog while it was open, so the pointer position is sent again for
    // whatever lies beneath.
    RepostMousePosition();
    dirty.Add(&kFullFrame);
}

void CApp::_CloseOverlay()
{
    menuOpen = 0;
    if (menuBarSprite)
        menuBarSprite->visible = 0;
    dirty.Add(&kFullFrame);
}

void CApp::_AfterSaveLoad()
{
    // Outcome 0 means the screen is still in use. Outcome 1 carries out the save or load, and
    // other values just close it.
    if (!saveLoad || saveLoad->outcome == 0)
        return;
    bool resume = true;
    if (saveLoad->outcome == 1 && saveLoad->kind == 0) {
        // a save that did not happen keeps the screen open and says so; the old file and
        // the last slot stay as they were
        bool refused = false;
        if (!story || !SaveScriptSlot(*story, saveLoad->chosenSlot, &refused)) {
            saveLoad->SaveFailed(refused || !story);
            return;
        }
    } else if (saveLoad->outcome == 1 && saveLoad->kind == 1) {
        // Only notes the slot. The current story or title is dropped and the mode set to
        // kModeStory, so that _RunMode makes a new script and loads the slot into it.
        pendingLoadSlot = saveLoad->chosenSlot;
        if (story)
            Delete(story);
        else if (title)
            Delete(title);
        // With effects on, the load screen is painted into layer 0 first, so the fade starts from
        // the picture the player was looking at.
        if (g_config && g_config->effects == 1 && g_screen) {
            if (CPixelSurface* layer0 = g_screen->layers[0] ? g_screen->layers[0]->GetSurface() : nullptr) {
                MarkFrameDirty(&kFullFrame);
                CPixelSurface* prev = FrameBackBuffer();
                SetBackBuffer(layer0);
                saveLoad->Draw(layer0);
                SetBackBuffer(prev);
                ClearBackBufferDrawn();
                g_screen->ShowLayer(0, 1);
            }
        }
        _StopSkipping();
        if (g_screen) {
            g_screen->SetTransitionKind(1);
            g_screen->Fade(3);
        }
        if (g_soundManager) {
            g_soundManager->StopVoice();
            g_soundManager->StopSe(nullptr);
            if (g_config && g_config->effects == 0)
                g_soundManager->StopBgm();
            else if (g_soundManager->GetBgmName())
                g_soundManager->FadeOutBgm(7);
        }
        mode = kModeStory;
        // The old story's sounds were stopped for good above, so there is nothing to resume.
        resume = false;
    }
    if (resume && g_soundManager)
        g_soundManager->ResumeLoopingSe();
    Delete(saveLoad);
    _CloseOverlay();
}

void CApp::_AfterSettings()
{
    if (!settings || settings->outcome == 0)
        return;
    // The balance setting is applied to a running story at once; with no story _ApplyBalance does
    // nothing, and the next one picks it up when made.
    if (settings->outcome == 1)
        _ApplyBalance();
    Delete(settings);
    _CloseOverlay();
    if (g_soundManager)
        g_soundManager->ResumeLoopingSe();
}
