// The fast forms of the transition and filter loops, written once over a vector type (V128 for
// SSE2, V256 for AVX2) and instantiated in TransitionSse2.cpp and TransitionAvx2.cpp, each of
// which sets its instruction set before including this file. Everything here has internal
// linkage, so no function compiled for AVX2 can be picked by the linker for another caller.
//
// Channel mixing uses out = (b * (256 - m) + a * m) >> 8, which equals b + (((a - b) * m) >> 8)
// with the shift rounding toward minus infinity (add 256 * b to both sides of the floor) and
// stays within 16 unsigned bits for 8-bit channels and m <= 256.
#pragma once

#include "graphics/TransitionKernels.h"

namespace {

using tkernel::MixChannel;

template <class V>
struct Simd {
    using T = typename V::T;
    static constexpr int kPixels16 = V::kBytes / 2;   // 16-bit lanes per vector: one wipe group

    // --- 16-bit formats: kPixels16 pixels per vector --------------------------------------
    // One channel per 16-bit lane: b + (((a - b) * m) >> 8) as the high half of
    // ((a - b) << 7) * (2 * m), exact for |a - b| <= 255 and m <= 256.
    static T MixLanes(T b, T a, T m2) { return V::Add16(b, V::MulhiS16(V::template Slli16<7>(V::Sub16(a, b)), m2)); }

    // m2: twice each pixel's mix
    template <int F>
    static T Mix16(T b, T a, T m2)
    {
        const T m5 = V::Set16(31);
        T br, ar, bg, ag;
        if constexpr (F == kFormat565) {
            br = V::template Srli16<11>(b);
            ar = V::template Srli16<11>(a);
            bg = V::And(V::template Srli16<5>(b), V::Set16(63));
            ag = V::And(V::template Srli16<5>(a), V::Set16(63));
        } else {
            br = V::And(V::template Srli16<10>(b), m5);
            ar = V::And(V::template Srli16<10>(a), m5);
            bg = V::And(V::template Srli16<5>(b), m5);
            ag = V::And(V::template Srli16<5>(a), m5);
        }
        const T r = MixLanes(br, ar, m2);
        const T g = MixLanes(bg, ag, m2);
        const T bl = MixLanes(V::And(b, m5), V::And(a, m5), m2);
        if constexpr (F == kFormat565)
            return V::Or(V::Or(V::template Slli16<11>(r), V::template Slli16<5>(g)), bl);
        else
            return V::Or(V::Or(V::template Slli16<10>(r), V::template Slli16<5>(g)), bl);
    }

    // --- bytes: 8-bit channels with one mix per 16-bit lane after widening ------------------
    static T MixBytesLo(T b, T a, T m, T inv)
    {
        const T z = V::Zero();
        return V::template Srli16<8>(
            V::Add16(V::Mullo16(V::UnpackLo8(b, z), inv), V::Mullo16(V::UnpackLo8(a, z), m)));
    }
    static T MixBytesHi(T b, T a, T m, T inv)
    {
        const T z = V::Zero();
        return V::template Srli16<8>(
            V::Add16(V::Mullo16(V::UnpackHi8(b, z), inv), V::Mullo16(V::UnpackHi8(a, z), m)));
    }
    // 32-bit pixels with one mix per pixel; m2 holds twice each pixel's mix in both halves of
    // its lane. Blue and red mix in the even bytes' lanes, green in the odd ones; the top byte
    // comes out 0.
    static T Mix32(T b, T a, T m2)
    {
        const T even = V::Set32(0x00FF00FF), low = V::Set32(0x000000FF);
        const T e = MixLanes(V::And(b, even), V::And(a, even), m2);
        const T o = MixLanes(V::And(V::template Srli32<8>(b), low), V::And(V::template Srli32<8>(a), low), m2);
        return V::Or(e, V::template Slli32<8>(o));
    }

