// The RIFF WAVE parser shared by the two WAVE controllers.
#pragma once

#include <cstdint>

#include "platform/Audio.h"

class CFileRegion;

struct RiffInfo {
    WaveFormatEx format;
    int64_t dataStart = 0;   // region offsets of the "data" chunk's bytes
    int64_t dataEnd = 0;
};

// Parses the attached region from its start. On failure traces with `context` and closes the
// region. A "data" chunk that claims more bytes than the region holds is cut to the region.
int ParseRiffWave(CFileRegion& region, RiffInfo& out, const char* context);
