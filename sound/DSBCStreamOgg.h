// Ogg Vorbis music streamed through the ring: an optional intro decoder on region A, the main
// decoder on region B, one 4,096-byte decode buffer shared by both and the left-over of the last
// decoder output that did not fit.
#pragma once

#include <vorbis/vorbisfile.h>

#include "sound/DSBCStream.h"

class CDSBCStreamOgg : public CDSBCStream {
public:
    ~CDSBCStreamOgg() override { Destroy(); }

    int LoadSoundInfo(CArcStream* stream, int64_t size) override;
    void ClearSoundInfo() override;
    void CloseSoundFile() override;
    // The step runs inside a fault guard: a fault in the decoder ends the thread.
    int OnStreaming() override;

protected:
    const char* _ClassName() const override { return "CDSBCStreamOgg"; }
    int _LoadSoundInfoFromIntro() override;
    int _LoadSoundInfoFromLoop() override;
    int _ReadDataFromIntro(uint8_t* dst, int n) override;
    int _ReadDataFromLoop(uint8_t* dst, int n) override;
    bool _StrictLoopLock() const override { return true; }

private:
    void _ClearDecoders();
    int _TakeLeftOver(uint8_t*& dst, int& n);

    OggVorbis_File introVf_{};
    OggVorbis_File mainVf_{};
    bool introOpen_ = false;
    bool mainOpen_ = false;
    int64_t introStart_ = 0, introBytes_ = 0;
    char decode_[4096] = {};
    const char* leftOver_ = nullptr;
    int leftOverBytes_ = 0;
};
