/*
 * Brings up the audio device, keeps a silent loop playing on it and manages the slots of loaded
 * sounds. Create has to set device_ before a sound can load, because _Install passes it to the
 * controller's Attach, which refuses null. Loading finds a free slot, picks the controller class
 * by the stream's first four bytes and lets that controller load the sound. A null pointer marks a
 * free slot, and the playback calls do no more than check the slot and its volume range before
 * they forward to the controller.
 */
#include "sound/DSoundCtrl.h"

#include <cstring>
#include <vector>

#include "platform/Platform.h"
#include "sound/DSBCStaticOgg.h"
#include "sound/DSBCStaticWave.h"
#include "sound/DSBCStreamOgg.h"
#include "sound/DSBCStreamWave.h"
#include "sound/FileRegion.h"
#include "sound/SoundTrace.h"

CDSoundCtrl::CDSoundCtrl() = default;

CDSoundCtrl::~CDSoundCtrl() { Release(); }

int CDSoundCtrl::Create(CWindow* window)
{
    static const char* ctx = "CDSoundCtrl::Create";
    CAudioDevice* dev = CPlatform::Exists() ? CPlatform::Get().Audio() : nullptr;
    if (!dev) {
        DebugTraceAt(ctx, "DirectSound オブジェクトの取得に失敗しました");
        return 0;
    }
    if (dev->Initialize() != TB_OK) {
        DebugTraceAt(ctx, "DirectSound オブジェクトの初期化に失敗しました");
        return 0;
    }
    // Priority is tried first because the primary format is set only at that level. level also
    // drops to normal when the format is refused, so level_ says whether the format request
    // succeeded.
    int level = kAudioLevelPriority;
    if (dev->SetCooperativeLevel(kAudioLevelPriority) != TB_OK) {
        DebugTraceAt(ctx, "DSSCL_PRIORITY レベルでの設定に失敗しました");
        level = kAudioLevelNormal;
        if (dev->SetCooperativeLevel(kAudioLevelNormal) != TB_OK) {
            DebugTraceAt(ctx, "協調レベルの設定に失敗しました");
            return 0;
        }
    }
    device_ = dev;
    primaryBuffer_ = true;
    if (level == kAudioLevelPriority) {
        if (dev->SetPrimaryFormat(MakePcmFormat(2, 44100, 16)) != TB_OK) {
            DebugTraceAt(ctx, "プライマリバッファのフォーマット設定に失敗しました");
            level = kAudioLevelNormal;
        }
    }
    // Read back from the device, since at normal level no format was set and the device's own one
    // applies.
    dev->GetPrimaryFormat(&primary_);
    level_ = level;
    window_ = window;
    // The result is that of the silent sound; device_ and level_ are already set even when it is
    // 0.
    return _DSBCSystemSoundPlay();
}

int CDSoundCtrl::_DSBCSystemSoundPlay()
{
    static const char* ctx = "CDSoundCtrl::_DSBCSystemSoundPlay";
    StopSystemSound();
    // One second: 44100 frames * 2 channels * 2 bytes = 176400, and 0 is silence for 16-bit
    // samples. CreateSound copies the bytes into the audio buffer, so the vector may go when this
    // function returns.
    std::vector<uint8_t> silence(176400, 0);
    WaveFormatEx f = MakePcmFormat(2, 44100, 16);
    auto sys = std::make_unique<CDSBCStaticWave>();
    if (!sys->Attach(device_) || !sys->CreateSound(silence.data(), int(silence.size()), f)) {
        DebugTraceAt(ctx, "システムサウンドデータの作成に失敗しました");
        return 0;
    }
    // The silence comes from the zero samples, not from the volume.
    sys->SetVolume(0);
    int r = sys->Play(1);
    system_ = std::move(sys);
    return r;
}

void CDSoundCtrl::StopSystemSound()
{
    if (!system_)
        return;
    if (CPlatform::Exists())
        CPlatform::Get().Sleep(500);
    system_->Stop();
    system_->Destroy();
    system_.reset();
}

void CDSoundCtrl::Release()
{
    // Destroy is called while the derived object is still whole, so its own CloseSoundFile and
    // ClearSoundInfo run. The sounds go before device_ is cleared.
    for (auto& s : slots_) {
        if (s)
            s->Destroy();
        s.reset();
    }
    StopSystemSound();
    primaryBuffer_ = false;
    device_ = nullptr;
    window_ = nullptr;
    level_ = 0;
    primary_ = WaveFormatEx{};
}

int CDSoundCtrl::_FreeSlot() const
{
    for (int i = 0; i < kSoundSlots; ++i)
        if (!slots_[i])
            return i;
    return -1;
}

