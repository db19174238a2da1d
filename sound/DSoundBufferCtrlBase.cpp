/*
 * Owns one audio buffer and takes it through creation, filling, playback and teardown, both for
 * whole sounds and for rings. Play ends a running worker, lets the virtual PrepareForPlay do its
 * part, starts the buffer and creates a worker only when streaming_ is set. Play, Stop and the
 * volume and status calls use the buffer under Lock(), which comes from the thread base. A failure
 * while a new buffer is being filled goes through Destroy, which resets the object but keeps
 * device_, so the object can be used again without another Attach.
 */
#include "sound/DSoundBufferCtrlBase.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/SoundTrace.h"

CDSoundBufferCtrlBase::CDSoundBufferCtrlBase() { ResetState(); }

CDSoundBufferCtrlBase::~CDSoundBufferCtrlBase()
{
    // the thread must not step into a half-destroyed object
    if (HasThread())
        StreamThreadEnd();
    // the slots of the derived class are gone by now; Destroy runs the base forms
    Destroy();
}

int CDSoundBufferCtrlBase::Attach(CAudioDevice* device)
{
    if (!device)
        return 0;
    ResetState();
    device_ = device;
    SetPeriod(kStreamPeriodMs);
    return 1;
}

void CDSoundBufferCtrlBase::ResetState()
{
    buffer_.reset();
    format_ = WaveFormatEx{};
    endSegment_ = writeSegment_ = -1;
    loop_ = streaming_ = volume_ = currentVolume_ = pan_ = frequency_ = 0;
    bufferBytes_ = dataBytes_ = 0;
    for (int k = 0; k < kSegmentCount; ++k)
        segmentOffsets_[k] = k * kSegmentBytes;
    // The extra entry lets the length of segment k be taken as entry k + 1 minus entry k, for the
    // last segment too: 16 * 22050 = 352800.
    segmentOffsets_[kSegmentCount] = kRingBytes;
}

int CDSoundBufferCtrlBase::RingBytes() const
{
    // The ring must hold whole frames. A blockAlign of 4 divides 352800 evenly and changes
    // nothing; 22 would give 16037 * 22 = 352814.
    int block = format_.blockAlign > 0 ? format_.blockAlign : 1;
    return (kRingBytes + block - 1) / block * block;
}

int CDSoundBufferCtrlBase::CreateBuffer(int bytes, const WaveFormatEx& format)
{
    buffer_.reset();
    if (!device_ || bytes <= 0)
        return 0;
    // The buffer is set up in a local and moved into buffer_ last, so buffer_ is either null or
    // fully configured. A volume requested before the buffer existed takes effect here through
    // volume_.
    std::unique_ptr<CAudioBuffer> b;
    if (device_->CreateBuffer(static_cast<uint32_t>(bytes), format, &b) != TB_OK || !b)
        return 0;
    b->Stop();
    b->SetVolume(volume_);
    b->SetPan(pan_);
    b->SetFrequency(static_cast<uint32_t>(frequency_));
    b->SetCurrentPosition(0);
    buffer_ = std::move(b);
    return 1;
}

void CDSoundBufferCtrlBase::Destroy()
{
    // Stop comes first, while buffer_ and streaming_ are still set: it returns at once without a
    // buffer and ends the worker only for a streaming sound.
    Stop();
    CloseSoundFile();
    buffer_.reset();
    ClearSoundInfo();
    ResetState();
}

int CDSoundBufferCtrlBase::CreateSound(const void* data, int bytes, const WaveFormatEx& format)
{
    static const char* ctx = "CDSoundBufferCtrlBase::CreateSound";
    Destroy();
    // Stored after Destroy, which clears format_; both _WholeBlocks and _FillNewBuffer read it.
    format_ = format;
    dataBytes_ = bytes;
    // never read past the caller's data: the rounding bytes stay silent
    return _FillNewBuffer(ctx, _WholeBlocks(bytes), nullptr, [&](uint8_t* p, int n) {
        std::memcpy(p, data, std::min<size_t>(size_t(n), size_t(bytes > 0 ? bytes : 0)));
        return true;
    });
}

int CDSoundBufferCtrlBase::Play(int loop)
{
    static const char* ctx = "CDSoundBufferCtrlBase::Play";
    // a ring is rebuilt only while no worker touches it
    if (HasThread())
        StreamThreadEnd();
    loop_ = loop;
    if (!PrepareForPlay())
        return 0;
    if (!buffer_)
        return 0;
    // The failure paths below call Stop, which locks again on this thread, so the mutex has to be
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // A ring loops in the device even when the sound is to be heard once, because its segments are
    // reused.
    uint32_t flags = (loop_ == 1 || streaming_) ? kAudioPlayLooping : 0;
    if (buffer_->Play(flags) != TB_OK) {
        DebugTraceAt(ctx, "DSB の再生に失敗しました");
        Stop();
        return 0;
    }
    if (streaming_ && !ThreadCreate()) {
        DebugTraceAt(ctx, "ストリーム再生スレッドの開始に失敗しました");
        Stop();
        return 0;
    }
    return 1;
}

