// The screen compositor: the one picture behind every mode, twelve layer slots of sprites
// drawn bottom (slot 0) to top (slot 11). It carries out every visible change of that picture
// — a layer loaded, replaced, shown, hidden or moved, a black or white fade, a shake, a frozen
// picture released, a filtered copy of the lower layers — at once or as a transition played by
// CTransition, and keeps alpha layers pre-blended over what lies beneath them.
//
// Slot conventions: 0 the background; 5 the filtered picture of FilterRedraw; 8..11 the
// message window's sprites.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/DirtyRect.h"
#include "graphics/Surface.h"
#include "platform/Types.h"

class CSprite;
class CTransition;
class CDisplayDevice;
struct TransitionDesc;

constexpr int kScreenLayers = 12;
// The bytes of all twelve layers together (blank ones and pictures, with their alpha tables):
// as much as one largest picture may take, so no story or archive can make the layers outgrow
// the memory of a small machine. A picture that would take them beyond it is not loaded.
constexpr int64_t kMaxLayerBytes = int64_t(512) << 20;
constexpr int kFilterLayer = 5;

class CScreen {
public:
    CScreen();
    ~CScreen();
    CScreen(const CScreen&) = delete;
    CScreen& operator=(const CScreen&) = delete;

    // The transition engine it plays changes with (g_transition when constructed).
    void SetTransition(CTransition* t) { transition_ = t; }
    CTransition* Transition() const { return transition_; }

    // Not skipping, transitions switched on and a kind chosen.
    bool TransitionsActive() const;

    bool CreateLayer(int index, const char* name, int visible, int x, int y, int colourKey);
    // p0 = -1: the kind's parameters (or those of SetNextTransitionParams).
    bool ChangeLayer(int index, const char* name, int visible, int x, int y, int colourKey, int p0 = -1, int p1 = 0,
                     int p2 = 0, int p3 = 0);
    void SetLayerPosition(int index, int x, int y);
    void ShowLayer(int index, int visible);
    // false (and the kind stays) outside 0..71
    bool SetTransitionKind(int kind);
    void SetNextTransitionParams(int p0, int p1, int p2, int p3);
    // 1 black-out, 2 black-in, 3 white-out, 4 white-in
    void Fade(int type);
    void EndFade();
    void Shake(int duration, int period, int pattern);
    void Freeze();
    void Unfreeze(int kind);
    void FilterRedraw(int layerMask, int kind);
    void DeleteFilterLayer();
    // Slides a layer to x over time tenths of a second, then moves it into slot destIndex.
    void MoveChar(int index, int destIndex, int x, int time);

    void Update();
    HRESULT_T Draw(CPixelSurface* target);

    // The display-change protocol; all return true.
    bool CreateSurfaces(CDisplayDevice* display);
    bool ReleaseSurfaces();
    bool RestoreSurfaces();

    // Fields other parts read (and write: transitionsEnabled; the script fills layer slots).
    CDirtyRect dirty;
    uint8_t transitionsEnabled = 0;
    uint8_t busy = 0;
    int32_t kind = 0;
    std::unique_ptr<CSurface> before, after, output;
    CSprite* fadeSprite = nullptr;
    uint8_t blackState = 0, whiteState = 0;
    int32_t fadeType = 0;
    int32_t transitionFinished = 0;
    Rect redrawRect{0, 0, 640, 480};
    CSprite* frozen = nullptr;
    int32_t moveLayer = 0, moveDest = 0;
    double moveDuration = 0;
    uint32_t moveStart = 0;
    int32_t moveDx = 0, moveTargetX = 0, moveStartX = 0;
    uint8_t nextParamsSet = 0;
    int32_t nextParams[4] = {};
    uint8_t savedEnabled = 0;
    CSprite* layers[kScreenLayers] = {};
    // Bytes the layers hold now.
    int64_t LayerBytes() const;
    // The bytes layer `index` may hold: the budget less what the other layers hold.
    int64_t LayerRoom(int index) const;
    // Whether the picture `name` would fit in layer `index` (in place of what it holds).
    bool PictureFits(int index, const char* name) const;

private:
    enum : int { kBefore = 1, kAfter = 2, kOutput = 4 };

    bool _PrepareSurfaces(int which);
    void _DeleteTransitionSurfaces();
    void _FillDesc(TransitionDesc& d);
    bool _StartDesc(TransitionDesc& d);
    void _DrawLayers(CPixelSurface* onto, int skip = -1);
    int _LowestShownSlot(CPixelSurface* target, int skip = -1) const;
    void _StartPlaying();
    void _RebuildAlphaLayers();
    void _EndTransition();
    void _MarkAllDirty();
    void _MarkRedrawDirty() { dirty.Add(&redrawRect); }
    void _StepMove();
    void _MoveSlot(int from, int to);
    void _AbandonFade();
    static bool _Valid(int index) { return index >= 0 && index < kScreenLayers; }
    static void _Copy(CSurface* from, CSurface* to);

    CTransition* transition_ = nullptr;
};

// The process's compositor (created by the application); null until then.
extern CScreen* g_screen;
