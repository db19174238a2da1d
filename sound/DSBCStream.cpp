/*
 * Keeps a ring of sound filled ahead of the play cursor, taking the bytes from two read functions
 * that derived classes supply. Loading only records the streams; preparing to play fills the ring,
 * and each streaming step then refills the segments the cursor has left. step_ selects the intro
 * or the main reader, writeSegment_ advances with each refill, and endSegment_ with ending_
 * decides when the buffer stops.
 */
#include "sound/DSBCStream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sound/SoundTrace.h"

int CDSBCStream::LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize)
{
    Destroy();
    if (!stream || size == 0)
        return 0;
    hasIntro_ = intro && introSize != 0 ? 1 : 0;
    mainStream_ = stream;
    mainSize_ = size;
    introStream_ = intro;
    introSize_ = introSize;
    return 1;
}

void CDSBCStream::_ClearStreams()
{
    mainStream_ = introStream_ = nullptr;
    mainSize_ = introSize_ = 0;
    hasIntro_ = 0;
    ended_ = ending_ = 0;
    step_ = kStepLoop;
    std::memset(segment_, 0, sizeof segment_);
}

int CDSBCStream::_BuildRing(const char* ctx, bool fromIntro, const char* readFailure)
{
    return _FillNewBuffer(ctx, RingBytes(), readFailure, [&](uint8_t* p, int size) {
        std::memset(p, SilenceByte(), static_cast<size_t>(size));
        int got = 0;
        if (fromIntro) {
            got = _ReadDataFromIntro(p, size);
            // An intro shorter than the ring is continued by the main part without a gap. One that
            // fills the ring exactly leaves step_ on the intro, and a later step makes the switch.
            if (got >= 0 && got < size) {
                if (_ReadDataFromLoop(p + got, size - got) < 0)
                    got = -1;
                step_ = kStepLoop;
            }
        } else {
            got = _ReadDataFromLoop(p, size);
        }
        return got >= 0;
    });
}

int CDSBCStream::_StreamingReadDataFromIntro() { return _Step(true); }
int CDSBCStream::_StreamingReadDataFromLoop() { return _Step(false); }

// Every segment the play cursor has left behind since the last step is refilled, oldest first,
// so the worker may wake seldom and decode several segments at a time.
int CDSBCStream::_RunStep()
{
    // An unchanged writeSegment_ means the cursor is still inside that segment, so there is
    // nothing more to refill. The bound limits one call to a single lap of the ring.
    for (int k = 0; k < kSegmentCount; ++k) {
        int w = writeSegment_;
        int r = step_ == kStepIntro ? _StreamingReadDataFromIntro() : _StreamingReadDataFromLoop();
        if (r != 1 || writeSegment_ == w)
            return r;
    }
    return 1;
}

int CDSBCStream::_Step(bool intro)
{
    std::string ctx = std::string(_ClassName()) + (intro ? "::_StreamingReadDataFromIntro" : "::_StreamingReadDataFromLoop");
    if (streaming_ != 1) {
        DebugTraceAt(ctx.c_str(), "ストリーム再生をしていないのに関数が呼ばれました");
        return 0;
    }
    if (!buffer_) {
        DebugTraceAt(ctx.c_str(), "オブジェクトが破棄されているのに関数が呼ばれました");
        return 0;
    }
    uint32_t cursor = 0;
    if (buffer_->GetCurrentPosition(&cursor, nullptr) != TB_OK) {
        DebugTraceAt(ctx.c_str(), "再生位置の取得に失敗しました");
        return 0;
    }
    int w = writeSegment_;
    int i = (w + 1) % kSegmentCount;
    // segment w is refilled once the cursor has left it; while the cursor plays it, nothing
    if (uint32_t(segmentOffsets_[w]) <= cursor && cursor < uint32_t(segmentOffsets_[w + 1]))
        return 1;

    // Silence goes in first, so whatever a short read leaves unwritten plays as silence.
    std::memset(segment_, SilenceByte(), sizeof segment_);
    if (intro) {
        int n = _ReadDataFromIntro(segment_, kSegmentBytes);
        if (n < 0)
            return 0;
        // If the intro ends 5,000 bytes into the segment, the other 17,050 come from the main
        // part.
        if (n < kSegmentBytes) {
            if (_ReadDataFromLoop(segment_ + n, kSegmentBytes - n) < 0)
                return 0;
            step_ = kStepLoop;
        }
        endSegment_ = w;
    } else {
        int n = _ReadDataFromLoop(segment_, kSegmentBytes);
        if (n < 0)
            return 0;
        if (n >= 1) {
            endSegment_ = w;
        } else if (i == endSegment_) {
            // Suppose the last sound is in segment 5. At w = 4 the next segment is 5, so ending_
            // is set and endSegment_ becomes 4; at w = 3 the next is 4 and the buffer stops,
            // segment 5 having played by then.
            if (ending_ != 1) {
                ending_ = 1;
                endSegment_ = (endSegment_ + kSegmentCount - 1) % kSegmentCount;
            } else {
                // the last sound has played out
                buffer_->Stop();
                return 0;
            }
        }
    }

    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (buffer_->Lock(uint32_t(segmentOffsets_[w]), kSegmentBytes, &p1, &n1, &p2, &n2, 0) != TB_OK) {
        DebugTraceAt(ctx.c_str(), "DSB の Lock に失敗しました");
        return 0;
    }
    bool strict = !intro && _StrictLoopLock();
    if (strict ? n1 != uint32_t(kSegmentBytes) : n1 < uint32_t(kSegmentBytes))
        DebugTraceAt(ctx.c_str(), "DSB の Lock サイズがコピーデータサイズより小さいです");
    std::memcpy(p1, segment_, std::min<uint32_t>(n1, kSegmentBytes));
    if (buffer_->Unlock(p1, n1, p2, 0) != TB_OK) {
        DebugTraceAt(ctx.c_str(), "DSB の Unlock に失敗しました");
        return 0;
    }
    // Moves on only after a completed write; _RunStep takes this change as its sign of progress.
    writeSegment_ = (w + 1) % kSegmentCount;
    return 1;
}

int CDSBCStream::OnStreaming()
{
    int r = _RunStep();
    // The stop at the end also returns 0, so a trace is written only while ending_ is not set.
    if (r == 0 && ending_ != 1)
        DebugTraceAt((std::string(_ClassName()) + "::OnStreaming").c_str(), "ストリーム再生の読み込みに失敗しました");
    return r;
}
