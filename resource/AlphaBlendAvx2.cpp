// AVX2 forms of the 256-level blend rows; only called when the processor has AVX2.
#if defined(__x86_64__) || defined(__i386__)

#ifndef __clang__   // clang has the instruction set from the build
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include <immintrin.h>

#include "platform/SimdVec256.h"

#include "resource/AlphaBlendSimd.h"

namespace {

// unpacks and packs work within each 128-bit lane; every kernel unpacks and packs alike,
// so pixel order is kept without crossing lanes
using V256 = CVec256;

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

#ifndef __clang__
#pragma GCC pop_options
#endif
#endif
