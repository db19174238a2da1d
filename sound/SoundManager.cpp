/*
 * Plays music, effects and voices on a fixed set of channels, each with a name, a device slot and
 * the archive streams behind that slot. A play call records the name, opens the member through
 * _OpenAndLoad, which gives the streams to the device, and starts the slot; _Empty undoes this in
 * reverse. Update has to run every frame, since it alone moves the fades on and frees effects and
 * voices that have ended. Names outlive their slots when a group is switched off, which lets
 * looping sounds start again later. A cross-fade plays the new piece on kB and then moves it to
 * kA, so the other music calls can work on kA.
 */
#include "sound/SoundManager.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "platform/Platform.h"
#include "resource/ArcFile.h"
#include "sound/DSoundCtrl.h"
#include "sound/SoundTrace.h"

CSoundManager* g_soundManager = nullptr;

// Volumes by fade level, 0 the loudest. Each row of sixteen belongs to one step of the user's
// volume setting: setting s starts at level (4 - s) * 16, so 4 starts at 0, 3 at level 16 (-650),
// 2 at 32 (-1100) and 1 at 48 (-1800).
const int kFadeLevelTable[kFadeLevels] = {
    0,     -40,   -80,   -120,  -160,  -200,  -240,  -280,  -320,  -360,  -400,  -440,  -480,  -520,  -560,  -605,
    -650,  -678,  -706,  -734,  -762,  -790,  -818,  -846,  -874,  -902,  -930,  -958,  -986,  -1014, -1042, -1071,
    -1100, -1143, -1186, -1229, -1272, -1315, -1358, -1401, -1444, -1487, -1530, -1573, -1616, -1659, -1705, -1754,
    -1800, -1880, -1960, -2040, -2120, -2200, -2280, -2360, -2440, -2520, -2600, -2680, -2760, -2840, -2920, -4000,
};

// Milliseconds that _CleanUp adds after a voice has ended, picked by autoSpeedIndex.
const uint32_t kAutoVoiceDelay[5] = {1000, 900, 800, 600, 500};

namespace {

constexpr int kFadeEdgeLevel = 63;   // -4000: where fades start and end
constexpr uint32_t kFadeWakeMs = 10;
constexpr uint32_t kEndWakeMs = 20;

// Without a platform the clock stands at 0, so fades never advance by themselves; FinishFade still
// ends them.
uint32_t Now() { return CPlatform::Exists() ? CPlatform::Get().Ticks() : 0; }

void Wait(uint32_t ms)
{
    if (CPlatform::Exists())
        CPlatform::Get().Sleep(ms);
}

bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// "bgm01".."bgm14" have an intro part named after them with "_i"; "bgm00" and "bgm15" and every
// other name have none.
struct IntroRow {
    const char* name;
    bool hasIntro;
};
const IntroRow kIntroTable[16] = {
    {"bgm00", false}, {"bgm01", true}, {"bgm02", true}, {"bgm03", true}, {"bgm04", true}, {"bgm05", true},
    {"bgm06", true},  {"bgm07", true}, {"bgm08", true}, {"bgm09", true}, {"bgm10", true}, {"bgm11", true},
    {"bgm12", true},  {"bgm13", true}, {"bgm14", true}, {"bgm15", false},
};

// The match ignores case, but the intro's name is built from the table's spelling: "BGM03" gives
// "bgm03_i".
bool IntroOf(const char* name, std::string& intro)
{
    for (const IntroRow& row : kIntroTable)
        if (Same(name, row.name)) {
            if (!row.hasIntro)
                return false;
            intro = std::string(row.name) + "_i";
            return true;
        }
    return false;
}

}  // namespace

CSoundManager::CSoundManager()
{
    std::fill(std::begin(slot_), std::end(slot_), -1);
}

CSoundManager::~CSoundManager() { Shutdown(); }

int CSoundManager::_ChannelIndex(int channel)
{
    switch (channel) {
    case kChannelBgmA: return kA;
    case kChannelBgmB: return kB;
    case kChannelSeA: return kSeA;
    case kChannelSeB: return kSeB;
    case kChannelSystemSe: return kSysSe;
    case kChannelVoice: return kVoice;
    case kChannelSystemVoice: return kSysVoice;
    default: return -1;
    }
}

CSoundManager::Arc CSoundManager::_ArchiveOf(int ch)
{
    switch (ch) {
    case kA:
    case kB: return kArcSound;
    case kVoice: return kArcScrVoice;
    case kSysVoice: return kArcSysVoice;
    default: return kArcSe;
    }
}

