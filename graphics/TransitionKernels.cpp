/*
 * Plain per-pixel loops for crossfade, wipe, dissolve and filter, plus the choice between them and
 * the vector forms. Crossfade and wipe pick a template instance by format once per call, so their
 * inner loops carry no format test. Wipe progress lives in the caller's CWipeRows: the loops
 * change its mask, fades and counters, and the next step goes on from them. Callers reach the
 * loops through a kernels table, while DissolveCells is one shared function outside it.
 */
#include "graphics/TransitionKernels.h"

#include <vector>

#include "platform/CpuFeatures.h"

using namespace tkernel;

namespace {

// Each output pixel depends on the same pixel of before and after only, so out may be before. With
// b = 100 and a = 200, m = 128 gives 100 + (100 * 128 >> 8) = 150, and m = 255 gives 199: the
// largest mix still falls short of after.
template <int F>
void CrossfadePlain(const CMixRows& r, int m)
{
    constexpr int bpp = FormatBytes(F);
    for (int j = 0; j < r.height; ++j) {
        uint8_t* o = r.out + static_cast<std::ptrdiff_t>(j) * r.outPitch;
        const uint8_t* b = r.before + static_cast<std::ptrdiff_t>(j) * r.beforePitch;
        const uint8_t* a = r.after + static_cast<std::ptrdiff_t>(j) * r.afterPitch;
        for (int i = 0; i < r.width; ++i)
            MixPixel<F>(o + i * bpp, b + i * bpp, a + i * bpp, m);
    }
}

// WipeSpan's -1 (24-bit only) ends the whole scan, not just the row, yet comes back as 0 because
// the wipe still has unfinished pixels. Only 1 reports that remaining reached 0.
template <int F>
int WipePlain(const CMixRows& r, CWipeRows& s)
{
    // Counted across rows and restarted each call, since it is compared with the eligible count of
    // the whole region. With 5 eligible pixels of which 2 finish, eligible drops to 3 and the scan
    // stops after the third mixed one.
    int64_t mixed = 0;
    for (int j = 0; j < r.height; ++j) {
        const int res = WipeSpan<F>(r.out + static_cast<std::ptrdiff_t>(j) * r.outPitch,
                                    r.before + static_cast<std::ptrdiff_t>(j) * r.beforePitch,
                                    r.after + static_cast<std::ptrdiff_t>(j) * r.afterPitch,
                                    s.mask + static_cast<std::ptrdiff_t>(j) * s.pitch,
                                    s.alpha + static_cast<std::ptrdiff_t>(j) * s.pitch, 0, r.width, s, mixed);
        if (res != 0)
            return res > 0 ? 1 : 0;
    }
    return 0;
}

void CrossfadeDispatch(int format, const CMixRows& r, int m)
{
    switch (format) {
    case kFormat555: CrossfadePlain<kFormat555>(r, m); break;
    case kFormat565: CrossfadePlain<kFormat565>(r, m); break;
    case kFormat24: CrossfadePlain<kFormat24>(r, m); break;
    // Any other format number runs as 32-bit, with four bytes read and written per pixel.
    default: CrossfadePlain<kFormat32>(r, m); break;
    }
}

int WipeDispatch(int format, const CMixRows& r, CWipeRows& s)
{
    switch (format) {
    case kFormat555: return WipePlain<kFormat555>(r, s);
    case kFormat565: return WipePlain<kFormat565>(r, s);
    case kFormat24: return WipePlain<kFormat24>(r, s);
    default: return WipePlain<kFormat32>(r, s);
    }
}

// The filter's definition: split into channel planes, average the samples two pixels apart
// that lie inside the picture, join.
void FilterPlain(int format, const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int w, int h)
{
    const std::size_t n = static_cast<std::size_t>(w) * h;
    // The whole picture is copied into the planes before the first write, so dst may be src
    // without averaged pixels feeding later averages.
    std::vector<uint16_t> planes(n * 3);
    uint16_t* pr = planes.data();
    uint16_t* pg = pr + n;
    uint16_t* pb = pg + n;
    const int bpp = FormatBytes(format);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
        for (int x = 0; x < w; ++x, s += bpp) {
            const std::size_t k = static_cast<std::size_t>(y) * w + x;
            if (format == kFormat24 || format == kFormat32) {
                pb[k] = s[0];
                pg[k] = s[1];
                pr[k] = s[2];
            } else {
                const int p = s[0] | (s[1] << 8);
                if (format == kFormat565) {
                    pr[k] = uint16_t((p & 0xF800) >> 11);
                    pg[k] = uint16_t((p & 0x07E0) >> 5);
                } else {
                    pr[k] = uint16_t((p & 0x7C00) >> 10);
                    pg[k] = uint16_t((p & 0x03E0) >> 5);
                }
                pb[k] = uint16_t(p & 0x001F);
            }
        }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstPitch;
        for (int x = 0; x < w; ++x, d += bpp) {
            // The centre sample is always inside, so count is at least 1. In a picture of 5 by 5
            // or more, a corner averages 4 samples, an edge 6 and the interior 9.
            int sr = 0, sg = 0, sb = 0, count = 0;
            for (int dy = -2; dy <= 2; dy += 2) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                for (int dx = -2; dx <= 2; dx += 2) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= w)
                        continue;
                    const std::size_t k = static_cast<std::size_t>(yy) * w + xx;
                    sr += pr[k];
                    sg += pg[k];
                    sb += pb[k];
                    ++count;
                }
            }
            // The division truncates, and an average cannot exceed its largest sample, so the
            // channels need no masking when packed below.
            const int r = sr / count, g = sg / count, b = sb / count;
            switch (format) {
            case kFormat565: {
                const int p = (r << 11) | (g << 5) | b;
                d[0] = uint8_t(p);
                d[1] = uint8_t(p >> 8);
                break;
            }
            case kFormat555: {
                const int p = (r << 10) | (g << 5) | b;
                d[0] = uint8_t(p);
                d[1] = uint8_t(p >> 8);
                break;
            }
            case kFormat24:
                d[0] = uint8_t(b);
                d[1] = uint8_t(g);
                d[2] = uint8_t(r);
                break;
            default:
                d[0] = uint8_t(b);
                d[1] = uint8_t(g);
                d[2] = uint8_t(r);
                d[3] = 0;
                break;
            }
        }
    }
}

