// Streamed music: the ring, the worker's refills on the virtual clock, intro then loop without a
// gap or a repeat, the end of a piece that does not loop, and Ogg streams against a reference
// decode.
#include <vorbis/vorbisfile.h>

#include <csignal>

#include "platform/Platform.h"
#include "sound/DSBCStream.h"
#include "sound/DSoundCtrl.h"
#include "sound/OggSource.h"
#include "sound/ThreadCtrl.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

// Fixture for streamed playback that compares the captured mix with a computed signal. It owns the
// member streams, while the controller works on raw pointers to them.
class StreamTest : public SoundFixture {
protected:
    void SetUp() override
    {
        ds_ = std::make_unique<CDSoundCtrl>();
        ASSERT_EQ(ds_->Create(nullptr), 1);
    }
    void TearDown() override
    {
        // Streams are freed after the controller, whose workers may be reading from them until it
        // is destroyed.
        ds_.reset();
        streams_.clear();
    }
    void Archive(const std::map<std::string, std::string>& members)
    {
        // Replaces an archive opened earlier. Tests that call this in a loop delete the sound and
        // clear streams_ first, so no stream of the old archive is left.
        arc_ = std::make_unique<CArcFile>();
        ASSERT_TRUE(arc_->Open(WriteArchive("music.arc", members).c_str()));
    }
    CArcStream* Open(const char* name, uint32_t& size)
    {
        CArcStream* s = arc_->OpenMember(name, &size);
        EXPECT_NE(s, nullptr) << name;
        streams_.emplace_back(s);
        return s;
    }
    // Loads main (and intro) as a stream and plays it at full volume.
    int PlayStream(const char* main, const char* intro, int loop)
    {
        uint32_t ms = 0, is = 0;
        CArcStream* m = Open(main, ms);
        // Without an intro the stream is null and its size stays 0, which LoadSound takes as a
        // piece that begins with its main part.
        CArcStream* i = intro ? Open(intro, is) : nullptr;
        int slot = ds_->LoadSound(m, ms, i, is);
        EXPECT_NE(slot, -1) << Traces();
        if (slot < 0)
            return slot;
        // Volume 0 is full level and lower values are quieter. The sample comparisons need it,
        // since attenuation would change the captured numbers.
        ds_->SetVolume(slot, 0);
        EXPECT_EQ(ds_->Play(slot, loop), 1) << Traces();
        return slot;
    }
    // The cast is unchecked, so it holds only for a slot loaded through the overload with intro
    // arguments.
    CDSBCStream* Stream(int slot) { return static_cast<CDSBCStream*>(ds_->Controller(slot)); }

    std::unique_ptr<CDSoundCtrl> ds_;
    std::unique_ptr<CArcFile> arc_;
    std::vector<std::unique_ptr<CArcStream>> streams_;
};

// intro, then main, main, ... as the counting signal
std::vector<int16_t> Expected(int introFrames, int mainFrames, size_t total)
{
    std::vector<int16_t> e;
    auto intro = CountingSamples(2, introFrames, 1);
    // The main part counts on from where the intro ends, so a gap, a repeat or a wrong order at
    // the join shows as a mismatch.
    auto main = CountingSamples(2, mainFrames, 1 + introFrames);
    e.insert(e.end(), intro.begin(), intro.end());
    // total counts samples, two per frame, not frames. mainFrames must be above 0, or the vector
    // would not grow and the loop would not end.
    while (e.size() < total)
        e.insert(e.end(), main.begin(), main.end());
    // Cuts the last lap, or the intro itself when total is shorter.
    e.resize(total);
    return e;
}

