/*
 * Blends a source over a target by per-pixel weights and writes the result to a third surface.
 * BlendAlpha17 goes pixel by pixel with weights in sixteenths; the BlendAlpha256 functions use
 * weights in 256ths. BlendAlpha256 and BlendAlpha256Tiles only choose which surfaces act as source
 * and output, while BlendAlpha256Rect clips and cuts each row into 8-byte groups. The BlendRow
 * functions then run the plain or the SIMD kernel on those groups.
 */
#include "resource/AlphaBlend.h"

#include <algorithm>
#include <cstring>

#include "platform/CpuFeatures.h"
#include "resource/AlphaBlendKernels.h"

namespace {

// The weight a runs from 0 (all t) to 256 (all w); above that, 256 - a would wrap. With w = 200, t
// = 100 and a = 128 the result is (12800 + 25600) >> 8 = 150.
inline uint32_t Mix(uint32_t w, uint32_t t, uint32_t a) { return (t * (256 - a) + w * a) >> 8; }

int ShiftOf(uint32_t mask)
{
    // Without this an empty mask would never show a set low bit and the loop would not end.
    if (!mask)
        return 0;
    int s = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

inline uint32_t LoadPixel(const uint8_t* p, int bpp)
{
    // Pixels are put together byte by byte, low byte first, so p needs no alignment.
    if (bpp == 2)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StorePixel(uint8_t* p, int bpp, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    if (bpp == 4) {
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

// The 17-level mix of one pixel, per pixel size: the channels are the format's masks at 16
// and 32 bits, the three colour bytes at 24 bits.
template <int Bpp>
struct Mix17 {
    uint32_t m[3];
    int s[3];
    explicit Mix17(const CPixelFormat& f) : m{f.rMask, f.gMask, f.bMask}, s{ShiftOf(f.rMask), ShiftOf(f.gMask), ShiftOf(f.bMask)} {}
    void operator()(uint8_t* out, const uint8_t* w, const uint8_t* t, uint32_t a) const
    {
        if constexpr (Bpp == 3) {
            // At 24 bits each byte is a whole channel, so the masks and shifts are not needed.
            for (int k = 0; k < 3; ++k)
                out[k] = uint8_t((t[k] * (16 - a) + w[k] * a) >> 4);
        } else {
            uint32_t pw = LoadPixel(w, Bpp), pt = LoadPixel(t, Bpp), v = 0;
            for (int k = 0; k < 3; ++k) {
                // Each channel is moved down to bit 0 before mixing, so its product cannot spill
                // into a neighbour. With a = 4, source 31 and target 15 this gives (124 + 180) >>
                // 4 = 19. Bits outside the three masks come out as zero.
                uint32_t c = (a * ((pw & m[k]) >> s[k]) + (16 - a) * ((pt & m[k]) >> s[k])) >> 4;
                v |= c << s[k];
            }
            StorePixel(out, Bpp, v);
        }
    }
};

template <int Bpp>
void Blend17(const AlphaSpriteView& sp, const LockedSurface& target, const LockedSurface& main,
             const LockedSurface& work, const CPixelFormat& format)
{
    const Mix17<Bpp> mix(format);
    // The sprite's own buffers all start at its top left corner, so taking the smallest size
    // bounds them. Only the target is offset by the sprite's position, and it is checked inside
    // the loops.
    const int rows = std::min({sp.height, main.height, work.height, sp.alphaHeight});
    const int cols = std::min({sp.width, main.width, work.width, sp.alphaWidth});
    for (int r = 0; r < rows; ++r) {
        const int ty = sp.y + r;
        if (ty < 0 || ty >= target.height)
            continue;
        const uint8_t* alpha = sp.alpha17 + size_t(r) * sp.alphaWidth;
        uint8_t* out = main.bits + size_t(r) * main.pitch;
        const uint8_t* w = work.bits + size_t(r) * work.pitch;
        const uint8_t* t = target.bits + size_t(ty) * target.pitch;
        for (int c = 0; c < cols; ++c) {
            const int tx = sp.x + c;
            // tx only grows along the row, so past the right edge nothing more can be visible,
            // while left of the edge later columns still may be.
            if (tx >= target.width)
                break;
            if (tx < 0)
                continue;
            const uint32_t a = alpha[c];
            // A weight of 0 leaves the output pixel as it was; the target's pixel is not copied
            // there.
            if (a == 0)
                continue;
            mix(out + c * Bpp, w + c * Bpp, t + tx * Bpp, a);
        }
    }
}

}  // namespace

// A group is 8 bytes, here four pixels with one weight each. Green starts at bit 5 in both
// layouts; 555 has five bits of it and red at bit 10, 565 has six bits and red at bit 11.
void BlendRow16Plain(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555)
{
    const int rs = red555 ? 10 : 11;
    const uint32_t gm = red555 ? 0x1F : 0x3F;
    for (int i = 0; i < groups * 4; ++i) {
        const uint32_t pw = w[i], pt = t[i], wa = a[i];
        uint32_t r = Mix((pw >> rs) & 0x1F, (pt >> rs) & 0x1F, wa);
        uint32_t g = Mix((pw >> 5) & gm, (pt >> 5) & gm, wa);
        uint32_t b = Mix(pw & 0x1F, pt & 0x1F, wa);
        out[i] = uint16_t((r << rs) | (g << 5) | b);
    }
}

// Weights go by byte, not by pixel, so a group of 8 may end in the middle of a pixel. A byte
// weight stops at 255, so the source never fully replaces the target: 255 over 0 gives 254.
void BlendRow24Plain(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups)
{
    for (int i = 0; i < groups * 8; ++i)
        out[i] = uint8_t(Mix(w[i], t[i], a[i]));
}

// Two pixels to a group, with one weight for all four bytes of a pixel, the top byte included.
void BlendRow32Plain(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups)
{
    for (int i = 0; i < groups * 2; ++i) {
        const uint32_t pw = w[i], pt = t[i], wa = a[i];
        uint32_t v = 0;
        for (int k = 0; k < 32; k += 8)
            v |= Mix((pw >> k) & 0xFF, (pt >> k) & 0xFF, wa) << k;
        out[i] = v;
    }
}

// The widest instruction set is tried first, since a processor with AVX2 reports SSE2 as well.
BlendLevel BestBlendLevel()
{
#ifdef TB_BLEND_SIMD
    const CCpuFeatures& f = CpuFeatures();
    if (f.avx2)
        return BlendLevel::Avx2;
    if (f.sse2)
        return BlendLevel::Sse2;
#endif
    return BlendLevel::Plain;
}

// The level is not checked against the processor here, so a caller that names one must know it is
// supported. Without TB_BLEND_SIMD every level ends in the plain loop.
void BlendRow16(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555,
                BlendLevel level)
{
#ifdef TB_BLEND_SIMD
    if (level == BlendLevel::Avx2)
        return BlendRow16Avx2(out, w, t, a, groups, red555);
    if (level == BlendLevel::Sse2)
        return BlendRow16Sse2(out, w, t, a, groups, red555);
#endif
    (void)level;
    BlendRow16Plain(out, w, t, a, groups, red555);
}

void BlendRow24(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups, BlendLevel level)
{
#ifdef TB_BLEND_SIMD
    if (level == BlendLevel::Avx2)
        return BlendRow24Avx2(out, w, t, a, groups);
    if (level == BlendLevel::Sse2)
        return BlendRow24Sse2(out, w, t, a, groups);
#endif
    (void)level;
    BlendRow24Plain(out, w, t, a, groups);
}

void BlendRow32(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups, BlendLevel level)
{
#ifdef TB_BLEND_SIMD
    if (level == BlendLevel::Avx2)
        return BlendRow32Avx2(out, w, t, a, groups);
    if (level == BlendLevel::Sse2)
        return BlendRow32Sse2(out, w, t, a, groups);
#endif
    (void)level;
    BlendRow32Plain(out, w, t, a, groups);
}

void BlendAlpha17(const AlphaSpriteView& sp, const LockedSurface& target, const LockedSurface& main,
                  const LockedSurface& work, const CPixelFormat& format)
{
    if (!sp.alpha17 || !target.bits || !main.bits || !work.bits)
        return;
    switch (format.bytesPerPixel) {
    case 2:
        Blend17<2>(sp, target, main, work, format);
        break;
    case 3:
        Blend17<3>(sp, target, main, work, format);
        break;
    default:
        Blend17<4>(sp, target, main, work, format);
        break;
    }
}

void BlendAlpha256Rect(const AlphaSpriteView& sp, const LockedSurface& target, int tx, int ty,
                       const LockedSurface& src, int sx, int sy, const LockedSurface& out, int ox, int oy, int w,
                       int h, int ax, int ay, const CPixelFormat& format)
{
    BlendAlpha256Rect(sp, target, tx, ty, src, sx, sy, out, ox, oy, w, h, ax, ay, format, BestBlendLevel());
}

void BlendAlpha256Rect(const AlphaSpriteView& sp, const LockedSurface& target, int tx, int ty,
                       const LockedSurface& src, int sx, int sy, const LockedSurface& out, int ox, int oy, int w,
                       int h, int ax, int ay, const CPixelFormat& format, BlendLevel level)
{
    const int bpp = format.bytesPerPixel;
    if (!target.bits || !src.bits || !out.bits)
        return;
    // Weights for 24 bits are a separate table with three bytes per pixel; the other depths share
    // one table of 16-bit words.
    if (bpp == 3 ? !sp.alpha3 : !sp.alphaWords)
        return;
    // clip every buffer before the groups are formed
    const int j0 = std::max({0, -sx, -ox, -tx, -ax});
    // j0 and j1 are offsets within the rectangle, shared by all the buffers, so that they stay in
    // step. With w = 10, tx = -3 and a target 6 wide, j0 is 3 and j1 is min(10, 6 + 3) = 9, which
    // leaves six columns.
    const int j1 = std::min({w, src.width - sx, out.width - ox, target.width - tx, sp.alphaWidth - ax});
    const int i0 = std::max({0, -sy, -oy, -ty, -ay});
    const int i1 = std::min({h, src.height - sy, out.height - oy, target.height - ty, sp.alphaHeight - ay});
    if (j1 <= j0 || i1 <= i0)
        return;
    // Rounds down: six 16-bit pixels are 12 bytes and make one group, so four are written and the
    // last two keep their old output.
    const int groups = (j1 - j0) * bpp / 8;
    if (groups <= 0)
        return;
    // Any other red mask is handled as 565 when pixels are 16 bits wide.
    const bool red555 = format.rMask == 0x7C00;
    for (int i = i0; i < i1; ++i) {
        const uint8_t* ps = src.bits + size_t(sy + i) * src.pitch + size_t(sx + j0) * bpp;
        const uint8_t* pt = target.bits + size_t(ty + i) * target.pitch + size_t(tx + j0) * bpp;
        uint8_t* po = out.bits + size_t(oy + i) * out.pitch + size_t(ox + j0) * bpp;
        // Counted in pixels, with alphaWidth as the row stride; the 24-bit case multiplies it by 3
        // to get bytes.
        const size_t arow = size_t(ay + i) * sp.alphaWidth + size_t(ax + j0);
        switch (bpp) {
        case 2:
            BlendRow16(reinterpret_cast<uint16_t*>(po), reinterpret_cast<const uint16_t*>(ps),
                       reinterpret_cast<const uint16_t*>(pt), sp.alphaWords + arow, groups, red555, level);
            break;
        case 3:
            BlendRow24(po, ps, pt, sp.alpha3 + arow * 3, groups, level);
            break;
        default:
            BlendRow32(reinterpret_cast<uint32_t*>(po), reinterpret_cast<const uint32_t*>(ps),
                       reinterpret_cast<const uint32_t*>(pt), sp.alphaWords + arow, groups, level);
            break;
        }
    }
}

// The sprite's position applies to the target alone; work, main and the weights are all read or
// written from their own origin.
void BlendAlpha256(const AlphaSpriteView& sp, const LockedSurface& target, const LockedSurface& main,
                   const LockedSurface& work, const CPixelFormat& format)
{
    BlendAlpha256Rect(sp, target, sp.x, sp.y, work, 0, 0, main, 0, 0, sp.width, sp.height, 0, 0, format);
}

// Here main is the source and the tiles receive the result, each piece landing at the same
// coordinates in its tile as it has in main. The target position and the place in the weight table
// come from the piece, not from sp.x and sp.y. A tile with a null piece list is skipped.
void BlendAlpha256Tiles(const AlphaSpriteView& sp, const LockedSurface& target, const LockedSurface& main,
                        const LockedSurface* tiles, int tileCount, const TilePiece* const* pieces,
                        const int32_t* pieceCounts, const CPixelFormat& format)
{
    if (!tiles || !pieces || !pieceCounts)
        return;
    for (int t = 0; t < tileCount; ++t) {
        if (!pieces[t])
            continue;
        for (int k = 0; k < pieceCounts[t]; ++k) {
            const TilePieceData& p = pieces[t][k].piece;
            BlendAlpha256Rect(sp, target, p.dstX, p.dstY, main, p.src.left, p.src.top, tiles[t], p.src.left,
                              p.src.top, p.src.Width(), p.src.Height(), p.alphaX, p.alphaY, format);
        }
    }
}
