// The AVX2 forms of the transition and filter loops. Every function in this unit that uses
// the instructions has internal linkage; the kernels table is only handed out by callers
// that checked the processor.
#include <initializer_list>
#include <vector>

#include "graphics/TransitionKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#ifndef __clang__   // clang has the instruction set from the build
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include <immintrin.h>

#include "platform/SimdVec256.h"

namespace {

using V256 = CVec256;

}  // namespace

#include "graphics/TransitionSimd.h"

namespace {

bool Avx2FilterCore(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h,
                   uint16_t* planes, uint16_t* work)
{
    return SimdFilter<V256>(format, src, srcPitch, dst, dstPitch, w, h, planes, work);
}

}  // namespace

#ifndef __clang__
#pragma GCC pop_options
#endif

namespace {

// the scratch planes are allocated outside the instruction-set region
void Avx2Filter(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h)
{
    std::vector<uint16_t> planes(static_cast<size_t>(w) * 15), work(static_cast<size_t>(w) * 4 + 32);
    if (!Avx2FilterCore(format, src, srcPitch, dst, dstPitch, w, h, planes.data(), work.data()))
        PlainTransitionKernels().filter(format, src, srcPitch, dst, dstPitch, w, h);
}

const CTransitionKernels kAvx2 = {"avx2", SimdCrossfade<V256>, SimdWipe<V256>, Avx2Filter};

}  // namespace

const CTransitionKernels* Avx2TransitionKernels() { return &kAvx2; }

#else

const CTransitionKernels* Avx2TransitionKernels() { return nullptr; }

#endif
