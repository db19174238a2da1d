// The mixer and the headless device: formats, volume and pan maths, resampling, cursors that
// follow the virtual clock, locks of one or two regions, and the WAV capture.
#include <cmath>
#include <cstring>

#include "tests/sound/SoundTestSupport.h"

namespace {

// Drives the mixer through the headless device that SoundFixture supplies. A test creates buffers,
// fills them under a lock, starts them and moves the virtual clock with Run, then reads back
// either the cursor or the samples mixed since StartCapture. StartCapture therefore has to come
// before the Run whose output is wanted. Captured samples are interleaved left and right, so s[0]
// and s[1] are the first output frame. Gain maths, refused arguments and injected faults are
// checked without any sound playing.
class AudioDeviceTest : public SoundFixture {
protected:
    // The size is in bytes, not frames: 4410 * 4 is 4410 frames of 16-bit stereo, or 100 ms at
    // 44.1 kHz. A failed creation is recorded with EXPECT because ASSERT needs a function
    // returning void.
    std::unique_ptr<CAudioBuffer> Make(uint32_t bytes, const WaveFormatEx& f)
    {
        std::unique_ptr<CAudioBuffer> b;
        EXPECT_EQ(Audio().CreateBuffer(bytes, f, &b), TB_OK);
        return b;
    }
    // Writes from byte 0 and leaves the rest of the buffer as it was if v is shorter. A failing
    // ASSERT in here returns from Fill only, not from the calling test.
    void Fill(CAudioBuffer& b, const std::vector<int16_t>& v)
    {
        void *p1, *p2;
        uint32_t n1, n2;
        ASSERT_EQ(b.Lock(0, 0, &p1, &n1, &p2, &n2, kAudioLockEntireBuffer), TB_OK);
        // The smaller of the two sizes is copied, so neither the locked region nor the vector is
        // overrun. 300 stereo frames are 600 samples, hence 1200 bytes.
        std::memcpy(p1, v.data(), std::min<size_t>(n1, v.size() * 2));
        ASSERT_EQ(b.Unlock(p1, n1, p2, 0), TB_OK);
    }
};

TEST(AudioGain, HundredthsOfDecibel)
{
    // Gains are 16.16 fixed point, so 65536 is a factor of one.
    EXPECT_EQ(AudioGainQ16(0), 65536);
    // The rounded formula would still give 1 here (65536 * 10^-5 = 0.66), so -10000 has to be
    // treated as complete silence.
    EXPECT_EQ(AudioGainQ16(-10000), 0);
    EXPECT_EQ(AudioGainQ16(-20000), 0);
    // 65536 * 10^-0.3 is about 32845.8, so the expected 32846 also shows that the gain is rounded
    // and not cut off.
    EXPECT_EQ(AudioGainQ16(-600), std::lround(65536 * std::pow(10.0, -0.3)));   // -6 dB ~ half
    EXPECT_NEAR(AudioGainQ16(-2000), 6554, 1);                                  // -20 dB = 1/10
}

TEST_F(AudioDeviceTest, RejectsFormatsTheMixerCannotPlay)
{
    std::unique_ptr<CAudioBuffer> b;
    WaveFormatEx f = MakePcmFormat(2, 44100, 16);
    f.formatTag = 3;
    EXPECT_NE(Audio().CreateBuffer(4096, f, &b), TB_OK);
    EXPECT_NE(Audio().CreateBuffer(4096, MakePcmFormat(6, 44100, 16), &b), TB_OK);
    EXPECT_NE(Audio().CreateBuffer(4096, MakePcmFormat(2, 44100, 24), &b), TB_OK);
    EXPECT_NE(Audio().CreateBuffer(0, MakePcmFormat(2, 44100, 16), &b), TB_OK);
    // None of the refused calls may leave a buffer behind in the output pointer.
    EXPECT_FALSE(b);
    for (int ch : {1, 2})
        for (int bits : {8, 16})
            EXPECT_EQ(Audio().CreateBuffer(4096, MakePcmFormat(ch, 22050, bits), &b), TB_OK);
}

TEST_F(AudioDeviceTest, CursorFollowsTheVirtualClockAndAOnceBufferStopsAtItsEnd)
{
    // 100 ms at 44.1 kHz stereo 16-bit
    auto b = Make(4410 * 4, MakePcmFormat(2, 44100, 16));
    ASSERT_EQ(b->Play(0), TB_OK);
    Run(50);
    uint32_t play = 1, write = 1;
    b->GetCurrentPosition(&play, &write);
    // 50 ms at 44100 Hz are 2205 frames of 4 bytes, so the cursor stands at byte 8820.
    EXPECT_EQ(play, 2205u * 4);
    uint32_t st = 0;
    b->GetStatus(&st);
    EXPECT_EQ(st, kAudioStatusPlaying);
    // 110 ms have now passed, beyond the 100 ms the buffer holds. The status drops to 0 and the
    // cursor goes back to the start instead of resting at the end.
    Run(60);
    b->GetStatus(&st);
    EXPECT_EQ(st, 0u);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
}

TEST_F(AudioDeviceTest, LoopingBufferWrapsAndStopKeepsTheCursor)
{
    auto b = Make(4410 * 4, MakePcmFormat(2, 44100, 16));
    b->Play(kAudioPlayLooping);
    Run(130);   // 1.3 buffers
    uint32_t play = 0, st = 0;
    b->GetCurrentPosition(&play, nullptr);
    // 130 ms are 5733 frames; one round of 4410 taken off leaves 1323.
    EXPECT_EQ(play, 1323u * 4);
    b->GetStatus(&st);
    EXPECT_EQ(st, kAudioStatusPlaying | kAudioStatusLooping);
    b->Stop();
    Run(20);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1323u * 4);
}

