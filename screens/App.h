// The application object: the current mode and its object, the overlays above it, the
// cursor and menu-bar sprites, the top menu bar, and the routing of every window event.
#pragma once

#include <cstdint>

#include "graphics/ButtonMap.h"
#include "graphics/DirtyRect.h"
#include "graphics/ScreenProtocol.h"
#include "script/Rollback.h"

class CSprite;
class CScript;
class CTitle;
class CSaveLoadScreen;
class CSettingsScreen;
class CNameEntry;
class CExtras;
class CEnding;
class CLogo;
class CMovie;
class CConfirmDialog;
class CDisplayDevice;

enum AppMode {
    kModeLogo = 1,
    kModeMovie = 2,
    kModeTitle = 3,
    kModeNameEntry = 4,
    kModeStory = 5,
    kModeEnding = 6,
    kModeExtras = 7,
};

constexpr int kMenuItems = 7;
constexpr Rect kMenuStrip{0, 0, 640, 32};

class CApp : public CButtonMap {
public:
    CApp();
    ~CApp();

    void Initialize();
    void Update();
    void FlushDirty();
    HRESULT_T Draw(CPixelSurface* target);
    bool CreateSurfaces();
    bool ReleaseSurfaces();
    bool RestoreSurfaces();

    void OnMouseMove(int x, int y);
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnRButtonDown();
    void OnWheelUp();
    void OnWheelDown();
    void OnKeyDown(int key);
    void OnKeyUp(int key);
    // The keyboard went to another window: keys held now never send their key-up.
    void OnFocusLost();
    intptr_t OnImeMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    int MayPowerSuspend();
    void ShowCursorSprite();
    void HideCursorSprite();
    void OpenQuitConfirm();
    void OpenTitleConfirm();
    void OpenSaveScreen();
    void OpenLoadScreen();
    void OpenSettings();
    // Writes the resume point (slot 30) and the system record; false when either failed.
    bool SaveResumePoint();

    // The top menu bar.
    bool MenuAllowed();
    void RefreshMenuBar();
    int ShowMenuHover(int item);
    int ShowMenuPressed(int item);
    void MenuMouseMove(int x, int y);
    void MenuLButtonDown(int x, int y);
    void MenuLButtonUp(int x, int y);
    void ShowMenuKeyCursor();
    void MoveMenuKeyCursor(int step);
    void ActivateMenuItem();
    void CloseMenu();

    int Mode() const { return mode; }
    CScript* Story() const { return story; }

    CDirtyRect dirty;
    CSprite* cursorSprite = nullptr;
    CSprite* menuBarSprite = nullptr;
    CTitle* title = nullptr;
    CScript* story = nullptr;
    CSaveLoadScreen* saveLoad = nullptr;
    CSettingsScreen* settings = nullptr;
    CNameEntry* nameEntry = nullptr;
    CExtras* extras = nullptr;
    CEnding* ending = nullptr;
    CLogo* logo = nullptr;
    CMovie* movie = nullptr;
    CConfirmDialog* confirm = nullptr;
    int mode = kModeLogo;
    int menuLastHover = -1, menuLastPressed = -1;
    uint8_t menuOpen = 0, menuPressed = 0;
    int menuKeyCursor = -1;
    uint8_t menuSuppressed = 0;
    uint8_t confirmOpen = 0;
    int pendingLoadSlot = -1;
    CRollback rollback;   // the pages of the story (or scene replay) on the screen

    // Left / Right on a story page (AppRollback.cpp): false for any other key or screen.
    bool RollbackKey(int key);

private:
    CScript** _RollbackStory(const char** file);
    void _ObserveRollback();
    void _RollTo(int page);
    bool _RunMode();
    void _StopSkipping();
    void _ControlReleased();   // skipping ends, the menu bar shows it
    void _AutoOff();
    void _AfterConfirm();
    void _AfterSaveLoad();
    void _AfterSettings();
    void _CloseOverlay();
    void _ApplyBalance();
    CSprite* _Snapshot(bool detachCursor);
    CScreenObject* _ModeObject() const;
    Rect cursorRect_{0, 0, 32, 32};
    bool wasBusy_ = false;
};

extern CApp* g_app;
// The seven enabled flags of the menu bar (items 0-5 start disabled, item 6 enabled).
extern uint8_t g_menuEnabled[kMenuItems];
// Set while the opening movie plays; the frame loop and the window procedure read it.
extern bool g_moviePlaying;
