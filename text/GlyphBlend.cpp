/*
 * Turns an oversampled glyph bitmap into smoothed pixels on a surface. ComputeCoverage reduces
 * each 3 x 3 block of scratch bytes to a count from 0 to 9, and BlendCoverage uses the counts as
 * weights of a colour over a background. The caller owns the counts buffer between the two calls,
 * and passes 2 * w of the first as cw of the second. No state is kept between calls.
 */
#include "text/GlyphBlend.h"

#include <cstring>

#include "platform/PixelSurface.h"

// Needs 3 * h scratch rows of at least 6 * w bytes and room for 2 * w * h counts. Any non-zero
// byte counts as one covered sample, whatever its value.
void ComputeCoverage(const uint8_t* scratch, int scratchPitch, int w, int h, uint8_t* counts)
{
    const int cw = 2 * w;
    for (int row = 0; row < h; ++row) {
        const uint8_t* r0 = scratch + static_cast<ptrdiff_t>(3 * row) * scratchPitch;
        const uint8_t* r1 = r0 + scratchPitch;
        const uint8_t* r2 = r1 + scratchPitch;
        uint8_t* out = counts + static_cast<ptrdiff_t>(row) * cw;
        for (int col = 0; col < cw; ++col) {
            int s = 3 * col;
            out[col] = static_cast<uint8_t>((r0[s] != 0) + (r0[s + 1] != 0) + (r0[s + 2] != 0) + (r1[s] != 0) +
                                            (r1[s + 1] != 0) + (r1[s + 2] != 0) + (r2[s] != 0) +
                                            (r2[s + 1] != 0) + (r2[s + 2] != 0));
        }
    }
}

namespace {

// One channel layout: the component is (pixel & mask) >> shift.
struct Channel {
    uint32_t mask;
    int shift;
};

inline int ShiftOf(uint32_t mask)
{
    int s = 0;
    // An empty mask ends the loop at once with shift 0, and Mix then yields 0 for that channel.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

inline uint32_t Mix(uint32_t k, uint32_t g, uint32_t t, const Channel& c)
{
    // The weights add up to 9, so the result never exceeds the larger component or spills into the
    // next channel. With 31 over 4 at t = 5: (155 + 16) / 9 = 19. t must not exceed 9, as 9 - t is
    // unsigned.
    uint32_t kc = (k & c.mask) >> c.shift, gc = (g & c.mask) >> c.shift;
    return ((kc * t + gc * (9 - t)) / 9) << c.shift;
}

// Pixel access per storage width: 2 and 4 bytes are words, 3 bytes are B, G, R.
template <int Bytes>
inline uint32_t Load(const uint8_t* p)
{
    if constexpr (Bytes == 2) {
        uint16_t v;
        // memcpy avoids any demand on the alignment of p.
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (Bytes == 3) {
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <int Bytes>
inline void Store(uint8_t* p, uint32_t v)
{
    if constexpr (Bytes == 2) {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else if constexpr (Bytes == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

template <int Bytes>
void Blend(CPixelSurface& dest, int x, int y, const CPixelSurface* bg, int bx, int by, const uint8_t* counts, int cw,
           int ch, uint32_t k)
{
    // The background is read with the pixel size and masks of dest, so both must share one format.
    const CPixelFormat& f = dest.Format();
    const Channel r{f.rMask, ShiftOf(f.rMask)}, g{f.gMask, ShiftOf(f.gMask)}, b{f.bMask, ShiftOf(f.bMask)};
    for (int row = 0; row < ch; ++row) {
        int dy = y + row, gy = by + row;
        if (dy < 0 || dy >= dest.Height())
            continue;
        bool bgRow = bg && gy >= 0 && gy < bg->Height();
        uint8_t* drow = dest.Row(dy);
        const uint8_t* grow = bgRow ? bg->Row(gy) : nullptr;
        const uint8_t* crow = counts + static_cast<ptrdiff_t>(row) * cw;
        for (int col = 0; col < cw; ++col) {
            uint32_t t = crow[col];
            int dx = x + col;
            // Coverage 0 leaves the destination as it was, not overwritten with background.
            if (t == 0 || dx < 0 || dx >= dest.Width())
                continue;
            uint8_t* dp = drow + static_cast<ptrdiff_t>(dx) * Bytes;
            // Full coverage needs no background, and larger counts never reach the subtraction in
            // Mix.
            if (t >= 9) {
                Store<Bytes>(dp, k);
                continue;
            }
            int gx = bx + col;
            // With no background, or outside its edges, the colour is mixed against 0.
            uint32_t gp = (grow && gx >= 0 && gx < bg->Width()) ? Load<Bytes>(grow + static_cast<ptrdiff_t>(gx) * Bytes) : 0;
            Store<Bytes>(dp, Mix(k, gp, t, r) | Mix(k, gp, t, g) | Mix(k, gp, t, b));
        }
    }
}

}  // namespace

void BlendCoverage(CPixelSurface& dest, int x, int y, const CPixelSurface* background, int bx, int by,
                   const uint8_t* counts, int cw, int ch, uint32_t packed)
{
    // packed must already be in the format of dest. Any size other than 2 or 3 bytes is handled as
    // 4.
    switch (dest.Format().bytesPerPixel) {
    case 2:
        Blend<2>(dest, x, y, background, bx, by, counts, cw, ch, packed);
        break;
    case 3:
        Blend<3>(dest, x, y, background, bx, by, counts, cw, ch, packed);
        break;
    default:
        Blend<4>(dest, x, y, background, bx, by, counts, cw, ch, packed);
        break;
    }
}
