// The sound device: the platform's audio device, its primary format, a silent looping system
// sound that keeps the mixer running, and eight slots of buffer controllers. A slot number
// 0..7 names a loaded sound; -1 means none, and every slot operation treats a number outside
// 0..7 as an empty slot. Used from the main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Audio.h"
#include "sound/DSoundBufferCtrlBase.h"

class CArcStream;
class CWindow;
class CDSBCStaticWave;

constexpr int kSoundSlots = 8;

class CDSoundCtrl {
public:
    CDSoundCtrl();
    ~CDSoundCtrl();
    CDSoundCtrl(const CDSoundCtrl&) = delete;
    CDSoundCtrl& operator=(const CDSoundCtrl&) = delete;

    int Create(CWindow* window);
    void Release();

    // Static form: the whole sound in one buffer. Slot or -1.
    int LoadSound(CArcStream* stream, int64_t size);
    // Stream form (the intro may be null with size 0): the streams are only recorded; the ring
    // is built when the sound plays. Slot or -1.
    int LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize);

    int Play(int slot, int loop);
    int Stop(int slot);
    int SetVolume(int slot, int v);
    int ApplyVolume(int slot, int v);
    int GetVolume(int slot);
    int IsPlaying(int slot);
    int DeleteSound(int slot);

    void StopSystemSound();

    CDSoundBufferCtrlBase* Controller(int slot) const;
    CAudioDevice* Device() const { return device_; }
    int CooperativeLevel() const { return level_; }
    const WaveFormatEx& PrimaryFormat() const { return primary_; }
    bool HasSystemSound() const { return system_ != nullptr; }

private:
    int _DSBCSystemSoundPlay();
    int _FreeSlot() const;
    int _Install(int slot, std::unique_ptr<CDSoundBufferCtrlBase> ctrl, CArcStream* stream, int64_t size,
                 CArcStream* intro, int64_t introSize, const char* ctx);

    CWindow* window_ = nullptr;
    int level_ = 0;
    WaveFormatEx primary_;
    CAudioDevice* device_ = nullptr;   // the platform's; not owned
    bool primaryBuffer_ = false;
    std::unique_ptr<CDSBCStaticWave> system_;
    std::unique_ptr<CDSoundBufferCtrlBase> slots_[kSoundSlots];
};
