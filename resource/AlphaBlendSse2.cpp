// SSE2 forms of the 256-level blend rows.
#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("sse2")
#include <emmintrin.h>

#include "resource/AlphaBlendSimd.h"

namespace {

struct V128 {
    using T = __m128i;
    static constexpr int kBytes = 16;
    static T Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, T v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static T Zero() { return _mm_setzero_si128(); }
    static T Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T Mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T And(T a, T b) { return _mm_and_si128(a, b); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    template <int N> static T Srli16(T a) { return _mm_srli_epi16(a, N); }
    template <int N> static T Slli16(T a) { return _mm_slli_epi16(a, N); }
    template <int N> static T Slli32(T a) { return _mm_slli_epi32(a, N); }
    static T Srl16(T a, int n) { return _mm_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static T Sll16(T a, int n) { return _mm_sll_epi16(a, _mm_cvtsi32_si128(n)); }
    static T UnpackLo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    static T UnpackLo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T UnpackHi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T PackUs16(T a, T b) { return _mm_packus_epi16(a, b); }
    static T Weights32(const uint16_t* a)
    {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), _mm_setzero_si128());
    }
};

}  // namespace

void BlendRow16Sse2(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555)
{
    Row16<V128>(out, w, t, a, groups, red555);
}
void BlendRow24Sse2(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups)
{
    Row24<V128>(out, w, t, a, groups);
}
void BlendRow32Sse2(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups)
{
    Row32<V128>(out, w, t, a, groups);
}

#pragma GCC pop_options
#endif