int CSoundManager::SlotOf(int channel) const
{
    int ch = _ChannelIndex(channel);
    return ch < 0 ? -1 : slot_[ch];
}

const char* CSoundManager::NameOf(int channel) const
{
    int ch = _ChannelIndex(channel);
    return ch < 0 ? "" : names_[ch];
}

int CSoundManager::LoopOf(int channel) const
{
    int ch = _ChannelIndex(channel);
    return ch >= 0 && ch < 4 ? loop_[ch] : 0;
}

bool CSoundManager::HasArchive(int channel) const
{
    int ch = _ChannelIndex(channel);
    return ch >= 0 && _Archive(ch);
}

// Only a device that cannot be created makes this fail. An archive that does not open is traced
// and its entry stays empty, and loads on the channels that use it then return 0.
int CSoundManager::Init(CWindow* window)
{
    Shutdown();
    const char* files[kArcs] = {"sound.arc", "se.arc", "sysvoice.arc", "scrvoice.arc"};
    for (int a = 0; a < kArcs; ++a) {
        std::string path;
        if (g_config) {
            if (a == kArcSysVoice)
                path = g_config->SystemVoiceFile(files[a]);
            else if (a == kArcScrVoice)
                path = g_config->ScriptVoiceFile(files[a]);
            else
                path = g_config->DataFile(files[a]);
        } else {
            path = files[a];
        }
        auto arc = std::make_unique<CArcFile>();
        if (arc->Open(path.c_str())) {
            if (!arc->Damage().empty())
                DebugTraceAt("CSoundManager::Init", "%s", arc->Damage().c_str());
            arcs_[a] = std::move(arc);
        } else {
            DebugTraceAt("CSoundManager::Init", "%s", arc->Error().c_str());
        }
    }
    device_ = std::make_unique<CDSoundCtrl>();
    if (!device_->Create(window)) {
        Shutdown();
        return 0;
    }
    return 1;
}

// The device goes after StopAll, which needs it to stop and delete the slots. Dropping the
// archives first does no harm, because the member streams live on without their reader.
void CSoundManager::Shutdown()
{
    for (auto& a : arcs_)
        a.reset();
    if (device_) {
        StopAll();
        device_.reset();
    }
    // streams of channels that never reached the device
    for (int ch = 0; ch < kChannels; ++ch)
        _CloseStreams(ch);
}

// ---- channel helpers ----

void CSoundManager::_SetName(int ch, const char* name)
{
    // The whole buffer is zeroed because names are copied as full kSoundNameSize blocks. A longer
    // name is cut to kSoundNameSize - 1 characters and stays terminated.
    std::memset(names_[ch], 0, kSoundNameSize);
    if (name)
        std::strncpy(names_[ch], name, kSoundNameSize - 1);
}

// The manager owns these streams and the device only borrows them. A slot that still uses them has
// to be deleted first, or the worker that refills its ring would read a freed stream.
void CSoundManager::_CloseStreams(int ch)
{
    // a member stream does not depend on its reader once handed out
    delete main_[ch];
    delete intro_[ch];
    main_[ch] = intro_[ch] = nullptr;
}

// The channel must hold no slot on entry, since slot_[ch] is overwritten and the old sound could
// no longer be reached. On failure the slot is -1, and streams already opened stay until the next
// load or _CloseStreams.
int CSoundManager::_OpenAndLoad(const char* name, int ch)
{
    CArcFile* arc = _Archive(ch);
    if (!arc || !device_ || !name)
        return 0;
    _CloseStreams(ch);   // what a failed load before left open
    bool music = ch == kA || ch == kB;
    std::string introName;
    // Only kA gets an intro, so a piece that is cross-faded in on kB starts directly with its main
    // part. A listed intro that is missing from the archive fails the whole load.
    bool hasIntro = ch == kA && IntroOf(name, introName);
    uint32_t size = 0, introSize = 0;
    main_[ch] = arc->OpenMember(name, &size);
    if (!main_[ch])
        return 0;
    if (hasIntro) {
        intro_[ch] = arc->OpenMember(introName.c_str(), &introSize);
        if (!intro_[ch])
            return 0;
    }
    // Music takes the streaming form even without an intro, passing null and size 0; everything
    // else is loaded whole into one buffer.
    if (music)
        slot_[ch] = device_->LoadSound(main_[ch], size, intro_[ch], intro_[ch] ? introSize : 0);
    else
        slot_[ch] = device_->LoadSound(main_[ch], size);
    return slot_[ch] != -1 ? 1 : 0;
}

