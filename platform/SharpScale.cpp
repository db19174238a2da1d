#include "platform/SharpScale.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

std::vector<CSharpScale::Tap> CSharpScale::Taps(int src, int dst)
{
    // the next whole multiple: output pixel i samples the blown-up picture at its centre,
    // u = (i + 0.5) * big / dst - 0.5, between blown-up pixels floor(u) and floor(u) + 1; they
    // are the same frame pixel except where two meet. In 1/256 steps of a blown-up pixel.
    const int scale = std::max(1, (dst + src - 1) / src);
    const int64_t big = int64_t(src) * scale;
    std::vector<Tap> taps(size_t(std::max(dst, 0)));
    for (int i = 0; i < dst; ++i) {
        int64_t u = ((2 * i + 1) * big * 256) / (2 * int64_t(dst)) - 128;
        u = std::clamp<int64_t>(u, 0, (big - 1) * 256);
        const int64_t k = u >> 8;
        const int frac = int(u & 255);
        const int a = int(k / scale), b = int(std::min<int64_t>(k + 1, big - 1) / scale);
        taps[size_t(i)] = {a, a == b ? 0 : frac};
    }
    return taps;
}

void CSharpScale::Prepare(int srcW, int srcH, int dstW, int dstH)
{
    if (srcW == srcW_ && srcH == srcH_ && dstW == dstW_ && dstH == dstH_)
        return;
    srcW_ = srcW;
    srcH_ = srcH;
    dstW_ = dstW;
    dstH_ = dstH;
    cols_ = Taps(srcW, dstW);
    rows_ = Taps(srcH, dstH);
    for (int s = 0; s < 2; ++s) {
        line_[s].assign(size_t(std::max(dstW, 0)), 0);
        lineRow_[s] = -1;
    }
}

const uint32_t* CSharpScale::_Line(const uint32_t* src, int srcPitch, int row, int slot)
{
    uint32_t* out = line_[slot].data();
    if (lineRow_[slot] == row)
        return out;
    lineRow_[slot] = row;
    const uint32_t* in = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) + std::ptrdiff_t(row) * srcPitch);
    const int last = srcW_ - 1;
    for (int x = 0; x < dstW_; ++x) {
        const Tap t = cols_[size_t(x)];
        out[x] = t.weight ? MixPixel(in[t.first], in[std::min(t.first + 1, last)], t.weight) : in[t.first];
    }
    return out;
}

void CSharpScale::Scale(const uint32_t* src, int srcPitch, uint32_t* dst, int dstPitch)
{
    // a new frame: the cached rows are stale
    lineRow_[0] = lineRow_[1] = -1;
    const int last = srcH_ - 1;
    for (int y = 0; y < dstH_; ++y) {
        const Tap t = rows_[size_t(y)];
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + std::ptrdiff_t(y) * dstPitch);
        // rows come in order: slot by parity keeps the pair a mixed row needs
        const uint32_t* a = _Line(src, srcPitch, t.first, t.first & 1);
        if (!t.weight) {
            std::memcpy(out, a, size_t(dstW_) * 4);
            continue;
        }
        const int next = std::min(t.first + 1, last);
        const uint32_t* b = _Line(src, srcPitch, next, next & 1);
        if (next == t.first)
            b = a;
        for (int x = 0; x < dstW_; ++x)
            out[x] = MixPixel(a[x], b[x], t.weight);
    }
}
