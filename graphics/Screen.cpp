/*
 * Keeps the stack of picture layers and shows them, a frozen snapshot, a fade or a running
 * animation. A layer change tries to play as a transition: the old and new scenes are drawn into
 * before and after for the transition engine; if it cannot start, the change takes effect at once.
 * Update advances the running transition or character move and passes the changed area to the
 * frame's dirty region. Draw shows the result and, after a transition's last picture, clears it
 * away. busy marks a running animation, and a nonzero moveLayer makes it a move.
 */
#include "graphics/Screen.h"

#include <algorithm>
#include <cstdio>

#include "base/ReportError.h"
#include "base/StoryFlags.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "platform/Platform.h"

CScreen* g_screen = nullptr;

namespace {

constexpr Size kScreenSize{640, 480};

uint32_t Now() { return CPlatform::Exists() ? CPlatform::Get().Ticks() : 0; }

// "レイヤー０に対してMoveChar関数は使用できません"
const char kMoveCharLayer0[] =
    "\x83\x8C\x83" "C\x83\x84\x81[\x82O\x82\xC9\x91\xCE\x82\xB5\x82\xC4MoveChar\x8A\xD6\x90\x94\x82\xCD\x8Eg\x97p\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// "対象レイヤー(%d)が未使用です。MoveChar関数"
const char kMoveCharUnused[] =
    "\x91\xCE\x8F\xDB\x83\x8C\x83" "C\x83\x84\x81[(%d)\x82\xAA\x96\xA2\x8Eg\x97p\x82\xC5\x82\xB7\x81" "BMoveChar\x8A\xD6\x90\x94";

}  // namespace

CScreen::CScreen() : transition_(g_transition) {}

CScreen::~CScreen()
{
    for (CSprite*& s : layers)
        s = DeleteSprite(s);
    frozen = DeleteSprite(frozen);
    fadeSprite = DeleteSprite(fadeSprite);
    _DeleteTransitionSurfaces();
}

// Kind 0 means no transition. Freeze clears transitionsEnabled, so changes made behind a snapshot
// apply at once.
bool CScreen::TransitionsActive() const { return !skipAll && !skipActive && transitionsEnabled && kind != 0; }

// --- common steps --------------------------------------------------------------------------

bool CScreen::_PrepareSurfaces(int which)
{
    // All or nothing: when one surface cannot be made, before, after and output are all dropped,
    // so a caller that gets false has nothing to clean up. which names the surfaces to make
    // afresh.
    CDisplayDevice* display = SpriteDisplay();
    auto make = [&](std::unique_ptr<CSurface>& s) {
        s = std::make_unique<CSurface>();
        if (!s->Create(display, kScreenSize)) {
            s.reset();
            return false;
        }
        return true;
    };
    bool ok = true;
    if (which & kBefore)
        ok = make(before) && ok;
    if (which & kAfter)
        ok = make(after) && ok;
    if (which & kOutput)
        ok = make(output) && ok;
    if (!ok)
        _DeleteTransitionSurfaces();
    return ok;
}

void CScreen::_DeleteTransitionSurfaces()
{
    before.reset();
    after.reset();
    output.reset();
}

// Describes a full-frame transition of the current kind. Parameters from SetNextTransitionParams
// serve once: they are taken and their flag cleared here, so the function must run only once for
// each transition; without them the kind's own defaults are used.
void CScreen::_FillDesc(TransitionDesc& d)
{
    d.kind = kind;
    d.before = before ? before->Pixels() : nullptr;
    d.after = after ? after->Pixels() : nullptr;
    d.output = output ? output->Pixels() : nullptr;
    d.width = d.areaWidth = 640;
    d.height = d.areaHeight = 480;
    d.fillColour = 0;
    if (nextParamsSet) {
        d.p0 = nextParams[0];
        d.p1 = nextParams[1];
        d.p2 = nextParams[2];
        d.p3 = nextParams[3];
        nextParamsSet = 0;
    } else if (const CTransitionKind* k = TransitionKind(kind)) {
        d.p0 = k->params[0];
        d.p1 = k->params[1];
        d.p2 = k->params[2];
        d.p3 = k->params[3];
    }
    d.destX = d.destY = 0;
    d.sourceRect = {0, 0, 640, 480};
}