// Stops and deletes the slot before closing the streams it reads from. With clearName false the
// name stays, which is what lets the SetBgmEnabled and SetSeEnabled calls start a looping sound
// again.
void CSoundManager::_Empty(int ch, bool clearName)
{
    if (device_ && slot_[ch] != -1) {
        device_->Stop(slot_[ch]);
        device_->DeleteSound(slot_[ch]);
    }
    _CloseStreams(ch);
    slot_[ch] = -1;
    if (clearName)
        _SetName(ch, nullptr);
    // a fade has nothing left to do on an empty channel; a cross-fade still hands over the names
    if (!(cross_ && ch <= kB))
        _EndFade(ch);
}

void CSoundManager::_Start(int ch, int volume, int loop)
{
    if (!device_)
        return;
    device_->SetVolume(slot_[ch], volume);
    device_->Play(slot_[ch], loop);
}

void CSoundManager::_Apply(int ch, int v)
{
    if (device_ && slot_[ch] != -1)
        device_->ApplyVolume(slot_[ch], v);
}

// The clamp matters at setting 0, where a fade-out starts at level (4 - 0) * 16 = 64, one past the
// last entry.
void CSoundManager::_ApplyLevel(int ch, int level) { _Apply(ch, kFadeLevelTable[std::clamp(level, 0, kFadeLevels - 1)]); }

bool CSoundManager::_Playing(int ch) const { return device_ && slot_[ch] != -1 && device_->IsPlaying(slot_[ch]) == 1; }

// The setting in steps 0 to 4, with 4 when there is no configuration. The fades derive their start
// level and range from it, so a value outside that range would lead them off the table.
int CSoundManager::_Setting(int ch) const
{
    int s = 4;
    if (g_config)
        s = ch <= kB ? g_config->bgmLevel : g_config->seLevel;
    return std::clamp(s, 0, 4);
}

// Copies a full kSoundNameSize block, so name must be one of the names_ buffers and out must have
// that much room. The returned pointer is to the live buffer and changes when the channel does.
const char* CSoundManager::_Out(const char* name, char* out) const
{
    if (out) {
        if (name)
            std::memcpy(out, name, kSoundNameSize);
        else
            out[0] = 0;
    }
    return name;
}

// ---- fades ----
//
// Every channel that fades has a record of its own, so the ordinary end of a scene (the music
// and a looping effect faded out together) runs both fades to their ends.

namespace {

// The whole part of range x elapsed/duration; true once the fade has reached its end.
bool FadeProgress(uint32_t start, uint32_t duration, int range, int& p)
{
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // present time of 0x10 give 32.
    uint32_t elapsed = Now() - start;
    // Tested before the duration, so even a fade of length 0 ends only once the clock has moved on
    // from its start.
    if (elapsed == 0) {
        p = 0;
        return false;
    }
    if (duration == 0 || elapsed >= duration) {
        p = range;
        return true;
    }
    // For range 63, 500 ms of 2000 give 15 (15.75 cut). The signed 64-bit product avoids overflow
    // and also keeps the range of -1 that setting 0 produces signed; it gives 0 until the end.
    p = static_cast<int>(int64_t(range) * elapsed / duration);
    return false;
}

}  // namespace

int CSoundManager::IsFading() const
{
    for (const Fade& f : fade_)
        if (f.active)
            return 1;
    return cross_ ? 1 : 0;
}

// Goes from level 63 down to the setting's own level. At setting 3 the range is 47 and the fade
// heads for 63 - 47 = 16, the first level of that row; _FinishSingleFade then applies the exact
// group volume. Fifteen tenths last 1500 ms, and a negative time counts as 0.
void CSoundManager::_StartFadeIn(int ch, int tenths)
{
    int s = _Setting(ch);
    Fade& f = fade_[ch];
    f.startLevel = f.level = kFadeEdgeLevel;
    f.range = s * 16 - 1;
    f.duration = uint32_t(std::max(tenths, 0)) * 100;
    if (device_)
        device_->SetVolume(slot_[ch], kFadeLevelTable[kFadeEdgeLevel]);
    if (device_)
        device_->Play(slot_[ch], loop_[ch]);
    // Taken after Play, so the time spent starting the sound is not lost from the fade.
    f.start = Now();
    f.direction = 1;
    f.active = true;
}

