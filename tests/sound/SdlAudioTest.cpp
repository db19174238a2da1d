// The real SDL audio path, through SDL's "disk" driver (raw samples into a file): the callback
// mixes a playing buffer into the output and the capture sees the same mix.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/sound/SoundTestSupport.h"

namespace {

// Plays a looping sine through SDL's disk driver in real time and compares what reaches the raw
// file with what the device captured. The environment variables must be set before the device is
// initialised, since that is when SDL picks its driver. Both files are read only after the device
// is gone.
TEST(SdlAudio, DiskDriverReceivesTheMix)
{
    CTempDir dir;
    std::string raw = dir.File("sdl.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    CHeadlessScope scope(dir);
    {
        auto dev = CreateSdlAudioDevice(scope.Platform());
        ASSERT_TRUE(dev);
        // Depends on how SDL was built, so a missing driver skips the test instead of failing it.
        if (dev->Initialize() != TB_OK)
            GTEST_SKIP() << "SDL's disk audio driver is not available";
        EXPECT_STREQ(dev->Name(), "sdl");
        ASSERT_TRUE(dev->StartCapture(dir.File("cap.wav")));
        std::unique_ptr<CAudioBuffer> b;
        ASSERT_EQ(dev->CreateBuffer(44100 * 4, MakePcmFormat(2, 44100, 16), &b), TB_OK);
        void *p1, *p2;
        uint32_t n1, n2;
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, kAudioLockEntireBuffer), TB_OK);
        auto sine = SineWave(2, 44100, 440, 44100, 8000);
        std::memcpy(p1, sine.data(), n1);
        b->Unlock(p1, n1, nullptr, 0);
        b->Play(kAudioPlayLooping);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        uint32_t play = 0;
        b->GetCurrentPosition(&play, nullptr);
        EXPECT_GT(play, 0u) << "the callback moves the cursor in real time";
        // The buffer goes before the device that created it, and the device before its output
        // files are read.
        b.reset();
        dev.reset();
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::string bytes = ReadFileBytes(raw);
    ASSERT_GT(bytes.size(), 4096u);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    int peak = 0;
    for (int16_t v : s)
        peak = std::max(peak, std::abs(int(v)));
    // One voice at full volume must come out with the sine's own peak, neither scaled nor clipped.
    EXPECT_NEAR(peak, 8000, 50);
    WaveData w;
    ASSERT_TRUE(ParseWave(ReadFileBytes(dir.File("cap.wav")), w));
    EXPECT_GE(w.pcm.size(), bytes.size() - 8192) << "the capture holds what SDL played";
}

}  // namespace
