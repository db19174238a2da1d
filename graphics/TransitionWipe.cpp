// The mask wipes (kinds 4..71): every pixel starts to fade once the rising threshold reaches
// its mask value, and is finished when its own fade has run out.
#include <algorithm>
#include <cstring>

#include "graphics/Transition.h"
#include "graphics/TransitionKernels.h"
#include "platform/Platform.h"
#include "resource/ArcFile.h"

namespace {

constexpr uint64_t kMaxMaskValues = uint64_t(16384) * 16384;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

bool CTransition::_SetUpWipe()
{
    const CTransitionKind* k = TransitionKind(kind_);
    if (!k || !k->mask || !_SetUpFormat())
        return false;
    uint32_t memberSize = 0;
    CArcStream* in = maskArchive_->OpenMember(k->mask, &memberSize);
    if (!in)
        return false;
    uint8_t header[kMaskHeaderSize];
    bool ok = memberSize >= kMaskHeaderSize && in->ReadExact(header, sizeof header);
    const uint32_t total = ok ? Le32(header) : 0;
    const int64_t w = ok ? Le32(header + 4) : 0, h = ok ? Le32(header + 8) : 0;
    // the header must describe data that the member really holds
    ok = ok && total >= kMaskHeaderSize && total <= memberSize && w > 0 && h > 0;
    const int W = before_->Width(), H = before_->Height();
    const bool tiled = w < W || h < H;
    // only the values the frame uses are read (a small mask repeats, a large one is read with
    // the frame's stride); no mask may claim more values than the largest picture has pixels
    const uint64_t used = tiled ? static_cast<uint64_t>(w) * h : static_cast<uint64_t>(W) * H;
    ok = ok && used <= total - kMaskHeaderSize && used <= kMaxMaskValues;
    const uint64_t read = tiled ? static_cast<uint64_t>(std::min<int64_t>(h, H) - 1) * w + std::min<int64_t>(w, W) : used;
    std::vector<uint8_t> data;
    if (ok) {
        data.resize(static_cast<size_t>(read));
        ok = in->ReadExact(data.data(), data.size());
    }
    maskArchive_->CloseMember(in);
    if (!ok)
        return false;

    mask_.assign(static_cast<size_t>(W) * H, 0);
    alpha_.assign(static_cast<size_t>(W) * H, 0);
    maskW_ = W;
    maskH_ = H;
    for (int y = 0; y < H; ++y) {
        uint16_t* row = mask_.data() + static_cast<size_t>(y) * W;
        if (tiled) {
            // a small mask repeats in both directions
            const uint8_t* src = data.data() + static_cast<size_t>(y % h) * w;
            for (int x = 0; x < W; ++x)
                row[x] = src[x % w];
        } else {
            const uint8_t* src = data.data() + static_cast<size_t>(y) * W;
            for (int x = 0; x < W; ++x)
                row[x] = src[x];
        }
    }
    for (int v = 0; v < 256; ++v)
        levelCounts_[v] = Le32(header + 16 + 4 * v);

    // The 24-bit scan stops early by these counts, so they must match the pixels: a member
    // whose counts do not describe its region gets counts made from the mask itself.
    uint32_t counted[256] = {};
    for (int j = 0; j < regionH_; ++j) {
        const uint16_t* row = mask_.data() + static_cast<size_t>(beforeY_ + j) * W + beforeX_;
        for (int i = 0; i < regionW_; ++i)
            ++counted[row[i]];
    }
    if (std::memcmp(counted, levelCounts_, sizeof counted) != 0)
        std::memcpy(levelCounts_, counted, sizeof counted);

    eligible_ = 0;
    remaining_ = static_cast<int64_t>(regionW_) * regionH_;
    lastThresholdStep_ = -1;
    threshold_ = 0;
    lastFadeStep_ = 0;
    lastCountedLevel_ = -1;
    return true;
}

int CTransition::_StepWipe(int& changed)
{
    if (surfacesChanged)
        return 1;
    // periods and increments that are not positive would never end: finish now
    if (p0_ <= 0 || p1_ <= 0 || p2_ <= 0 || p3_ <= 0 || remaining_ <= 0) {
        changed = 1;
        return 1;
    }
    const uint32_t t = CPlatform::Exists() ? CPlatform::Get().Ticks() - startTick : 0;
    bool timerChanged = false;
    if (threshold_ >= 256) {
        threshold_ = 256;
        timerChanged = true;
    } else {
        const int64_t s = t / static_cast<uint32_t>(p0_);
        if (s != lastThresholdStep_) {
            threshold_ = static_cast<int>(std::min<int64_t>(s * p1_, 256));
            for (int level = lastCountedLevel_ + 1; level <= std::min(threshold_, 255); ++level)
                eligible_ += levelCounts_[level];
            lastCountedLevel_ = threshold_;
            lastThresholdStep_ = s;
            timerChanged = true;
        }
    }
    int64_t increment = 0;
    const int64_t f = t / static_cast<uint32_t>(p2_);
    if (f != lastFadeStep_) {
        increment = (f - lastFadeStep_) * p3_;
        lastFadeStep_ = f;
        timerChanged = true;
    }
    if (!timerChanged || increment <= 0)
        return 0;
    changed = 1;
    CMixRows rows;
    if (!_LockRows(rows))
        return 1;
    CWipeRows state;
    state.mask = mask_.data() + static_cast<size_t>(beforeY_) * maskW_ + beforeX_;
    state.alpha = alpha_.data() + static_cast<size_t>(beforeY_) * maskW_ + beforeX_;
    state.pitch = maskW_;
    state.threshold = threshold_;
    // any increment of 256 or more finishes every pixel it reaches
    state.increment = static_cast<int>(std::min<int64_t>(increment, 256));
    state.eligible = eligible_;
    state.remaining = remaining_;
    const int r = kernels_->wipe(format_, rows, state);
    eligible_ = state.eligible;
    remaining_ = state.remaining;
    return r;
}
