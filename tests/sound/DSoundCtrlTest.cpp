// The sound device and its slots, and the static controllers' parsing of WAVE and Ogg members.
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "sound/DSBCStaticOgg.h"
#include "sound/DSBCStaticWave.h"
#include "sound/DSoundCtrl.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

// Exercises CDSoundCtrl and its static controllers on the headless device. Member wraps a test's
// bytes in a freshly written archive and opens them as a stream; the stream and its size go to
// LoadSound, which returns a slot or -1 when it refuses. The slot is then used to play, to set
// volumes or to reach the controller. Failures are recognised by their trace lines, so ClearTraces
// precedes a load whose traces must be counted or absent. The fixture owns the streams, and they
// outlive the CDSoundCtrl that each test keeps as a local variable.
class DSoundCtrlTest : public SoundFixture {
protected:
    // Opens member `name` of an archive holding the given members.
    CArcStream* Member(const std::map<std::string, std::string>& members, const std::string& name, uint32_t* size)
    {
        // Only the latest archive object is kept, while streams opened from earlier ones stay in
        // streams_.
        arc_ = std::make_unique<CArcFile>();
        // The counter gives each archive a file name of its own (t1.arc, t2.arc), so a later call
        // does not overwrite a file whose stream may still be in use.
        path_ = WriteArchive("t" + std::to_string(++count_) + ".arc", members);
        EXPECT_TRUE(arc_->Open(path_.c_str()));
        CArcStream* s = arc_->OpenMember(name.c_str(), size);
        EXPECT_NE(s, nullptr);
        streams_.emplace_back(s);
        return s;
    }
    // Shorthand for a single file, stored as the only member under the name "m".
    CArcStream* Member(const std::string& bytes, uint32_t* size) { return Member({{"m", bytes}}, "m", size); }

    std::unique_ptr<CArcFile> arc_;
    // Holds the streams to the end of the test, because a loaded sound goes on using its stream.
    // Declared after arc_, they are destroyed before it.
    std::vector<std::unique_ptr<CArcStream>> streams_;
    std::string path_;
    int count_ = 0;
};

TEST_F(DSoundCtrlTest, CreateSetsPriorityFormatAndStartsTheSilentSystemSound)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    EXPECT_EQ(ds.CooperativeLevel(), kAudioLevelPriority);
    EXPECT_EQ(ds.PrimaryFormat().samplesPerSec, 44100u);
    EXPECT_EQ(ds.PrimaryFormat().channels, 2);
    EXPECT_TRUE(ds.HasSystemSound());
    // No sound has been loaded yet; the one playing buffer is the system sound that Create starts.
    EXPECT_EQ(Audio().PlayingBuffers(), 1);
    StartCapture();
    Run(100);
    auto s = Captured();
    EXPECT_EQ(FirstSound(s), -1) << "the system sound is silence";
}

