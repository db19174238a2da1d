// The streaming worker under faults and load: a member that ends before its header says, an
// Ogg stream with damaged pages, stops that land in the middle of a refill, and eight buffers
// mixing while the main thread changes volumes and stops and starts the streams. Nothing may
// crash, hang or race (this file also runs under ThreadSanitizer).
#include <random>

#include "sound/DSoundCtrl.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

// Fixture that owns a controller, one archive and the member streams opened from it. The
// controller is handed raw stream pointers while streams_ keeps the ownership, so a stream has to
// stay in streams_ as long as a sound may still read from it.
class StreamFault : public SoundFixture {
protected:
    void SetUp() override
    {
        ds_ = std::make_unique<CDSoundCtrl>();
        ASSERT_EQ(ds_->Create(nullptr), 1);
    }
    void TearDown() override
    {
        // The controller goes first: destroying it ends the sounds that hold raw pointers into
        // streams_, and only then may the streams be freed.
        ds_.reset();
        streams_.clear();
    }
    void Archive(const std::map<std::string, std::string>& members)
    {
        // An ASSERT here leaves only this helper, not the calling test. After a failed open the
        // test runs on and fails at its first load.
        arc_ = std::make_unique<CArcFile>();
        ASSERT_TRUE(arc_->Open(WriteArchive("music.arc", members).c_str()));
    }
    CArcStream* Member(const char* name, uint32_t& size)
    {
        CArcStream* s = arc_->OpenMember(name, &size);
        EXPECT_NE(s, nullptr) << name;
        // Ownership is taken even of a null result, which is harmless in a unique_ptr. The callers
        // test the pointer and turn null into slot -1.
        streams_.emplace_back(s);
        return s;
    }
    int LoadStream(const char* name)
    {
        uint32_t size = 0;
        CArcStream* s = Member(name, size);
        // The overload with intro arguments makes a streamed sound, here with no intro. The
        // two-argument call in LoadStatic makes a static one.
        return s ? ds_->LoadSound(s, size, nullptr, 0) : -1;
    }
    int LoadStatic(const char* name)
    {
        uint32_t size = 0;
        CArcStream* s = Member(name, size);
        return s ? ds_->LoadSound(s, size) : -1;
    }

    std::unique_ptr<CDSoundCtrl> ds_;
    std::unique_ptr<CArcFile> arc_;
    std::vector<std::unique_ptr<CArcStream>> streams_;
};

std::string Ogg(int frames, double hz)
{
    std::string ogg;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(EncodeOgg(2, 44100, SineWave(2, 44100, hz, frames, 9000), 0.2f, ogg));
    return ogg;
}

// A WAVE whose "data" chunk claims far more than the member holds.
std::string ShortWave()
{
    // The member holds 20000 frames of 4 bytes, 80000 bytes or about 0.45 s. The header will claim
    // 2000000 bytes, about 11.3 s, so a reader that trusted it would still be playing when the 6 s
    // run ends.
    std::string wave = BuildWave16(2, 44100, CountingSamples(2, 20000, 1));
    const uint32_t claimed = 2000000;
    // Offset 40 is the size field of "data" in a plain WAVE header: 12 bytes of RIFF header, 24 of
    // "fmt " chunk, 4 of chunk name. The copy relies on a little-endian host.
    std::memcpy(&wave[40], &claimed, 4);
    return wave;
}

}  // namespace

TEST_F(StreamFault, MembersThatEndEarlyOrBreakMidwayPlayWhatTheyHold)
{
    // 176400 frames are 4 s of sound. The cut copy keeps the first 60 percent of the bytes and so
    // loses its final page.
    std::string ogg = Ogg(88200 * 2, 440);
    std::string cut = ogg.substr(0, ogg.size() * 6 / 10);
    std::string holed = ogg;
    // Overwriting in place keeps the length and the offsets of later pages, so good data follows
    // the damage and the decoder has to find its way back to it.
    for (size_t i = holed.size() / 3; i < holed.size() / 3 + 3000; ++i)
        holed[i] = char(0x55);
    Archive({{"short", ShortWave()}, {"cut", cut}, {"holed", holed}});
    for (const char* name : {"short", "cut", "holed"}) {
        for (int loop : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (loop ? " looping" : " once"));
            // Each pass opens the member afresh, so the second one does not start from a read
            // position the first left behind. The used streams stay in streams_ until TearDown.
            int slot = LoadStream(name);
            ASSERT_GE(slot, 0) << Traces();
            ASSERT_EQ(ds_->Play(slot, loop), 1) << Traces();
            Run(6000);   // well past where the data gives out
            if (loop)
                EXPECT_EQ(ds_->IsPlaying(slot), 1) << "a looping piece keeps playing what it has";
            else
                EXPECT_EQ(ds_->IsPlaying(slot), 0) << "a piece that does not loop ends";
            EXPECT_EQ(ds_->Stop(slot), 1);
            EXPECT_EQ(ds_->DeleteSound(slot), 1);
        }
    }
    // The text reports an access violation. A fault that was caught and only logged could leave
    // the checks above satisfied, so the trace is searched as well.
    EXPECT_FALSE(Traced("アクセス保護違反"));
}

