// The CPU blends that pre-mix an alpha picture over what lies under it. Each reads the
// picture as loaded (the work copy, or in tile mode the main surface), the target's pixels
// under it, and writes the mix into the sprite's own surface. All surfaces share the
// target's pixel format.
//
// 17 levels (alpha 0..16), pixel by pixel: v = (a*W + (16-a)*T) >> 4 per channel; a = 0
// leaves the output pixel untouched.
// 256 levels: v = T + floor((W - T) * a / 256) per channel, worked in groups of 8 bytes (4
// pixels at 16 bits, 2 at 32, 8 colour bytes at 24); the pixels of a last partial group are
// not written. Weights are the prepared ones: one word per pixel at 16 and 32 bits (a stored
// 255 is 256 at 16 bits), one byte per colour byte at 24 bits.
//
// The plain templated loops are the definition; the SSE2 and AVX2 forms (chosen from
// CpuFeatures()) reproduce them bit for bit.
#pragma once

#include <cstdint>

#include "platform/PixelSurface.h"
#include "platform/Types.h"

// A locked surface.
struct LockedSurface {
    uint8_t* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

// What the blends need of the sprite.
struct AlphaSpriteView {
    int x = 0, y = 0;            // draw position on the target
    int width = 0, height = 0;   // picture size
    int depth = 32;              // 15 or 16 (5-5-5 / 5-6-5), 24, 32
    int alphaWidth = 0;          // row length of the weights, in pixels
    int alphaHeight = 0;
    const uint8_t* alpha17 = nullptr;      // 17-level, one byte per pixel
    const uint8_t* alpha3 = nullptr;       // 256-level, three bytes per pixel (24 bits)
    const uint16_t* alphaWords = nullptr;  // 256-level, one word per pixel (16, 32 bits)
};

// Tile mode records (the caller keeps the layout and entries alive).
struct TileLayout {
    int32_t surfaceCount = 0;
    int32_t entryCount = 0;
    int32_t width = 0, height = 0;   // of every tile surface
};
struct TilePieceData {
    Rect src;                     // in the main picture and in the tile surface
    int32_t alphaX = 0, alphaY = 0;   // where its weights start in the alpha plane
    int32_t unused0 = 0, unused1 = 0;
    int32_t dstX = 0, dstY = 0;   // where it is drawn on the target
};
struct TileEntry {
    int32_t surfaceIndex = 0;
    int32_t pieceIndex = 0;
    TilePieceData piece;
};
struct TilePiece {
    TilePieceData piece;
    uint8_t visible = 0;
};
static_assert(sizeof(TilePieceData) == 40);

// Which form of the 256-level row kernels runs.
enum class BlendLevel { Plain, Sse2, Avx2 };

// Outside tile mode: work copy W over target T at (x + c, y + r) into main at (c, r).
// Target pixels outside the target are not used. `format` is the target's.
void BlendAlpha17(const AlphaSpriteView& sprite, const LockedSurface& target, const LockedSurface& main,
                  const LockedSurface& work, const CPixelFormat& format);
void BlendAlpha256(const AlphaSpriteView& sprite, const LockedSurface& target, const LockedSurface& main,
                   const LockedSurface& work, const CPixelFormat& format);
// Tile mode: for each tile surface and each of its pieces, the main picture's pixels inside
// the piece's source rectangle over the target at the piece's destination, weights from the
// piece's alpha origin, into the tile surface inside the source rectangle.
void BlendAlpha256Tiles(const AlphaSpriteView& sprite, const LockedSurface& target, const LockedSurface& main,
                        const LockedSurface* tiles, int tileCount, const TilePiece* const* pieces,
                        const int32_t* pieceCounts, const CPixelFormat& format);

// One rectangle of the 256-level blend: w x h pixels of src at (sx, sy) over target at
// (tx, ty), weights from (ax, ay), into out at (ox, oy). Everything outside any of the
// buffers is left out (clipped before the groups are formed).
void BlendAlpha256Rect(const AlphaSpriteView& sprite, const LockedSurface& target, int tx, int ty,
                       const LockedSurface& src, int sx, int sy, const LockedSurface& out, int ox, int oy, int w,
                       int h, int ax, int ay, const CPixelFormat& format);

// The same with a chosen form of the row kernels (tests compare the forms).
void BlendAlpha256Rect(const AlphaSpriteView& sprite, const LockedSurface& target, int tx, int ty,
                       const LockedSurface& src, int sx, int sy, const LockedSurface& out, int ox, int oy, int w,
                       int h, int ax, int ay, const CPixelFormat& format, BlendLevel level);

// Row kernels (exposed for the bit-for-bit tests and the benchmark). n counts groups of
// 8 bytes; weights as prepared. red555 selects 5-5-5 at 16 bits.
void BlendRow16(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555,
                BlendLevel level);
void BlendRow24(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups, BlendLevel level);
void BlendRow32(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups,
                BlendLevel level);
// The level CpuFeatures() allows.
BlendLevel BestBlendLevel();