// Each block sets one fault, builds a new CDSoundCtrl and clears the fault again, so the blocks do
// not affect one another. A failed initialisation or buffer creation makes Create return 0, while
// a failure over the priority level or the primary format only costs the priority level.
TEST_F(DSoundCtrlTest, CreateFailuresAreTracedAndFallBack)
{
    {
        Audio().faults.initialize = true;
        CDSoundCtrl ds;
        EXPECT_EQ(ds.Create(nullptr), 0);
        EXPECT_TRUE(Traced("CDSoundCtrl::Create -> DirectSound オブジェクトの初期化に失敗しました\n"));
        Audio().faults = {};
    }
    {
        Audio().faults.priorityLevel = true;
        CDSoundCtrl ds;
        EXPECT_EQ(ds.Create(nullptr), 1);
        EXPECT_EQ(ds.CooperativeLevel(), kAudioLevelNormal);
        EXPECT_TRUE(Traced("CDSoundCtrl::Create -> DSSCL_PRIORITY レベルでの設定に失敗しました\n"));
        Audio().faults = {};
    }
    {
        Audio().faults.primaryFormat = true;
        CDSoundCtrl ds;
        EXPECT_EQ(ds.Create(nullptr), 1);
        // The priority level itself was available here, yet the failed format brings the device
        // down to the normal level too.
        EXPECT_EQ(ds.CooperativeLevel(), kAudioLevelNormal);
        EXPECT_TRUE(Traced("CDSoundCtrl::Create -> プライマリバッファのフォーマット設定に失敗しました\n"));
        Audio().faults = {};
    }
    {
        Audio().faults.createBuffer = true;
        CDSoundCtrl ds;
        EXPECT_EQ(ds.Create(nullptr), 0);
        // The failure is traced twice: by the buffer controller that could not create its buffer,
        // and by the device that needed it for the system sound.
        EXPECT_TRUE(Traced("CDSoundBufferCtrlBase::CreateSound -> DirectSoundBuffer の作成に失敗しました\n"));
        EXPECT_TRUE(Traced("CDSoundCtrl::_DSBCSystemSoundPlay -> システムサウンドデータの作成に失敗しました\n"));
        Audio().faults = {};
    }
}

TEST_F(DSoundCtrlTest, EmptySlotsAndVolumeRange)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    // -1 and 8 lie outside the eight slots, 0 and 7 are the first and the last one, both still
    // empty. They must answer alike.
    for (int slot : {-1, 0, 7, 8}) {
        EXPECT_EQ(ds.Play(slot, 0), 0);
        EXPECT_EQ(ds.Stop(slot), 0);
        EXPECT_EQ(ds.SetVolume(slot, -100), 0);
        EXPECT_EQ(ds.ApplyVolume(slot, -100), 0);
        EXPECT_EQ(ds.IsPlaying(slot), 0);
        EXPECT_EQ(ds.GetVolume(slot), -1);
        EXPECT_EQ(ds.DeleteSound(slot), 0);
    }
    uint32_t size = 0;
    CArcStream* s = Member(BuildWave(1, 22050, 16, std::string(4410, '\0')), &size);
    int slot = ds.LoadSound(s, size);
    ASSERT_EQ(slot, 0);
    // The accepted range runs from -10000 to 0; one step beyond either end is refused.
    EXPECT_EQ(ds.SetVolume(slot, 1), 0);
    EXPECT_EQ(ds.SetVolume(slot, -10001), 0);
    EXPECT_EQ(ds.SetVolume(slot, -650), 1);
    EXPECT_EQ(ds.GetVolume(slot), -650);
    EXPECT_EQ(ds.ApplyVolume(slot, -1100), 1);
    EXPECT_EQ(ds.GetVolume(slot), -1100);
    // GetVolume reports the level now on the buffer, RequestedVolume the one last given to
    // SetVolume.
    EXPECT_EQ(ds.Controller(slot)->RequestedVolume(), -650) << "apply leaves the stored volume";
}

TEST_F(DSoundCtrlTest, EightSlotsThenNoneAndFreedSlotsAreReused)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    uint32_t size = 0;
    // a loaded sound keeps its stream: each load gets a fresh one, as the manager does
    std::string wave = BuildWave(1, 22050, 8, std::string(100, '\x80'));
    auto load = [&] {
        CArcStream* s = Member(wave, &size);
        return ds.LoadSound(s, size);
    };
    // Slots are handed out from 0 upwards, and the ninth load finds none free.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(load(), i);
    EXPECT_EQ(load(), -1);
    EXPECT_EQ(ds.DeleteSound(3), 1);
    EXPECT_EQ(load(), 3);
}

