// An Ogg Vorbis sound decoded whole into one buffer (16-bit PCM).
#pragma once

#include <vector>

#include "sound/DSoundBufferCtrlBase.h"

class CDSBCStaticOgg : public CDSoundBufferCtrlBase {
public:
    ~CDSBCStaticOgg() override { Destroy(); }

    int LoadSoundInfo(CArcStream* stream, int64_t size) override;
    void ClearSoundInfo() override { dataStart_ = regionSize_ = 0; }
    void CloseSoundFile() override { region_.Close(); }
    int PrepareForPlay() override { return 1; }
    int OnStreaming() override { return 0; }
    int LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize) override;

    // Decodes the region from its start into out, which grows as far as the stream really
    // decodes (at most `limit` bytes; the rest is dropped): 1 when the stream ended or the limit
    // was reached, 0 when decoding failed.
    int DecodeAll(std::vector<uint8_t>& out, size_t limit);

private:
    int64_t dataStart_ = 0;
    int64_t regionSize_ = 0;
};
