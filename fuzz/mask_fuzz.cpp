// Any bytes as a mask member of "mask.arc": the wipe either refuses to start or runs to its
// end over small surfaces of each depth, reading and writing inside its buffers.
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "graphics/Transition.h"
#include "resource/ArcWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzWorld& w = FuzzWorld();
    const CTransitionKind* kind = TransitionKind(kFirstMaskKind);
    CArcWriter writer;
    writer.Add(kind->mask, AsText(data, size));
    const std::string path = w.Game() + "mask.arc";
    if (!writer.Write(path))
        return 0;
    CTransition tr;
    if (!tr.Open(path.c_str()))
        return 0;
    static const int kDepths[4] = {15, 16, 24, 32};
    const int depth = kDepths[size & 3];
    const int width = 40 + int(size % 7), height = 30 + int(size % 5);
    const CPixelFormat format = CPixelFormat::FromDepth(depth);
    CPixelSurface before(width, height, format), after(width, height, format), output(width, height, format);
    after.Fill(nullptr, 0xFFFFFF);
    TransitionDesc d;
    d.kind = kFirstMaskKind;
    d.before = &before;
    d.after = &after;
    d.output = (size & 4) ? &output : nullptr;
    d.width = d.areaWidth = width;
    d.height = d.areaHeight = height;
    d.sourceRect = Rect{0, 0, width, height};
    d.p0 = kind->params[0];
    d.p1 = kind->params[1];
    d.p2 = kind->params[2];
    d.p3 = kind->params[3];
    if (!tr.Start(&d))
        return 0;
    int changed = 0;
    for (int frame = 0; frame < 400; ++frame) {
        CPlatform::Get().Sleep(16);
        if (tr.Step(changed))
            break;
    }
    tr.Finish();
    return 0;
}