TEST_F(DSoundCtrlTest, KindIsSniffedAndUnknownKindsFailWithoutTrace)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    uint32_t size = 0;
    CArcStream* s = Member(std::string("ID3\x03 not a sound at all"), &size);
    // Remembered so that the position can be compared after both refused loads.
    int64_t at = s->Tell();
    ClearTraces();
    EXPECT_EQ(ds.LoadSound(s, size), -1);
    EXPECT_EQ(ds.LoadSound(s, size, nullptr, 0), -1);
    EXPECT_EQ(Traces(), "");
    EXPECT_EQ(s->Tell(), at) << "sniffing leaves the stream where it was";
    // One byte is too short for the four-byte tags "RIFF" and "OggS", so the kind cannot be
    // determined.
    CArcStream* one = Member(std::string("R"), &size);
    EXPECT_EQ(ds.LoadSound(one, size), -1);
}

TEST_F(DSoundCtrlTest, SameStreamAsMainAndIntroIsRefused)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    uint32_t size = 0;
    CArcStream* s = Member(BuildWave(2, 44100, 16, std::string(400, '\0')), &size);
    // A stream has a single read position, which the main part and the intro would have to share.
    EXPECT_EQ(ds.LoadSound(s, size, s, size), -1);
    EXPECT_TRUE(Traced("CDSoundCtrl::LoadSound -> メインサウンドファイルポインタとイントロファイルポインタが一緒です\n"));
}

// RIFF parsing, table-driven: each file either loads (with its data bytes) or fails with the
// given trace line.
TEST_F(DSoundCtrlTest, RiffParsing)
{
    const std::string fmt = RiffChunk("fmt ", WaveFormatBody(2, 44100, 16));
    // 400 bytes are 100 frames of 16-bit stereo.
    const std::string data = RiffChunk("data", std::string(400, '\x01'));
    std::string ext = WaveFormatBody(2, 44100, 16, 0xFFFE) + std::string(24, '\0');   // 40 bytes
    std::string truncated = RiffWave(fmt + RiffChunk("data", std::string(400, '\x01')));
    // The data chunk comes last, so the cut leaves 300 of the 400 bytes that its header still
    // announces.
    truncated.resize(truncated.size() - 100);
    // The size bytes are little-endian 0x7FFFFFFF, about 2 GB, while only 64 bytes follow. The
    // sound must take its length from what is there.
    std::string huge = RiffWave(fmt) + "data" + std::string("\xFF\xFF\xFF\x7F", 4) + std::string(64, '\x02');
    const char* notSound = "CDSBCStaticWave::LoadSoundInfo -> 指定されたファイルはサウンドファイルではありません";
    const char* noChunk = "CDSBCStaticWave::LoadSoundInfo -> チャンクタグの検索に失敗しました";
    // Rows that load state the bytes the controller must report. An odd-sized chunk has to be
    // skipped with its pad byte and also without it, although RIFF calls for one. Refused rows
    // name a part of the trace line they expect.
    struct Case {
        const char* what;
        std::string file;
        int dataBytes;   // -1: refused
        std::string trace;
    } cases[] = {
        {"plain", RiffWave(fmt + data), 400, ""},
        {"LIST before fmt", RiffWave(RiffChunk("LIST", "INFOISFT\x04\0\0\0kit\0") + fmt + data), 400, ""},
        {"odd chunk with its pad byte", RiffWave(RiffChunk("junk", "abc") + fmt + data), 400, ""},
        {"odd chunk without pad byte", RiffWave(RiffChunk("junk", "abc", false) + fmt + data), 400, ""},
        {"18-byte fmt", RiffWave(RiffChunk("fmt ", WaveFormatBody(2, 44100, 16) + std::string(2, '\0')) + data), 400,
         ""},
        {"data cut by the end of the file", truncated, 300, ""},
        {"data longer than the file", huge, 64, ""},
        {"extensible fmt of 40 bytes", RiffWave(RiffChunk("fmt ", ext) + data), -1,
         "このサウンドフォーマットは対応していません : [FormatTag = 65534]"},
        {"floating point", RiffWave(RiffChunk("fmt ", WaveFormatBody(2, 44100, 32, 3)) + data), -1,
         "このサウンドフォーマットは対応していません : [FormatTag = 3]"},
        {"zero channels", RiffWave(RiffChunk("fmt ", WaveFormatBody(0, 44100, 16)) + data), -1,
         "このサウンドフォーマットは対応していません : [FormatTag = 1]"},
        {"data without fmt", RiffWave(data), -1, "このサウンドフォーマットは対応していません : [FormatTag = 0]"},
        {"fmt without data", RiffWave(fmt), -1, noChunk},
        {"chunk header cut short", RiffWave(fmt) + "da", -1, noChunk},
        {"not RIFF", "RIFX" + RiffWave(fmt + data).substr(4), -1, ""},   // sniffed away: no trace
        {"RIFF but not WAVE", "RIFF\x10\0\0\0AVI " + fmt, -1,
         "CDSBCStaticWave::LoadSoundInfo -> WAVE チャンクが見つかりません"},
        {"RIFF alone", "RIFF", -1, notSound},
    };
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row left, so that each row is judged by its own traces.
        ClearTraces();
        uint32_t size = 0;
        CArcStream* s = Member(c.file, &size);
        int slot = ds.LoadSound(s, size);
        if (c.dataBytes < 0) {
            EXPECT_EQ(slot, -1);
            // A file dropped while its kind is being determined leaves no trace, so such a row has
            // an empty text and only its slot is checked.
            if (!c.trace.empty()) {
                EXPECT_TRUE(Traced(c.trace)) << Traces();
                // The parser gives the precise reason, and LoadSound adds its own general line.
                EXPECT_TRUE(Traced("CDSoundCtrl::LoadSound (static) -> サウンドファイルの読み込みに失敗しました"));
            }
        } else {
            ASSERT_NE(slot, -1) << Traces();
            EXPECT_EQ(ds.Controller(slot)->DataBytes(), c.dataBytes);
            EXPECT_EQ(Traces(), "");
            // Gives the slot back, so that each row starts with all eight free.
            ds.DeleteSound(slot);
        }
    }
}