    // The same byte mix through one multiply-add per byte pair, where the vector type has it:
    // with b' = b - 128 and a' = a - 128, b * (256 - m) + a * m = b' * (256 - m) + a' * m + 32768,
    // the signed sum stays within 16 bits for 0 < m < 256, and its high byte with the sign bit
    // flipped is the mix. w holds the weight bytes 256 - m and m of each byte in turn; a byte
    // with weights 0 and 0 comes out as 0 when its flip byte is 0 (the top byte of 32-bit pixels).
    static constexpr bool kMadd = requires(T x) { V::MaddUbs16(x, x); };
    static T MixBytesMadd(T b, T a, T w, T flip)
    {
        if constexpr (kMadd) {
            const T s80 = V::Set8(0x80);
            const T x = V::Xor(b, s80), y = V::Xor(a, s80);
            const T lo = V::MaddUbs16(w, V::UnpackLo8(x, y)), hi = V::MaddUbs16(w, V::UnpackHi8(x, y));
            return V::Xor(V::PackS16(V::template Srai16<8>(lo), V::template Srai16<8>(hi)), flip);
        } else {
            (void)a, (void)w, (void)flip;
            return b;
        }
    }

    template <int F>
    static void CrossfadeRows(const CMixRows& r, int m)
    {
        constexpr int bpp = FormatBytes(F);
        const T mv = V::Set16(m), inv = V::Set16(256 - m), m2 = V::Set16(2 * m);
        // the multiply-add takes weights below 256 only: a mix of 0 goes the general way
        const bool madd = kMadd && m > 0 && m < 256;
        const uint32_t wm = uint32_t((m << 8) | ((256 - m) & 0xFF));
        const T w = V::Set16(int(wm)), flip = V::Set32(0x80808080);
        // the weights of bytes 0, 1, 2 of each pixel, none for byte 3
        const T w32 = V::UnpackLo32(V::Set32(wm | (wm << 16)), V::Set32(wm)), flip32 = V::Set32(0x00808080);
        for (int j = 0; j < r.height; ++j) {
            uint8_t* o = r.out + static_cast<std::ptrdiff_t>(j) * r.outPitch;
            const uint8_t* b = r.before + static_cast<std::ptrdiff_t>(j) * r.beforePitch;
            const uint8_t* a = r.after + static_cast<std::ptrdiff_t>(j) * r.afterPitch;
            const int bytes = r.width * bpp;
            int k = 0;
            if constexpr (F == kFormat24) {
                // three vectors hold a whole number of pixels, so the scalar tail starts on a
                // pixel boundary
                for (; k + 3 * V::kBytes <= bytes; k += 3 * V::kBytes)
                    for (int q = 0; q < 3 * V::kBytes; q += V::kBytes) {
                        const T bv = V::Load(b + k + q), av = V::Load(a + k + q);
                        V::Store(o + k + q, madd ? MixBytesMadd(bv, av, w, flip)
                                                 : V::PackUs16(MixBytesLo(bv, av, mv, inv), MixBytesHi(bv, av, mv, inv)));
                    }
            } else if (F == kFormat32 && madd) {
                // two vectors a step keep more work in flight
                for (; k + 2 * V::kBytes <= bytes; k += 2 * V::kBytes) {
                    const T r0 = MixBytesMadd(V::Load(b + k), V::Load(a + k), w32, flip32);
                    const T r1 = MixBytesMadd(V::Load(b + k + V::kBytes), V::Load(a + k + V::kBytes), w32, flip32);
                    V::Store(o + k, r0);
                    V::Store(o + k + V::kBytes, r1);
                }
                for (; k + V::kBytes <= bytes; k += V::kBytes)
                    V::Store(o + k, MixBytesMadd(V::Load(b + k), V::Load(a + k), w32, flip32));
            } else {
                for (; k + V::kBytes <= bytes; k += V::kBytes) {
                    const T bv = V::Load(b + k), av = V::Load(a + k);
                    T res;
                    if constexpr (F == kFormat555 || F == kFormat565)
                        res = Mix16<F>(bv, av, m2);
                    else
                        res = Mix32(bv, av, m2);
                    V::Store(o + k, res);
                }
            }
            for (; k < bytes; k += bpp)
                tkernel::MixPixel<F>(o + k, b + k, a + k, m);
        }
    }

