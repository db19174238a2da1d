// Any bytes as a mask member of "mask.arc": the wipe either refuses to start or runs to its
// end over small surfaces of each depth, reading and writing inside its buffers. The input's
// last bytes also shape the region (surface sizes, destination, source rectangle); the wipe,
// a crossfade and a dissolve then run over it in the plain and the fastest form side by side,
// which must agree at every step and leave every pixel outside the region alone.
#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "graphics/Transition.h"
#include "graphics/TransitionKernels.h"
#include "resource/ArcWriter.h"

namespace {

bool Same(const CPixelSurface& a, const CPixelSurface& b)
{
    return std::memcmp(a.Bits(), b.Bits(), static_cast<size_t>(a.Pitch()) * a.Height()) == 0;
}

// Every pixel byte outside the region equals the start picture's (row by row: the rows the
// region covers are compared left and right of it).
bool OutsideKept(const CPixelSurface& now, const CPixelSurface& start, const CTransitionRegion& r)
{
    const int bpp = now.Format().bytesPerPixel;
    const int w = now.Width();
    const int left = std::clamp(r.beforeX, 0, w), right = std::clamp(r.beforeX + r.width, left, w);
    for (int y = 0; y < now.Height(); ++y) {
        const uint8_t* a = now.Row(y);
        const uint8_t* b = start.Row(y);
        if (y < r.beforeY || y >= r.beforeY + r.height || r.width <= 0) {
            if (std::memcmp(a, b, size_t(w) * bpp) != 0)
                return false;
        } else if (std::memcmp(a, b, size_t(left) * bpp) != 0 ||
                   std::memcmp(a + right * bpp, b + right * bpp, size_t(w - right) * bpp) != 0) {
            return false;
        }
    }
    return true;
}

// Noise made once; each surface takes it from its own offset (filling byte by byte would take
// more of the run than the transitions themselves).
void Fill(CPixelSurface& s, uint32_t seed)
{
    static const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> v((1u << 20) + 4096);
        uint32_t x = 1;
        for (uint8_t& b : v) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        return v;
    }();
    const size_t bytes = static_cast<size_t>(s.Pitch()) * s.Height();
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(bytes - done, size_t(1) << 20);
        std::memcpy(s.Bits() + done, noise.data() + (seed + done) % 4096, n);
        done += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const CTransitionKind* kind = TransitionKind(kFirstMaskKind);
    CArcWriter writer;
    writer.Add(kind->mask, AsText(data, size));
    const std::string path = w.Game() + "mask.arc";
    if (!writer.Write(path))
        return 0;
    CTransition plain, fast;
    if (!plain.Open(path.c_str()) || !fast.Open(path.c_str()))
        return 0;
    plain.SetKernels(&PlainTransitionKernels());
    // the shape: bytes from the end of the input (0 where it is short)
    auto tail = [&](size_t i) { return i < size ? int(data[size - 1 - i]) : 0; };
    static const int kDepths[4] = {15, 16, 24, 32};
    const int depth = kDepths[size & 3];
    const int width = 1 + tail(0) + (tail(1) & 1) * 256, height = 1 + tail(2) % 24;
    const int afterW = 1 + tail(3) + (tail(4) & 1) * 256, afterH = 1 + tail(5) % 24;
    const CPixelFormat format = CPixelFormat::FromDepth(depth);
    CPixelSurface before(width, height, format), after(afterW, afterH, format), output(width, height, format);
    Fill(before, uint32_t(size));
    Fill(after, uint32_t(size) * 7 + 1);
    Fill(output, uint32_t(size) * 13 + 5);
    TransitionDesc d;
    d.destX = tail(6) - 64 + (tail(7) & 1) * 200;
    d.destY = tail(8) % 32 - 8;
    d.sourceRect.left = tail(9) % afterW;
    d.sourceRect.top = tail(10) % afterH;
    d.sourceRect.right = d.sourceRect.left + 1 + tail(11) + (tail(12) & 1) * 256;
    d.sourceRect.bottom = d.sourceRect.top + 1 + tail(13) % 24;
    d.width = d.areaWidth = width;
    d.height = d.areaHeight = height;
    const bool withOutput = size & 4;
    const CTransitionRegion region = TransitionRegionOf(d, width, height, afterW, afterH, width, height);

    for (int k : {int(kFirstMaskKind), int(kTransitionCrossfade), int(kTransitionDissolve)}) {
        if (k == kTransitionDissolve && withOutput)
            continue;   // the dissolve works in place
        const CTransitionKind* row = TransitionKind(k);
        d.kind = k;
        d.p0 = row->params[0];
        d.p1 = row->params[1];
        d.p2 = row->params[2];
        d.p3 = row->params[3];
        CPixelSurface b1 = before, b2 = before, o1 = output, o2 = output;
        d.before = &b1;
        d.after = &after;
        d.output = withOutput ? &o1 : nullptr;
        const bool started = plain.Start(&d);
        d.before = &b2;
        d.output = withOutput ? &o2 : nullptr;
        if (fast.Start(&d) != started)
            __builtin_trap();
        if (!started)
            continue;
        int changed = 0;
        for (int frame = 0; frame < 400; ++frame) {
            CPlatform::Get().Sleep(40);   // frames of 40 ms: the steps of a transition at less than half the checks
            const int r1 = plain.Step(changed), r2 = fast.Step(changed);
            if (r1 != r2 || !Same(b1, b2) || !Same(o1, o2))
                __builtin_trap();
            if (!OutsideKept(withOutput ? o1 : b1, withOutput ? output : before, region))
                __builtin_trap();
            if (r1)
                break;
        }
        plain.Finish();
        fast.Finish();
    }
    return 0;
}