bool CScreen::_StartDesc(TransitionDesc& d) { return transition_ && transition_->Start(&d); }

// The slot the layers are drawn from: the highest layer that hides everything the draw can
// reach (the frame dirty rectangle on the back buffer, else the frame on the target) leaves
// nothing of the slots beneath it to see.
int CScreen::_LowestShownSlot(CPixelSurface* target, int skip) const
{
    Rect reach;
    if (target == FrameBackBuffer()) {
        if (!GetFrameDirty(&reach))
            return 0;
    } else {
        reach = {0, 0, std::min(640, target->Width()), std::min(480, target->Height())};
    }
    // Searched from the top, so the first hit is the highest cover: if slots 0, 2 and 5 are in use
    // and 5 covers the area, 5 is returned and 0 and 2 need no drawing. The skipped slot cannot
    // count as a cover because it will not be drawn.
    for (int i = kScreenLayers - 1; i > 0; --i) {
        const CSprite* s = layers[i];
        // a surface of another format than the target's draws nothing, so it hides nothing
        if (i != skip && s && s->HidesBeneath(reach) && s->GetSurface()->Format() == target->Format())
            return i;
    }
    return 0;
}

void CScreen::_DrawLayers(CPixelSurface* onto, int skip)
{
    if (!onto)
        return;
    for (int i = _LowestShownSlot(onto, skip); i < kScreenLayers; ++i)
        if (layers[i] && i != skip)
            layers[i]->Draw(onto);
}

void CScreen::_StartPlaying()
{
    redrawRect = {0, 0, 640, 480};
    busy = 1;
    // the surfaces were drawn after Start: their drawing does not count as transition time
    if (transition_)
        transition_->startTick = Now();
}

// When a transition starts this gives output the old scene, so that Draw has a complete picture
// before the first step changes it; at the end Update uses it to put the new scene there.
void CScreen::_Copy(CSurface* from, CSurface* to)
{
    if (from && to && to->Pixels())
        from->Blt(to->Pixels(), 0, 0, nullptr);
}

// A kImageAM layer holds pixels already mixed with what lies beneath, so a change of a layer's
// picture, place or visibility can make the mixes stale. The scene is built up in temp from slot
// 0, and each visible layer of that kind is mixed with the slots below it as they stand there.
void CScreen::_RebuildAlphaLayers()
{
    bool any = false;
    for (int i = 1; i < kScreenLayers; ++i)
        if (layers[i] && layers[i]->kind == kImageAM)
            any = true;
    if (!any)
        return;
    CSurface temp;
    if (!temp.Create(SpriteDisplay(), kScreenSize))
        return;
    if (layers[0])
        layers[0]->Draw(temp.Pixels());
    for (int i = 1; i < kScreenLayers; ++i) {
        CSprite* s = layers[i];
        if (!s || s->visible != 1)
            continue;
        // Mixing comes before drawing, while temp still holds only the slots beneath this one.
        if (s->kind == kImageAM)
            s->DrawBlended(temp.Pixels());
        s->Draw(temp.Pixels());
    }
}

// Draw calls this after showing the last picture, and the display-change methods call it to cut a
// transition short. Clearing transitionFinished keeps the next Draw from ending it again.
void CScreen::_EndTransition()
{
    if (transition_)
        transition_->Finish();
    _DeleteTransitionSurfaces();
    if (blackState || whiteState)
        EndFade();
    busy = 0;
    transitionFinished = 0;
    _MarkAllDirty();
}

