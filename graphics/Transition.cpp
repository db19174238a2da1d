/*
 * Carries one timed change between two pictures, from the copied descriptor to the last frame.
 * Start works out the region shared by the surfaces, checks formats and picks a step routine; Step
 * then runs that routine once per frame and compares the clock with startTick or a due tick to
 * decide whether to redraw. An archive must have been opened before Start, whatever the kind. A
 * return of 1 from Step clears neither busy nor the wipe buffers, so the caller must follow it
 * with Finish.
 */
#include "graphics/Transition.h"

#include <algorithm>

#include "graphics/TransitionKernels.h"
#include "platform/Platform.h"
#include "resource/ArcFile.h"

CTransition* g_transition = nullptr;

namespace {

// Eight {dx, dy} offsets per pattern, cycled by step number. Patterns 0 to 2 jump irregularly with
// growing reach, 3 to 5 swing sideways and 6 to 8 up and down, by 4, 8 and 24 pixels.
const int kShakePatterns[9][8][2] = {
    {{1, -2}, {3, 4}, {-4, 0}, {-1, -3}, {0, 1}, {-3, -4}, {2, 3}, {4, -1}},
    {{-3, 3}, {0, -8}, {3, -6}, {-14, -14}, {5, 11}, {-8, -16}, {-4, -6}, {1, -16}},
    {{-31, 7}, {22, -1}, {0, 13}, {27, -15}, {-3, 8}, {19, 23}, {-32, -32}, {17, -19}},
    {{-4, 0}, {4, 0}, {-4, 0}, {4, 0}, {-4, 0}, {4, 0}, {-4, 0}, {4, 0}},
    {{-8, 0}, {8, 0}, {-8, 0}, {8, 0}, {-8, 0}, {8, 0}, {-8, 0}, {8, 0}},
    {{-24, 0}, {24, 0}, {-24, 0}, {24, 0}, {-24, 0}, {24, 0}, {-24, 0}, {24, 0}},
    {{0, -4}, {0, 4}, {0, -4}, {0, 4}, {0, -4}, {0, 4}, {0, -4}, {0, 4}},
    {{0, -8}, {0, 8}, {0, -8}, {0, 8}, {0, -8}, {0, 8}, {0, -8}, {0, 8}},
    {{0, -24}, {0, 24}, {0, -24}, {0, 24}, {0, -24}, {0, 24}, {0, -24}, {0, 24}},
};

// The dissolve's 16 cells of every 4 x 4 block, one per step.
const int kDissolveOrder[16][2] = {{0, 0}, {2, 1}, {0, 2}, {2, 3}, {1, 0}, {3, 1}, {1, 2}, {3, 3},
                                   {2, 0}, {0, 1}, {2, 2}, {0, 3}, {3, 0}, {1, 1}, {3, 2}, {1, 3}};

uint32_t Now() { return CPlatform::Exists() ? CPlatform::Get().Ticks() : 0; }

}  // namespace

// A red mask of 0xF800 starts at bit 11, 0x7C00 at bit 10. The mask is tested for zero first
// because __builtin_ctz(0) is undefined; such a format counts as 5-5-5.
int TransitionFormatOf(const CPixelFormat& f)
{
    switch (f.bitsPerPixel) {
    case 16:
        // the red field's lowest bit tells 5-6-5 (bit 11) from 5-5-5
        return (f.rMask && __builtin_ctz(f.rMask) == 11) ? kFormat565 : kFormat555;
    case 24:
        return kFormat24;
    case 32:
        return kFormat32;
    default:
        return 0;
    }
}