// The mirror of the fade-in: at setting 3 it starts at level 16 and climbs 47 levels to 63. The
// start comes from the setting, not from the volume the channel has at that moment.
void CSoundManager::_StartFadeOut(int ch, int tenths)
{
    int s = _Setting(ch);
    Fade& f = fade_[ch];
    f.startLevel = f.level = (4 - s) * 16;
    f.range = s * 16 - 1;
    f.duration = uint32_t(std::max(tenths, 0)) * 100;
    f.active = true;
    f.start = Now();
    f.direction = 0;
}

// _Empty calls this for voices and system effects too; they have no fade record, hence the bound.
void CSoundManager::_EndFade(int ch)
{
    if (ch < 4)
        fade_[ch] = Fade{};
}

// Makes the new piece the one on kA. The old slot and streams are released before their entries
// are overwritten, and those of kB are then nulled without deleting, so each has one owner. cross_
// is cleared first because _Empty treats a running cross-fade differently. If the new piece never
// loaded, kA ends up with its name and no slot.
void CSoundManager::_HandOverCrossFade()
{
    cross_ = false;
    _Empty(kA, true);
    std::memcpy(names_[kA], names_[kB], kSoundNameSize);
    slot_[kA] = slot_[kB];
    main_[kA] = main_[kB];
    intro_[kA] = intro_[kB];
    loop_[kA] = loop_[kB];
    _SetName(kB, nullptr);
    slot_[kB] = -1;
    main_[kB] = intro_[kB] = nullptr;
    loop_[kB] = 0;
    _Apply(kA, bgmVolume_);
    _EndFade(kA);
    _EndFade(kB);
}

// A fade-in settles at the group's volume; a fade-out empties the channel and forgets its name, so
// switching the group on again does not bring it back.
void CSoundManager::_FinishSingleFade(int ch)
{
    if (fade_[ch].direction == 1) {
        _Apply(ch, _GroupVolume(ch));
        _EndFade(ch);
    } else {
        _Empty(ch, true);   // ends the fade too
    }
}

// Both channels follow the clock of the outgoing one and move by the same p in opposite
// directions. At setting 4 with p = 20, kA is at level 20 (-762) and kB at 63 - 20 = 43 (-1573).
void CSoundManager::_CrossFadeStep()
{
    Fade& out = fade_[kA];
    int p = 0;
    if (FadeProgress(out.start, out.duration, out.range, p)) {
        _HandOverCrossFade();
        return;
    }
    int q = out.startLevel + p;
    // Frames come more often than level changes, so the device is called only when the level
    // differs from the last one applied.
    if (q == out.level)
        return;
    out.level = q;
    _ApplyLevel(kA, q);
    Fade& in = fade_[kB];
    in.level = in.startLevel - p;
    _ApplyLevel(kB, in.level);
}

void CSoundManager::_FadeStep(int ch)
{
    Fade& f = fade_[ch];
    int p = 0;
    if (FadeProgress(f.start, f.duration, f.range, p)) {
        _FinishSingleFade(ch);
        return;
    }
    int q = f.direction == 1 ? f.startLevel - p : f.startLevel + p;
    if (q == f.level)
        return;
    f.level = q;
    _ApplyLevel(ch, q);
}

// The cross-fade goes first: handing over clears the record of kA, so the loop below does not
// finish that fade a second time.
void CSoundManager::FinishFade()
{
    if (cross_)
        _HandOverCrossFade();
    for (int ch : {kA, kSeA, kSeB})
        if (fade_[ch].active)
            _FinishSingleFade(ch);
}

// ---- per frame ----

void CSoundManager::_CleanUp()
{
    // Music is left out, so a piece that has run out keeps its slot until another call empties it.
    // Update has already checked device_.
    const int chans[] = {kSeA, kSeB, kSysSe, kVoice, kSysVoice};
    for (int ch : chans) {
        if (slot_[ch] == -1 || device_->IsPlaying(slot_[ch]) == 1)
            continue;
        // An effect's name marks its channel as taken, so it goes with the sound. Voice and system
        // sound names stay, and GetVoiceName still answers after the voice has ended.
        _Empty(ch, ch == kSeA || ch == kSeB);
        // Turns the open wait set by PlayVoice into a real deadline: with autoSpeedIndex 2 it is
        // 800 ms from now.
        if (ch == kVoice)
            autoVoiceEnd = kAutoVoiceDelay[std::clamp(autoSpeedIndex, 0, 4)] + Now();
    }
}