void CScreen::_MarkAllDirty()
{
    const Rect full{0, 0, 640, 480};
    dirty.Add(&full);
}

// --- layers --------------------------------------------------------------------------------

int64_t CScreen::LayerBytes() const
{
    int64_t sum = 0;
    for (const CSprite* l : layers)
        sum += l ? l->Bytes() : 0;
    return sum;
}

int64_t CScreen::LayerRoom(int index) const
{
    const int64_t own = _Valid(index) && layers[index] ? layers[index]->Bytes() : 0;
    // The slot's own picture is not counted, since it would be replaced: with a limit of 100, 90
    // in use and 30 of that in this slot, 100 - (90 - 30) = 40 is left.
    return std::max<int64_t>(0, kMaxLayerBytes - (LayerBytes() - own));
}

bool CScreen::PictureFits(int index, const char* name) const
{
    ImageInfo info;
    // a header that does not read fails the load itself, with the load's own report
    if (!CSprite::PeekPicture(name, &info))
        return true;
    const int64_t bytes = CSprite::PictureBytes(info, SpriteDisplay());
    const int64_t own = _Valid(index) && layers[index] ? layers[index]->Bytes() : 0;
    // Two limits apply: the layers' own, and one for all sprites that also counts the memory used
    // while decoding. The replaced picture is taken off both.
    return bytes <= LayerRoom(index) &&
           SpriteBytesInUse() - own + bytes + CSprite::DecodeBytes(info) <= kMaxSpriteBytes;
}

// Fills an empty slot; a slot in use is refused and has to go through ChangeLayer. True means the
// slot now holds a sprite, whatever came of the load.
bool CScreen::CreateLayer(int index, const char* name, int visible, int x, int y, int colourKey)
{
    if (!_Valid(index) || layers[index])
        return false;
    layers[index] = NewSprite(0);
    if (!layers[index])
        return false;
    layers[index]->Load(name, visible, x, y, colourKey, 0, LayerRoom(index));
    // A hidden layer changes nothing on screen, so no transition plays and parameters set for the
    // next one are dropped.
    if (visible != 1) {
        nextParamsSet = 0;
    } else {
        bool played = false;
        if (TransitionsActive() && _PrepareSurfaces(kBefore | kAfter | (kind != 2 ? kOutput : 0))) {
            TransitionDesc d;
            _FillDesc(d);
            if (_StartDesc(d)) {
                // The sprite is already in its slot, so the old scene is drawn without it. The
                // alpha mixes still belong to that scene and are redone only before the new one is
                // drawn.
                _DrawLayers(before->Pixels(), index);
                if (kind != 2)
                    _Copy(before.get(), output.get());
                _RebuildAlphaLayers();
                _DrawLayers(after->Pixels());
                _StartPlaying();
                played = true;
            } else {
                _DeleteTransitionSurfaces();
            }
        }
        if (!played) {
            _RebuildAlphaLayers();
            nextParamsSet = 0;
        }
    }
    _MarkAllDirty();
    return true;
}

bool CScreen::ChangeLayer(int index, const char* name, int visible, int x, int y, int colourKey, int p0, int p1,
                          int p2, int p3)
{
    if (!_Valid(index) || !layers[index])
        return false;
    if (TransitionsActive() && _PrepareSurfaces(kBefore | kAfter | (kind != 2 ? kOutput : 0))) {
        TransitionDesc d;
        _FillDesc(d);
        // -1 in p0 keeps the values from _FillDesc; otherwise all four are replaced together.
        if (p0 != -1) {
            d.p0 = p0;
            d.p1 = p1;
            d.p2 = p2;
            d.p3 = p3;
        }
        if (_StartDesc(d)) {
            _DrawLayers(before->Pixels());
            if (kind != 2)
                _Copy(before.get(), output.get());
            // Reload overwrites the sprite in place, so the old scene must be in before by now. On
            // this path the result is true whatever Reload returns.
            layers[index]->Reload(name, visible, x, y, colourKey, 0, LayerRoom(index));
            _RebuildAlphaLayers();
            _DrawLayers(after->Pixels());
            _MarkRedrawDirty();
            _StartPlaying();
            return true;
        }
        _DeleteTransitionSurfaces();
    }
    nextParamsSet = 0;
    const bool ok = layers[index]->Reload(name, visible, x, y, colourKey, 0, LayerRoom(index));
    _RebuildAlphaLayers();
    _MarkAllDirty();
    return ok;
}