// The capture matches `want` sample for sample; otherwise says at which frame it first differs.
::testing::AssertionResult SameSamples(const std::vector<int16_t>& cap, const std::vector<int16_t>& want)
{
    size_t i = 0;
    while (i < want.size() && i < cap.size() && cap[i] == want[i])
        ++i;
    if (i == want.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first difference at frame " << i / 2;
}

TEST_F(StreamTest, IntroThenLoopWithoutGapOrRepeat)
{
    // intro shorter than the ring (the first fill already reaches the loop) and longer than it
    for (int introFrames : {30000, 100000}) {
        SCOPED_TRACE(introFrames);
        const int mainFrames = 20011;   // ends in the middle of a segment
        Archive({{"bgm01", CountingWave(mainFrames, 1 + introFrames)}, {"bgm01_i", CountingWave(introFrames, 1)}});
        StartCapture();
        int slot = PlayStream("bgm01", "bgm01_i", 1);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(Stream(slot)->CurrentStep(), introFrames < 88200 ? CDSBCStream::kStepLoop : CDSBCStream::kStepIntro);
        EXPECT_TRUE(Stream(slot)->HasThread());
        Run(5000);
        auto cap = Captured();
        ASSERT_EQ(FirstSound(cap), 0);
        size_t n = size_t(44100 * 5 - 10) * 2;
        auto want = Expected(introFrames, mainFrames, n);
        EXPECT_TRUE(SameSamples(cap, want));
        EXPECT_TRUE(Traced("CDSBCStreamWave::_ReadDataFromLoop -> Wave データの先頭へシークしました"));
        EXPECT_FALSE(Traced("ストリーム再生の読み込みに失敗しました"));
        EXPECT_EQ(ds_->Stop(ds_->Controller(slot) ? slot : -1), 1);
        EXPECT_FALSE(Stream(slot)->HasThread());
        EXPECT_EQ(Stream(slot)->Buffer(), nullptr) << "a stopped stream gives its ring up";
        ds_->DeleteSound(slot);
        streams_.clear();
    }
}

// With owner stepping no thread starts: the owner's steps, a period apart, refill the ring as
// the worker's would (the same sound, intro then loop), and a stop ends the stepping.
TEST_F(StreamTest, OwnerSteppingPlaysAsTheWorkerDoes)
{
    struct Stepping {
        Stepping() { CThreadCtrl::SetOwnerStepping(true); }
        ~Stepping() { CThreadCtrl::SetOwnerStepping(false); }
    } stepping;
    const int introFrames = 30000, mainFrames = 20011;
    Archive({{"bgm01", CountingWave(mainFrames, 1 + introFrames)}, {"bgm01_i", CountingWave(introFrames, 1)}});
    StartCapture();
    int slot = PlayStream("bgm01", "bgm01_i", 1);
    ASSERT_GE(slot, 0);
    CDSBCStream* s = Stream(slot);
    EXPECT_TRUE(s->HasThread());
    EXPECT_EQ(s->ThreadId(), 0u) << "no thread started";
    for (int t = 0; t < 20; ++t) {
        ASSERT_EQ(s->OwnerStep(), 1) << Traces();
        Run(kStreamPeriodMs);
    }
    auto cap = Captured();
    ASSERT_EQ(FirstSound(cap), 0);
    size_t n = size_t(44100 * 5 - 10) * 2;
    auto want = Expected(introFrames, mainFrames, n);
    EXPECT_TRUE(SameSamples(cap, want));
    EXPECT_EQ(ds_->Stop(slot), 1);
    EXPECT_FALSE(s->HasThread());
    EXPECT_EQ(s->OwnerStep(), 0) << "nothing runs after the stop";
    ds_->DeleteSound(slot);
}

// A worker that wakes seldom (here every 700 ms, five or six segments) refills every segment
// the cursor has left since its last step: the piece plays on without a gap or a stale lap.
TEST_F(StreamTest, ASeldomStepRefillsEverySegmentTheCursorHasLeft)
{
    const int mainFrames = 20011;
    Archive({{"bgm01", CountingWave(mainFrames, 1)}});
    StartCapture();
    int slot = PlayStream("bgm01", nullptr, 1);
    ASSERT_GE(slot, 0);
    ds_->Controller(slot)->SetPeriod(700);
    Run(5000);
    auto cap = Captured();
    size_t n = size_t(44100 * 5 - 10) * 2;
    auto want = Expected(0, mainFrames, n);
    EXPECT_TRUE(SameSamples(cap, want));
}

// A data chunk of an odd byte count (a stray byte after the last whole frame of 16-bit sound):
// the stray byte is never played, so every loop starts on a frame and nothing turns to noise.
TEST_F(StreamTest, DataThatIsNotWholeFramesPlaysInWholeFrames)
{
    auto oddWave = [](int frames, int first) {
        auto pcm = CountingSamples(2, frames, first);
        std::string bytes(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
        return RiffWave(RiffChunk("fmt ", WaveFormatBody(2, 44100, 16)) + RiffChunk("data", bytes + "\x7F"));
    };
    const int introFrames = 30000, mainFrames = 20011;
    for (bool intro : {false, true}) {
        SCOPED_TRACE(intro ? "odd intro and main part" : "odd main part");
        Archive({{"bgm01", oddWave(mainFrames, 1 + (intro ? introFrames : 0))}, {"bgm01_i", oddWave(introFrames, 1)}});
        StartCapture();
        int slot = PlayStream("bgm01", intro ? "bgm01_i" : nullptr, 1);
        ASSERT_GE(slot, 0);
        Run(3000);
        auto cap = Captured();
        size_t n = size_t(44100 * 3 - 10) * 2;
        auto want = Expected(intro ? introFrames : 0, mainFrames, n);
        EXPECT_TRUE(SameSamples(cap, want));
        ds_->DeleteSound(slot);
        streams_.clear();
    }
}

TEST_F(StreamTest, APieceThatDoesNotLoopStopsAboutARingAfterItsEnd)
{
    // 30000 frames are 0.68 s, so the whole piece and the silence after it fit into the first fill
    // of the ring.
    Archive({{"jingle", CountingWave(30000, 1)}});
    StartCapture();
    int slot = PlayStream("jingle", nullptr, 0);
    ASSERT_GE(slot, 0);
    uint32_t stoppedAt = 0;
    Run(6000, [&] {
        // Keeps the first tick at which the sound no longer plays. Zero stands for not yet, so a
        // piece that never stopped fails the lower bound below.
        if (!stoppedAt && !ds_->IsPlaying(slot))
            stoppedAt = Platform().Ticks();
    });
    auto cap = Captured();
    auto want = CountingSamples(2, 30000, 1);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), cap.begin()));
    // The search starts right after the last sample of the piece, so a second pass of the ring
    // that still held the old sound would be found.
    EXPECT_EQ(FirstSound(std::vector<int16_t>(cap.begin() + long(want.size()), cap.end())), -1) << "silence after";
    // the whole first fill came round once more (2 s), then about one ring of silence
    EXPECT_GT(stoppedAt, 3500u);
    EXPECT_LT(stoppedAt, 4500u);
    EXPECT_TRUE(Stream(slot)->Ended());
    EXPECT_FALSE(Traced("ストリーム再生の読み込みに失敗しました")) << Traces();
    // The worker has ended by itself, but its handle remains until Stop collects it.
    EXPECT_EQ(ds_->Stop(slot), 1) << "the finished thread is collected";
}

