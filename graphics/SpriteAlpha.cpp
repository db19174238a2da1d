// The sprite's alpha map: converted right after each load for the surface depth, and mixed
// over what lies under the sprite whenever that changes (resource/AlphaBlend.h).
#include <algorithm>

#include "graphics/Sprite.h"

namespace {

// Fills out with the surface's bits, pitch and size. A null surface or a failed lock returns false
// and leaves out as it was.
bool LockOf(CPixelSurface* s, LockedSurface& out)
{
    if (!s)
        return false;
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (s->Lock(&bits, &pitch) != TB_OK)
        return false;
    out = LockedSurface{bits, pitch, s->Width(), s->Height()};
    return true;
}

}  // namespace

// spriteAlphaKind and depth must already describe the loaded picture, because they choose which
// one of the three arrays is filled. The others stay empty, and _AlphaView passes an empty array
// on as null.
void CSprite::PrepareAlpha()
{
    const uint8_t* plane = AlphaPlane();
    const size_t n = size_t(alphaWidth) * alphaHeight;
    spriteAlphaWidth = alphaWidth;
    spriteAlphaHeight = alphaHeight;
    alphaBytes.clear();
    alpha3.clear();
    alphaWords.clear();
    if (plane && spriteAlphaKind == 1) {
        // values beyond 16 would mix channels into their neighbours' bits
        alphaBytes.resize(n);
        for (size_t i = 0; i < n; ++i)
            alphaBytes[i] = std::min<uint8_t>(plane[i], 16);
    } else if (plane && spriteAlphaKind == 2) {
        // The alpha is repeated for each colour byte, so the array runs in step with a row of
        // 3-byte pixels: pixel 5 fills entries 15 to 17.
        if (depth == 24) {
            alpha3.resize(3 * n);
            for (size_t i = 0; i < n; ++i)
                alpha3[3 * i] = alpha3[3 * i + 1] = alpha3[3 * i + 2] = plane[i];
        } else {
            // Words rather than bytes, because 256 does not fit in a byte. Only 255 at depth 16 is
            // raised to it; 254 stays 254.
            alphaWords.resize(n);
            for (size_t i = 0; i < n; ++i)
                alphaWords[i] = (depth == 16 && plane[i] == 255) ? 256 : plane[i];
        }
    }
    ReleaseAlphaPlane();
    if (tileLayout || !main)
        return;
    work = std::make_unique<CSurface>();
    if (!work->Create(display, Size{width, height})) {
        work.reset();
        return;
    }
    // The fill has to come before the blit, since a keyed blit leaves the pixels it skips
    // untouched.
    FillSurface(work->Pixels(), nullptr, 0xFF00);
    // pixels of the main surface's colour key stay 0xFF00 in the copy
    work->Pixels()->BltFast(0, 0, *main->Pixels(), nullptr, (main->bltFlags & kBltKeySrc) ? uint32_t(TB_BLT_KEYSRC) : 0u);
    // The key is read from the copy, not from main. Where main's own top-left pixel was skipped as
    // its key, the corner holds the fill, so the copy is keyed on 0xFF00.
    if (colorKey == 1)
        work->SetColorKeyFromCorner(0);
}

AlphaSpriteView CSprite::_AlphaView() const
{
    AlphaSpriteView v;
    v.x = x;
    v.y = y;
    v.width = width;
    v.height = height;
    v.depth = int(depth);
    v.alphaWidth = spriteAlphaWidth;
    v.alphaHeight = spriteAlphaHeight;
    v.alpha17 = alphaBytes.empty() ? nullptr : alphaBytes.data();
    v.alpha3 = alpha3.empty() ? nullptr : alpha3.data();
    v.alphaWords = alphaWords.empty() ? nullptr : alphaWords.data();
    return v;
}

bool CSprite::DrawBlended(CPixelSurface* target)
{
    if (!main || !target || spriteAlphaKind == 0)
        return false;
    // the pixel work assumes one format for every surface involved
    if (!(main->Pixels()->Format() == target->Format()))
        return false;
    LockedSurface t, m, w;
    if (!LockOf(main->Pixels(), m) || !LockOf(target, t))
        return false;
    const CPixelFormat& format = target->Format();
    const AlphaSpriteView view = _AlphaView();
    // Outside tile mode the mix needs the work copy, so a sprite whose copy could not be made in
    // PrepareAlpha draws nothing here.
    if (!tileLayout) {
        if (!work || !LockOf(work->Pixels(), w))
            return false;
        if (spriteAlphaKind == 1)
            BlendAlpha17(view, t, m, w, format);
        else
            BlendAlpha256(view, t, m, w, format);
        return true;
    }
    // Tile mode mixes 256-level maps only; a 17-level sprite is refused.
    if (spriteAlphaKind != 2)
        return false;
    std::vector<LockedSurface> tiles(static_cast<size_t>(tileSurfaceCount));
    std::vector<const TilePiece*> pieces(size_t(tileSurfaceCount), nullptr);
    std::vector<int32_t> counts(size_t(tileSurfaceCount), 0);
    for (int i = 0; i < tileSurfaceCount; ++i) {
        // A tile that is absent or cannot be locked keeps null pieces and a count of 0, so index i
        // still means the same tile in all three arrays.
        if (!tileSurfaces[i] || !LockOf(tileSurfaces[i]->Pixels(), tiles[i]))
            continue;
        pieces[i] = tilePieces[i].data();
        counts[i] = int32_t(tilePieces[i].size());
    }
    BlendAlpha256Tiles(view, t, m, tiles.data(), tileSurfaceCount, pieces.data(), counts.data(), format);
    return true;
}