TEST_F(AudioDeviceTest, FrequencyAndFormatSetTheCursorSpeed)
{
    // mono 8-bit at 11025 Hz: 100 ms moves 1102 bytes; at frequency 22050 twice as far
    auto b = Make(11025, MakePcmFormat(1, 11025, 8));
    b->Play(kAudioPlayLooping);
    Run(100);
    uint32_t play = 0;
    b->GetCurrentPosition(&play, nullptr);
    // 11025 * 0.1 is 1102.5, and the half byte is dropped.
    EXPECT_EQ(play, 1102u);
    // Back to the start, so that the second reading shows only the distance covered at the new
    // frequency.
    b->SetCurrentPosition(0);
    b->SetFrequency(22050);
    Run(100);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 2205u);
    uint32_t hz = 0;
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, 22050u);
    EXPECT_NE(b->SetFrequency(50), TB_OK);
}

TEST_F(AudioDeviceTest, LockWrapsIntoTwoRegions)
{
    auto b = Make(1000, MakePcmFormat(1, 8000, 8));
    void *p1, *p2;
    uint32_t n1, n2;
    // 900 + 300 passes the end at 1000: the first region gets the 100 bytes up to the end, the
    // second the remaining 200 from byte 0.
    ASSERT_EQ(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0), TB_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    ASSERT_NE(p2, nullptr);
    // a new buffer holds silence, 0x80 for 8-bit
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 0x80);
    std::memset(p1, 1, n1);
    std::memset(p2, 2, n2);
    // The refused call is given the same output variables, and the Unlock after it still relies on
    // the values of the first Lock.
    EXPECT_NE(b->Lock(0, 10, &p1, &n1, &p2, &n2, 0), TB_OK) << "one lock at a time";
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), TB_OK);
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, kAudioLockEntireBuffer), TB_OK);
    auto* d = static_cast<uint8_t*>(p1);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 0u);
    // The second region landed on bytes 0 to 199 and the first on 900 to 999; what lies between is
    // still silence.
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(d[199], 2);
    EXPECT_EQ(d[200], 0x80);
    EXPECT_EQ(d[900], 1);
    b->Unlock(p1, n1, nullptr, 0);
    // One byte more than the buffer holds is refused, and so is an offset just past its last byte.
    EXPECT_NE(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), TB_OK);
    EXPECT_NE(b->Lock(1000, 1, &p1, &n1, &p2, &n2, 0), TB_OK);
}