CTransitionRegion TransitionRegionOf(const TransitionDesc& d, int beforeW, int beforeH, int afterW, int afterH,
                                     int outputW, int outputH)
{
    // per axis: a negative destination starts the region at 0 and moves into the source
    CTransitionRegion r;
    const Rect& s = d.sourceRect;
    // With destX -10 and a source of 0..640, beforeX is 0 and afterX is 10, leaving 630 columns.
    // With destX 100 it is 100 and 0, leaving 540 on a 640-wide before.
    if (d.destX < 0) {
        r.beforeX = 0;
        r.afterX = s.left - d.destX;
    } else {
        r.beforeX = d.destX;
        r.afterX = s.left;
    }
    if (d.destY < 0) {
        r.beforeY = 0;
        r.afterY = s.top - d.destY;
    } else {
        r.beforeY = d.destY;
        r.afterY = s.top;
    }
    int w = std::min(beforeW - r.beforeX, s.right - r.afterX);
    int h = std::min(beforeH - r.beforeY, s.bottom - r.afterY);
    // also kept inside every surface it touches
    w = std::min({w, afterW - r.afterX, outputW - r.beforeX});
    h = std::min({h, afterH - r.afterY, outputH - r.beforeY});
    // A source rectangle starting left of or above the after surface would give a negative pixel
    // offset, so it yields the empty region, as does one with nothing left.
    if (r.afterX < 0 || r.afterY < 0 || w <= 0 || h <= 0)
        return CTransitionRegion{};
    r.width = w;
    r.height = h;
    return r;
}

CTransition::CTransition() : kernels_(&ChooseTransitionKernels()) {}

CTransition::~CTransition() { Close(); }

bool CTransition::Open(const char* path)
{
    // The old archive goes first, so after a failed Open none is held and Start refuses.
    Close();
    auto arc = std::make_unique<CArcFile>();
    if (!path || !arc->Open(path)) {
        if (path && CPlatform::Exists())
            CPlatform::Get().Trace(("CTransition::Open -> " + arc->Error() + "\n").c_str());
        return false;
    }
    // Damage is only traced; the archive is still kept and used.
    if (!arc->Damage().empty() && CPlatform::Exists())
        CPlatform::Get().Trace(("CTransition::Open -> " + arc->Damage() + "\n").c_str());
    maskArchive_ = std::move(arc);
    // Replaces any choice made through SetKernels, so a caller that wants its own loops must set
    // them after Open.
    kernels_ = &ChooseTransitionKernels();
    return true;
}

void CTransition::Close()
{
    if (maskArchive_)
        maskArchive_->Close();
    maskArchive_.reset();
}

void CTransition::SetKernels(const CTransitionKernels* k) { kernels_ = k ? k : &ChooseTransitionKernels(); }

bool CTransition::Start(const TransitionDesc* d)
{
    // Non-empty mask_ or alpha_ means an earlier wipe has not been through Finish yet.
    if (!d || !maskArchive_ || !mask_.empty() || !alpha_.empty() || !d->before || !d->after)
        return false;
    // The surfaces are borrowed as raw pointers and must outlive the transition.
    before_ = d->before;
    after_ = d->after;
    output_ = d->output;
    width_ = d->width;
    height_ = d->height;
    areaWidth_ = d->areaWidth;
    areaHeight_ = d->areaHeight;
    fillColour_ = d->fillColour;
    p0_ = d->p0;
    p1_ = d->p1;
    p2_ = d->p2;
    p3_ = d->p3;
    kind_ = d->kind;
    format_ = TransitionFormatOf(after_->Format());

    const CPixelSurface* out = output_ ? output_ : before_;
    const CTransitionRegion region = TransitionRegionOf(*d, before_->Width(), before_->Height(), after_->Width(),
                                                        after_->Height(), out->Width(), out->Height());
    afterX_ = region.afterX;
    afterY_ = region.afterY;
    beforeX_ = region.beforeX;
    beforeY_ = region.beforeY;
    regionW_ = region.width;
    regionH_ = region.height;

    bool ok;
    switch (kind_) {
    case kTransitionCrossfade:
        ok = _SetUpFormat();
        step_ = EStep::Crossfade;
        // Step 0 would mix at level 0, so it counts as done and the first redraw comes after one
        // full period.
        lastStep_ = 0;
        break;
    case kTransitionDissolve:
        // Cells are handled by bytes per pixel, so equal formats are enough here, even one that
        // format_ records as 0.
        ok = before_->Format() == after_->Format();
        step_ = EStep::Dissolve;
        lastStep_ = -1;
        dissolveStarted_ = false;
        break;
    case kTransitionShake:
        ok = before_->Format() == after_->Format();
        step_ = EStep::Shake;
        // -1 makes step 0 differ from the last step, so the first Step already draws an offset.
        lastStep_ = -1;
        // an unknown pattern shakes as pattern 0
        shakePattern_ = kShakePatterns[(p2_ >= 0 && p2_ <= 8) ? p2_ : 0];
        break;
    default:
        step_ = EStep::Wipe;
        ok = _SetUpWipe();
        break;
    }
    if (!ok) {
        step_ = EStep::None;
        return false;
    }
    busy = 1;
    surfacesChanged = 0;
    startTick = Now();
    return true;
}