void CSoundManager::Update()
{
    if (!device_)
        return;
    if (cross_)
        _CrossFadeStep();
    // During a cross-fade kA is already moved by _CrossFadeStep. kB is not listed because it fades
    // only as part of one.
    for (int ch : {kA, kSeA, kSeB})
        if (fade_[ch].active && !(ch == kA && cross_))
            _FadeStep(ch);
    _CleanUp();
    // an idle frame loop wakes for a fade's next step, and soon after a sound that plays once
    // ends (its channel is freed and the voice wait starts from then)
    if (CPlatform::Exists()) {
        bool once = (_Loaded(kSeA) && loop_[kSeA] != 1) || (_Loaded(kSeB) && loop_[kSeB] != 1) || _Loaded(kSysSe) ||
                    _Loaded(kVoice) || _Loaded(kSysVoice);
        if (IsFading())
            CPlatform::Get().WakeBy(Now() + kFadeWakeMs);
        else if (once)
            CPlatform::Get().WakeBy(Now() + kEndWakeMs);
    }
}

// ---- music ----

int CSoundManager::PlayBgm(const char* name, int loop)
{
    // The result is 1 when there is nothing to do or the piece was accepted, and 0 when another
    // piece holds kA or the load fails.
    if (!_Ready(kA) || !name)
        return 1;
    std::string n = name;   // the name may be one of ours
    if (_Loaded(kA)) {
        // Only a piece that is fading out alone gives way; one that plays, fades in or takes part
        // in a cross-fade blocks the call.
        if (fade_[kA].active && fade_[kA].direction == 0 && !cross_)
            StopBgm();
        else
            return 0;
    }
    // Name and loop flag are recorded even with music off, because SetBgmEnabled starts a looping
    // piece from them.
    _SetName(kA, n.c_str());
    loop_[kA] = loop;
    if (!bgmOn_)
        return 1;
    if (!_OpenAndLoad(n.c_str(), kA))
        return 0;
    _Start(kA, bgmVolume_, loop);
    // This path holds up the calling thread for 200 ms.
    if (device_->GetVolume(slot_[kA]) != bgmVolume_) {
        // a buffer that did not take its volume gets it again after a moment
        Wait(100);
        device_->ApplyVolume(slot_[kA], -10000);
        Wait(100);
        device_->ApplyVolume(slot_[kA], bgmVolume_);
    }
    return 1;
}

void CSoundManager::StopBgm()
{
    if (!_Ready(kA))
        return;
    // With music off, forgetting the names is what keeps SetBgmEnabled from starting the piece
    // later.
    if (!bgmOn_) {
        _SetName(kA, nullptr);
        _SetName(kB, nullptr);
        return;
    }
    for (int ch : {kA, kB}) {
        if (_Loaded(ch)) {
            _Apply(ch, -10000);
            _Empty(ch, true);
        } else {
            _CloseStreams(ch);
        }
        // a stopped piece is forgotten even when it never loaded
        _SetName(ch, nullptr);
    }
    // While cross_ was still set, _Empty left the music fades alone, so they are ended here by
    // hand.
    cross_ = false;
    _EndFade(kA);
    _EndFade(kB);
}

// Refuses with 0 while a music fade runs; otherwise it replaces whatever is on kA at once.
int CSoundManager::FadeInBgm(const char* name, int tenths, int loop)
{
    if (!_Ready(kA) || !name)
        return 1;
    if (IsMusicFading())
        return 0;
    std::string n = name;
    // the piece that still plays goes first, or it would keep playing out of reach
    if (_Loaded(kA))
        _Empty(kA, false);
    _SetName(kA, n.c_str());
    loop_[kA] = loop;
    if (bgmOn_) {
        if (!_OpenAndLoad(n.c_str(), kA))
            return 0;
        _StartFadeIn(kA, tenths);
    }
    return 1;
}

int CSoundManager::FadeOutBgm(int tenths)
{
    if (!_Ready(kA))
        return 1;
    if (!bgmOn_) {
        _SetName(kA, nullptr);
        _SetName(kB, nullptr);
        return 1;
    }
    // A loaded kB means a cross-fade is running, and that is not turned into a plain fade-out.
    if (!_Loaded(kA) || _Loaded(kB))
        return 0;
    _StartFadeOut(kA, tenths);
    return 1;
}

