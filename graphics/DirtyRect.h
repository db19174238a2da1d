// The dirty region. Every screen object keeps a CDirtyRect of what it changed during its
// update and hands it on once per frame to the one frame dirty region; while the frame is
// drawn, every blit onto the back buffer is clipped to that region, and the frame is
// presented only when at least one such blit happened.
#pragma once

#include "platform/Types.h"

class CPixelSurface;

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr Rect kFullFrame{0, 0, kFrameWidth, kFrameHeight};

// Union of the rectangles added since the last reset, clamped to the frame: left and top
// not below 0, right and bottom not beyond 640 and 480. Nothing else is clamped (a left
// beyond 640 stays, so such a rectangle clips everything away).
class CDirtyRect {
public:
    // null empties the accumulator
    void Add(const Rect* rect);
    // out (filled) or null when nothing is dirty
    const Rect* Get(Rect* out) const;
    bool Valid() const { return valid; }
    const Rect& Bounds() const { return rect; }

    bool valid = false;
    Rect rect;
};

// The surface the display draws frames into (set whenever the back buffer is made).
void SetBackBuffer(CPixelSurface* surface);
CPixelSurface* FrameBackBuffer();
// null empties the frame region; otherwise union and clamp as CDirtyRect::Add, and the
// region becomes valid and armed (armed stays set for the rest of the run).
void MarkFrameDirty(const Rect* rect);
// out (filled) or null when the frame region is empty
const Rect* GetFrameDirty(Rect* out);
bool IsFrameDirtyArmed();
// A blit onto the back buffer was attempted while the region was valid.
bool WasBackBufferDrawn();
void ClearBackBufferDrawn();
// Tests start each case from a fresh run: empty, not armed, not drawn, no back buffer.
void ResetFrameDirtyRegion();
