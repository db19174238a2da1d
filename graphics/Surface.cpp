/*
 * Makes off-screen surfaces in the display's pixel format and draws them clipped onto other
 * surfaces. Create allocates the pixels and records the size; Blt and BltStretch then trim source
 * and destination together before handing them to the platform blit, with bltFlags deciding
 * whether the colour key applies. Drawing onto the back buffer does nothing until the frame's
 * dirty region is armed. From then on Blt clips to that region, while BltStretch keeps to the
 * surface's own clip.
 */
#include "graphics/Surface.h"

#include "graphics/DirtyRect.h"
#include "platform/Platform.h"
#include "resource/ImageFormat.h"

void NoteBackBufferDrawn();   // graphics/DirtyRect.cpp

namespace {

// Only the colour key bit is translated; kBltWait is not passed on to the platform.
uint32_t PlatformFlags(uint32_t bltFlags) { return (bltFlags & kBltKeySrc) ? uint32_t(TB_BLT_KEYSRC) : 0u; }

// Clips dst to clip edge by edge, moving the matching source edge by the same number of
// pixels; false as soon as the source becomes empty.
bool ClipEdges(Rect& dst, Rect& src, const Rect& clip)
{
    if (dst.left < clip.left) {
        src.left += clip.left - dst.left;
        dst.left = clip.left;
        if (src.Empty())
            return false;
    }
    // With dst 630 to 650, src 0 to 20 and a clip ending at 640, both lose 10 pixels and src
    // becomes 0 to 10.
    if (dst.right > clip.right) {
        src.right -= dst.right - clip.right;
        dst.right = clip.right;
        if (src.Empty())
            return false;
    }
    if (dst.top < clip.top) {
        src.top += clip.top - dst.top;
        dst.top = clip.top;
        if (src.Empty())
            return false;
    }
    if (dst.bottom > clip.bottom) {
        src.bottom -= dst.bottom - clip.bottom;
        dst.bottom = clip.bottom;
        if (src.Empty())
            return false;
    }
    // Catches a source that was already empty when no edge had to be cut.
    return !src.Empty();
}

}  // namespace

CSurface::CSurface() = default;
// The qualified call makes plain that no override of Release runs here; a derived part is already
// destroyed by now.
CSurface::~CSurface() { CSurface::Release(); }

bool CSurface::Create(CDisplayDevice* display, Size size)
{
    // The old surface goes before the checks, so a failed Create leaves the object without one.
    Release();
    if (!display || size.cx <= 0 || size.cy <= 0)
        return false;
    CPixelFormat format = display->BackBuffer() ? display->BackBuffer()->Format()
                                                : CPixelFormat::FromDepth(display->DesktopDepth());
    // sizes come from pictures and scripts: no surface beyond what a picture may be
    if (size.cx > kMaxImageSide || size.cy > kMaxImageSide ||
        int64_t(size.cx) * size.cy * format.bytesPerPixel > 2 * kMaxImageBytes)
        return false;
    surface = std::make_unique<CPixelSurface>(size.cx, size.cy, format);
    width = size.cx;
    height = size.cy;
    return true;
}

int CSurface::Depth() const
{
    if (!surface)
        return 0;
    return surface->Format().bitsPerPixel;
}

HRESULT_T CSurface::Blt(CPixelSurface* target, int x, int y, const Rect* srcRect)
{
    if (!target || !surface)
        return TB_OK;
    const bool toBack = target == FrameBackBuffer();
    if (toBack && !IsFrameDirtyArmed())
        return TB_OK;
    Rect src = srcRect ? *srcRect : Rect{0, 0, width, height};
    // Trimming the source here does not move x or y: a source starting at -5 draws its column 0 at
    // x itself.
    if (src.left < 0)
        src.left = 0;
    if (src.top < 0)
        src.top = 0;
    if (src.right > width)
        src.right = width;
    if (src.bottom > height)
        src.bottom = height;
    if (src.Empty())
        return TB_OK;
    Rect dst{x, y, x + src.Width(), y + src.Height()};
    Rect clipRect = clip;
    if (toBack) {
        // The dirty region replaces clip altogether. The draw is noted before clipping, so it
        // counts even when nothing remains to blit.
        if (!GetFrameDirty(&clipRect))
            return TB_OK;
        NoteBackBufferDrawn();
    }
    if (!ClipEdges(dst, src, clipRect))
        return TB_OK;
    // the platform blit clips to the target's own size as well
    return target->BltFast(dst.left, dst.top, *surface, &src, PlatformFlags(bltFlags));
}

HRESULT_T CSurface::BltStretch(CPixelSurface* target, const Rect* dstRect, const Rect* srcRect)
{
    if (!target || !surface)
        return TB_OK;
    if (target == FrameBackBuffer() && !IsFrameDirtyArmed())
        return TB_OK;
    Rect src = srcRect ? *srcRect : Rect{0, 0, width, height};
    Rect dst = dstRect ? *dstRect : Rect{0, 0, target->Width(), target->Height()};
    if (!ClipEdges(dst, src, clip))
        return TB_OK;
    if (dst.Empty())
        return TB_OK;
    return target->Blt(&dst, *surface, &src, PlatformFlags(bltFlags));
}

bool CSurface::SetColorKeyFromCorner(int corner)
{
    bltFlags = kBltKeySrc | kBltWait;
    if (!surface)
        return false;
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (surface->Lock(&bits, &pitch) != TB_OK)
        return false;
    const CPixelFormat& f = surface->Format();
    // Any corner other than 1, 2 or 3 reads the top-left pixel.
    int px = (corner == 1 || corner == 3) ? width - 1 : 0;
    int py = (corner == 2 || corner == 3) ? height - 1 : 0;
    uint32_t value = surface->GetPixel(px, py);
    surface->Unlock();
    // Keeps only the bits a pixel has, 0xFFFF at 16 bits. 32 is left out because shifting a 32-bit
    // value by 32 is undefined.
    if (f.bitsPerPixel != 32)
        value &= (1u << f.bitsPerPixel) - 1;
    surface->SetColorKey(value);
    return true;
}

// Only the pixels go; width, height, bltFlags and clip keep their values, so test Pixels() to
// learn whether a surface exists.
void CSurface::Release() { surface.reset(); }

void CSurface::Restore()
{
    if (surface && surface->IsLost())
        surface->Restore();
}

HRESULT_T FillSurface(CPixelSurface* surface, const Rect* rect, uint32_t colour)
{
    // Unlike the blits, which return TB_OK for a null target, a null surface is an error here.
    if (!surface)
        return TB_ERR_INVALIDPARAMS;
    return surface->Fill(rect, colour);
}