int CSoundManager::CrossFadeBgm(const char* name, int tenths, int loop)
{
    if (!_Ready(kA) || !name)
        return 1;
    std::string n = name;
    if (!bgmOn_) {
        _SetName(kA, n.c_str());
        _SetName(kB, nullptr);
        loop_[kA] = loop;
        return 1;
    }
    // a music fade that runs ends first; effects go on fading on their own channels
    if (cross_)
        _HandOverCrossFade();
    else if (fade_[kA].active)
        _FinishSingleFade(kA);
    // Also reached when the fade just finished was a fade-out, which emptied kA. The result of
    // FadeInBgm is not passed on.
    if (!_Loaded(kA)) {
        FadeInBgm(n.c_str(), tenths, loop);
        return 1;
    }
    _SetName(kB, n.c_str());
    loop_[kB] = loop;
    // At setting 3, d is 16 and the range 47: the old piece goes from 16 to 63 while the new one
    // goes from 63 to 16.
    int d = (4 - _Setting(kA)) * 16;
    Fade& out = fade_[kA];
    Fade& in = fade_[kB];
    out.startLevel = out.level = d;
    in.startLevel = in.level = kFadeEdgeLevel;
    out.range = in.range = kFadeEdgeLevel - d;
    out.duration = in.duration = uint32_t(std::max(tenths, 0)) * 100;
    out.direction = 0;
    in.direction = 1;
    out.active = in.active = true;
    // Set before the load, so even a failed load ends in a hand-over: the old piece stops and kA
    // takes the new name.
    cross_ = true;
    if (!_OpenAndLoad(n.c_str(), kB))
        return 0;
    device_->SetVolume(slot_[kB], kFadeLevelTable[kFadeEdgeLevel]);
    device_->Play(slot_[kB], loop);
    // One start for both, taken after loading and Play so that their time does not shorten the
    // fade.
    out.start = in.start = Now();
    return 1;
}

void CSoundManager::SetBgmEnabled(int on)
{
    on = on ? 1 : 0;
    if (on == bgmOn_)
        return;
    bgmOn_ = on;
    if (!device_)
        return;
    if (!on) {
        // a piece that was fading out is gone for good, not kept for switching on again
        if (fade_[kA].active && fade_[kA].direction == 0 && !cross_)
            _FinishSingleFade(kA);
        // The names stay. During a cross-fade cross_ stays set as well, so Update still hands the
        // new piece's name over to kA.
        for (int ch : {kA, kB})
            if (_Playing(ch))
                _Empty(ch, false);
        return;
    }
    // Only a looping piece comes back; one that plays once would start from its beginning at an
    // odd moment.
    if (names_[kA][0] && !_Loaded(kA) && loop_[kA] == 1) {
        std::string n = names_[kA];
        PlayBgm(n.c_str(), 1);
    }
}

// A call during a music fade is dropped entirely, the stored volume included. -10000 also switches
// music off, but a higher value does not switch it on again, unlike SetSeVolume.
void CSoundManager::SetBgmVolume(int v)
{
    if (IsMusicFading())
        return;
    bgmVolume_ = v;
    if (_Playing(kA))
        _Apply(kA, v);
    if (v == -10000)
        SetBgmEnabled(0);
}

const char* CSoundManager::GetBgmName(char* out)
{
    // During a cross-fade the incoming piece on kB is the one reported.
    const char* n = names_[kB][0] ? names_[kB] : names_[kA][0] ? names_[kA] : nullptr;
    return _Out(n, out);
}

void CSoundManager::ReapplyBgmVolume()
{
    // Applying the full volume during a fade would make the sound jump away from its fade level.
    if (!IsMusicFading())
        _Apply(kA, bgmVolume_);
}

// ---- effects ----

int CSoundManager::PlaySe(const char* name, int loop)
{
    if (!_Ready(kSeA))
        return 1;
    std::string n = name ? name : "";
    // Channels count as taken by name, loaded or not. When both are, the same effect is replaced
    // first, then a non-looping one, A before B. With "wind" looping on A and "door" playing once
    // on B, a new "bell" takes B.
    if (names_[kSeA][0] && names_[kSeB][0]) {
        if (name && Same(name, names_[kSeA]) && Same(name, names_[kSeB]))
            return 1;
        if (name && Same(name, names_[kSeA]))
            _Empty(kSeA, true);
        else if (name && Same(name, names_[kSeB]))
            _Empty(kSeB, true);
        else if (loop_[kSeA] != 1)
            _Empty(kSeA, true);
        else if (loop_[kSeB] == 1)
            return 1;   // two looping effects are kept
        else
            _Empty(kSeB, true);
    }
    if (!name)
        return 0;
    int ch = names_[kSeA][0] ? kSeB : kSeA;
    if (_Loaded(ch))
        _Empty(ch, false);   // a nameless leftover never blocks the channel
    _SetName(ch, n.c_str());
    loop_[ch] = loop;
    if (!seOn_)
        return 1;
    if (!_OpenAndLoad(n.c_str(), ch))
        return 0;
    _Start(ch, seVolume_, loop);
    return 1;
}