    // A 24-bit wipe group in which every pixel fades on without finishing and the early stop
    // cannot come: the bytes mix with each pixel's fade repeated over its three bytes. False
    // (nothing changed) when the group is not such a group.
    static bool Wipe24Group(uint8_t* o, const uint8_t* b, const uint8_t* a, uint16_t* mk, uint16_t* al, int i, T v,
                            bool all, CWipeRows& s, int64_t& mixed)
    {
        constexpr int G = kPixels16;
        (void)v;
        (void)mk;
        if (!all)
            return false;
        const T av0 = V::Load(al + i);
        const T na = V::Add16(av0, V::Set16(s.increment));
        if (V::MoveMask8(V::Cmpgt16(na, V::Set16(255))))
            return false;
        // the stop comes once the pixels mixed reach those still eligible
        if (mixed + G >= s.eligible)
            return false;
        V::Store(al + i, na);
        alignas(32) uint16_t fade[G];
        alignas(32) uint16_t m2[3 * G];
        V::Store(fade, V::Add16(na, na));
        for (int p = 0; p < G; ++p)
            m2[3 * p] = m2[3 * p + 1] = m2[3 * p + 2] = fade[p];
        const int off = i * 3;
        for (int c = 0; c < 3; ++c) {
            const int k = off + c * G;
            const T bv = V::LoadWidenBytes(b + k), avv = V::LoadWidenBytes(a + k);
            V::StoreNarrowBytes(o + k, MixLanes(bv, avv, V::Load(m2 + c * G)));
        }
        mixed += G;
        return true;
    }

