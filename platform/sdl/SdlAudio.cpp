// The SDL audio device: one callback mixes every playing buffer into SDL's output. When no output
// opens the device still exists and reports failure from Initialize, so the sound layer runs
// silent as it does without a device.
#include <SDL.h>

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

private:
    static void Callback(void* user, Uint8* stream, int len)
    {
        auto* self = static_cast<CSdlAudioDevice*>(user);
        std::memset(stream, 0, size_t(len));
        self->Mix(reinterpret_cast<int16_t*>(stream), len / 4);
    }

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
