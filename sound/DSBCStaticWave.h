// A RIFF WAVE (PCM) sound copied whole into one buffer.
#pragma once

#include "sound/DSoundBufferCtrlBase.h"

// Keeps the bounds of the sample data found in the header, so loading can copy it whole. Preparing
// to play therefore has nothing to do, and the streaming step returns 0 without reading.
class CDSBCStaticWave : public CDSoundBufferCtrlBase {
public:
    ~CDSBCStaticWave() override { Destroy(); }

    int LoadSoundInfo(CArcStream* stream, int64_t size) override;
    void ClearSoundInfo() override { dataStart_ = dataEnd_ = 0; }
    void CloseSoundFile() override { region_.Close(); }
    int PrepareForPlay() override { return 1; }
    int OnStreaming() override { return 0; }
    int LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize) override;

private:
    int64_t dataStart_ = 0;
    int64_t dataEnd_ = 0;
};
