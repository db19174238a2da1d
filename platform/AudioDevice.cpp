#include "platform/Audio.h"

std::unique_ptr<CAudioDevice> CreateSdlAudioDevice(CPlatform&) { return std::make_unique<CAudioDevice>(); }
std::unique_ptr<CAudioDevice> CreateHeadlessAudioDevice(CPlatform&) { return std::make_unique<CAudioDevice>(); }