    template <int F>
    static int WipeRows(const CMixRows& r, CWipeRows& s)
    {
        constexpr int bpp = FormatBytes(F);
        constexpr int G = kPixels16;
        constexpr int kAllLanes = V::kBytes == 32 ? -1 : 0xFFFF;   // every byte's bit of MoveMask8
        const T thr = V::Set16(s.threshold), inc = V::Set16(s.increment);
        const T n255 = V::Set16(255), n256 = V::Set16(256), z = V::Zero();
        int64_t mixed = 0;
        for (int j = 0; j < r.height; ++j) {
            uint8_t* o = r.out + static_cast<std::ptrdiff_t>(j) * r.outPitch;
            const uint8_t* b = r.before + static_cast<std::ptrdiff_t>(j) * r.beforePitch;
            const uint8_t* a = r.after + static_cast<std::ptrdiff_t>(j) * r.afterPitch;
            uint16_t* mk = s.mask + static_cast<std::ptrdiff_t>(j) * s.pitch;
            uint16_t* al = s.alpha + static_cast<std::ptrdiff_t>(j) * s.pitch;
            int i = 0;
            for (; i + G <= r.width; i += G) {
                const T v = V::Load(mk + i);
                const T elig = V::Cmpeq16(V::SubsU16(v, thr), z);   // v <= threshold
                const int eligBits = V::MoveMask8(elig);
                if (!eligBits)
                    continue;
                if constexpr (F == kFormat24) {
                    if (!Wipe24Group(o, b, a, mk, al, i, v, eligBits == kAllLanes, s, mixed)) {
                        // the early stop may fall inside this group: the scalar span finds it exactly
                        const int res = tkernel::WipeSpan<F>(o, b, a, mk, al, i, i + G, s, mixed);
                        if (res != 0)
                            return res > 0 ? 1 : 0;
                    }
                    continue;
                }
                const T av0 = V::Load(al + i);
                const T na = V::Add16(av0, inc);
                const T fin = V::And(elig, V::Cmpgt16(na, n255));
                const T mm = V::Min16(na, n256);
                V::Store(al + i, V::Select(elig, mm, av0));
                const int finBits = V::MoveMask8(fin);
                if (finBits)
                    V::Store(mk + i, V::Or(v, fin));
                const T mixOnly = V::AndNot(fin, elig);
                const T m2 = V::Add16(mm, mm);
                // a group wholly eligible needs no look at the old output
                const bool all = eligBits == kAllLanes;
                // the common case: every pixel of the group fades on and none finishes
                const bool plainMix = all && !finBits;
                if constexpr (F == kFormat555 || F == kFormat565) {
                    const T bv = V::Load(b + i * 2), avv = V::Load(a + i * 2);
                    const T mix = Mix16<F>(bv, avv, m2);
                    if (plainMix) {
                        V::Store(o + i * 2, mix);
                    } else {
                        const T keep = all ? mix : V::Select(mixOnly, mix, V::Load(o + i * 2));
                        V::Store(o + i * 2, V::Select(fin, avv, keep));
                    }
                } else {
                    // two vectors of 32-bit pixels: the first and the second half of the group
                    const T m32[2] = {V::DupLo16(m2), V::DupHi16(m2)};
                    if (plainMix) {
                        for (int h = 0; h < 2; ++h) {
                            const int off = (i + h * (G / 2)) * 4;
                            V::Store(o + off, Mix32(V::Load(b + off), V::Load(a + off), m32[h]));
                        }
                    } else {
                        const T f32[2] = {V::DupLo16(fin), V::DupHi16(fin)};
                        const T x32[2] = {V::DupLo16(mixOnly), V::DupHi16(mixOnly)};
                        for (int h = 0; h < 2; ++h) {
                            const int off = (i + h * (G / 2)) * 4;
                            const T bv = V::Load(b + off), avv = V::Load(a + off);
                            const T mix = Mix32(bv, avv, m32[h]);
                            const T keep = all ? mix : V::Select(x32[h], mix, V::Load(o + off));
                            V::Store(o + off, V::Select(f32[h], avv, keep));
                        }
                    }
                }
                const int nFin = __builtin_popcount(static_cast<unsigned>(finBits)) / 2;
                if (nFin) {
                    s.eligible -= nFin;
                    s.remaining -= nFin;
                    if (s.remaining <= 0) {
                        s.remaining = 0;
                        return 1;
                    }
                }
            }
            const int res = tkernel::WipeSpan<F>(o, b, a, mk, al, i, r.width, s, mixed);
            if (res != 0)
                return res > 0 ? 1 : 0;
            (void)bpp;
        }
        return 0;
    }

    // --- filter -----------------------------------------------------------------------------
    template <int F>
    static void SplitRow(const uint8_t* s, int w, uint16_t* pr, uint16_t* pg, uint16_t* pb)
    {
        constexpr int G = kPixels16;
        int x = 0;
        if constexpr (F == kFormat555 || F == kFormat565) {
            const T m5 = V::Set16(31);
            for (; x + G <= w; x += G) {
                const T p = V::Load(s + x * 2);
                if constexpr (F == kFormat565) {
                    V::Store(pr + x, V::template Srli16<11>(p));
                    V::Store(pg + x, V::And(V::template Srli16<5>(p), V::Set16(63)));
                } else {
                    V::Store(pr + x, V::And(V::template Srli16<10>(p), m5));
                    V::Store(pg + x, V::And(V::template Srli16<5>(p), m5));
                }
                V::Store(pb + x, V::And(p, m5));
            }
        } else if constexpr (F == kFormat32) {
            const T ff = V::Set32(0xFF);
            for (; x + G <= w; x += G) {
                const T p0 = V::Load(s + x * 4), p1 = V::Load(s + x * 4 + V::kBytes);
                V::Store(pr + x, V::Narrow32(V::And(V::template Srli32<16>(p0), ff),
                                             V::And(V::template Srli32<16>(p1), ff)));
                V::Store(pg + x, V::Narrow32(V::And(V::template Srli32<8>(p0), ff),
                                             V::And(V::template Srli32<8>(p1), ff)));
                V::Store(pb + x, V::Narrow32(V::And(p0, ff), V::And(p1, ff)));
            }
        }
        constexpr int bpp = FormatBytes(F);
        for (; x < w; ++x) {
            const uint8_t* q = s + x * bpp;
            if constexpr (F == kFormat24 || F == kFormat32) {
                pb[x] = q[0];
                pg[x] = q[1];
                pr[x] = q[2];
            } else {
                const int p = q[0] | (q[1] << 8);
                pr[x] = uint16_t(F == kFormat565 ? (p & 0xF800) >> 11 : (p & 0x7C00) >> 10);
                pg[x] = uint16_t(F == kFormat565 ? (p & 0x07E0) >> 5 : (p & 0x03E0) >> 5);
                pb[x] = uint16_t(p & 0x1F);
            }
        }
    }

