/*
 * Probes the processor during static initialization into one global, which an override replaces
 * whole and a reset refills by probing again; processors other than x86 keep both flags false.
 */
#include "platform/CpuFeatures.h"

namespace {
CCpuFeatures Detect()
{
    CCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.sse2 = __builtin_cpu_supports("sse2");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
}
CCpuFeatures g_features = Detect();
}  // namespace

const CCpuFeatures& CpuFeatures() { return g_features; }
void OverrideCpuFeatures(const CCpuFeatures& f) { g_features = f; }
void ResetCpuFeatures() { g_features = Detect(); }
