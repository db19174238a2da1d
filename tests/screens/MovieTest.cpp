// The opening movie on the virtual clock: a short MPEG-1 program stream made here plays to its
// end, draws its frames into the back buffer in every display format, plays its sound through
// the audio device, and stops on a click or an Enter release; a missing or broken file hands
// over to the title at once.
#include "tests/screens/ScreensTestSupport.h"

#include <cstdio>
#include <cstring>

#include "platform/Audio.h"
#include "platform/Movie.h"
#include "screens/App.h"
#include "screens/Overlays.h"

// TB_TEST_MOVIE: the build has FFmpeg, to write the test movies with
#ifdef TB_TEST_MOVIE
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#endif

namespace {

// One tick of the video time base is one frame, so the loop index in MakeMovie serves directly as
// the picture's pts.
constexpr int kFps = 25;
constexpr int kFrames = 20;   // 0.8 s: red for the first half, blue for the second

#ifdef TB_TEST_MOVIE
// Moves each packet the encoder has ready into the container. EAGAIN (the encoder wants another
// frame) and EOF (it is fully flushed) both end the loop as success; other negative results are
// failures.
bool Drain(AVFormatContext* oc, AVCodecContext* c, AVStream* s, AVPacket* pkt)
{
    for (;;) {
        int r = avcodec_receive_packet(c, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // The encoder counts in its own time base, while the muxer may have replaced the stream's
        // when the header was written. In a 1/90000 base, picture 5 (0.2 s) goes from pts 5 to
        // 18000.
        av_packet_rescale_ts(pkt, c->time_base, s->time_base);
        pkt->stream_index = s->index;
        // This call takes over the packet's data and leaves pkt blank, so the same packet can be
        // reused without an unref.
        if (av_interleaved_write_frame(oc, pkt) < 0)
            return false;
    }
}

// MPEG-1 video (160x120) and, with `sound`, MP2 audio in an MPEG program stream.
bool MakeMovie(const std::string& path, bool sound)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mpeg", path.c_str()) < 0)
        return false;
    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    const AVCodec* acodec = sound ? avcodec_find_encoder(AV_CODEC_ID_MP2) : nullptr;
    // From here on a failure is carried in ok instead of returning, so that the frees at the
    // bottom run on every path.
    bool ok = vcodec && (!sound || acodec);
    AVStream* vs = ok ? avformat_new_stream(oc, nullptr) : nullptr;
    AVStream* as = ok && sound ? avformat_new_stream(oc, nullptr) : nullptr;
    AVCodecContext* vc = vcodec ? avcodec_alloc_context3(vcodec) : nullptr;
    AVCodecContext* ac = acodec ? avcodec_alloc_context3(acodec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* vf = av_frame_alloc();
    AVFrame* af = av_frame_alloc();
    if (ok && vc) {
        vc->width = 160;
        vc->height = 120;
        vc->time_base = AVRational{1, kFps};
        vc->framerate = AVRational{kFps, 1};
        vc->pix_fmt = AV_PIX_FMT_YUV420P;
        vc->bit_rate = 800000;
        vc->gop_size = 5;
        vc->thread_count = 1;
        // The stream parameters are copied only after the encoder is open, because opening fills
        // in fields that the muxer needs for its header.
        ok = avcodec_open2(vc, vcodec, nullptr) >= 0 && avcodec_parameters_from_context(vs->codecpar, vc) >= 0;
        vs->time_base = vc->time_base;
    }
    if (ok && ac) {
        ac->sample_rate = 44100;
        // Interleaved 16-bit samples: both channels lie in data[0], as the fill loop below
        // expects.
        ac->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&ac->ch_layout, 2);
        ac->bit_rate = 128000;
        ac->time_base = AVRational{1, 44100};
        ok = avcodec_open2(ac, acodec, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, ac) >= 0;
        as->time_base = ac->time_base;
    }
    ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    if (ok) {
        vf->format = AV_PIX_FMT_YUV420P;
        vf->width = 160;
        vf->height = 120;
        ok = av_frame_get_buffer(vf, 0) >= 0;
    }
    if (ok && ac) {
        af->format = AV_SAMPLE_FMT_S16;
        // frame_size is known only once the encoder is open, and the encoder expects frames of
        // exactly that many samples (1152 for MP2).
        af->nb_samples = ac->frame_size;
        af->sample_rate = 44100;
        av_channel_layout_copy(&af->ch_layout, &ac->ch_layout);
        ok = av_frame_get_buffer(af, 0) >= 0;
    }
    // Samples per channel sent so far, also the next audio pts. Picture 0 needs 44100 / 25 = 1764
    // samples, so two frames of 1152 go out (2304) before picture 1.
    int64_t samples = 0;
    for (int i = 0; ok && i < kFrames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy before it is overwritten.
        ok = av_frame_make_writable(vf) >= 0;
        bool red = i < kFrames / 2;
        // red (Y 81, U 90, V 240) or blue (Y 41, U 240, V 110)
        for (int y = 0; y < 120; ++y)
            memset(vf->data[0] + y * vf->linesize[0], red ? 81 : 41, 160);
        // 4:2:0 chroma planes are half size each way, 80x60 here. Rows are filled one at a time
        // because linesize can be larger than the width.
        for (int y = 0; y < 60; ++y) {
            memset(vf->data[1] + y * vf->linesize[1], red ? 90 : 240, 80);
            memset(vf->data[2] + y * vf->linesize[2], red ? 240 : 110, 80);
        }
        vf->pts = i;
        ok = ok && avcodec_send_frame(vc, vf) >= 0 && Drain(oc, vc, vs, pkt);
        // the sound keeps up with the picture
        while (ok && ac && samples * kFps < int64_t(i + 1) * 44100) {
            ok = av_frame_make_writable(af) >= 0;
            int16_t* d = reinterpret_cast<int16_t*>(af->data[0]);
            // A square wave of 50 samples high and 50 low, 441 Hz; k / 2 gives left and right the
            // same value.
            for (int k = 0; k < af->nb_samples * 2; ++k)
                d[k] = int16_t((k / 2) % 100 < 50 ? 8000 : -8000);
            af->pts = samples;
            samples += af->nb_samples;
            ok = ok && avcodec_send_frame(ac, af) >= 0 && Drain(oc, ac, as, pkt);
        }
    }
    if (ok) {
        // A null frame puts the encoder into flushing, and the packets it held back must be
        // written before the trailer.
        avcodec_send_frame(vc, nullptr);
        ok = Drain(oc, vc, vs, pkt);
        if (ac) {
            avcodec_send_frame(ac, nullptr);
            ok = ok && Drain(oc, ac, as, pkt);
        }
        ok = ok && av_write_trailer(oc) >= 0;
    }
    av_frame_free(&vf);
    av_frame_free(&af);
    av_packet_free(&pkt);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    // pb is null when the file was never opened, and freeing the format context does not close it.
    if (oc->pb)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}
#endif

class MovieTest : public ScreensFixture {
protected:
    void SetUp() override
    {
        ScreensFixture::SetUp();
#ifndef TB_TEST_MOVIE
        GTEST_SKIP() << "built without the video libraries";
#else
        ASSERT_TRUE(MakeMovie(dir.File("op.mpg"), true));
        if (!OpenMovieFile(Platform(), dir.File("op.mpg")))
            GTEST_SKIP() << "the player was built without the video libraries";
#endif
    }
    // One pass of the frame loop while the movie plays: sleep 100 ms, update.
    int Pass(CMovie& m)
    {
        // A 100 ms step is longer than a 40 ms picture, so a pass can jump over pictures.
        Platform().Sleep(g_moviePlaying ? 100 : 1);
        return m.Update();
    }
    uint32_t BackPixel(int x, int y) { return Platform().Display().BackBuffer()->GetPixel(x, y) & 0xFFFFFF; }
};

// The limits are loose because the colours have been through lossy coding and a YUV conversion.
bool Reddish(uint32_t rgb) { return (rgb >> 16) > 200 && ((rgb >> 8) & 0xFF) < 60 && (rgb & 0xFF) < 60; }
bool Bluish(uint32_t rgb) { return (rgb & 0xFF) > 200 && (rgb >> 16) < 60 && ((rgb >> 8) & 0xFF) < 60; }

TEST_F(MovieTest, PlaysToItsEndOnTheVirtualClock)
{
    CMovie m;
    uint32_t start = Platform().Ticks();
    // A baseline, so that only the change made by the movie's own sound is checked.
    int buffers = Platform().Audio()->PlayingBuffers();
    m.Start();
    EXPECT_TRUE(g_moviePlaying);
    EXPECT_EQ(m.nextMode, kModeMovie);
    EXPECT_EQ(Platform().Audio()->PlayingBuffers(), buffers + 1) << "the sound plays";
    int presents = Platform().Display().PresentCount();
    bool sawRed = false, sawBlue = false;
    int mode = kModeMovie;
    // At most 50 passes, 5 s of virtual time, so a movie that never ends fails the test instead of
    // hanging it.
    for (int i = 0; i < 50 && mode == kModeMovie; ++i) {
        mode = Pass(m);
        sawRed = sawRed || Reddish(BackPixel(320, 240));
        sawBlue = sawBlue || Bluish(BackPixel(320, 240));
    }
    EXPECT_EQ(mode, kModeTitle);
    uint32_t took = Platform().Ticks() - start;
    // 20 pictures at 25 a second last 800 ms; the upper limit leaves room for the 100 ms polling
    // step.
    EXPECT_GE(took, 800u);
    EXPECT_LE(took, 1100u);
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawBlue);
    EXPECT_TRUE(Reddish(BackPixel(0, 0)) || Bluish(BackPixel(0, 0))) << "the picture fills the frame";
    EXPECT_TRUE(Reddish(BackPixel(639, 479)) || Bluish(BackPixel(639, 479)));
    EXPECT_GT(Platform().Display().PresentCount(), presents);
    m.Stop();
    EXPECT_FALSE(g_moviePlaying);
    EXPECT_EQ(Platform().Audio()->PlayingBuffers(), buffers);
}