// Marks nothing dirty itself: MoveChar and _StepMove mark the whole frame after calling it.
void CScreen::SetLayerPosition(int index, int x, int y)
{
    if (!_Valid(index) || !layers[index])
        return;
    layers[index]->x = x;
    layers[index]->y = y;
    _RebuildAlphaLayers();
}

void CScreen::ShowLayer(int index, int visible)
{
    if (!_Valid(index) || !layers[index] || layers[index]->visible == visible)
        return;
    CSprite* s = layers[index];
    if (TransitionsActive() && _PrepareSurfaces(kBefore | kAfter | (kind != 2 ? kOutput : 0))) {
        TransitionDesc d;
        _FillDesc(d);
        if (_StartDesc(d)) {
            _DrawLayers(before->Pixels());
            if (kind != 2)
                _Copy(before.get(), output.get());
            s->visible = uint8_t(visible);
            _RebuildAlphaLayers();
            _DrawLayers(after->Pixels());
            _MarkRedrawDirty();
            _StartPlaying();
            return;
        }
        _DeleteTransitionSurfaces();
        s->visible = uint8_t(visible);
        _RebuildAlphaLayers();
        _MarkAllDirty();
        return;
    }
    nextParamsSet = 0;
    s->visible = uint8_t(visible);
    _RebuildAlphaLayers();
    // Only the layer's own area is marked: a 200 by 300 picture at (100, 50) gives the corners
    // (100, 50) and (300, 350).
    const Rect r{s->x, s->y, s->x + s->width, s->y + s->height};
    dirty.Add(&r);
}

bool CScreen::SetTransitionKind(int k)
{
    if (k < 0 || k >= kTransitionKindCount)
        return false;
    kind = k;
    return true;
}

void CScreen::SetNextTransitionParams(int p0, int p1, int p2, int p3)
{
    nextParams[0] = p0;
    nextParams[1] = p1;
    nextParams[2] = p2;
    nextParams[3] = p3;
    nextParamsSet = 1;
}

// --- freeze, filter, shake -----------------------------------------------------------------

void CScreen::Shake(int duration, int period, int pattern)
{
    // TransitionsActive is not asked, since it also needs a nonzero kind and a shake does not
    // depend on the chosen one.
    if (!transitionsEnabled || skipAll || skipActive)
        return;
    if (!_PrepareSurfaces(kBefore | kAfter))
        return;
    redrawRect = {0, 0, 640, 480};
    // after holds the still scene; no output is asked for, so before is the surface that gets
    // shown.
    _DrawLayers(after->Pixels());
    TransitionDesc d;
    d.kind = kTransitionShake;
    d.before = before->Pixels();
    d.after = after->Pixels();
    d.output = nullptr;
    d.width = d.areaWidth = 640;
    d.height = d.areaHeight = 480;
    d.fillColour = 0;
    d.p0 = duration;
    d.p1 = period;
    d.p2 = pattern;
    d.p3 = 0;
    d.sourceRect = {};
    if (!_StartDesc(d)) {
        _DeleteTransitionSurfaces();
        return;
    }
    busy = 1;
}

