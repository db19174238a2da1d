// The game's one sound object: music with optional intro and cross-fades, two channels of
// effects, interface sounds, the story's voices and the system voices, all asked for by name.
// It opens the four sound archives, loads each request into a slot of CDSoundCtrl, keeps the
// name of what each channel plays (a channel switched off and on, or a saved game, brings it
// back), runs fades from the frame loop, frees finished sounds and sets the voice wait.
//
// Main thread only. Without a device every operation is a successful no-op; without a channel's
// archive its play, stop and fade operations do nothing.
#pragma once

#include <cstdint>
#include <memory>

class CArcFile;
class CArcStream;
class CDSoundCtrl;
class CWindow;

// Channel numbers.
enum : int {
    kChannelBgmA = 1,
    kChannelBgmB = 2,
    kChannelSeA = 4,
    kChannelSeB = 8,
    kChannelSystemSe = 16,
    kChannelVoice = 32,
    kChannelSystemVoice = 64,
};

constexpr int kSoundNameSize = 17;   // 16 characters and the terminating zero
constexpr int kFadeLevels = 64;
extern const int kFadeLevelTable[kFadeLevels];   // level 0..63 -> hundredths of a decibel
// The voice wait after a voice ended by itself, by auto speed 0..4.
extern const uint32_t kAutoVoiceDelay[5];

class CSoundManager {
public:
    CSoundManager();
    ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // Opens the archives (each that fails is dropped) and the device. 0 when the device failed:
    // the object stays usable and silent.
    int Init(CWindow* window = nullptr);
    void Shutdown();
    // Once per frame: the fade step, then the clean-up of finished sounds.
    void Update();

    // Music.
    int PlayBgm(const char* name, int loop);
    void StopBgm();
    int FadeInBgm(const char* name, int tenths, int loop);
    int FadeOutBgm(int tenths);
    int CrossFadeBgm(const char* name, int tenths, int loop);
    void SetBgmEnabled(int on);
    void SetBgmVolume(int v);
    const char* GetBgmName(char* out = nullptr);
    void ReapplyBgmVolume();

    // Effects.
    int PlaySe(const char* name, int loop);
    void StopSe(const char* name);
    int FadeInSe(const char* name, int tenths, int loop);
    int FadeOutSe(const char* name, int tenths);
    void SetSeEnabled(int on);
    void SetSeVolume(int v);
    const char* GetLoopingSeA(char* out = nullptr);
    const char* GetLoopingSeB(char* out = nullptr);
    void SuspendLoopingSe();
    void ResumeLoopingSe();
    // The looping effect A (k 0) or B (k 1) that SuspendLoopingSe stopped, null when none.
    const char* SuspendedLoopingSe(int k) const { return (k == 0 || k == 1) && names_[7 + k][0] ? names_[7 + k] : nullptr; }
    int PlaySystemSe(const char* name, int loop);
    void StopSystemSe();

    // Voices.
    int PlayVoice(const char* name);
    void StopVoice();
    void SetVoiceEnabled(int on);
    void SetVoiceVolume(int v);
    const char* GetVoiceName(char* out = nullptr);
    int PlaySystemVoice(const char* name);
    void StopSystemVoice();

    void StopAll();
    // Completes every running fade at once (skipping).
    void FinishFade();
    // 1 while any channel fades.
    int IsFading() const;
    // 1 while the music fades or cross-fades.
    int IsMusicFading() const { return fade_[kA].active || cross_ ? 1 : 0; }

    // State for the owner and tests.
    CDSoundCtrl* Device() const { return device_.get(); }
    int SlotOf(int channel) const;
    const char* NameOf(int channel) const;   // "" when none
    int LoopOf(int channel) const;
    bool HasArchive(int channel) const;
    int BgmEnabled() const { return bgmOn_; }
    int SeEnabled() const { return seOn_; }
    int VoiceEnabled() const { return voiceOn_; }
    int BgmVolume() const { return bgmVolume_; }
    int SeVolume() const { return seVolume_; }
    int VoiceVolume() const { return voiceVolume_; }

private:
    enum Ch { kA, kB, kSeA, kSeB, kSysSe, kVoice, kSysVoice, kChannels };
    enum Arc { kArcSound, kArcSe, kArcSysVoice, kArcScrVoice, kArcs };
    // The fade of one channel. During a cross-fade music A holds the outgoing side and music B
    // the incoming one, and both move on A's clock.
    struct Fade {
        bool active = false;
        uint32_t start = 0;
        uint32_t duration = 0;
        int startLevel = 0;
        int level = 0;
        int range = 0;
        int direction = 0;   // 1 fade-in, 0 fade-out
    };

    static int _ChannelIndex(int channel);
    static Arc _ArchiveOf(int ch);
    CArcFile* _Archive(int ch) const { return arcs_[_ArchiveOf(ch)].get(); }
    bool _Ready(int ch) const { return device_ && _Archive(ch); }
    int _OpenAndLoad(const char* name, int ch);
    void _CloseStreams(int ch);
    void _Empty(int ch, bool clearName);
    void _Start(int ch, int volume, int loop);
    void _ApplyLevel(int ch, int level);
    void _Apply(int ch, int v);
    bool _Loaded(int ch) const { return slot_[ch] != -1; }
    bool _Playing(int ch) const;
    void _SetName(int ch, const char* name);
    int _GroupVolume(int ch) const { return ch <= kB ? bgmVolume_ : seVolume_; }
    int _Setting(int ch) const;
    void _StartFadeIn(int ch, int tenths);
    void _StartFadeOut(int ch, int tenths);
    void _CrossFadeStep();
    void _FadeStep(int ch);
    void _HandOverCrossFade();
    void _FinishSingleFade(int ch);
    void _EndFade(int ch);
    void _CleanUp();
    const char* _Out(const char* name, char* out) const;

    std::unique_ptr<CDSoundCtrl> device_;
    std::unique_ptr<CArcFile> arcs_[kArcs];
    int slot_[kChannels];
    char names_[9][kSoundNameSize] = {};   // the seven channels, then suspended effect A and B
    int loop_[4] = {};                     // music A, music B, effect A, effect B
    int bgmOn_ = 1, seOn_ = 1, voiceOn_ = 1;
    int bgmVolume_ = 0, seVolume_ = 0, voiceVolume_ = 0;
    CArcStream* main_[kChannels] = {};
    CArcStream* intro_[kChannels] = {};
    Fade fade_[4];   // music A, music B, effect A, effect B
    bool cross_ = false;
};

extern CSoundManager* g_soundManager;