TEST_F(StreamTest, WaveIntroInAnotherFormatIsRefused)
{
    // The intro is mono at 22050 Hz and the main part stereo at 44100 Hz. Loading accepts the
    // pair, because the formats are compared only at Play, which then returns 0.
    Archive({{"bgm02", CountingWave(1000, 1)}, {"bgm02_i", BuildWave(1, 22050, 16, std::string(2000, '\0'))}});
    uint32_t ms = 0, is = 0;
    CArcStream* m = Open("bgm02", ms);
    CArcStream* i = Open("bgm02_i", is);
    int slot = ds_->LoadSound(m, ms, i, is);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ds_->Play(slot, 1), 0);
    EXPECT_TRUE(Traced("CDSBCStreamWave::_LoadSoundInfoFromIntro -> イントロ箇所とループ箇所のフォーマットが違います"));
}

TEST_F(StreamTest, VolumeChangesAndStopWaitForARefill)
{
    Archive({{"bgm00", CountingWave(200000, 1)}});
    int slot = PlayStream("bgm00", nullptr, 1);
    ASSERT_GE(slot, 0);
    for (int k = 0; k < 40; ++k) {
        // Steps of 7 ms against a refill every 25 ms: as 7 and 25 share no factor, 25 steps reach
        // each millisecond of the refill period once, and 40 steps go round more than once.
        Run(7);
        EXPECT_EQ(ds_->ApplyVolume(slot, -100 * k), 1);
        EXPECT_EQ(ds_->GetVolume(slot), -100 * k);
    }
    EXPECT_EQ(ds_->Stop(slot), 1);
    // The slot keeps its streams after Stop, so it can be played again without a new load.
    EXPECT_EQ(ds_->Play(slot, 1), 1) << "played again: a new ring";
    Run(300);
    EXPECT_EQ(ds_->IsPlaying(slot), 1);
}

