// The SDL audio device: one callback mixes every playing buffer into SDL's output. When no output
// opens the device still exists and reports failure from Initialize, so the sound layer runs
// silent as it does without a device.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/Audio.h"
#include "platform/Platform.h"
#include "platform/web/WebPlatform.h"

namespace {

// 46 ms a callback: short enough for an interface click to follow the click, long enough that
// the audio thread wakes only about twenty times a second
constexpr int kSdlAudioFrames = 2048;

class CSdlAudioDevice : public CAudioDevice {
public:
    explicit CSdlAudioDevice(CPlatform& platform) : CAudioDevice(44100)
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Note("SDL audio could not start", SDL_GetError());
            return;
        }
        subsystem_ = true;
        SDL_AudioSpec want, have;
        SDL_zero(want);
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = kSdlAudioFrames;
        want.callback = &CSdlAudioDevice::Callback;
        want.userdata = this;
#ifdef __EMSCRIPTEN__
        WebPrepareAudio(kSdlAudioFrames);
#endif
        // SDL converts anything but the rate; the mixer resamples to whatever rate we get
        dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (dev_ == 0) {
            Note("no audio output", SDL_GetError());
            return;
        }
        SetOutputRate(have.freq);
        SetOutputOpen(true);
        SDL_PauseAudioDevice(dev_, 0);
        (void)platform;
    }

    ~CSdlAudioDevice() override
    {
        if (dev_)
            SDL_CloseAudioDevice(dev_);   // the callback has returned for good after this
        if (subsystem_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    const char* Name() const override { return "sdl"; }

#ifdef __EMSCRIPTEN__
    // The page's output rests after kRestAfterMs of nothing but silence: a running output keeps
    // the browser's audio processes and the page's thread busy even then. The play cursors move
    // on by the clock meanwhile (so a sound that is silent still ends when it should), and the
    // output starts again at the first frame pass with anything to be heard.
    void FramePass() override
    {
        if (!resting_)
            return;
        const uint64_t due = uint64_t(CPlatform::Get().Ticks() - restFrom_) * uint64_t(OutputRate()) / 1000;
        while (moved_ < due) {
            const int n = static_cast<int>(std::min<uint64_t>(due - moved_, 4096));
            Mix(nullptr, n);
            moved_ += uint64_t(n);
        }
        if (AnyAudible()) {
            resting_ = false;
            quietFrames_ = 0;
            WebAudioRest(false);
        }
    }
#endif

private:
    static void Callback(void* user, Uint8* stream, int len)
    {
        auto* self = static_cast<CSdlAudioDevice*>(user);
        std::memset(stream, 0, size_t(len));
#ifdef __EMSCRIPTEN__
        if (self->resting_) {
            // the last calls before the output stops, or the page started it again by itself
            // (at a first key or click): the clock moves the cursors, and the output rests
            WebAudioRest(true);
            return;
        }
        self->Mix(reinterpret_cast<int16_t*>(stream), len / 4);
        self->NoteQuiet(reinterpret_cast<const int16_t*>(stream), len / 2);
#else
        self->Mix(reinterpret_cast<int16_t*>(stream), len / 4);
#endif
    }

#ifdef __EMSCRIPTEN__
    static constexpr uint32_t kRestAfterMs = 3000;

    void NoteQuiet(const int16_t* samples, int n)
    {
        if (std::any_of(samples, samples + n, [](int16_t s) { return s != 0; })) {
            quietFrames_ = 0;
            return;
        }
        quietFrames_ += uint64_t(n / 2);
        if (quietFrames_ < uint64_t(OutputRate()) * kRestAfterMs / 1000 || AnyAudible())
            return;
        resting_ = true;
        restFrom_ = CPlatform::Get().Ticks();
        moved_ = 0;
        WebAudioRest(true);
    }

    // all on the page's thread: its callbacks and its frame passes
    bool resting_ = false;
    uint64_t quietFrames_ = 0;   // frames of silence in a row
    uint32_t restFrom_ = 0;      // when the output rested (ms)
    uint64_t moved_ = 0;         // frames the cursors moved on since
#endif

    static void Note(const char* what, const char* why)
    {
        if (CPlatform::Exists())
            CPlatform::Get().TraceUtf8((std::string("CSdlAudioDevice -> ") + what + ": " + (why ? why : "") + "\n").c_str());
    }

    SDL_AudioDeviceID dev_ = 0;
    bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<CAudioDevice> CreateSdlAudioDevice(CPlatform& platform)
{
    return std::make_unique<CSdlAudioDevice>(platform);
}