TEST_F(DSoundCtrlTest, StaticWavePlaysItsSamplesOnce)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    auto pcm = CountingSamples(2, 4410, 1);
    uint32_t size = 0;
    CArcStream* s = Member(BuildWave16(2, 44100, pcm), &size);
    int slot = ds.LoadSound(s, size);
    ASSERT_NE(slot, -1);
    // Capture and playback start at the same virtual moment, so the first sample of the sound must
    // be the first one captured.
    StartCapture();
    ds.SetVolume(slot, 0);
    ASSERT_EQ(ds.Play(slot, 0), 1);
    EXPECT_EQ(ds.IsPlaying(slot), 1);
    // 4410 frames last 100 ms, so the sound has ended and the capture runs on into silence.
    Run(150);
    EXPECT_EQ(ds.IsPlaying(slot), 0);
    auto cap = Captured();
    ASSERT_EQ(FirstSound(cap), 0);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), cap.begin()));
    EXPECT_EQ(cap[pcm.size()], 0) << "played once";
}

TEST_F(DSoundCtrlTest, AfterStopPlayResumesWhereItWasAndIsSilentUntilTheVolumeIsSetAgain)
{
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    auto pcm = CountingSamples(2, 44100, 1);
    uint32_t size = 0;
    CArcStream* s = Member(BuildWave16(2, 44100, pcm), &size);
    int slot = ds.LoadSound(s, size);
    ds.SetVolume(slot, 0);
    ds.Play(slot, 0);
    Run(100);
    ds.Stop(slot);
    // Stop leaves the buffer at the lowest volume, which is why the next Play is silent.
    EXPECT_EQ(ds.GetVolume(slot), -10000);
    uint32_t at = 0;
    ds.Controller(slot)->Buffer()->GetCurrentPosition(&at, nullptr);
    StartCapture();
    ds.Play(slot, 0);
    Run(50);
    EXPECT_EQ(FirstSound(Captured()), -1);
    uint32_t now = 0;
    ds.Controller(slot)->Buffer()->GetCurrentPosition(&now, nullptr);
    EXPECT_EQ(at, 4410u * 4);
    // The silent playback still moves the cursor: 50 ms are 2205 frames of 4 bytes.
    EXPECT_EQ(now, at + 2205u * 4) << "nothing rewinds it";
    StartCapture();
    ds.SetVolume(slot, 0);
    Run(10);
    auto cap = Captured();
    ASSERT_EQ(FirstSound(cap), 0);
    // 100 ms heard and 50 ms silent put the cursor at frame 6615, whose left sample has index
    // 13230.
    EXPECT_EQ(cap[0], pcm[2 * (4410 + 2205)]);
}

