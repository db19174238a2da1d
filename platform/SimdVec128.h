// 128-bit integer vectors for the SSE2 pixel loops: one small set of operations the loops
// are written against, so that the same loop serves both vector widths.
// Include only in code compiled for SSE2 (after the target pragma).
#pragma once

#include <cstdint>

#include <emmintrin.h>

namespace {

struct CVec128 {
    using T = __m128i;
    static constexpr int kBytes = 16;
    static T Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, T v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static T Set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T Mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T MulhiS16(T a, T b) { return _mm_mulhi_epi16(a, b); }
    static T MulhiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
    template <int N> static T Srli16(T a) { return _mm_srli_epi16(a, N); }
    template <int N> static T Slli16(T a) { return _mm_slli_epi16(a, N); }
    template <int N> static T Srli32(T a) { return _mm_srli_epi32(a, N); }
    template <int N> static T Slli32(T a) { return _mm_slli_epi32(a, N); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }   // ~a & b
    static T Select(T m, T a, T b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
    static T Cmpeq16(T a, T b) { return _mm_cmpeq_epi16(a, b); }
    static T Cmpgt16(T a, T b) { return _mm_cmpgt_epi16(a, b); }
    static T Min16(T a, T b) { return _mm_min_epi16(a, b); }
    static T SubsU16(T a, T b) { return _mm_subs_epu16(a, b); }
    static T UnpackLo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    static T UnpackLo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T UnpackHi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T PackUs16(T a, T b) { return _mm_packus_epi16(a, b); }
    // kBytes / 2 bytes widened to 16-bit lanes, and back
    static T LoadWidenBytes(const void* p)
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(static_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static void StoreNarrowBytes(void* p, T v) { _mm_storel_epi64(static_cast<__m128i*>(p), _mm_packus_epi16(v, v)); }
    static int MoveMask8(T a) { return _mm_movemask_epi8(a); }
    // 16-bit lanes 0..3 (4..7) doubled into the halves of 32-bit lanes, in order
    static T DupLo16(T a) { return _mm_unpacklo_epi16(a, a); }
    static T DupHi16(T a) { return _mm_unpackhi_epi16(a, a); }
    static T WidenLo16(T a) { return _mm_unpacklo_epi16(a, _mm_setzero_si128()); }
    static T WidenHi16(T a) { return _mm_unpackhi_epi16(a, _mm_setzero_si128()); }
    static T Narrow32(T a, T b) { return _mm_packs_epi32(a, b); }   // values below 32768
    // a shift by a count held at run time; 16-bit weights widened to one 32-bit lane each
    static T Srl16(T a, int n) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static T Sll16(T a, int n) { return _mm_sll_epi16(a, _mm_cvtsi32_si128(n)); }
    static T Weights32(const uint16_t* a)
    {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), _mm_setzero_si128());
    }
};

}  // namespace