bool CTransition::_SetUpFormat()
{
    // the pixel loops assume one format on all three surfaces
    if (!format_ || !(before_->Format() == after_->Format()))
        return false;
    if (output_ && !(output_->Format() == after_->Format()))
        return false;
    return true;
}

// Turns the region into row pointers. Without an output, out and before are the same rows, so each
// step starts from what the previous one left there.
bool CTransition::_LockRows(CMixRows& rows)
{
    uint8_t *b = nullptr, *a = nullptr, *o = nullptr;
    int bp = 0, ap = 0, op = 0;
    if (before_->Lock(&b, &bp) != TB_OK || after_->Lock(&a, &ap) != TB_OK)
        return false;
    if (output_ && output_->Lock(&o, &op) != TB_OK)
        return false;
    if (!output_) {
        o = b;
        op = bp;
    }
    const int bpp = FormatBytes(format_);
    rows.before = b + static_cast<ptrdiff_t>(beforeY_) * bp + beforeX_ * bpp;
    rows.out = o + static_cast<ptrdiff_t>(beforeY_) * op + beforeX_ * bpp;
    rows.after = a + static_cast<ptrdiff_t>(afterY_) * ap + afterX_ * bpp;
    rows.beforePitch = bp;
    rows.outPitch = op;
    rows.afterPitch = ap;
    rows.width = regionW_;
    rows.height = regionH_;
    return true;
}

int CTransition::Step(int& changed)
{
    changed = 0;
    switch (step_) {
    case EStep::Crossfade: return _StepCrossfade(changed);
    case EStep::Dissolve: return _StepDissolve(changed);
    case EStep::Shake: return _StepShake(changed);
    case EStep::Wipe: return _StepWipe(changed);
    default: return 1;
    }
}

uint32_t CTransition::NextStepTick() const
{
    // the step after `done` steps of `period` from the start (a period that is not positive ends
    // the transition at the next Step)
    auto after = [this](int64_t done, int period) {
        // With startTick 1000, period 20 and step 2 done, this gives 1060. A done value of -1
        // gives startTick itself.
        return period <= 0 ? Now() : startTick + uint32_t(std::max<int64_t>(done + 1, 0) * period);
    };
    switch (step_) {
    case EStep::Crossfade: return after(lastStep_, p2_);
    // One tick past the due tick, because _StepDissolve waits until the clock is strictly later.
    case EStep::Dissolve: return dissolveStarted_ ? nextDissolveTick_ + 1 : Now();
    // Capped at the total duration p0: with p0 100, p1 30 and step 3 done, the wake-up is at
    // offset 100, not 120. Offsets from startTick are compared so that a wrapping tick counter
    // does no harm.
    case EStep::Shake: return p0_ <= 0 ? Now() : startTick + std::min<uint32_t>(after(lastStep_, p1_) - startTick, p0_);
    case EStep::Wipe: {
        const uint32_t threshold = after(lastThresholdStep_, p0_), fade = after(lastFadeStep_, p2_);
        // The signed difference picks the earlier tick even when the counter wraps between the
        // two.
        return int32_t(threshold - fade) < 0 ? threshold : fade;
    }
    default: return Now();
    }
}

void CTransition::Finish()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do, and leaves
    // the buffers empty as Start requires.
    std::vector<uint16_t>().swap(mask_);
    std::vector<uint16_t>().swap(alpha_);
    step_ = EStep::None;
    busy = 0;
}

