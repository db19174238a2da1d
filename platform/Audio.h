// Audio output device: PCM buffers mixed into one output. (Filled in by the sound layer.)
#pragma once

#include <memory>

class CPlatform;

class CAudioDevice {
public:
    virtual ~CAudioDevice() = default;
};

std::unique_ptr<CAudioDevice> CreateSdlAudioDevice(CPlatform& platform);
std::unique_ptr<CAudioDevice> CreateHeadlessAudioDevice(CPlatform& platform);
