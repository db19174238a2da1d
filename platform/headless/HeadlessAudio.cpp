// The headless audio device: no output; the mix follows the virtual clock, so play cursors move
// exactly as far as the frame loop's sleeps advance time, and the capture is the same every run.
#include "platform/Audio.h"
#include "platform/Platform.h"

namespace {

class CHeadlessAudioDevice : public CAudioDevice {
public:
    explicit CHeadlessAudioDevice(CPlatform& platform) : CAudioDevice(44100)
    {
        SetOutputOpen(true);
        FollowClock([&platform] { return platform.Ticks(); });
    }
    const char* Name() const override { return "headless"; }
};

}  // namespace

std::unique_ptr<CAudioDevice> CreateHeadlessAudioDevice(CPlatform& platform)
{
    return std::make_unique<CHeadlessAudioDevice>(platform);
}