    template <int F>
    static void JoinRow(uint8_t* d, int w, const uint16_t* pr, const uint16_t* pg, const uint16_t* pb)
    {
        constexpr int G = kPixels16;
        int x = 0;
        if constexpr (F == kFormat555 || F == kFormat565) {
            for (; x + G <= w; x += G) {
                const T r = V::Load(pr + x), g = V::Load(pg + x), b = V::Load(pb + x);
                const T p = F == kFormat565 ? V::Or(V::Or(V::template Slli16<11>(r), V::template Slli16<5>(g)), b)
                                            : V::Or(V::Or(V::template Slli16<10>(r), V::template Slli16<5>(g)), b);
                V::Store(d + x * 2, p);
            }
        } else if constexpr (F == kFormat32) {
            for (; x + G <= w; x += G) {
                const T r = V::Load(pr + x), g = V::Load(pg + x), b = V::Load(pb + x);
                const T lo = V::Or(V::Or(V::template Slli32<16>(V::WidenLo16(r)), V::template Slli32<8>(V::WidenLo16(g))),
                                   V::WidenLo16(b));
                const T hi = V::Or(V::Or(V::template Slli32<16>(V::WidenHi16(r)), V::template Slli32<8>(V::WidenHi16(g))),
                                   V::WidenHi16(b));
                V::Store(d + x * 4, lo);
                V::Store(d + x * 4 + V::kBytes, hi);
            }
        }
        constexpr int bpp = FormatBytes(F);
        for (; x < w; ++x) {
            uint8_t* q = d + x * bpp;
            if constexpr (F == kFormat24 || F == kFormat32) {
                q[0] = uint8_t(pb[x]);
                q[1] = uint8_t(pg[x]);
                q[2] = uint8_t(pr[x]);
                if constexpr (F == kFormat32)
                    q[3] = 0;
            } else {
                const int p = F == kFormat565 ? (pr[x] << 11) | (pg[x] << 5) | pb[x] : (pr[x] << 10) | (pg[x] << 5) | pb[x];
                q[0] = uint8_t(p);
                q[1] = uint8_t(p >> 8);
            }
        }
    }

    // Averages one row of one channel from its vertical sums vs (ny samples each).
    static void AverageRow(const uint16_t* vs, int w, int ny, uint16_t* out)
    {
        // exact truncating division by 9 and by 6 for sums up to 9 * 255 and 6 * 255
        const T recip = V::Set16(ny == 3 ? 7282 : 10923);
        int x = 2;
        for (; x + kPixels16 <= w - 2; x += kPixels16) {
            const T sum = V::Add16(V::Add16(V::Load(vs + x - 2), V::Load(vs + x)), V::Load(vs + x + 2));
            V::Store(out + x, V::MulhiU16(sum, recip));
        }
        for (; x < w - 2; ++x)
            out[x] = uint16_t((vs[x - 2] + vs[x] + vs[x + 2]) / (3 * ny));
        for (int e : {0, 1, w - 2, w - 1}) {
            int sum = vs[e], n = 1;
            if (e - 2 >= 0) {
                sum += vs[e - 2];
                ++n;
            }
            if (e + 2 < w) {
                sum += vs[e + 2];
                ++n;
            }
            out[e] = uint16_t(sum / (n * ny));
        }
    }