const CTransitionKernels kPlain = {"plain", CrossfadeDispatch, WipeDispatch, FilterPlain};

}  // namespace

const CTransitionKernels& PlainTransitionKernels() { return kPlain; }

// The 16 pairs of dx and dy in 0..3 together cover each pixel exactly once. Whole pixels are
// copied, so bpp is all it needs to know of the format, and before is not read.
void DissolveCells(const CMixRows& r, int bpp, int dx, int dy)
{
    for (int j = dy; j < r.height; j += 4) {
        uint8_t* o = r.out + static_cast<std::ptrdiff_t>(j) * r.outPitch;
        const uint8_t* a = r.after + static_cast<std::ptrdiff_t>(j) * r.afterPitch;
        for (int i = dx; i < r.width; i += 4)
            for (int k = 0; k < bpp; ++k)
                o[i * bpp + k] = a[i * bpp + k];
    }
}

// A vector form needs both the processor's flag and a non-null table, as a build for another
// processor family returns null for AVX2. The widest form is tried first.
const CTransitionKernels& ChooseTransitionKernels()
{
    const CCpuFeatures& f = CpuFeatures();
    if (f.avx2 && Avx2TransitionKernels())
        return *Avx2TransitionKernels();
    if (f.sse2 && Sse2TransitionKernels())
        return *Sse2TransitionKernels();
    return kPlain;
}