TEST_F(DSoundCtrlTest, StaticOggDecodesTheWholeStream)
{
    ASSERT_TRUE(HaveOggEncoder());
    auto pcm = SineWave(2, 44100, 440, 30000, 12000);
    std::string ogg;
    ASSERT_TRUE(EncodeOgg(2, 44100, pcm, 0.4f, ogg));
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    uint32_t size = 0;
    // A second member shares the archive, so decoding has to keep to the bounds of "m" and not to
    // those of the archive file.
    CArcStream* s = Member({{"pad", "xxxx"}, {"m", ogg}}, "m", &size);
    int slot = ds.LoadSound(s, size);
    ASSERT_NE(slot, -1) << Traces();
    EXPECT_EQ(ds.Controller(slot)->DataBytes(), 30000 * 4);
    EXPECT_EQ(ds.Controller(slot)->Format().channels, 2);
    StartCapture();
    ds.SetVolume(slot, 0);
    ds.Play(slot, 0);
    // 30000 frames last about 680 ms, so the whole sound fits into the run.
    Run(800);
    auto cap = Captured();
    // lossy, but close to the sine and exactly as long
    long first = FirstSound(cap);
    ASSERT_GE(first, 0);
    long last = 0;
    double err = 0;
    // Steps over frames and looks at the left channel only. The error is summed just for the 30000
    // frames the source has.
    for (size_t i = 0; i < cap.size(); i += 2) {
        if (cap[i])
            last = long(i / 2);
        if (i / 2 < 30000)
            err += std::abs(cap[i] - pcm[i]);
    }
    EXPECT_NEAR(last, 29999, 20);
    // The mean error per frame, measured against a sine with a peak of 12000.
    EXPECT_LT(err / 30000, 400);
}

TEST_F(DSoundCtrlTest, BrokenOggIsRefused)
{
    std::string ogg;
    ASSERT_TRUE(EncodeOgg(1, 22050, SineWave(1, 22050, 300, 5000, 8000), 0.3f, ogg));
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    // The right tag gets the file past the check of its kind, so it is the Ogg controller that has
    // to refuse it.
    std::string garbage = "OggS" + std::string(200, '\x55');
    uint32_t size = 0;
    CArcStream* s = Member(garbage, &size);
    EXPECT_EQ(ds.LoadSound(s, size), -1);
    EXPECT_TRUE(Traced("CDSBCStaticOgg::LoadSoundInfo -> 指定されたファイルはサウンドファイルではありません"));
    // cut in the middle: the header parses, the decode ends early and plays what there is
    ClearTraces();
    CArcStream* cut = Member(ogg.substr(0, ogg.size() / 2), &size);
    int slot = ds.LoadSound(cut, size);
    // Both outcomes are accepted for the half file; its format is checked only if it loaded.
    if (slot != -1) {
        EXPECT_EQ(ds.Controller(slot)->Format().channels, 1);
    }
}

