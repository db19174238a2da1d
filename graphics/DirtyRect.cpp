/*
 * Keeps bounding rectangles of what changed, one per CDirtyRect and one shared frame region in
 * g_frame, both grown by the same Accumulate. Emptying either with null only clears its valid
 * flag, and the next rectangle then replaces the old bounds. The drawn flag is separate: marking
 * or emptying the region leaves it alone.
 */
#include "graphics/DirtyRect.h"

#include <algorithm>

namespace {

struct FrameRegion {
    CPixelSurface* backBuffer = nullptr;
    Rect rect;
    bool valid = false;
    bool armed = false;
    bool drawn = false;
};
FrameRegion g_frame;

// Joins r to the bounds and clamps the result to the frame: (10, 10, 50, 50) joined with (-5, 20,
// 700, 40) becomes (0, 10, 640, 50).
void Accumulate(Rect& acc, bool& valid, const Rect& r)
{
    if (valid) {
        acc.left = std::min(acc.left, r.left);
        acc.top = std::min(acc.top, r.top);
        acc.right = std::max(acc.right, r.right);
        acc.bottom = std::max(acc.bottom, r.bottom);
    } else {
        acc = r;
    }
    valid = true;
    if (acc.left < 0)
        acc.left = 0;
    if (acc.top < 0)
        acc.top = 0;
    if (acc.right >= kFrameWidth)
        acc.right = kFrameWidth;
    if (acc.bottom >= kFrameHeight)
        acc.bottom = kFrameHeight;
}

}  // namespace

void CDirtyRect::Add(const Rect* r)
{
    if (!r) {
        valid = false;
        return;
    }
    Accumulate(rect, valid, *r);
}

const Rect* CDirtyRect::Get(Rect* out) const
{
    if (!valid || !out)
        return nullptr;
    *out = rect;
    return out;
}

void SetBackBuffer(CPixelSurface* surface) { g_frame.backBuffer = surface; }
CPixelSurface* FrameBackBuffer() { return g_frame.backBuffer; }

void MarkFrameDirty(const Rect* r)
{
    if (!r) {
        // The armed flag is left as it is, so it still tells whether a rectangle was marked
        // earlier.
        g_frame.valid = false;
        return;
    }
    Accumulate(g_frame.rect, g_frame.valid, *r);
    g_frame.armed = true;
}

const Rect* GetFrameDirty(Rect* out)
{
    if (!g_frame.valid || !out)
        return nullptr;
    *out = g_frame.rect;
    return out;
}

bool IsFrameDirtyArmed() { return g_frame.armed; }
bool WasBackBufferDrawn() { return g_frame.drawn; }
void ClearBackBufferDrawn() { g_frame.drawn = false; }

// used by CSurface::Blt: a back-buffer blit while the region is valid counts as drawn
void NoteBackBufferDrawn() { g_frame.drawn = true; }

void ResetFrameDirtyRegion() { g_frame = FrameRegion{}; }
