// The overlays that sit above a mode, and the mode objects other than the story, as the
// application object sees them. Each screen's own file implements it.
#pragma once

#include "graphics/ButtonMap.h"
#include "graphics/DirtyRect.h"
#include "graphics/ScreenProtocol.h"

class CSprite;
class CScript;

// Yes/no question over a frozen picture of the screen: 0 load, 1 save, 2 quit, 3 title.
class CConfirmDialog : public CButtonMap, public CScreenObject {
public:
    CConfirmDialog();
    ~CConfirmDialog() override;
    // Opens with the question `kind` over a copy of `snapshot` (a 640x480 sprite).
    void Open(int kind, CSprite* snapshot);
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown() override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void FlushDirty() override;
    HRESULT_T Draw(CPixelSurface* target) override;
    void CreateSurfaces() override;
    void ReleaseSurfaces() override;
    void RestoreSurfaces() override;

    CDirtyRect dirty;
    CSprite* panelSprite = nullptr;
    CSprite* buttonSprite = nullptr;
    int answer = 0;   // 0 none yet, 1 yes, 2 no
    int kind = 0;
    int lastHover = -1, lastPressed = -1, keyIndex = -1;
    int voiceIndex = 0;
};

// The save (kind 0) or load (kind 1) screen: 31 slots over the whole frame.
class CSaveLoadScreen : public CScreenObject {
public:
    explicit CSaveLoadScreen(int kind);
    ~CSaveLoadScreen() override;
    void Open();
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown() override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void OnWheelUp() override;
    void OnWheelDown() override;
    void FlushDirty() override;
    HRESULT_T Draw(CPixelSurface* target) override;
    void CreateSurfaces() override;
    void ReleaseSurfaces() override;
    void RestoreSurfaces() override;

    int kind;
    int outcome = 0;       // 0 open, 1 a slot was chosen, 2 closed
    int chosenSlot = -1;
    struct Impl;
    Impl* impl = nullptr;
};

// The settings screen; outcome 1 when the settings changed and were written, 2 closed.
class CSettingsScreen : public CScreenObject {
public:
    CSettingsScreen();
    ~CSettingsScreen() override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown() override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void FlushDirty() override;
    HRESULT_T Draw(CPixelSurface* target) override;
    void CreateSurfaces() override;
    void ReleaseSurfaces() override;
    void RestoreSurfaces() override;

    int outcome = 0;
    struct Impl;
    Impl* impl = nullptr;
};

// Mode objects. Update returns the next mode (the ending: nonzero while it runs).
class CLogo : public CScreenObject {
public:
    CLogo();
    ~CLogo() override;
    int Update() override;
    int step = 0;
    uint32_t deadline = 0;
};

class CMovie : public CScreenObject {
public:
    CMovie();
    ~CMovie() override;
    void Start();
    void Stop();   // the end of the movie: the player is torn down
    int Update() override;
    void OnLButtonUp(int x, int y) override;
    void OnKeyUp(int key) override;
    void FlushDirty() override;
    int nextMode = 2;
    struct Impl;
    Impl* impl = nullptr;
};

class CTitle : public CButtonMap, public CScreenObject {
public:
    CTitle();
    ~CTitle() override;
    int Update() override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void FlushDirty() override;
    HRESULT_T Draw(CPixelSurface* target) override;
    void CreateSurfaces() override;
    void ReleaseSurfaces() override;
    void RestoreSurfaces() override;

    int done = 0;
    int nextMode = 3;
    CDirtyRect dirty;
    CSprite* buttonSprite = nullptr;
    int lastHover = -1, lastPressed = -1, keyIndex = -1;
};

class CNameEntry : public CScreenObject {
public:
    CNameEntry();
    ~CNameEntry() override;
    void Start();
    void Finish();
    int Update() override;
    intptr_t OnImeMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    struct Impl;
    Impl* impl = nullptr;
};

class CEnding : public CScreenObject {
public:
    CEnding();
    ~CEnding() override;
    int Update() override;   // nonzero while the roll runs
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void FlushDirty() override;
    struct Impl;
    Impl* impl = nullptr;
};

class CExtras : public CScreenObject {
public:
    CExtras();
    ~CExtras() override;
    void Start();
    void Finish();
    int Update() override;
    int State() const;             // 2: picture view, 4: a scene replay plays
    CScript* SceneStory() const;   // the replay's story object while one plays
    bool SceneAllowsMenu() const;
    struct Impl;
    Impl* impl = nullptr;
};
