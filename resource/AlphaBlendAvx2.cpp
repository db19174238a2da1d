// AVX2 forms of the 256-level blend rows; only called when the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)

#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>

#include "resource/AlphaBlendSimd.h"

namespace {

// Unpacks and packs work within each 128-bit lane; every kernel unpacks and packs alike,
// so pixel order is kept without crossing lanes.
struct V256 {
    using T = __m256i;
    static constexpr int kBytes = 32;
    static T Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void Store(void* p, T v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static T Zero() { return _mm256_setzero_si256(); }
    static T Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T Mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T And(T a, T b) { return _mm256_and_si256(a, b); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    template <int N> static T Srli16(T a) { return _mm256_srli_epi16(a, N); }
    template <int N> static T Slli16(T a) { return _mm256_slli_epi16(a, N); }
    template <int N> static T Slli32(T a) { return _mm256_slli_epi32(a, N); }
    static T Srl16(T a, int n) { return _mm256_srl_epi16(a, _mm_cvtsi32_si128(n)); }
    static T Sll16(T a, int n) { return _mm256_sll_epi16(a, _mm_cvtsi32_si128(n)); }
    static T UnpackLo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T UnpackHi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T UnpackLo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T UnpackHi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T PackUs16(T a, T b) { return _mm256_packus_epi16(a, b); }
    // pixels 0..3 in the low lane, 4..7 in the high lane, as the byte unpacks expect
    static T Weights32(const uint16_t* a)
    {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    }
};

}  // namespace

void BlendRow16Avx2(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555)
{
    Row16<V256>(out, w, t, a, groups, red555);
}
void BlendRow24Avx2(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups)
{
    Row24<V256>(out, w, t, a, groups);
}
void BlendRow32Avx2(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups)
{
    Row32<V256>(out, w, t, a, groups);
}

#pragma GCC pop_options
#endif