int CDSoundBufferCtrlBase::Stop()
{
    static const char* ctx = "CDSoundBufferCtrlBase::Stop";
    if (!buffer_)
        return 0;
    {
        // The inner scope gives this lock back before StreamThreadEnd, so that a worker waiting
        // for it can finish its step.
        std::lock_guard<std::recursive_mutex> lock(Lock());
        buffer_->SetVolume(kVolumeSilent);
        if (buffer_->Stop() != TB_OK) {
            DebugTraceAt(ctx, "DSB の停止に失敗しました");
            return 0;
        }
    }
    if (!streaming_)
        return 1;
    int result;
    // A worker that is already gone counts as stopped, whatever StreamThreadEnd returned.
    if (StreamThreadEnd() || !HasThread()) {
        loop_ = 0;
        streaming_ = 0;
        result = 1;
    } else {
        DebugTraceAt(ctx, "ストリーム再生スレッドの停止に失敗しました");
        result = 0;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    buffer_.reset();
    return result;
}

void CDSoundBufferCtrlBase::SetVolume(int v)
{
    // volume_ is the level asked for, currentVolume_ the last one the buffer accepted. Calling
    // ApplyVolume directly changes the second and leaves the first alone.
    volume_ = v;
    ApplyVolume(v);
}

int CDSoundBufferCtrlBase::ApplyVolume(int v)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!buffer_)
        return 0;
    if (buffer_->SetVolume(v) != TB_OK)
        return 0;
    currentVolume_ = v;
    return 1;
}

int CDSoundBufferCtrlBase::GetVolume()
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    int32_t v = 0;
    if (!buffer_ || buffer_->GetVolume(&v) != TB_OK)
        return kVolumeUnknown;
    return v;
}

int CDSoundBufferCtrlBase::IsPlaying()
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    uint32_t status = 0;
    if (!buffer_ || buffer_->GetStatus(&status) != TB_OK)
        return 0;
    return (status & kAudioStatusPlaying) ? 1 : 0;
}

int CDSoundBufferCtrlBase::_WholeBlocks(int64_t bytes) const
{
    int64_t block = format_.blockAlign > 0 ? format_.blockAlign : 1;
    // 1001 bytes with blockAlign 4 give (1001 + 3) / 4 * 4 = 1004. A negative size counts as 0,
    // and a result beyond int becomes 0, which CreateBuffer refuses.
    int64_t n = (std::max<int64_t>(bytes, 0) + block - 1) / block * block;
    return n > INT_MAX ? 0 : static_cast<int>(n);
}

int CDSoundBufferCtrlBase::_FillNewBuffer(const char* ctx, int bytes, const char* fillFailure,
                                          const std::function<bool(uint8_t*, int)>& fill)
{
    if (!CreateBuffer(bytes, format_)) {
        DebugTraceAt(ctx, "DirectSoundBuffer の作成に失敗しました");
        Destroy();
        return 0;
    }
    bufferBytes_ = bytes;
    void* p1 = nullptr;
    uint32_t n1 = 0;
    if (buffer_->Lock(0, 0, &p1, &n1, nullptr, nullptr, kAudioLockEntireBuffer) != TB_OK) {
        DebugTraceAt(ctx, "DirectSoundBuffer の Lock に失敗しました");
        Destroy();
        return 0;
    }
    if (int(n1) != bytes)
        DebugTraceAt(ctx, "Lock 出来たサイズと書き込むサイズが違います");
    // fill is given the size that was really locked, not the size asked for, so it knows the limit
    // of the memory at p1 when the two differ.
    if (!fill(static_cast<uint8_t*>(p1), static_cast<int>(n1))) {
        DebugTraceAt(ctx, "%s", fillFailure ? fillFailure : "");
        // The lock is given back before Destroy stops and releases the buffer.
        buffer_->Unlock(p1, n1, nullptr, 0);
        Destroy();
        return 0;
    }
    if (buffer_->Unlock(p1, n1, nullptr, 0) != TB_OK) {
        DebugTraceAt(ctx, "DirectSoundBuffer の Unlock に失敗しました");
        Destroy();
        return 0;
    }
    return 1;
}