void CSoundManager::StopSe(const char* name)
{
    if (!_Ready(kSeA))
        return;
    // Copied because _Empty wipes names_: if the caller passed the name buffer of A, B would no
    // longer match after A was emptied. A null name stops both.
    std::string n = name ? name : "";
    for (int ch : {kSeA, kSeB}) {
        if (!name || Same(n.c_str(), names_[ch]))
            _Empty(ch, true);
    }
}

int CSoundManager::FadeInSe(const char* name, int tenths, int loop)
{
    if (!_Ready(kSeA) || !name)
        return 1;
    // Unlike PlaySe this pushes no effect out; with both channels named the request is dropped.
    if (names_[kSeA][0] && names_[kSeB][0])
        return 1;
    std::string n = name;
    int ch = names_[kSeA][0] ? kSeB : kSeA;
    if (_Loaded(ch))
        _Empty(ch, false);
    _SetName(ch, n.c_str());
    loop_[ch] = loop;
    if (seOn_) {
        if (!_OpenAndLoad(n.c_str(), ch))
            return 0;
        _StartFadeIn(ch, tenths);
    }
    return 1;
}

int CSoundManager::FadeOutSe(const char* name, int tenths)
{
    if (!_Ready(kSeA) || !name)
        return 1;
    int ch = Same(name, names_[kSeA]) ? kSeA : Same(name, names_[kSeB]) ? kSeB : -1;
    if (ch < 0)
        return 1;
    // Nothing sounds, but the name must go, or SetSeEnabled could start the effect again.
    if (!_Loaded(ch)) {
        _SetName(ch, nullptr);
        return 1;
    }
    _StartFadeOut(ch, tenths);
    return 1;
}

void CSoundManager::SetSeEnabled(int on)
{
    on = on ? 1 : 0;
    if (on == seOn_)
        return;
    seOn_ = on;
    if (!device_)
        return;
    for (int ch : {kSeA, kSeB}) {
        if (!on) {
            // A fading-out effect is finished first, which clears its name; what still plays
            // afterwards is emptied with the name kept and returns if it loops.
            if (fade_[ch].active && fade_[ch].direction == 0)
                _FinishSingleFade(ch);
            if (_Playing(ch))
                _Empty(ch, false);
        } else if (names_[ch][0] && !_Loaded(ch) && loop_[ch] == 1) {
            std::string n = names_[ch];
            if (_OpenAndLoad(n.c_str(), ch))
                _Start(ch, seVolume_, 1);
        }
    }
}

void CSoundManager::SetSeVolume(int v)
{
    seVolume_ = v;
    // a fading effect keeps its fade's level; a fade-in ends at the new volume
    for (int ch : {kSeA, kSeB})
        if (_Playing(ch) && !fade_[ch].active)
            _Apply(ch, v);
    // Works both ways: -10000 switches effects off, any other value switches them on.
    SetSeEnabled(v != -10000);
}

const char* CSoundManager::GetLoopingSeA(char* out)
{
    return _Out(names_[kSeA][0] && loop_[kSeA] == 1 ? names_[kSeA] : nullptr, out);
}

const char* CSoundManager::GetLoopingSeB(char* out)
{
    return _Out(names_[kSeB][0] && loop_[kSeB] == 1 ? names_[kSeB] : nullptr, out);
}

void CSoundManager::SuspendLoopingSe()
{
    // The entries after the seven channels serve as storage for the names.
    const int suspended[2] = {7, 8};
    // Taken before stopping, since StopSe clears the names. Effects that play once are stopped too
    // but not stored. A second call before ResumeLoopingSe overwrites or clears what the first one
    // stored.
    std::string a = names_[kSeA], b = names_[kSeB];
    for (int k = 0; k < 2; ++k) {
        int ch = k == 0 ? kSeA : kSeB;
        if (loop_[ch] == 1 && names_[ch][0])
            std::memcpy(names_[suspended[k]], names_[ch], kSoundNameSize);
        else
            _SetName(suspended[k], nullptr);
    }
    if (!a.empty())
        StopSe(a.c_str());
    if (!b.empty())
        StopSe(b.c_str());
}