// Draw shows the snapshot in place of the layers, which can then be changed unseen. Switching
// transitions off makes those changes immediate; Unfreeze brings the saved switch back.
void CScreen::Freeze()
{
    frozen = DeleteSprite(frozen);
    frozen = NewSprite(0);
    if (frozen && frozen->CreateBlank(kScreenSize, 0)) {
        frozen->visible = 1;
        _DrawLayers(frozen->GetSurface());
    }
    savedEnabled = transitionsEnabled;
    transitionsEnabled = 0;
}

void CScreen::Unfreeze(int k)
{
    if (k >= 0 && k < kTransitionKindCount)
        kind = k;
    // without a snapshot there is nothing to release (and no saved switch to bring back)
    if (!frozen)
        return;
    transitionsEnabled = savedEnabled;
    bool played = false;
    if (TransitionsActive() && _PrepareSurfaces(kBefore | kAfter | (kind != 2 ? kOutput : 0))) {
        TransitionDesc d;
        _FillDesc(d);
        if (_StartDesc(d)) {
            // The old scene is the snapshot and the new one the layers as they have become
            // meanwhile, so several changes appear as one.
            frozen->Draw(before->Pixels());
            if (kind != 2)
                _Copy(before.get(), output.get());
            _DrawLayers(after->Pixels());
            _StartPlaying();
            played = true;
        } else {
            _DeleteTransitionSurfaces();
            _RebuildAlphaLayers();
        }
    }
    if (!played)
        nextParamsSet = 0;
    frozen = DeleteSprite(frozen);
    _MarkAllDirty();
}

// Draws the chosen layers together, softens the result and keeps it in the filter layer. Bit i of
// layerMask picks slot i, so 5 picks slots 0 and 2.
void CScreen::FilterRedraw(int layerMask, int k)
{
    if (k >= 0 && k < kTransitionKindCount)
        kind = k;
    auto newFilterLayer = [&] {
        layers[kFilterLayer] = DeleteSprite(layers[kFilterLayer]);
        layers[kFilterLayer] = NewSprite(0);
        if (layers[kFilterLayer] && layers[kFilterLayer]->CreateBlank(kScreenSize, 0))
            layers[kFilterLayer]->visible = 1;
        return layers[kFilterLayer] ? layers[kFilterLayer]->GetSurface() : nullptr;
    };
    bool played = false;
    if (TransitionsActive() && _PrepareSurfaces(kBefore | kAfter | kOutput)) {
        TransitionDesc d;
        _FillDesc(d);
        if (_StartDesc(d)) {
            for (int i = 0; i <= 4; ++i)
                if (layers[i] && (layerMask & (1 << i)))
                    layers[i]->Draw(before->Pixels());
            _Copy(before.get(), output.get());
            CPixelSurface* slot = newFilterLayer();
            if (transition_)
                transition_->Filter(before->Pixels(), after->Pixels());
            // The softened scene is also stored in the layer, so it stays on screen once the
            // transition and its surfaces are gone.
            if (slot)
                after->Blt(slot, 0, 0, nullptr);
            _StartPlaying();
            played = true;
        } else {
            _DeleteTransitionSurfaces();
        }
    }
    if (!played) {
        CPixelSurface* slot = newFilterLayer();
        if (slot) {
            // the layers drawn at once are 0..3, as the story's restore expects
            for (int i = 0; i <= 3; ++i)
                if (layers[i] && (layerMask & (1 << i)))
                    layers[i]->Draw(slot);
            // Without a destination the filter works in place on the layer.
            if (transition_)
                transition_->Filter(slot, nullptr);
        }
    }
    // alpha layers above the new picture were mixed over the old one
    _RebuildAlphaLayers();
    _MarkAllDirty();
}

void CScreen::DeleteFilterLayer()
{
    layers[kFilterLayer] = DeleteSprite(layers[kFilterLayer]);
    _MarkAllDirty();
    _RebuildAlphaLayers();
}

// --- character moves -----------------------------------------------------------------------

