// The overlays that sit above a mode, and the mode objects other than the story, as the
// application object sees them. Each screen's own file implements it.
#pragma once

#include <string>

#include "config/Config.h"
#include "graphics/ButtonMap.h"
#include "graphics/DirtyRect.h"
#include "graphics/ScreenProtocol.h"
#include "screens/NoticeLine.h"

class CSprite;
class CScript;
class CMessageWindow;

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

    // A line above the question saying why it is asked (the quit after a failed resume save).
    void SetNotice(const char* text);

    CDirtyRect dirty;
    CNoticeLine notice;
    CSprite* panelSprite = nullptr;
    CSprite* buttonSprite = nullptr;
    int answer = 0;   // 0 none yet, 1 yes, 2 no
    int kind = 0;
    int lastHover = -1, lastPressed = -1, keyIndex = -1;
    int voiceIndex = 0;
};

// The save (kind 0) or load (kind 1) screen: 31 slots over the whole frame, ten rows a page
// on three pages and the resume slot as an eleventh row.
class CSaveLoadScreen : public CButtonMap, public CScreenObject {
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

    // Button b can be chosen (rows of empty slots and the resume row of the save kind cannot).
    bool Enabled(int b) const;
    // The slot of row i (0..9 on the current page, 10 the resume slot).
    int SlotOfRow(int row) const;
    // The text of slot s's row ("" for a slot without a game).
    std::string RowText(int slot) const;
    // The chosen save was not made: the screen stays open with the rows read again and a
    // notice saying why (`refused`: the story cannot be saved at this point).
    void SaveFailed(bool refused);

    int kind;
    int page = 0;
    int slotUsed[31] = {};
    int lastHover = -1, lastPressed = -1;
    int keyHighlight = -1;
    int outcome = 0;       // 0 open, 1 a slot was chosen, 2 closed
    int chosenSlot = -1;
    int dialogOpen = 0;
    CConfirmDialog* dialog = nullptr;
    CNoticeLine notice;   // a save that did not happen, told under the rows
    CDirtyRect dirty;
    CSprite* background = nullptr;
    CSprite* buttons = nullptr;
    CSprite* rowText = nullptr;
    CMessageWindow* text = nullptr;

private:
    void _RenderRows();
    void _LayoutRows();
    void _ShowPieces();
    void _EvaluateDialog();
    void _ReopenDialog();
    void _Close();
};

// The settings screen; outcome 1 after OK (the settings were written when they changed),
// 2 after Cancel.
class CSettingsScreen : public CButtonMap, public CScreenObject {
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

    void RefreshIndicators();
    void UpdateMarker(int x, int y);   // by mouse position
    void UpdateMarkerByFocus();

    CDirtyRect dirty;
    CSprite* background = nullptr;
    CSprite* indicators = nullptr;
    CSprite* marker = nullptr;
    int outcome = 0;
    CSettingsBlock saved;
    CSettingsBlock edited;
    int lastHover = -1, lastPressed = -1;
    int focus = -1;
    int markerRow = -1;
    const char* sampleVoice = nullptr;
    bool arrowChanged = false;   // an arrow key changed a value; its release applies the sound

private:
    void _SetMarkerRow(int row);
    void _Cancel();
    void _ApplyLevelSound(int row);
    void _FocusRow(int row);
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

class CMessageWindow;

// The hero's family and given name, six full-width characters each, typed through the input
// method; the composition is drawn by the screen itself.
class CNameEntry : public CButtonMap, public CScreenObject {
public:
    CNameEntry();
    ~CNameEntry() override;
    void Start();
    void Finish();
    int Update() override;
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
    intptr_t OnImeMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    void SetIme(bool open);
    void SetTextFocus(bool on);
    void FocusField(int field);
    void PlaceCaret(int position);
    void RenderNames();
    void RenderComposition();
    void InsertResult(const char* result);
    void DeleteChar(bool forward);
    void StoreNames(bool ok);

    int nextMode = 4;
    CSprite* familySprite = nullptr;
    CSprite* givenSprite = nullptr;
    CSprite* compositionSprite = nullptr;
    CSprite* buttonSprite = nullptr;
    CSprite* caretSprite = nullptr;
    CMessageWindow* renderer = nullptr;
    CDirtyRect dirty;
    int lastHover = -1, lastPressed = -1;
    int activeField = 0;   // 0 none, 1 family name, 2 given name
    char familyName[13] = {};
    char givenName[13] = {};
    char composition[2048] = {};
    uint8_t attributes[2048] = {};
    int caret = 0;         // in characters, 0..6
    int textFocus = 0;
    uint32_t blinkTime = 0;
    uint8_t shiftDown = 0;

private:
    void _Composition(intptr_t lParam);
    void _Result();
    void _ShowLook(int button, bool pressed);
    char* _ActiveText();
    Rect _CaretRect() const;
    bool imeEnabled_ = false;   // the input method is enabled for the window (Start..Finish)
};

// The staff roll: nine pictures on layer 0, twelve seconds apart, over the ending music.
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
    // Steps to the next row of the roll; false once the roll is over.
    bool Advance();

    CDirtyRect dirty;
    int finishing = 0;   // 1 after a skip: input is ignored
    int step = -1;       // current row of the roll
    uint32_t startTime = 0;
    uint32_t deadline = 0;
    uint8_t skipPressed = 0;

private:
    void _Skip();
};

// Mode 7: the gallery of event pictures, the scene replays and the music room.
class CExtras : public CButtonMap, public CScreenObject {
public:
    enum : int { kMenu = 0, kGallery = 1, kPictureView = 2, kSceneList = 3, kScenePlaying = 4, kMusicRoom = 5,
                 kLeaving = 6 };
    static constexpr int kPictures = 58;
    static constexpr int kScenes = 12;
    static constexpr int kTracks = 16;

    CExtras();
    ~CExtras() override;
    void Start();
    void Finish();
    int Update() override;
    int State() const;             // 2: picture view, 4: a scene replay plays
    CScript* SceneStory() const;   // the replay's story object while one plays
    bool SceneAllowsMenu() const;
    bool IsPlayingScene() const { return state == kScenePlaying; }
    void SetAutoMode(int on, int speed);
    void OnMouseMove(int x, int y) override;
    void OnLButtonDown(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnRButtonDown() override;
    void FlushDirty() override;
    HRESULT_T Draw(CPixelSurface* target) override;
    void CreateSurfaces() override;
    void ReleaseSurfaces() override;
    void RestoreSurfaces() override;

    void SetState(int newState, int transitionKind);
    void ShowPage();
    void SelectTrack(int n);
    void ShowNextPicture();
    void ClosePicture();

    CDirtyRect dirty;
    int nextMode = 7;
    int state = kMenu;
    CScript* sceneScript = nullptr;
    int lastHover = -1, lastActive = -1;
    int page = 0, previousPage = -1;
    uint8_t slideshow = 0;
    uint32_t nextSlide = 0;
    int seen[kPictures] = {};
    int pageSlots[9] = {};
    int pagePictures[9] = {};
    int picture = 0;
    uint8_t scenes[kScenes] = {};
    int track = 11;
    char music[17] = "bgm11";

private:
    bool _Look(int button, bool pressed);
    bool _HasFeedback(int button) const;
    void _AddButton(int button);
    void _Act(int button);
    void _Back();
    void _StartScene(int scene);
    void _EndScene();
};
