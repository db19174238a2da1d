// The SSE2 forms of the transition and filter loops.
#include <initializer_list>
#include <vector>

#include "graphics/TransitionKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#ifndef __clang__   // clang has the instruction set from the build
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
#include <emmintrin.h>

#include "platform/SimdVec128.h"

namespace {

using V128 = CVec128;

}  // namespace

#include "graphics/TransitionSimd.h"

namespace {

bool Sse2FilterCore(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h,
                   uint16_t* planes, uint16_t* work)
{
    return SimdFilter<V128>(format, src, srcPitch, dst, dstPitch, w, h, planes, work);
}

}  // namespace

#ifndef __clang__
#pragma GCC pop_options
#endif

namespace {

// the scratch planes are allocated outside the instruction-set region
void Sse2Filter(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h)
{
    std::vector<uint16_t> planes(static_cast<size_t>(w) * 15), work(static_cast<size_t>(w) * 4 + 16);
    if (!Sse2FilterCore(format, src, srcPitch, dst, dstPitch, w, h, planes.data(), work.data()))
        PlainTransitionKernels().filter(format, src, srcPitch, dst, dstPitch, w, h);
}

const CTransitionKernels kSse2 = {"sse2", SimdCrossfade<V128>, SimdWipe<V128>, Sse2Filter};

}  // namespace

const CTransitionKernels* Sse2TransitionKernels() { return &kSse2; }

#else

const CTransitionKernels* Sse2TransitionKernels() { return nullptr; }

#endif
