// The base of the sound buffer controllers: one secondary audio buffer filled from a sound file.
// Whole files go into one buffer; streamed music goes through a 16-segment ring that the
// controller's worker thread (CThreadCtrl) refills every 250 ms (kStreamPeriodMs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Audio.h"
#include "sound/FileRegion.h"
#include "sound/ThreadCtrl.h"

class CArcStream;

constexpr int kRingBytes = 352800;        // 2 s of 44.1 kHz 16-bit stereo
constexpr int kSegmentCount = 16;
constexpr int kSegmentBytes = 22050;
// The ring holds two seconds: refilling every quarter second (two segments a step) keeps at
// least 1.75 s ahead of the cursor while the worker wakes four times a second.
constexpr int kStreamPeriodMs = 250;
constexpr int32_t kVolumeSilent = -10000;
constexpr int32_t kVolumeUnknown = 0x0FFFFFFF;   // GetVolume without a buffer

class CDSoundBufferCtrlBase : public CThreadCtrl {
public:
    CDSoundBufferCtrlBase();
    ~CDSoundBufferCtrlBase() override;

    // The thread step: OnStreaming.
    int ThreadStep() override { return OnStreaming(); }

    virtual int LoadSoundInfo(CArcStream* stream, int64_t size) = 0;
    virtual void ClearSoundInfo() {}
    virtual void CloseSoundFile() {}
    virtual int PrepareForPlay() { return 0; }
    virtual int OnStreaming() { return 0; }
    virtual int LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize) = 0;

    // 0 for a null device; otherwise reset and take the streaming period.
    int Attach(CAudioDevice* device);
    void ResetState();
    int CreateBuffer(int bytes, const WaveFormatEx& format);
    void Destroy();
    // A static buffer holding the given data (the system sound).
    int CreateSound(const void* data, int bytes, const WaveFormatEx& format);

    int Play(int loop);
    int Stop();
    void SetVolume(int v);
    int ApplyVolume(int v);
    int GetVolume();
    int IsPlaying();

    // For the owner and tests.
    CAudioBuffer* Buffer() { return buffer_.get(); }
    const WaveFormatEx& Format() const { return format_; }
    int DataBytes() const { return dataBytes_; }
    int BufferBytes() const { return bufferBytes_; }
    int Streaming() const { return streaming_; }
    int Loop() const { return loop_; }
    int RequestedVolume() const { return volume_; }
    int CurrentVolume() const { return currentVolume_; }

protected:
    // A new buffer of `bytes` in format_, locked entire, filled by `fill`, unlocked. 1 on
    // success; on a failure the trace names `ctx` (and `fillFailure` when filling failed) and
    // the buffer goes.
    int _FillNewBuffer(const char* ctx, int bytes, const char* fillFailure,
                       const std::function<bool(uint8_t*, int)>& fill);
    // The data's size rounded up to whole blocks (0 when it does not fit a buffer).
    int _WholeBlocks(int64_t bytes) const;
    // Ring helpers for the streaming controllers.
    int RingBytes() const;
    int SegmentStart(int k) const { return segmentOffsets_[k]; }
    uint8_t SilenceByte() const { return format_.bitsPerSample == 8 ? 0x80 : 0x00; }

    CAudioDevice* device_ = nullptr;
    std::unique_ptr<CAudioBuffer> buffer_;
    WaveFormatEx format_;
    int loop_ = 0;
    int streaming_ = 0;
    int volume_ = 0;
    int currentVolume_ = 0;
    int pan_ = 0;
    int frequency_ = 0;
    int bufferBytes_ = 0;
    int dataBytes_ = 0;
    int endSegment_ = -1;
    int writeSegment_ = -1;
    int segmentOffsets_[kSegmentCount + 1] = {};
    CFileRegion region_;
};
