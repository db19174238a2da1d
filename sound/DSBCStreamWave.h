// RIFF WAVE music streamed through the ring: an optional intro (region A) played once, then the
// main part (region B), repeated while the sound loops.
#pragma once

#include "sound/DSBCStream.h"

class CDSBCStreamWave : public CDSBCStream {
public:
    ~CDSBCStreamWave() override { Destroy(); }

    int LoadSoundInfo(CArcStream* stream, int64_t size) override;
    void ClearSoundInfo() override;
    void CloseSoundFile() override;

protected:
    const char* _ClassName() const override { return "CDSBCStreamWave"; }
    int _LoadSoundInfoFromIntro() override;
    int _LoadSoundInfoFromLoop() override;
    int _ReadDataFromIntro(uint8_t* dst, int n) override;
    int _ReadDataFromLoop(uint8_t* dst, int n) override;

private:
    int64_t mainDataStart_ = 0, mainDataEnd_ = 0;
    int64_t introDataStart_ = 0, introDataEnd_ = 0;
};
