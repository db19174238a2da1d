// The screen filter: a softened copy of a picture, every pixel the average of the pixels two
// apart around it that lie inside the picture.
#include "graphics/Transition.h"
#include "graphics/TransitionKernels.h"

void CTransition::Filter(CPixelSurface* source, CPixelSurface* destination)
{
    if (!source)
        return;
    const int format = TransitionFormatOf(source->Format());
    if (!format || source->Width() <= 0 || source->Height() <= 0)
        return;
    if (destination && (!(destination->Format() == source->Format()) || destination->Width() != source->Width() ||
                        destination->Height() != source->Height()))
        return;
    uint8_t* s = nullptr;
    int sp = 0;
    if (source->Lock(&s, &sp) != TB_OK)
        return;
    uint8_t* d = s;
    int dp = sp;
    if (destination && destination->Lock(&d, &dp) != TB_OK) {
        source->Unlock();
        return;
    }
    kernels_->filter(format, s, sp, d, dp, source->Width(), source->Height());
    if (destination)
        destination->Unlock();
    source->Unlock();
}
