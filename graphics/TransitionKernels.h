// Pixel loops of the transition engine and the screen filter. One plain form per pixel
// format is the definition; the SSE2 and AVX2 forms reproduce it at every pixel, including
// the wipe's bookkeeping of finished pixels and the counters it keeps.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixel formats as the engine names them: 15 (5-5-5 in 16 bits), 16 (5-6-5), 24, 32.
enum : int { kFormat555 = 15, kFormat565 = 16, kFormat24 = 24, kFormat32 = 32 };

constexpr int FormatBytes(int format) { return format == kFormat24 ? 3 : format == kFormat32 ? 4 : 2; }

// The processed region of the three surfaces: pointers at the region's first pixel, pitches
// in bytes. out may equal before (the mix is then written in place).
struct CMixRows {
    uint8_t* out = nullptr;
    const uint8_t* before = nullptr;
    const uint8_t* after = nullptr;
    int outPitch = 0, beforePitch = 0, afterPitch = 0;
    int width = 0, height = 0;
};

// The wipe's per-pixel state over the same region: mask value (0xFFFF = finished) and how far
// the pixel has faded (0..256); pointers at the region's first pixel, pitch in elements.
struct CWipeRows {
    uint16_t* mask = nullptr;
    uint16_t* alpha = nullptr;
    int pitch = 0;
    int threshold = 0;      // 0..256: pixels whose mask value is at or below it change
    int increment = 0;      // 1..256: fade added to every changing pixel this step
    int64_t eligible = 0;   // pixels at or below the threshold and not finished
    int64_t remaining = 0;  // pixels of the region not finished
};

struct CTransitionKernels {
    const char* name;
    // Mixes every pixel of the region with mix 0..255.
    void (*crossfade)(int format, const CMixRows& rows, int mix);
    // One wipe step over the region; 1 when the last pixel of the region finished.
    int (*wipe)(int format, const CMixRows& rows, CWipeRows& state);
    // The sparse 3x3 average of src into dst (which may be src). Width and height >= 1.
    void (*filter)(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int width,
                   int height);
};

// One dissolve step: after's pixels at region columns dx, dx + 4, ... of rows dy, dy + 4, ...
// copied over the pixels of out at the same places; bpp bytes per pixel.
void DissolveCells(const CMixRows& rows, int bpp, int dx, int dy);

const CTransitionKernels& PlainTransitionKernels();
// Null when the build or the processor lacks the instructions.
const CTransitionKernels* Sse2TransitionKernels();
const CTransitionKernels* Avx2TransitionKernels();
// The fastest form the processor allows (from CpuFeatures()).
const CTransitionKernels& ChooseTransitionKernels();

// Shared by the plain form and the scalar edges of the fast forms. Internal linkage: the AVX2
// unit must not share compiled copies with the others.
namespace tkernel {
namespace {

inline int MixChannel(int b, int a, int m) { return b + (((a - b) * m) >> 8); }

template <int F>
inline void MixPixel(uint8_t* o, const uint8_t* b, const uint8_t* a, int m)
{
    if constexpr (F == kFormat24) {
        o[0] = uint8_t(MixChannel(b[0], a[0], m));
        o[1] = uint8_t(MixChannel(b[1], a[1], m));
        o[2] = uint8_t(MixChannel(b[2], a[2], m));
    } else if constexpr (F == kFormat32) {
        o[0] = uint8_t(MixChannel(b[0], a[0], m));
        o[1] = uint8_t(MixChannel(b[1], a[1], m));
        o[2] = uint8_t(MixChannel(b[2], a[2], m));
        o[3] = 0;
    } else {
        const int bp = b[0] | (b[1] << 8), ap = a[0] | (a[1] << 8);
        int p;
        if constexpr (F == kFormat565) {
            p = (MixChannel(bp >> 11, ap >> 11, m) << 11) |
                (MixChannel((bp >> 5) & 63, (ap >> 5) & 63, m) << 5) | MixChannel(bp & 31, ap & 31, m);
        } else {
            p = (MixChannel((bp >> 10) & 31, (ap >> 10) & 31, m) << 10) |
                (MixChannel((bp >> 5) & 31, (ap >> 5) & 31, m) << 5) | MixChannel(bp & 31, ap & 31, m);
        }
        o[0] = uint8_t(p);
        o[1] = uint8_t(p >> 8);
    }
}

template <int F>
inline void CopyPixel(uint8_t* o, const uint8_t* a)
{
    for (int k = 0; k < FormatBytes(F); ++k)
        o[k] = a[k];
}

// The wipe's work on pixels [from, to) of one row; returns 1 when the region finished, -1
// when the 24-bit scan stops early, 0 to go on. mixed counts the pixels mixed without
// finishing in this frame (24-bit shortcut).
template <int F>
inline int WipeSpan(uint8_t* out, const uint8_t* before, const uint8_t* after, uint16_t* mask, uint16_t* alpha,
                    int from, int to, CWipeRows& s, int64_t& mixed)
{
    constexpr int bpp = FormatBytes(F);
    for (int i = from; i < to; ++i) {
        if (s.threshold < mask[i])
            continue;
        const int a = alpha[i] + s.increment;
        if (a >= 256) {
            alpha[i] = 256;
            CopyPixel<F>(out + i * bpp, after + i * bpp);
            mask[i] = 0xFFFF;
            --s.eligible;
            if (--s.remaining == 0)
                return 1;
        } else {
            alpha[i] = uint16_t(a);
            MixPixel<F>(out + i * bpp, before + i * bpp, after + i * bpp, a);
            ++mixed;
        }
        if (F == kFormat24 && mixed >= s.eligible)
            return -1;
    }
    return 0;
}

}  // namespace
}  // namespace tkernel