TEST_F(StreamFault, StopsAndVolumeChangesDuringRefillsAnyMoment)
{
    Archive({{"wave", BuildWave16(2, 44100, CountingSamples(2, 100000, 1))}, {"ogg", Ogg(60000, 330)}});
    // The fixed seed gives the same sequence of calls in every run, so a failing round can be
    // repeated.
    std::mt19937 rng(7);
    for (const char* name : {"wave", "ogg"}) {
        int slot = LoadStream(name);
        ASSERT_GE(slot, 0);
        for (int round = 0; round < 60; ++round) {
            // A round lasts at most 79 + 2 = 81 ms and both pieces run for more than a second, so
            // Stop meets a live stream even when the loop flag is 0.
            ASSERT_EQ(ds_->Play(slot, int(rng() & 1)), 1) << name << " round " << round;
            // a refill falls due every 25 ms: stop anywhere within and across them
            Run(rng() % 80);
            ds_->ApplyVolume(slot, -int(rng() % 3000));
            Run(rng() % 3);
            EXPECT_EQ(ds_->Stop(slot), 1);
        }
        // After 60 restarts the slot must still work. It is then deleted while playing, without a
        // Stop, so deletion has to end the worker itself.
        EXPECT_EQ(ds_->Play(slot, 1), 1);
        Run(200);
        EXPECT_EQ(ds_->IsPlaying(slot), 1);
        EXPECT_EQ(ds_->DeleteSound(slot), 1);
    }
}

TEST_F(StreamFault, EightBuffersMixWhileTheMainThreadChangesThem)
{
    std::map<std::string, std::string> members;
    // The effects are at 22050 Hz and the capture at 44100 Hz, so mixing them includes a rate
    // conversion. They last 3000 to 4500 frames, at most about 0.2 s, and loop many times in the
    // run.
    for (int i = 0; i < 4; ++i)
        members["se" + std::to_string(i)] = BuildWave16(2, 22050, SineWave(2, 22050, 200 + 100 * i, 3000 + 500 * i, 6000));
    members["bgm_w0"] = BuildWave16(2, 44100, CountingSamples(2, 70000, 1));
    members["bgm_w1"] = BuildWave16(1, 22050, SineWave(1, 22050, 500, 40000, 7000));
    members["bgm_o0"] = Ogg(50000, 250);
    members["bgm_o1"] = Ogg(70000, 660);
    Archive(members);
    std::vector<int> statics, streams;
    for (int i = 0; i < 4; ++i)
        statics.push_back(LoadStatic(("se" + std::to_string(i)).c_str()));
    for (const char* n : {"bgm_w0", "bgm_w1", "bgm_o0", "bgm_o1"})
        streams.push_back(LoadStream(n));
    for (int s : statics)
        ASSERT_GE(s, 0);
    for (int s : streams)
        ASSERT_GE(s, 0);
    StartCapture();
    for (int s : statics)
        ASSERT_EQ(ds_->Play(s, 1), 1);
    for (int s : streams)
        ASSERT_EQ(ds_->Play(s, 1), 1);
    std::mt19937 rng(8);
    Run(3000, [&] {
        // Draws 0 to 3 pick a static sound and 4 to 7 a stream, so each buffer has its volume
        // changed about every eighth frame.
        const int all = int(rng() % 8);
        const int slot = all < 4 ? statics[all] : streams[all - 4];
        ds_->ApplyVolume(slot, -int(rng() % 2500));
        // One frame in 40 restarts a stream, about 75 times in 3000 frames. Stop and Play fall in
        // the same virtual millisecond, so the stream counts as playing again before the clock
        // moves. A failed restart shows in the IsPlaying checks below, unless a later one mends
        // it.
        if (rng() % 40 == 0) {
            const int s = streams[rng() % 4];
            ds_->Stop(s);
            ds_->Play(s, 1);
        }
    });
    for (int s : statics)
        EXPECT_EQ(ds_->IsPlaying(s), 1);
    for (int s : streams)
        EXPECT_EQ(ds_->IsPlaying(s), 1);
    auto cap = Captured();
    // Three seconds give about 264600 samples. The bound of 176400, two seconds of stereo, only
    // shows that the mixer kept running.
    EXPECT_GT(cap.size(), size_t(44100) * 2 * 2);
    EXPECT_NE(FirstSound(cap), -1);
    EXPECT_FALSE(Traced("アクセス保護違反"));
}