int CTransition::_StepCrossfade(int& changed)
{
    if (surfacesChanged)
        return 1;
    // a period or an increment that is not positive would never end: finish now
    if (p2_ <= 0 || p3_ <= 0) {
        changed = 1;
        return 1;
    }
    // The step number comes from elapsed time, so a late frame jumps ahead. With p2 20 and p3 16,
    // 50 ticks give step 2 and level 32; step 16 reaches 256 and ends without mixing.
    const int64_t s = (Now() - startTick) / static_cast<uint32_t>(p2_);
    if (s == lastStep_)
        return 0;
    changed = 1;
    lastStep_ = s;
    const int64_t m = s * p3_;
    if (m >= 256)
        return 1;
    CMixRows rows;
    if (!_LockRows(rows))
        return 1;
    kernels_->crossfade(format_, rows, static_cast<int>(m));
    return 0;
}

int CTransition::_StepDissolve(int& changed)
{
    if (surfacesChanged)
        return 1;
    if (!dissolveStarted_) {
        // startTick may have been set again by the caller after Start
        nextDissolveTick_ = startTick;
        dissolveStarted_ = true;
    }
    const uint32_t now = Now();
    // Signed, so the comparison survives a wrap of the tick counter.
    if (static_cast<int32_t>(now - nextDissolveTick_) <= 0)
        return 0;
    changed = 1;
    // Counted from now rather than from the missed due tick: a late frame delays the remaining
    // cells but skips none. The pre-increment below turns the initial -1 into cell 0, and the
    // seventeenth due step ends the dissolve.
    nextDissolveTick_ = now + static_cast<uint32_t>(std::max(p0_, 0));
    if (++lastStep_ >= 16)
        return 1;
    uint8_t *b = nullptr, *a = nullptr;
    int bp = 0, ap = 0;
    if (before_->Lock(&b, &bp) != TB_OK || after_->Lock(&a, &ap) != TB_OK)
        return 1;
    const int bpp = before_->Format().bytesPerPixel;
    CMixRows rows;
    rows.out = b + static_cast<ptrdiff_t>(beforeY_) * bp + beforeX_ * bpp;
    rows.before = rows.out;
    rows.after = a + static_cast<ptrdiff_t>(afterY_) * ap + afterX_ * bpp;
    rows.outPitch = rows.beforePitch = bp;
    rows.afterPitch = ap;
    rows.width = regionW_;
    rows.height = regionH_;
    DissolveCells(rows, bpp, kDissolveOrder[lastStep_][0], kDissolveOrder[lastStep_][1]);
    return 0;
}

int CTransition::_StepShake(int& changed)
{
    if (surfacesChanged)
        return 1;
    const uint32_t e = Now() - startTick;
    // p0 is the whole duration and p1 the time per offset. Reaching the end draws nothing and
    // leaves changed at 0.
    if (p0_ <= 0 || e >= static_cast<uint32_t>(p0_))
        return 1;
    if (p1_ <= 0) {
        changed = 1;
        return 1;
    }
    const int64_t s = e / static_cast<uint32_t>(p1_);
    if (s == lastStep_)
        return 0;
    changed = 1;
    lastStep_ = s;
    const int dx = shakePattern_[s % 8][0], dy = shakePattern_[s % 8][1];
    // Wipes the previous offset's picture, so the strip the new offset uncovers shows the fill
    // colour.
    before_->Fill(nullptr, fillColour_);
    // Clips the moved picture to the screen, then shifts the source back to match. With dx -24 and
    // 640 for both widths, columns 24..640 of after land at 0..616.
    const int left = std::max(dx, 0), right = std::min(dx + areaWidth_, width_);
    const int top = std::max(dy, 0), bottom = std::min(dy + areaHeight_, height_);
    if (right > left && bottom > top) {
        const Rect src{left - dx, top - dy, right - dx, bottom - dy};
        before_->BltFast(left, top, *after_, &src, 0);
    }
    return 0;
}
