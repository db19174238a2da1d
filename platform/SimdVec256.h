// 256-bit integer vectors for the AVX2 pixel loops, with the operations of CVec128. Byte
// unpacking and packing stay within each 128-bit half, as the loops expect.
// Include only in code compiled for AVX2 (after the target pragma).
#pragma once

#include <cstdint>

#include <immintrin.h>

namespace {

struct CVec256 {
    using T = __m256i;
    static constexpr int kBytes = 32;
    static T Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void Store(void* p, T v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static T Zero() { return _mm256_setzero_si256(); }
    static T Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static T Set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T Mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T MulhiS16(T a, T b) { return _mm256_mulhi_epi16(a, b); }
    static T MulhiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    template <int N> static T Srli16(T a) { return _mm256_srli_epi16(a, N); }
    template <int N> static T Slli16(T a) { return _mm256_slli_epi16(a, N); }
    template <int N> static T Srli32(T a) { return _mm256_srli_epi32(a, N); }
    template <int N> static T Slli32(T a) { return _mm256_slli_epi32(a, N); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T Select(T m, T a, T b) { return _mm256_blendv_epi8(b, a, m); }
    static T Cmpeq16(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
    static T Cmpgt16(T a, T b) { return _mm256_cmpgt_epi16(a, b); }
    static T Min16(T a, T b) { return _mm256_min_epi16(a, b); }
    static T SubsU16(T a, T b) { return _mm256_subs_epu16(a, b); }
    // byte unpacking and packing stay within each 128-bit half; used in matching pairs
    static T UnpackLo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T UnpackLo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T UnpackHi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T PackUs16(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T PackS16(T a, T b) { return _mm256_packs_epi16(a, b); }
    static T Set8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    template <int N> static T Srai16(T a) { return _mm256_srai_epi16(a, N); }
    // unsigned bytes of u times signed bytes of s, adjacent products summed into 16-bit lanes
    static T MaddUbs16(T u, T s) { return _mm256_maddubs_epi16(u, s); }
    // kBytes / 2 bytes widened to 16-bit lanes, and back
    static T LoadWidenBytes(const void* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(p))); }
    static void StoreNarrowBytes(void* p, T v)
    {
        const T packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
    static int MoveMask8(T a) { return _mm256_movemask_epi8(a); }
    // lane order across the halves: quarters 0, 2, 1, 3 first, so the results come in order
    static T DupLo16(T a)
    {
        const T q = _mm256_permute4x64_epi64(a, 0xD8);
        return _mm256_unpacklo_epi16(q, q);
    }
    static T DupHi16(T a)
    {
        const T q = _mm256_permute4x64_epi64(a, 0xD8);
        return _mm256_unpackhi_epi16(q, q);
    }
    static T WidenLo16(T a) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(a)); }
    static T WidenHi16(T a) { return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1)); }
    static T Narrow32(T a, T b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }
    // a shift by a count held at run time; 16-bit weights widened to one 32-bit lane each
    static T Srl16(T a, int n) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static T Sll16(T a, int n) { return _mm256_sll_epi16(a, _mm_cvtsi32_si128(n)); }
    static T Weights32(const uint16_t* a)
    {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    }
};

}  // namespace
