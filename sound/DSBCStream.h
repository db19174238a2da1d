// What the two streaming controllers share: the recorded streams, the second region (the main,
// looping file; the base's region serves the intro), the segment buffer and the ring's step.
//
// The ring is 16 segments of 22,050 bytes. The write segment w is the next one to refill; it is
// refilled once the play cursor has left it, and a step refills every segment the cursor has
// left since the last one, so with a step every 250 ms at least 1.75 s of sound waits ahead of
// the cursor. The steps run on the worker thread with the lock held.
#pragma once

#include "sound/DSoundBufferCtrlBase.h"

class CDSBCStream : public CDSoundBufferCtrlBase {
public:
    enum Step { kStepIntro, kStepLoop };

    int PrepareForPlay() override { return hasIntro_ ? _LoadSoundInfoFromIntro() : _LoadSoundInfoFromLoop(); }
    int OnStreaming() override;
    // Records the streams; nothing is read until Play.
    int LoadSound(CArcStream* stream, int64_t size, CArcStream* intro, int64_t introSize) override;

    Step CurrentStep() const { return step_; }
    int WriteSegment() const { return writeSegment_; }
    int EndSegment() const { return endSegment_; }
    int Ended() const { return ended_; }
    int Ending() const { return ending_; }

protected:
    virtual const char* _ClassName() const = 0;
    virtual int _LoadSoundInfoFromIntro() = 0;
    virtual int _LoadSoundInfoFromLoop() = 0;
    // Bytes written (fewer once the part has ended), or -1.
    virtual int _ReadDataFromIntro(uint8_t* dst, int n) = 0;
    virtual int _ReadDataFromLoop(uint8_t* dst, int n) = 0;
    // The Ogg class traces any locked size other than a whole segment in its loop step.
    virtual bool _StrictLoopLock() const { return false; }

    void _ClearStreams();
    // Creates the ring, silences it and fills it (from the intro, then the main part, or from
    // the main part only). Traces with ctx; on failure the controller is destroyed.
    int _BuildRing(const char* ctx, bool fromIntro, const char* readFailure);
    int _StreamingReadDataFromIntro();
    int _StreamingReadDataFromLoop();
    int _RunStep();

    CFileRegion regionB_;
    CArcStream* mainStream_ = nullptr;
    int64_t mainSize_ = 0;
    CArcStream* introStream_ = nullptr;
    int64_t introSize_ = 0;
    int hasIntro_ = 0;
    uint8_t segment_[kSegmentBytes] = {};
    int ended_ = 0;
    int ending_ = 0;
    Step step_ = kStepLoop;

private:
    int _Step(bool intro);
};