void CScreen::_MoveSlot(int from, int to)
{
    // The same-slot test is needed: otherwise the sprite would be freed as its own obstacle.
    if (from == to || !_Valid(from) || !_Valid(to))
        return;
    // a sprite already in the destination slot gives way: it is freed
    if (layers[to])
        DeleteSprite(layers[to]);
    layers[to] = layers[from];
    layers[from] = nullptr;
}

void CScreen::MoveChar(int index, int destIndex, int x, int time)
{
    // Slot 0 cannot move because moveLayer 0 stands for no move running.
    if (index == 0) {
        ReportError(kMoveCharLayer0);
        return;
    }
    if (!_Valid(index) || !layers[index]) {
        char text[128];
        std::snprintf(text, sizeof text, kMoveCharUnused, index);
        ReportError(text);
        return;
    }
    if (!_Valid(destIndex))
        destIndex = index;
    if (TransitionsActive() && time != 0) {
        moveLayer = index;
        moveDest = destIndex;
        moveTargetX = x;
        // time counts tenths of a second: 5 gives 500 ms.
        moveDuration = time * 100.0;
        // 0 tells _StepMove to take the start tick at its first step, so the wait until then does
        // not shorten the move.
        moveStart = 0;
        moveDx = x - layers[index]->x;
        busy = 1;
        if (transition_)
            transition_->busy = 1;
        return;
    }
    _MoveSlot(index, destIndex);
    SetLayerPosition(destIndex, x, layers[destIndex]->y);
    _MarkAllDirty();
}

void CScreen::_StepMove()
{
    CSprite* s = layers[moveLayer];
    auto end = [&] {
        moveLayer = 0;
        busy = 0;
        if (transition_)
            transition_->busy = 0;
        _MarkAllDirty();
    };
    if (!s) {
        end();
        return;
    }
    const uint32_t now = Now();
    if (moveStart == 0) {
        moveStart = now;
        moveStartX = s->x;
        return;
    }
    if (now == moveStart)
        return;
    const double progress = (now - moveStart) / moveDuration;
    // A negative time gives a negative duration, which ends the move here. The slot changes only
    // now, and the exact target is set so that rounding in the steps does not matter.
    if (progress >= 1 || moveDuration <= 0) {
        _MoveSlot(moveLayer, moveDest);
        SetLayerPosition(moveDest, moveTargetX, layers[moveDest]->y);
        end();
        return;
    }
    const int oldX = s->x;
    // From x 100 to 300 in 500 ms, 200 ms give progress 0.4 and x = 100 + 80 = 180.
    const int newX = moveStartX + static_cast<int>(progress * moveDx);
    s->x = newX;
    // Spans the old and the new place, so the strip the layer leaves is repainted too.
    const Rect band{std::min(oldX, newX), s->y, std::max(oldX, newX) + s->width, s->y + s->height};
    dirty.Add(&band);
}

// --- frame ---------------------------------------------------------------------------------

void CScreen::Update()
{
    if (busy) {
        if (moveLayer) {
            _StepMove();
            if (moveLayer && CPlatform::Exists())
                CPlatform::Get().WakeBy(Now() + 1);   // the layer moves by the millisecond
        } else {
            int changed = 0;
            // Without an engine the transition counts as finished at once.
            const int r = transition_ ? transition_->Step(changed) : 1;
            transitionFinished = r;
            if (r == 1) {
                // The last picture is the new scene itself, put on the surface Draw shows. The
                // surfaces stay until Draw has shown it and calls _EndTransition.
                if (after) {
                    CSurface* target = output ? output.get() : before.get();
                    _Copy(after.get(), target);
                }
                _MarkAllDirty();
            } else if (changed) {
                _MarkRedrawDirty();
            }
            if (r != 1 && transition_ && CPlatform::Exists())
                CPlatform::Get().WakeBy(transition_->NextStepTick());   // an idle frame loop wakes for it
        }
    }
    Rect r;
    // Comes after the stepping so that what this step marked is repainted in this same frame;
    // emptying dirty lets the next frame start afresh.
    if (dirty.Get(&r)) {
        MarkFrameDirty(&r);
        dirty.Add(nullptr);
    }
}

