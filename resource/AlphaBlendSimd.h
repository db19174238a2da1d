// The fast row kernels written once over a vector type (128-bit SSE2, 256-bit AVX2). Included
// by AlphaBlendSse2.cpp and AlphaBlendAvx2.cpp inside their target regions; everything here
// has internal linkage.
//
// A channel mix T + floor((W - T) * a / 256) equals (T * (256 - a) + W * a) >> 8, whose
// terms stay within 16 unsigned bits for every weight 0..256 and channel 0..255.
#pragma once

#include <cstdint>

#include "resource/AlphaBlendKernels.h"

namespace {

// The floor holds for falling values too: with w = 100, t = 101, a = 1 the sum is 101*255 + 100 =
// 25855, and >> 8 gives 100, just as 101 + floor(-1/256) does.
template <class V>
inline typename V::T Mix16(typename V::T w, typename V::T t, typename V::T a)
{
    typename V::T inv = V::Sub16(V::Set16(256), a);
    return V::template Srli16<8>(V::Add16(V::Mullo16(t, inv), V::Mullo16(w, a)));
}

template <class V>
void Row16(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555)
{
    constexpr int kPixels = V::kBytes / 2;
    constexpr int kGroups = kPixels / 4;
    // Red sits above a 5-bit or a 6-bit green, so only its shift and the green mask depend on the
    // format; green starts at bit 5 in both.
    const int redShift = red555 ? 10 : 11;
    const typename V::T five = V::Set16(0x1F);
    const typename V::T green = V::Set16(red555 ? 0x1F : 0x3F);
    int g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        const int i = g * 4;
        typename V::T pw = V::Load(w + i), pt = V::Load(t + i), pa = V::Load(a + i);
        // The mask after the shift drops the neighbouring channel's bits. A mix never exceeds the
        // larger of its two inputs, so each result still fits its field when it is shifted back
        // and ORed in.
        typename V::T r = Mix16<V>(V::And(V::Srl16(pw, redShift), five), V::And(V::Srl16(pt, redShift), five), pa);
        typename V::T gr = Mix16<V>(V::And(V::template Srli16<5>(pw), green), V::And(V::template Srli16<5>(pt), green), pa);
        typename V::T b = Mix16<V>(V::And(pw, five), V::And(pt, five), pa);
        V::Store(out + i, V::Or(V::Or(V::Sll16(r, redShift), V::template Slli16<5>(gr)), b));
    }
    // A vector takes 2 groups (SSE2) or 4 (AVX2); of 7 groups AVX2 does 4 here and leaves 3 to the
    // plain row.
    if (g < groups)
        BlendRow16Plain(out + g * 4, w + g * 4, t + g * 4, a + g * 4, groups - g, red555);
}

// Groups need not start on a pixel, since every colour byte has its own weight. A byte weight tops
// out at 255, so w = 255 over t = 0 gives 255*255 >> 8 = 254.
template <class V>
void Row24(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups)
{
    constexpr int kGroups = V::kBytes / 8;
    const typename V::T zero = V::Zero();
    int g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        const int i = g * 8;
        typename V::T pw = V::Load(w + i), pt = V::Load(t + i), pa = V::Load(a + i);
        typename V::T lo = Mix16<V>(V::UnpackLo8(pw, zero), V::UnpackLo8(pt, zero), V::UnpackLo8(pa, zero));
        typename V::T hi = Mix16<V>(V::UnpackHi8(pw, zero), V::UnpackHi8(pt, zero), V::UnpackHi8(pa, zero));
        V::Store(out + i, V::PackUs16(lo, hi));
    }
    if (g < groups)
        BlendRow24Plain(out + g * 8, w + g * 8, t + g * 8, a + g * 8, groups - g);
}

template <class V>
void Row32(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups)
{
    constexpr int kPixels = V::kBytes / 4;
    constexpr int kGroups = kPixels / 2;
    const typename V::T zero = V::Zero();
    int g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        const int i = g * 2;
        typename V::T pw = V::Load(w + i), pt = V::Load(t + i);
        typename V::T a32 = V::Weights32(a + i);             // one 32-bit weight per pixel
        typename V::T a16 = V::Or(a32, V::template Slli32<16>(a32));  // ... in both halves
        // Doubling each 32-bit weight gives four equal words per pixel, one for each of its bytes,
        // in the same order as the unpacked pixels below. The top byte is mixed like the colours.
        typename V::T alo = V::UnpackLo32(a16, a16), ahi = V::UnpackHi32(a16, a16);
        typename V::T lo = Mix16<V>(V::UnpackLo8(pw, zero), V::UnpackLo8(pt, zero), alo);
        typename V::T hi = Mix16<V>(V::UnpackHi8(pw, zero), V::UnpackHi8(pt, zero), ahi);
        V::Store(out + i, V::PackUs16(lo, hi));
    }
    if (g < groups)
        BlendRow32Plain(out + g * 2, w + g * 2, t + g * 2, a + g * 2, groups - g);
}

}  // namespace
