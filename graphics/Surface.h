// An off-screen surface with its size, blit flags (colour key on or off) and clip
// rectangle, and the clipped blit every sprite draws with. Targets are platform pixel
// surfaces; a blit onto the registered back buffer is clipped to the frame dirty region
// (graphics/DirtyRect.h) instead of the surface's own clip.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/PixelSurface.h"
#include "platform/Types.h"

class CDisplayDevice;

struct Size {
    int cx = 0, cy = 0;
};

// Blit flag values as the surfaces keep them.
constexpr uint32_t kBltKeySrc = 0x00008000;
constexpr uint32_t kBltWait = 0x01000000;

class CSurface {
public:
    CSurface();
    virtual ~CSurface();
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    // Releases any surface held, then makes one of `size` in the display's pixel format
    // (the back buffer's, or the desktop's before one exists). False without a display or
    // for a size that is not positive.
    bool Create(CDisplayDevice* display, Size size);

    // Draws srcRect (null: the whole surface) at (x, y) on target, clipped; TB_OK also when
    // nothing remains after clipping, else the platform blit's error (TB_ERR_SURFACELOST).
    HRESULT_T Blt(CPixelSurface* target, int x, int y, const Rect* srcRect);
    // Scaled blit of srcRect (null: whole) into dstRect (null: the target's full frame),
    // clipped to `clip` only.
    HRESULT_T BltStretch(CPixelSurface* target, const Rect* dstRect, const Rect* srcRect);
    // Source colour key from a corner: 0 top-left, 1 top-right, 2 bottom-left,
    // 3 bottom-right. False when the surface cannot be locked (no key is set then).
    bool SetColorKeyFromCorner(int corner);

    virtual void Release();
    virtual void Restore();

    CPixelSurface* Pixels() const { return surface.get(); }
    int Depth() const;   // 16 (5-5-5 and 5-6-5), 24 or 32; 0 without a surface

    std::unique_ptr<CPixelSurface> surface;
    int width = 0, height = 0;
    uint32_t bltFlags = 0;        // 0, or kBltKeySrc once a colour key is set
    Rect clip{0, 0, 640, 480};    // limits blits onto targets other than the back buffer
};

// Colour fill of rect (null: the whole surface) with a raw pixel value of the surface's
// format; 0 is black and 0xFFFFFF white at every depth.
HRESULT_T FillSurface(CPixelSurface* surface, const Rect* rect, uint32_t colour);