std::vector<int16_t> Decode(const std::string& path)
{
    OggVorbis_File vf;
    std::vector<int16_t> out;
    // A failed open gives an empty result, which the caller's length check catches. The handle
    // needs no ov_clear in that case.
    if (ov_fopen(path.c_str(), &vf) != 0)
        return out;
    char buf[4096];
    long r;
    // The arguments ask for little-endian, 16-bit, signed samples. The result is a byte count, so
    // the end pointer is buf + r before the cast. Zero is the end of the stream and a negative
    // value an error, and both end the loop.
    while ((r = ov_read(&vf, buf, sizeof buf, 0, 2, 1, nullptr)) > 0)
        out.insert(out.end(), reinterpret_cast<int16_t*>(buf), reinterpret_cast<int16_t*>(buf + r));
    ov_clear(&vf);
    return out;
}

TEST_F(StreamTest, OggIntroThenLoopMatchesTheDecoderSampleForSample)
{
    std::string intro, main;
    ASSERT_TRUE(EncodeOgg(2, 44100, SineWave(2, 44100, 330, 50000, 9000), 0.3f, intro));
    ASSERT_TRUE(EncodeOgg(2, 44100, SineWave(2, 44100, 550, 33333, 9000), 0.3f, main));
    WriteFileBytes(Dir().File("i.ogg"), intro);
    WriteFileBytes(Dir().File("m.ogg"), main);
    auto di = Decode(Dir().File("i.ogg")), dm = Decode(Dir().File("m.ogg"));
    ASSERT_EQ(di.size(), 50000u * 2);
    ASSERT_EQ(dm.size(), 33333u * 2);
    Archive({{"bgm03", main}, {"bgm03_i", intro}});
    StartCapture();
    int slot = PlayStream("bgm03", "bgm03_i", 1);
    ASSERT_GE(slot, 0);
    Run(4000);
    auto cap = Captured();
    std::vector<int16_t> want = di;
    while (want.size() < size_t(44100 * 4 - 10) * 2)
        want.insert(want.end(), dm.begin(), dm.end());
    want.resize(size_t(44100 * 4 - 10) * 2);
    EXPECT_TRUE(SameSamples(cap, want));
    EXPECT_TRUE(Traced("CDSBCStreamOgg::_ReadDataFromLoop -> OggVorbis データの先頭へシークしました"));
    EXPECT_FALSE(Traced("読み込みに失敗しました"));
}