    // Only five rows of channel values are alive at a time (rows y - 2 .. y + 2, in a ring),
    // so the pass stays in the first-level cache. Row y is written after rows up to y + 2 were
    // read, which keeps filtering in place correct.
    template <int F>
    static void FilterRows(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h,
                           uint16_t* ring, uint16_t* work)
    {
        const std::size_t rowLen = static_cast<std::size_t>(w);
        auto plane = [&](int row, int c) { return ring + (static_cast<std::size_t>(row % 5) * 3 + c) * rowLen; };
        int split = 0;   // rows split so far
        uint16_t* vs = work;
        uint16_t* avg[3] = {work + w, work + 2 * w, work + 3 * w};
        for (int y = 0; y < h; ++y) {
            for (; split < h && split <= y + 2; ++split)
                SplitRow<F>(src + static_cast<std::ptrdiff_t>(split) * srcPitch, w, plane(split, 0), plane(split, 1),
                            plane(split, 2));
            const int y0 = y - 2 >= 0 ? y - 2 : -1, y2 = y + 2 < h ? y + 2 : -1;
            const int ny = 1 + (y0 >= 0) + (y2 >= 0);
            for (int c = 0; c < 3; ++c) {
                const uint16_t* r1 = plane(y, c);
                const uint16_t* r0 = y0 >= 0 ? plane(y0, c) : nullptr;
                const uint16_t* r2 = y2 >= 0 ? plane(y2, c) : nullptr;
                int x = 0;
                for (; x + kPixels16 <= w; x += kPixels16) {
                    T sum = V::Load(r1 + x);
                    if (r0)
                        sum = V::Add16(sum, V::Load(r0 + x));
                    if (r2)
                        sum = V::Add16(sum, V::Load(r2 + x));
                    V::Store(vs + x, sum);
                }
                for (; x < w; ++x)
                    vs[x] = uint16_t(r1[x] + (r0 ? r0[x] : 0) + (r2 ? r2[x] : 0));
                AverageRow(vs, w, ny, avg[c]);
            }
            JoinRow<F>(dst + static_cast<std::ptrdiff_t>(y) * dstPitch, w, avg[0], avg[1], avg[2]);
        }
    }
};

template <class V>
void SimdCrossfade(int format, const CMixRows& r, int m)
{
    switch (format) {
    case kFormat555: Simd<V>::template CrossfadeRows<kFormat555>(r, m); break;
    case kFormat565: Simd<V>::template CrossfadeRows<kFormat565>(r, m); break;
    case kFormat24: Simd<V>::template CrossfadeRows<kFormat24>(r, m); break;
    default: Simd<V>::template CrossfadeRows<kFormat32>(r, m); break;
    }
}

template <class V>
int SimdWipe(int format, const CMixRows& r, CWipeRows& s)
{
    switch (format) {
    case kFormat555: return Simd<V>::template WipeRows<kFormat555>(r, s);
    case kFormat565: return Simd<V>::template WipeRows<kFormat565>(r, s);
    case kFormat24: return Simd<V>::template WipeRows<kFormat24>(r, s);
    default: return Simd<V>::template WipeRows<kFormat32>(r, s);
    }
}

// ring: 15 * w entries; work: 4 * w entries. Pictures narrower or lower than 5 pixels
// go to the plain form (its edge rules then overlap).
template <class V>
bool SimdFilter(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h,
                uint16_t* planes, uint16_t* work)
{
    if (w < 5 || h < 5)
        return false;
    switch (format) {
    case kFormat555: Simd<V>::template FilterRows<kFormat555>(src, srcPitch, dst, dstPitch, w, h, planes, work); break;
    case kFormat565: Simd<V>::template FilterRows<kFormat565>(src, srcPitch, dst, dstPitch, w, h, planes, work); break;
    case kFormat24: Simd<V>::template FilterRows<kFormat24>(src, srcPitch, dst, dstPitch, w, h, planes, work); break;
    default: Simd<V>::template FilterRows<kFormat32>(src, srcPitch, dst, dstPitch, w, h, planes, work); break;
    }
    return true;
}

}  // namespace