TEST_F(MovieTest, AClickOrAnEnterReleaseStopsIt)
{
    struct Case {
        const char* what;
        void (*act)(CMovie&);
    } cases[] = {
        {"click", [](CMovie& m) { m.OnLButtonUp(100, 100); }},
        {"enter", [](CMovie& m) { m.OnKeyUp(VK_RETURN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int buffers = Platform().Audio()->PlayingBuffers();
        CMovie m;
        m.Start();
        EXPECT_EQ(Pass(m), kModeMovie);
        // presses and other keys do nothing
        m.OnLButtonDown(100, 100);
        m.OnKeyDown(VK_RETURN);
        m.OnKeyUp(VK_ESCAPE);
        EXPECT_EQ(Pass(m), kModeMovie);
        c.act(m);
        // Update is called without a sleep, so the clock has not moved and only the click or key
        // can have ended the movie.
        EXPECT_EQ(m.Update(), kModeTitle);
        EXPECT_EQ(Platform().Audio()->PlayingBuffers(), buffers) << "the sound stops with the picture";
        m.Stop();
        EXPECT_FALSE(g_moviePlaying);
    }
}

TEST_F(MovieTest, AMissingOrBrokenFileGivesTheTitleAtOnce)
{
    for (const char* bytes : {"", "this is not a movie at all, only some text"}) {
        SCOPED_TRACE(bytes);
        // SetUp has already written a good movie here. A round without bytes leaves the file
        // missing; the other writes text and filler in its place.
        std::remove(dir.File("op.mpg").c_str());
        if (*bytes) {
            ASSERT_TRUE(WriteFileBytes(dir.File("op.mpg"), std::string(bytes) + std::string(4096, 'x')));
        }
        CMovie m;
        m.Start();
        EXPECT_FALSE(g_moviePlaying);
        EXPECT_EQ(m.Update(), kModeTitle);
    }
}

TEST_F(MovieTest, ThePlayerDrawsIntoEveryDisplayFormatAndKeepsItsVolume)
{
    auto p = OpenMovieFile(Platform(), dir.File("op.mpg"));
    ASSERT_NE(p, nullptr);
    // The sound runs slightly past the picture: 31 frames of 1152 samples are about 0.81 s.
    EXPECT_NEAR(p->Duration(), 0.8, 0.1);
    EXPECT_TRUE(p->HasAudio());
    // Starts at 1 so that reading 0 proves the call wrote the value.
    int32_t v = 1;
    EXPECT_TRUE(p->GetVolume(&v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(p->SetVolume(-1100));
    EXPECT_TRUE(p->GetVolume(&v));
    EXPECT_EQ(v, -1100);
    ASSERT_TRUE(p->Run());
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        CPixelSurface s(640, 480, CPixelFormat::FromDepth(depth));
        // The clock stands still between rounds, so without going back to 0 no picture would be
        // due for the next format.
        p->SetPosition(0);
        ASSERT_TRUE(p->RenderFrame(&s));
        uint8_t r, g, b;
        // Unpacking to 8 bits a channel lets the same limits serve all four depths.
        s.Format().Unpack(s.GetPixel(320, 240), r, g, b);
        EXPECT_GT(r, 200);
        EXPECT_LT(g, 60);
        EXPECT_LT(b, 60);
        EXPECT_FALSE(p->RenderFrame(&s)) << "no new frame is due at the same moment";
    }
    // past the middle the picture turns blue
    Platform().Sleep(500);
    // 500 ms after position 0 falls in picture 12, and blue starts at picture 10 (0.4 s).
    CPixelSurface s(640, 480, CPixelFormat::FromDepth(32));
    ASSERT_TRUE(p->RenderFrame(&s));
    EXPECT_TRUE(Bluish(s.GetPixel(320, 240) & 0xFFFFFF));
    double pos = 0;
    ASSERT_TRUE(p->GetPosition(&pos));
    EXPECT_NEAR(pos, 0.5, 0.01);
    p->Stop();
    // Long enough that a clock still running would read about 0.8 instead of 0.5.
    Platform().Sleep(300);
    ASSERT_TRUE(p->GetPosition(&pos));
    EXPECT_NEAR(pos, 0.5, 0.01) << "a stopped movie keeps its position";
}

}  // namespace