TEST_F(StreamTest, OggIntroInAnotherFormatPlaysInTheMainFormat)
{
    std::string intro, main;
    // Unlike a Wave intro, an Ogg intro of another format is accepted: the mismatch is traced, and
    // Play succeeds in the format of the main part.
    ASSERT_TRUE(EncodeOgg(1, 22050, SineWave(1, 22050, 330, 5000, 9000), 0.3f, intro));
    ASSERT_TRUE(EncodeOgg(2, 44100, SineWave(2, 44100, 550, 20000, 9000), 0.3f, main));
    Archive({{"bgm04", main}, {"bgm04_i", intro}});
    int slot = PlayStream("bgm04", "bgm04_i", 1);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(Traced("CDSBCStreamOgg::_LoadSoundInfoFromIntro -> イントロ箇所とループ箇所のフォーマットが違います"));
    EXPECT_EQ(ds_->Controller(slot)->Format().channels, 2);
    // The intro is 5000 frames at 22050 Hz, about 0.23 s, so 500 ms runs past it into the main
    // part.
    Run(500);
    EXPECT_EQ(ds_->IsPlaying(slot), 1);
}

TEST_F(StreamTest, MissingOrBrokenStreamsFailAtPlay)
{
    // The first member starts with the Ogg page mark, enough to have it handled as Ogg, but no
    // valid page follows. The second has a valid format and zero bytes of data.
    Archive({{"bad", "OggS" + std::string(500, '\x11')}, {"empty", RiffWave(RiffChunk("fmt ", WaveFormatBody(2, 44100, 16)) + RiffChunk("data", ""))}});
    uint32_t s1 = 0, s2 = 0;
    CArcStream* bad = Open("bad", s1);
    int slot = ds_->LoadSound(bad, s1, nullptr, 0);
    ASSERT_GE(slot, 0) << "a stream is only recorded at load";
    EXPECT_EQ(ds_->Play(slot, 1), 0);
    EXPECT_TRUE(Traced("CDSBCStreamOgg::LoadSoundInfo -> 指定されたファイルはサウンドファイルではありません"));
    // an empty looping main part must not spin
    CArcStream* empty = Open("empty", s2);
    int slot2 = ds_->LoadSound(empty, s2, nullptr, 0);
    ASSERT_GE(slot2, 0);
    EXPECT_EQ(ds_->Play(slot2, 1), 1);
    // Rewinding the empty part yields no data again. The worker has to give up on a refill that
    // brings nothing, or the run or the Stop below would hang.
    Run(200);
    EXPECT_EQ(ds_->Stop(slot2), 1);
}

TEST(FaultGuard, TurnsAFaultIntoAReturn)
{
    int ran = 0;
    // The lambda captures nothing, so that it converts to a plain function pointer. Its state goes
    // through the void pointer instead.
    EXPECT_TRUE(CallWithFaultGuard([](void* p) { ++*static_cast<int*>(p); }, &ran));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(CallWithFaultGuard([](void*) { std::raise(SIGSEGV); }, nullptr));
    // and on another thread, as the streaming step runs
    bool result = true;
    // raise() sends the signal to the calling thread, so the guard has to work on that thread.
    // result starts as true, so only a returned false passes, and the join makes it safe to read.
    std::thread t([&] { result = CallWithFaultGuard([](void*) { std::raise(SIGBUS); }, nullptr); });
    t.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(CallWithFaultGuard([](void*) {}, nullptr)) << "the guard is usable again";
}

// ---- the worker thread ----

struct CountingThread : CThreadCtrl {
    // Atomic because the worker counts while the test thread reads.
    std::atomic<int> steps{0};
    // A negative value lets the thread run until its owner ends it. It is a plain int, so it must
    // be set before ThreadCreate.
    int stopAfter = -1;
    int ThreadStep() override
    {
        // n holds this step's own count. With stopAfter 3, steps 1 and 2 return 1 to go on and
        // step 3 returns 0 to end the thread.
        int n = ++steps;
        return stopAfter >= 0 && n >= stopAfter ? 0 : 1;
    }
};