TEST_F(AudioDeviceTest, MixAppliesVolumePanAndSumsWithClipping)
{
    // 441 frames last 10 ms, so a run of 5 ms stays inside the buffer.
    const int frames = 441;
    std::vector<int16_t> loud(frames * 2, 20000);
    auto a = Make(frames * 4, MakePcmFormat(2, 44100, 16));
    auto b = Make(frames * 4, MakePcmFormat(2, 44100, 16));
    Fill(*a, loud);
    Fill(*b, loud);
    struct Case {
        int volA, panA, volB;
        bool playB;
        int wantL, wantR;
    };
    const int g600 = AudioGainQ16(-600);
    // With g600 at 32846, (20000 * 32846) >> 16 is 10023. Pan only weakens the far side: +600
    // takes 6 dB off the left and leaves the right at full level. In the last row b plays at
    // -10000 and adds nothing to a.
    const Case cases[] = {
        {0, 0, 0, false, 20000, 20000},
        {-600, 0, 0, false, (20000 * g600) >> 16, (20000 * g600) >> 16},
        {0, -10000, 0, false, 20000, 0},                                     // hard left
        {0, 600, 0, false, (20000 * g600) >> 16, 20000},                     // right: left is cut
        {-10000, 0, 0, false, 0, 0},
        {0, 0, 0, true, 32767, 32767},                                       // 40000 clips
        {-600, -10000, -10000, true, (20000 * g600) >> 16, 0},
    };
    for (const Case& c : cases) {
        // Stop keeps the cursor, so without the rewind the 5 ms runs would add up and reach the
        // end of the buffer in later cases.
        a->SetCurrentPosition(0);
        b->SetCurrentPosition(0);
        a->SetVolume(c.volA);
        a->SetPan(c.panA);
        b->SetVolume(c.volB);
        a->Play(0);
        if (c.playB)
            b->Play(0);
        StartCapture();
        Run(5);
        auto s = Captured();
        a->Stop();
        b->Stop();
        ASSERT_GE(s.size(), 4u);
        EXPECT_EQ(s[0], c.wantL) << c.volA << " " << c.panA;
        EXPECT_EQ(s[1], c.wantR) << c.volA << " " << c.panA;
    }
    EXPECT_NE(a->SetVolume(1), TB_OK);
    EXPECT_NE(a->SetVolume(-10001), TB_OK);
    EXPECT_NE(a->SetPan(10001), TB_OK);
}

// A buffer that holds only silence is passed over by the mix, and a lone voice is written
// straight out; the output is what summing gives. Silence ends with the first sound written into
// any part of the buffer, and a whole-buffer write of silence makes it silent again.
TEST_F(AudioDeviceTest, SilentBuffersAndALoneVoiceMixAsSumming)
{
    const int frames = 300;
    auto counting = CountingSamples(2, frames, 1);
    auto voice = Make(frames * 4, MakePcmFormat(2, 44100, 16));
    auto quiet = Make(frames * 4, MakePcmFormat(2, 44100, 16));
    Fill(*voice, counting);
    const int g = AudioGainQ16(-600);
    voice->SetVolume(-600);
    voice->Play(kAudioPlayLooping);
    quiet->Play(kAudioPlayLooping);
    // The voice keeps looping from one call to the next, so each capture starts at a different
    // place in the loop, which has to be worked out before samples can be compared.
    auto expect = [&](int16_t extra, const char* what) {
        StartCapture();
        Run(20);   // 882 frames: round the loop twice and more
        auto s = Captured();
        ASSERT_GE(s.size(), size_t(2 * 2 * frames + 2)) << what;
        uint32_t at = 0;
        voice->GetCurrentPosition(&at, nullptr);
        // Steps back from the present cursor by the captured length, modulo the loop. In the first
        // call 882 frames leave the cursor at frame 282, and (282 + 300 - 282) % 300 gives 0.
        // Adding frames first keeps the unsigned subtraction from going below zero.
        size_t start = (at / 4 + frames - s.size() / 2 % frames) % frames;   // where the capture began
        for (size_t i = 0; i < s.size(); ++i) {
            int32_t v = counting[(start * 2 + i) % counting.size()];
            // The gain applies to the voice alone; the second buffer plays at its full volume, so
            // its sample is added unchanged.
            ASSERT_EQ(s[i], int16_t(((v * g) >> 16) + extra)) << what << " sample " << i;
        }
    };
    expect(0, "beside a silent buffer");
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(quiet->Lock(100, 8, &p1, &n1, &p2, &n2, 0), TB_OK);
    std::memset(p1, 0, n1);
    ASSERT_EQ(quiet->Unlock(p1, n1, p2, 0), TB_OK);
    expect(0, "silence written into a part");
    Fill(*quiet, std::vector<int16_t>(frames * 2, 7));
    expect(7, "sound in the second buffer");
    Fill(*quiet, std::vector<int16_t>(frames * 2, 0));
    expect(0, "silent again");
}

