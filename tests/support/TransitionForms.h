// The fast forms of the transition loops this processor runs, for tests that hold each one to
// the plain form.
#pragma once

#include <vector>

#include "graphics/TransitionKernels.h"

inline std::vector<const CTransitionKernels*> FastTransitionForms()
{
    std::vector<const CTransitionKernels*> v;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (Sse2TransitionKernels() && __builtin_cpu_supports("sse2"))
        v.push_back(Sse2TransitionKernels());
    if (Avx2TransitionKernels() && __builtin_cpu_supports("avx2"))
        v.push_back(Avx2TransitionKernels());
#endif
    return v;
}