TEST_F(StreamTest, WorkerStepsOncePerPeriodOfVirtualTime)
{
    CountingThread t;
    EXPECT_EQ(t.Period(), 100);
    EXPECT_EQ(t.StreamThreadEnd(), 0) << "no thread";
    t.SetPeriod(25);
    ASSERT_EQ(t.ThreadCreate(), 1);
    Run(1000);
    // a step at 0, 25, ..., 1000
    EXPECT_EQ(t.steps.load(), 41);
    EXPECT_EQ(t.StreamThreadEnd(), 1);
    EXPECT_FALSE(t.HasThread());
    EXPECT_EQ(t.Period(), 100) << "reset";
    int before = t.steps;
    Run(200);
    EXPECT_EQ(t.steps.load(), before);
    // Ending the thread put the period back to 100, so it has to be set again before the restart.
    t.SetPeriod(25);
    ASSERT_EQ(t.ThreadCreate(), 1) << "a thread starts again after it ended";
    Run(100);
    // Steps at 0, 25, 50, 75 and 100 ms: the first comes at once, not after one period.
    EXPECT_EQ(t.steps.load(), before + 5);
}

TEST_F(StreamTest, AStepThatReturnsZeroEndsTheThread)
{
    CountingThread t;
    t.SetPeriod(25);
    t.stopAfter = 3;
    ASSERT_EQ(t.ThreadCreate(), 1);
    Run(300);
    EXPECT_EQ(t.steps.load(), 3);
    EXPECT_TRUE(t.HasThread()) << "the handle stays until the owner ends it";
    EXPECT_EQ(t.StreamThreadEnd(), 1);

    // and so it does when the owner steps
    CThreadCtrl::SetOwnerStepping(true);
    CountingThread o;
    o.stopAfter = 2;
    EXPECT_EQ(o.OwnerStep(), 0) << "nothing to step before ThreadCreate";
    ASSERT_EQ(o.ThreadCreate(), 1);
    EXPECT_EQ(o.ThreadCreate(), 0) << "already running";
    EXPECT_EQ(o.OwnerStep(), 1);
    EXPECT_EQ(o.OwnerStep(), 0);
    EXPECT_EQ(o.OwnerStep(), 0);
    EXPECT_EQ(o.steps.load(), 2);
    EXPECT_TRUE(o.HasThread());
    EXPECT_EQ(o.StreamThreadEnd(), 1);
    EXPECT_FALSE(o.HasThread());
    CThreadCtrl::SetOwnerStepping(false);
}

// The worker runs above the main loop as far as the system lets a thread go (a real-time class
// when privileged, a better nice value within the limits, else normal), and a refusal is quiet.
TEST_F(StreamTest, TheWorkerRunsAsHighAsTheSystemAllows)
{
    ThreadPriority allowed = ThreadPriority::Normal;
    // The probe raises its own priority on a thread that then ends, which tells what this system
    // grants without changing the main thread.
    std::thread probe([&] { allowed = RaiseThreadPriority(); });
    probe.join();
    struct Recording : CThreadCtrl {
        std::atomic<int> seen{-1};
        int ThreadStep() override
        {
            // The priority has to be read inside the step, since it belongs to the thread that
            // asks. One reading is enough, so the step returns 0.
            seen = int(CurrentThreadPriority());
            return 0;
        }
    } t;
    t.SetPeriod(25);
    ASSERT_EQ(t.ThreadCreate(), 1);
    Run(50);
    EXPECT_EQ(t.seen.load(), int(allowed)) << "0 normal, 1 raised, 2 real-time";
    EXPECT_EQ(t.StreamThreadEnd(), 1);
    EXPECT_EQ(CurrentThreadPriority(), ThreadPriority::Normal) << "the main thread keeps its priority";
    // Also holds where the system refuses the higher priority: falling back must not write a
    // trace.
    EXPECT_EQ(Traces(), "");
}

TEST_F(StreamTest, DestroyingARunningControllerEndsItsThread)
{
    auto t = std::make_unique<CountingThread>();
    t->SetPeriod(25);
    ASSERT_EQ(t->ThreadCreate(), 1);
    Run(60);
    // Steps have run at 0, 25 and 50 ms and the next is due at 75. The object is destroyed without
    // StreamThreadEnd, so its destruction has to end the thread, and the next run passes the time
    // of that step.
    t.reset();
    Run(100);   // nothing steps into the freed object (the sanitizer build checks)
}

}  // namespace