TEST_F(AudioDeviceTest, MonoAndEightBitAreSpreadToBothChannels)
{
    auto m8 = Make(100, MakePcmFormat(1, 44100, 8));
    void *p1, *p2;
    uint32_t n1, n2;
    m8->Lock(0, 0, &p1, &n1, &p2, &n2, kAudioLockEntireBuffer);
    std::memset(p1, 0xC0, n1);   // +64 in 8-bit
    m8->Unlock(p1, n1, nullptr, 0);
    m8->Play(0);
    StartCapture();
    Run(1);
    auto s = Captured();
    ASSERT_GE(s.size(), 2u);
    // 0xC0 is 192, which is 64 above the 8-bit midpoint of 128; widened to 16 bits it becomes
    // 16384 on both sides.
    EXPECT_EQ(s[0], 64 << 8);
    EXPECT_EQ(s[1], 64 << 8);
}

TEST_F(AudioDeviceTest, ResamplingKeepsTheDuration)
{
    // one second at 22050 Hz plays for one second of output
    auto b = Make(22050 * 2, MakePcmFormat(1, 22050, 16));
    Fill(*b, std::vector<int16_t>(22050, 1000));
    b->Play(0);
    StartCapture();
    // The extra 100 ms let the end of the sound show up inside the capture.
    Run(1100);
    auto s = Captured();
    long last = -1;
    for (size_t i = 0; i < s.size(); i += 2)
        if (s[i])
            last = long(i / 2);
    // 22050 source frames stretch to 44100 output frames, so the last one that sounds is about
    // number 44099.
    EXPECT_NEAR(last, 44100, 2);
    EXPECT_EQ(s[2 * 1000], 1000);
}

TEST_F(AudioDeviceTest, CaptureIsAWaveFileOfTheRunsLength)
{
    StartCapture();
    Run(250);
    auto s = Captured();
    // No buffer plays, yet the silence is recorded: 250 ms are 11025 frames of two samples.
    EXPECT_EQ(s.size(), size_t(44100 / 4) * 2);
    EXPECT_EQ(Audio().CapturedFrames(), 44100u / 4);
}

TEST_F(AudioDeviceTest, FaultsMakeTheNamedCallsFail)
{
    EXPECT_EQ(Audio().Initialize(), TB_OK);
    Audio().faults.initialize = true;
    EXPECT_NE(Audio().Initialize(), TB_OK);
    Audio().faults.priorityLevel = true;
    EXPECT_NE(Audio().SetCooperativeLevel(kAudioLevelPriority), TB_OK);
    // The fault hits the priority level only, so a caller can still fall back to the normal one.
    // The primary format, however, cannot be set from there.
    EXPECT_EQ(Audio().SetCooperativeLevel(kAudioLevelNormal), TB_OK);
    EXPECT_NE(Audio().SetPrimaryFormat(MakePcmFormat(2, 44100, 16)), TB_OK) << "normal level";
    Audio().faults = {};
    EXPECT_EQ(Audio().SetCooperativeLevel(kAudioLevelPriority), TB_OK);
    EXPECT_EQ(Audio().SetPrimaryFormat(MakePcmFormat(1, 22050, 8)), TB_OK);
    WaveFormatEx f;
    Audio().GetPrimaryFormat(&f);
    EXPECT_EQ(f.samplesPerSec, 22050u);
}

}  // namespace
