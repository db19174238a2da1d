// Black and white fades of the compositor.
#include "base/ReportError.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"

namespace {

// "現在ブラックアウトはできません。"
const char kNoBlackOut[] = "\x8C\xBB\x8D\xDD\x83u\x83\x89\x83" "b\x83N\x83" "A\x83" "E\x83g\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "現在ブラックインはできません。"
const char kNoBlackIn[] = "\x8C\xBB\x8D\xDD\x83u\x83\x89\x83" "b\x83N\x83" "C\x83\x93\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "現在ホワイトアウトはできません。"
const char kNoWhiteOut[] = "\x8C\xBB\x8D\xDD\x83z\x83\x8F\x83" "C\x83g\x83" "A\x83" "E\x83g\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B";
// "現在ホワイトインはできません。"
const char kNoWhiteIn[] = "\x8C\xBB\x8D\xDD\x83z\x83\x8F\x83" "C\x83g\x83" "C\x83\x93\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81" "B";

}  // namespace

// Slot 0 is left out of the loop, so the background stays while the other layers go. blackState
// and whiteState are not touched either: after a refused second black-out the screen still counts
// as blacked out, and a black-in is still accepted.
void CScreen::_AbandonFade()
{
    fadeSprite = DeleteSprite(fadeSprite);
    _DeleteTransitionSurfaces();
    for (int i = 1; i < kScreenLayers; ++i)
        layers[i] = DeleteSprite(layers[i]);
}

// Runs in four stages: check the type against the two states, make a sprite filled with the fade
// colour, try to start a transition between that sprite and the layers, and finish at once through
// EndFade when none started. An unknown type returns before anything is changed.
void CScreen::Fade(int type)
{
    if (type < 1 || type > 4)
        return;
    fadeSprite = DeleteSprite(fadeSprite);

    const char* refusal = nullptr;
    uint32_t colour = 0;
    switch (type) {
    case 1:
        // An out-fade is refused while either colour already covers the screen. After Fade(1)
        // blackState is 1, so both Fade(1) and Fade(3) fail until an in-fade has ended.
        if (blackState == 1 || whiteState == 1)
            refusal = kNoBlackOut;
        else
            blackState = 1;
        break;
    case 2:
        // An in-fade needs the out-fade of its own colour to have come first. Its state is not
        // cleared here but in EndFade.
        if (!(blackState && whiteState != 1))
            refusal = kNoBlackIn;
        break;
    case 3:
        if (blackState == 1 || whiteState == 1)
            refusal = kNoWhiteOut;
        else
            whiteState = 1;
        colour = 0xFFFFFF;
        break;
    default:
        if (!(blackState != 1 && whiteState))
            refusal = kNoWhiteIn;
        colour = 0xFFFFFF;
        break;
    }
    if (refusal) {
        ReportError(refusal);
        _AbandonFade();
        return;
    }
    // the screen-sized sprite only for a fade that goes ahead; a new surface is black already
    fadeSprite = NewSprite(0);
    // CreateBlank leaves the sprite hidden, and CSprite::Draw ignores a hidden one, so visible has
    // to be set after it.
    if (fadeSprite && fadeSprite->CreateBlank({640, 480}, 0)) {
        fadeSprite->visible = 1;
        if (colour != 0)
            fadeSprite->Fill(colour, nullptr);
    }
    // Has to be set before EndFade can run, since EndFade decides by it whether the sprite and the
    // states are cleared.
    fadeType = type;
    redrawRect = {0, 0, 640, 480};

    const bool fadeOut = type == 1 || type == 3;
    CPixelSurface* fadePixels = fadeSprite ? fadeSprite->GetSurface() : nullptr;
    bool played = false;
    if (TransitionsActive() && fadePixels) {
        TransitionDesc d;
        bool ready = false;
        // Kind 2 gets no separate output surface: the starting picture lies in output and the
        // final one in the fade sprite. For an in-fade the layers are therefore drawn over the
        // sprite's colour, after that colour has been copied to output.
        if (kind == 2) {
            if (_PrepareSurfaces(kOutput)) {
                if (fadeOut) {
                    _DrawLayers(output->Pixels());
                } else {
                    fadeSprite->Draw(output->Pixels());
                    _DrawLayers(fadePixels);
                }
                d.before = output->Pixels();
                d.after = fadePixels;
                d.output = nullptr;
                ready = true;
            }
        } else if (_PrepareSurfaces(kBefore | kOutput)) {
            // The layers go into the before surface in both directions; for an in-fade that
            // surface is then handed over as d.after. Output begins as a copy of the starting
            // picture, either the layers or the plain colour.
            _DrawLayers(before->Pixels());
            if (fadeOut) {
                _Copy(before.get(), output.get());
                d.before = before->Pixels();
                d.after = fadePixels;
            } else {
                fadeSprite->Draw(output->Pixels());
                d.before = fadePixels;
                d.after = before->Pixels();
            }
            d.output = output->Pixels();
            ready = true;
        }
        if (ready) {
            d.kind = kind;
            d.width = d.areaWidth = 640;
            d.height = d.areaHeight = 480;
            d.fillColour = 0;
            if (const CTransitionKind* k = TransitionKind(kind)) {
                d.p0 = k->params[0];
                d.p1 = k->params[1];
                d.p2 = k->params[2];
                d.p3 = k->params[3];
            }
            d.destX = d.destY = 0;
            d.sourceRect = {0, 0, 640, 480};
            // Once started, the fade is left open with busy set, and EndFade is not called here.
            // When the start fails, the surfaces are given back and the fade is made at once
            // below.
            if (_StartDesc(d)) {
                busy = 1;
                played = true;
            } else {
                _DeleteTransitionSurfaces();
            }
        }
        if (!played && !fadeOut && kind == 2 && fadePixels)
            fadeSprite->Fill(colour, nullptr);   // the layers drawn onto it go again
    }
    // without a transition (or when none can start) the fade is made at once
    if (!played)
        EndFade();
    _MarkRedrawDirty();
}

// Only an in-fade removes the sprite and clears the states. After an out-fade the coloured sprite
// and its state remain, which is what lets the matching in-fade pass its check later.
void CScreen::EndFade()
{
    if (fadeType == 2 || fadeType == 4) {
        fadeSprite = DeleteSprite(fadeSprite);
        blackState = 0;
        whiteState = 0;
    }
    fadeType = 0;
}