// One source is chosen, in this order: a fade, a character move, a transition, the snapshot, the
// layers. A layer that fails does not stop the others; the first error is the one returned.
HRESULT_T CScreen::Draw(CPixelSurface* target)
{
    HRESULT_T hr = TB_OK;
    CSurface* image = output ? output.get() : before.get();
    if (blackState || whiteState) {
        if (busy) {
            if (image)
                hr = image->Blt(target, 0, 0, nullptr);
        } else if (fadeSprite) {
            hr = fadeSprite->Draw(target);
        }
    } else if (busy && moveLayer) {
        for (int i = 0; i < kScreenLayers; ++i) {
            CSprite* s = layers[i];
            if (!s)
                continue;
            HRESULT_T r;
            // A move step changes x without redoing the alpha mixes, so a layer with a work copy
            // is drawn from that while it moves.
            if (i == moveLayer && s->WorkCopy() && s->visible == 1)
                r = s->WorkCopy()->Blt(target, s->x, s->y, nullptr);
            else
                r = s->Draw(target);
            if (r != TB_OK && hr == TB_OK)
                hr = r;
        }
    } else if (busy) {
        if (image)
            hr = image->Blt(target, 0, 0, nullptr);
    } else if (frozen) {
        hr = frozen->Draw(target);
    } else {
        const int lowest = _LowestShownSlot(target);
        for (int i = 0; i < kScreenLayers; ++i) {
            CSprite* s = layers[i];
            if (!s)
                continue;
            HRESULT_T r = TB_OK;
            if (i >= lowest)
                r = s->Draw(target);
            else if (s->visible == 1 && s->GetSurface() && s->GetSurface()->IsLost())
                r = TB_ERR_SURFACELOST;   // hidden, but a lost surface still asks for recovery
            if (r != TB_OK && hr == TB_OK)
                hr = r;
        }
    }
    // Must follow the drawing: _EndTransition deletes the surface that was just shown.
    if (transitionFinished == 1)
        _EndTransition();
    return hr;
}

// --- display change ------------------------------------------------------------------------

bool CScreen::CreateSurfaces(CDisplayDevice* display)
{
    for (CSprite* s : layers)
        if (s)
            s->CreateSurfaces(display);
    // A transition's surfaces belong to the former display, so it is ended; a move works on the
    // layers and goes on.
    if (busy && !moveLayer)
        _EndTransition();
    _RebuildAlphaLayers();
    if (fadeSprite) {
        fadeSprite->CreateSurfaces(display);
        // the blank surface gets the fade's colour back
        fadeSprite->Fill(whiteState ? 0xFFFFFF : 0, nullptr);
    }
    if (frozen) {
        // the snapshot's pixels are lost: it shows the layers as they are now
        frozen->CreateSurfaces(display);
        frozen->Fill(0, nullptr);
        _DrawLayers(frozen->GetSurface());
    }
    _MarkAllDirty();
    return true;
}

bool CScreen::ReleaseSurfaces()
{
    for (CSprite* s : layers)
        if (s)
            s->ReleaseSurfaces();
    if (busy && !moveLayer)
        _EndTransition();
    _DeleteTransitionSurfaces();
    if (fadeSprite)
        fadeSprite->ReleaseSurfaces();
    if (frozen)
        frozen->ReleaseSurfaces();
    return true;
}

bool CScreen::RestoreSurfaces()
{
    for (CSprite* s : layers)
        if (s)
            s->RestoreSurfaces();
    if (fadeSprite)
        fadeSprite->RestoreSurfaces();
    // A transition's own pictures are not restored, so it is cut short.
    if (busy && !moveLayer)
        _EndTransition();
    _MarkAllDirty();
    return true;
}
