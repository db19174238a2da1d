// SSE2 forms of the 256-level blend rows.
#if defined(__x86_64__) || defined(__i386__)

#ifndef __clang__   // clang has the instruction set from the build
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#include <emmintrin.h>

#include "platform/SimdVec128.h"

#include "resource/AlphaBlendSimd.h"

namespace {

using V128 = CVec128;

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

#ifndef __clang__
#pragma GCC pop_options
#endif
#endif
