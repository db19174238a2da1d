// The message window's own anti-aliasing: a glyph drawn monochrome at three times its size is
// reduced to a 3x3 coverage count (0..9) per output pixel, and the count mixes the text colour
// with the picture that lies under the text.
#pragma once

#include <cstdint>

class CPixelSurface;

// counts[row * 2w + col] = how many of the 9 scratch pixels of block (col, row) are non-zero,
// for rows 0..h-1 and columns 0..2w-1. The scratch holds at least 6w x 3h bytes.
void ComputeCoverage(const uint8_t* scratch, int scratchPitch, int w, int h, uint8_t* counts);

// Blends a coverage block (cw x ch counts) of colour `packed` (in the destination's format)
// into dest at (x, y) against background's pixels at (bx, by), pixel for pixel:
// 9 -> the colour, 1..8 -> (K*t + G*(9-t)) / 9 per component, 0 -> unchanged. Both surfaces
// share one pixel format. Clipped to dest; background pixels outside its surface (or without
// a background) count as 0.
void BlendCoverage(CPixelSurface& dest, int x, int y, const CPixelSurface* background, int bx, int by,
                   const uint8_t* counts, int cw, int ch, uint32_t packed);