// The kind of a sound by its first four bytes; the stream is left where it was.
static int SniffKind(CArcStream* stream, int64_t size)
{
    // Attach notes the stream's position and Close seeks back to it, so the controller later
    // starts from the same first byte.
    CFileRegion r;
    if (!r.Attach(stream, size))
        return 0;
    // A stream shorter than four bytes still reads successfully; the rest of tag stays 0 and
    // matches neither signature.
    char tag[4] = {};
    int ok = r.Read(tag, 4);
    r.Close();
    if (!ok)
        return 0;
    if (std::memcmp(tag, "RIFF", 4) == 0)
        return 1;
    if (std::memcmp(tag, "OggS", 4) == 0)
        return 2;
    return 0;
}

// Returns the slot, or -1 with the slot emptied again so that _FreeSlot can hand it out for the
// next sound.
int CDSoundCtrl::_Install(int slot, std::unique_ptr<CDSoundBufferCtrlBase> ctrl, CArcStream* stream, int64_t size,
                          CArcStream* intro, int64_t introSize, const char* ctx)
{
    slots_[slot] = std::move(ctrl);
    if (!slots_[slot]->Attach(device_)) {
        DebugTraceAt(ctx, "バッファコントローラーの作成に失敗しました");
        slots_[slot].reset();
        return -1;
    }
    if (!slots_[slot]->LoadSound(stream, size, intro, introSize)) {
        DebugTraceAt(ctx, "サウンドファイルの読み込みに失敗しました");
        slots_[slot].reset();
        return -1;
    }
    return slot;
}

int CDSoundCtrl::LoadSound(CArcStream* stream, int64_t size)
{
    int slot = _FreeSlot();
    if (slot < 0)
        return -1;
    std::unique_ptr<CDSoundBufferCtrlBase> ctrl;
    // A null stream or a size of 0 also yields kind 0 and leaves through the default case, before
    // a slot is touched.
    switch (SniffKind(stream, size)) {
    case 1:
        ctrl = std::make_unique<CDSBCStaticWave>();
        break;
    case 2:
        ctrl = std::make_unique<CDSBCStaticOgg>();
        break;
    default:
        return -1;
    }
    return _Install(slot, std::move(ctrl), stream, size, nullptr, 0, "CDSoundCtrl::LoadSound (static)");
}

int CDSoundCtrl::LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize)
{
    // The intro and the main part each keep their place in the stream's own position, so one
    // shared stream would have each reader move the other. Two null pointers are refused here as
    // well.
    if (stream == intro) {
        DebugTraceAt("CDSoundCtrl::LoadSound", "メインサウンドファイルポインタとイントロファイルポインタが一緒です");
        return -1;
    }
    int slot = _FreeSlot();
    if (slot < 0)
        return -1;
    std::unique_ptr<CDSoundBufferCtrlBase> ctrl;
    // The main stream alone decides the class; the intro's header is not looked at here.
    switch (SniffKind(stream, size)) {
    case 1:
        ctrl = std::make_unique<CDSBCStreamWave>();
        break;
    case 2:
        ctrl = std::make_unique<CDSBCStreamOgg>();
        break;
    default:
        return -1;
    }
    return _Install(slot, std::move(ctrl), stream, size, intro, introSize, "CDSoundCtrl::LoadSound (stream)");
}

CDSoundBufferCtrlBase* CDSoundCtrl::Controller(int slot) const
{
    // The slot operations rely on this range check. The pointer stays owned by the slot and ends
    // with DeleteSound, Release or the slot's reset.
    return slot >= 0 && slot < kSoundSlots ? slots_[slot].get() : nullptr;
}

int CDSoundCtrl::Play(int slot, int loop)
{
    CDSoundBufferCtrlBase* c = Controller(slot);
    return c ? c->Play(loop) : 0;
}

int CDSoundCtrl::Stop(int slot)
{
    CDSoundBufferCtrlBase* c = Controller(slot);
    return c ? c->Stop() : 0;
}

int CDSoundCtrl::SetVolume(int slot, int v)
{
    CDSoundBufferCtrlBase* c = Controller(slot);
    // A level out of range is refused, not clamped. Once it is in range the result is 1 even
    // without a buffer, as the controller keeps the request; ApplyVolume below needs a buffer to
    // succeed.
    if (!c || v < kAudioVolumeMin || v > kAudioVolumeMax)
        return 0;
    c->SetVolume(v);
    return 1;
}

int CDSoundCtrl::ApplyVolume(int slot, int v)
{
    CDSoundBufferCtrlBase* c = Controller(slot);
    if (!c || v < kAudioVolumeMin || v > kAudioVolumeMax)
        return 0;
    return c->ApplyVolume(v);
}

int CDSoundCtrl::GetVolume(int slot)
{
    CDSoundBufferCtrlBase* c = Controller(slot);
    return c ? c->GetVolume() : -1;
}

int CDSoundCtrl::IsPlaying(int slot)
{
    CDSoundBufferCtrlBase* c = Controller(slot);
    return c ? c->IsPlaying() : 0;
}

int CDSoundCtrl::DeleteSound(int slot)
{
    if (!Controller(slot))
        return 0;
    // No Stop is needed first: the controller's destruction ends the worker and stops the buffer.
    slots_[slot].reset();
    return 1;
}
