// The transition engine: turns one full-screen picture into another over time, working on the
// locked pixels of the surfaces. Kinds: 0 none, 1 crossfade, 2 a 16-step ordered dissolve,
// 3 a screen shake, 4..71 mask wipes driven by grey-level masks from "mask.arc". It also owns
// the screen filter (Filter) and the busy flag that pauses the application's modes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PixelSurface.h"
#include "platform/Types.h"

class CArcFile;
struct CTransitionKernels;

constexpr int kTransitionKindCount = 72;
constexpr int kTransitionCrossfade = 1;
constexpr int kTransitionDissolve = 2;
constexpr int kTransitionShake = 3;
constexpr int kFirstMaskKind = 4;

// One row of the kind table: the mask member (null for kinds 0..3) and the default p0..p3.
struct CTransitionKind {
    const char* mask;
    int params[4];
};
// The row of kind 0..71, or null outside.
const CTransitionKind* TransitionKind(int kind);

// Mask members of "mask.arc" (little-endian):
//   0 uint32 total size (header included)   4 uint32 width   8 uint32 height   12 reserved
//   16 uint32 levelCounts[256]   1040 width * height bytes, rows top first, packed
// levelCounts[v] is the number of screen pixels (after tiling to the screen) with value v.
constexpr int kMaskHeaderSize = 1040;

struct TransitionDesc {
    int kind = 0;
    CPixelSurface* before = nullptr;   // the start picture; also the target without output
    CPixelSurface* after = nullptr;
    CPixelSurface* output = nullptr;   // null: before is changed in place
    int width = 640, height = 480;
    int areaWidth = 640, areaHeight = 480;   // the picture the shake moves
    uint32_t fillColour = 0;                 // raw pixel for the border the shake uncovers
    int p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    int destX = 0, destY = 0;
    Rect sourceRect{0, 0, 640, 480};
};

// The engine's pixel format number of a surface format: 15, 16, 24 or 32 (0 if unknown).
int TransitionFormatOf(const CPixelFormat& f);

// Where a transition works: the region's first pixel in after and in before (and output),
// and its size. Pixel (i, j) mixes after at (afterX + i, afterY + j) with before at
// (beforeX + i, beforeY + j). The region lies inside every surface it touches; an empty
// one has width and height 0.
struct CTransitionRegion {
    int afterX = 0, afterY = 0, beforeX = 0, beforeY = 0, width = 0, height = 0;
};
// From the descriptor's destination and source rectangle and the surfaces' sizes (without an
// output surface, pass before's size for it).
CTransitionRegion TransitionRegionOf(const TransitionDesc& d, int beforeW, int beforeH, int afterW, int afterH,
                                     int outputW, int outputH);

class CTransition {
public:
    CTransition();
    ~CTransition();
    CTransition(const CTransition&) = delete;
    CTransition& operator=(const CTransition&) = delete;

    // Opens the mask archive; false (and every later Start fails) when it cannot be opened.
    // Also chooses the pixel loops from the processor's features.
    bool Open(const char* maskArchivePath);
    void Close();
    bool IsOpen() const { return maskArchive_ != nullptr; }

    bool Start(const TransitionDesc* desc);
    // Once per frame: 1 when the transition has ended. changed: the target was redrawn.
    int Step(int& changed);
    // The tick at which the next Step may change the picture (an idle frame loop wakes by then).
    uint32_t NextStepTick() const;
    // Frees the wipe's buffers; busy = 0.
    void Finish();
    // The screen filter: every pixel becomes the average of the pixels two apart around it.
    // destination null: source is filtered in place.
    void Filter(CPixelSurface* source, CPixelSurface* destination);

    // Tests and benchmarks pick the pixel loops (the plain form or a fast one).
    void SetKernels(const CTransitionKernels* k);
    const CTransitionKernels& Kernels() const { return *kernels_; }

    // Read by the compositor and the application.
    int busy = 0;
    uint32_t startTick = 0;      // the compositor sets it again after drawing its surfaces
    int surfacesChanged = 0;     // set on a display change: the next Step ends the transition

    // State a test may look at.
    int Kind() const { return kind_; }
    int Format() const { return format_; }
    int Threshold() const { return threshold_; }
    int64_t Remaining() const { return remaining_; }
    int64_t Eligible() const { return eligible_; }
    bool HoldsWipeBuffers() const { return !mask_.empty(); }
    const uint16_t* PixelAlpha() const { return alpha_.empty() ? nullptr : alpha_.data(); }
    const uint16_t* Mask() const { return mask_.empty() ? nullptr : mask_.data(); }

private:
    enum class EStep { None, Crossfade, Dissolve, Shake, Wipe };

    bool _SetUpFormat();
    bool _SetUpWipe();
    int _StepCrossfade(int& changed);
    int _StepDissolve(int& changed);
    int _StepShake(int& changed);
    int _StepWipe(int& changed);
    bool _LockRows(struct CMixRows& rows);

    std::unique_ptr<CArcFile> maskArchive_;
    const CTransitionKernels* kernels_;
    std::vector<uint16_t> mask_;       // per screen pixel: 0..255, 0xFFFF once finished
    std::vector<uint16_t> alpha_;      // per screen pixel: 0..256
    int format_ = 32;
    CPixelSurface* before_ = nullptr;
    CPixelSurface* after_ = nullptr;
    CPixelSurface* output_ = nullptr;
    int kind_ = 0;
    int width_ = 0, height_ = 0, areaWidth_ = 0, areaHeight_ = 0;
    uint32_t fillColour_ = 0;
    int p0_ = 0, p1_ = 0, p2_ = 0, p3_ = 0;
    int afterX_ = 0, afterY_ = 0, beforeX_ = 0, beforeY_ = 0, regionW_ = 0, regionH_ = 0;
    int maskW_ = 0, maskH_ = 0;        // size of the per-pixel buffers (the before surface)
    int threshold_ = 0;
    int64_t lastThresholdStep_ = -1, lastFadeStep_ = 0, lastStep_ = 0;
    uint32_t nextDissolveTick_ = 0;
    bool dissolveStarted_ = false;
    int64_t remaining_ = 0, eligible_ = 0;
    int lastCountedLevel_ = -1;
    uint32_t levelCounts_[256] = {};
    EStep step_ = EStep::None;
    const int (*shakePattern_)[2] = nullptr;
};

// The process's transition engine (created by the application); null until then.
extern CTransition* g_transition;
