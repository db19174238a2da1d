// Row kernels of the 256-level blend (resource/AlphaBlend.h) in their fast forms; each
// handles whole groups of 8 bytes and must match the plain form bit for bit.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define TB_BLEND_SIMD 1
void BlendRow16Sse2(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555);
void BlendRow24Sse2(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups);
void BlendRow32Sse2(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups);
void BlendRow16Avx2(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555);
void BlendRow24Avx2(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups);
void BlendRow32Avx2(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups);
#endif

// The plain forms, the definition the fast forms follow.
void BlendRow16Plain(uint16_t* out, const uint16_t* w, const uint16_t* t, const uint16_t* a, int groups, bool red555);
void BlendRow24Plain(uint8_t* out, const uint8_t* w, const uint8_t* t, const uint8_t* a, int groups);
void BlendRow32Plain(uint32_t* out, const uint32_t* w, const uint32_t* t, const uint16_t* a, int groups);
