// Processor features, read once at start; pixel loops choose their fast forms from them.
#pragma once

struct CCpuFeatures {
    bool sse2 = false;
    bool avx2 = false;
};

const CCpuFeatures& CpuFeatures();
// Tests force the plain forms (or a given level) to compare them bit for bit.
void OverrideCpuFeatures(const CCpuFeatures& f);
void ResetCpuFeatures();