// The last page of a 5-second effect claims 60,000,000 samples (about 23 minutes): the sound
// is as long as what decodes, and loading it costs little more than its decoded size.
TEST_F(DSoundCtrlTest, AnOggIsAsLongAsWhatDecodesWhateverItsLastPageClaims)
{
    ASSERT_TRUE(HaveOggEncoder());
    const int frames = 5 * 44100;
    std::string ogg;
    ASSERT_TRUE(EncodeOgg(2, 44100, SineWave(2, 44100, 440, frames, 12000), 0.3f, ogg));
    std::string claims = WithClaimedLength(ogg, 60000000);
    WriteFileBytes(Dir().File("claims.ogg"), claims);
    // vorbisfile itself is asked for the length first. Without this check the test could pass on a
    // file that makes no false claim.
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(Dir().File("claims.ogg").c_str(), &vf), 0);
    EXPECT_EQ(ov_pcm_total(&vf, -1), 60000000) << "the fixture claims the length";
    ov_clear(&vf);

    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    uint32_t size = 0;
    CArcStream* s = Member(claims, &size);
    // Tells whether heap figures can be had here; if not, the memory check below is left out.
    bool measured = HeapIsMeasured();
    // Taken after the device and the stream exist, so that the growth covers the load alone.
    int64_t before = HeapInUse();
    int slot = ds.LoadSound(s, size);
    int64_t grown = HeapInUse() - before;
    ASSERT_NE(slot, -1) << Traces();
    // the last block's padding is not cut off: the claim no longer says where the sound ends
    EXPECT_NEAR(ds.Controller(slot)->DataBytes(), frames * 4, 2048 * 4);
    if (measured) {
        // The limit is 882,000 bytes of sound plus 3 MiB. Room for the claimed 60,000,000 frames
        // would take 240,000,000 bytes.
        EXPECT_LT(grown, frames * 4 + (3 << 20)) << "bytes the loaded sound holds";
    }
    // it plays out after its five seconds
    ds.SetVolume(slot, 0);
    ds.Play(slot, 0);
    Run(4900);
    EXPECT_EQ(ds.IsPlaying(slot), 1);
    // Now at 5100 ms. Even 2048 frames of padding, about 46 ms, would have played out by then.
    Run(200);
    EXPECT_EQ(ds.IsPlaying(slot), 0);
}

// A page in the middle of the stream spoilt: the decoder reports the hole and the load fails.
// The failure's text reaches the trace once and exactly as written.
TEST_F(DSoundCtrlTest, AnOggThatFailsToDecodeIsTracedOnceAsWritten)
{
    ASSERT_TRUE(HaveOggEncoder());
    std::string ogg;
    ASSERT_TRUE(EncodeOgg(2, 44100, SineWave(2, 44100, 440, 5 * 44100, 12000), 0.3f, ogg));
    std::vector<size_t> pages;
    // Each Ogg page starts with "OggS", so the matches give the offsets of the pages.
    for (size_t at = ogg.find("OggS"); at != std::string::npos; at = ogg.find("OggS", at + 4))
        pages.push_back(at);
    // With at least five pages, the middle one is neither the first nor the last.
    ASSERT_GE(pages.size(), 5u);
    std::string spoilt = ogg;
    size_t mid = pages[pages.size() / 2];
    // These 20 bytes lie beyond the 27 fixed bytes of the page header. The page is still found by
    // its tag, but its checksum no longer matches.
    for (size_t k = mid + 40; k < mid + 60; ++k)
        spoilt[k] = char(spoilt[k] ^ 0x5A);
    // Traced only tells whether a line is present; counting also catches one that is written
    // twice.
    auto count = [](const std::string& text, const std::string& line) {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    CDSoundCtrl ds;
    ASSERT_EQ(ds.Create(nullptr), 1);
    uint32_t size = 0;
    ClearTraces();
    CArcStream* s = Member(spoilt, &size);
    EXPECT_EQ(ds.LoadSound(s, size), -1);
    EXPECT_EQ(count(Traces(), "CDSBCStaticOgg::LoadSound -> Ogg データの読み込みに失敗しました\n"), 1) << Traces();
    EXPECT_EQ(count(Traces(), "CDSoundCtrl::LoadSound (static) -> サウンドファイルの読み込みに失敗しました\n"), 1);
}

}  // namespace