void CSoundManager::ResumeLoopingSe()
{
    for (int k : {7, 8}) {
        if (!names_[k][0])
            continue;
        std::string n = names_[k];
        // Cleared before playing, so each stored name is used once. PlaySe picks the channel
        // itself, so an effect from B may come back on A.
        _SetName(k, nullptr);
        PlaySe(n.c_str(), 1);
    }
}

int CSoundManager::PlaySystemSe(const char* name, int loop)
{
    if (!_Ready(kSysSe))
        return 1;
    std::string n = name ? name : "";
    if (_Loaded(kSysSe))
        _Empty(kSysSe, true);
    _SetName(kSysSe, name ? n.c_str() : nullptr);
    if (!name || !seOn_)
        return 1;
    if (!_OpenAndLoad(n.c_str(), kSysSe))
        return 0;
    _Start(kSysSe, seVolume_, loop);
    return 1;
}

void CSoundManager::StopSystemSe()
{
    if (!_Ready(kSysSe))
        return;
    _Empty(kSysSe, true);
}

// ---- voices ----

int CSoundManager::PlayVoice(const char* name)
{
    if (!_Ready(kVoice))
        return 1;
    std::string n = name ? name : "";
    if (_Loaded(kVoice))
        StopVoice();
    _SetName(kVoice, name ? n.c_str() : nullptr);
    if (!name)
        return 1;
    // Unlike music and effects, a voice asked for while voices are off gives 0; its name is
    // recorded all the same.
    if (!voiceOn_)
        return 0;
    if (!_OpenAndLoad(n.c_str(), kVoice))
        return 0;
    _Start(kVoice, voiceVolume_, 0);
    // The largest tick value stands for a wait whose end is not known yet; _CleanUp replaces it
    // when the voice ends.
    autoVoiceEnd = 0xFFFFFFFFu;
    return 1;
}

void CSoundManager::StopVoice()
{
    if (!_Ready(kVoice))
        return;
    _Empty(kVoice, true);
    autoVoiceEnd = 0;
}

// The name is kept, but switching on again does not restart a voice.
void CSoundManager::SetVoiceEnabled(int on)
{
    on = on ? 1 : 0;
    if (on == voiceOn_)
        return;
    voiceOn_ = on;
    if (!on && _Playing(kVoice)) {
        _Empty(kVoice, false);
        autoVoiceEnd = 0;   // nobody would ever end the wait of a voice stopped here
    }
}

void CSoundManager::SetVoiceVolume(int v)
{
    voiceVolume_ = v;
    if (_Playing(kVoice))
        _Apply(kVoice, v);
    if (v == -10000)
        SetVoiceEnabled(0);
}

const char* CSoundManager::GetVoiceName(char* out) { return _Out(names_[kVoice][0] ? names_[kVoice] : nullptr, out); }

// Shares the switch and volume of the ordinary voices but leaves autoVoiceEnd alone, so it does
// not affect the voice wait.
int CSoundManager::PlaySystemVoice(const char* name)
{
    if (!_Ready(kSysVoice))
        return 1;
    std::string n = name ? name : "";
    if (_Loaded(kSysVoice))
        _Empty(kSysVoice, true);
    _SetName(kSysVoice, name ? n.c_str() : nullptr);
    if (!name)
        return 1;
    if (!voiceOn_)
        return 0;
    if (!_OpenAndLoad(n.c_str(), kSysVoice))
        return 0;
    _Start(kSysVoice, voiceVolume_, 0);
    return 1;
}

void CSoundManager::StopSystemVoice()
{
    if (!_Ready(kSysVoice))
        return;
    _Empty(kSysVoice, true);
}

// ---- everything ----

void CSoundManager::StopAll()
{
    if (device_) {
        // Goes through all device slots, not just those the channels know; empty ones are ignored.
        // This comes before the streams are closed because the slots read from them.
        for (int s = 0; s < kSoundSlots; ++s) {
            device_->ApplyVolume(s, -10000);
            device_->Stop(s);
            device_->DeleteSound(s);
        }
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        _CloseStreams(ch);
        slot_[ch] = -1;
    }
    // This covers the names stored by SuspendLoopingSe too, so a later ResumeLoopingSe starts
    // nothing.
    for (auto& n : names_)
        std::memset(n, 0, kSoundNameSize);
    for (Fade& f : fade_)
        f = Fade{};
    cross_ = false;
}
