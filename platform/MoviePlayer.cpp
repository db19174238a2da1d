// The movie player on the FFmpeg libraries.
//
// Opening makes one pass over the whole file: it decodes the sound into a single PCM buffer
// (16-bit, the stream's own rate) and finds where the last video and sound packets end, which
// gives the duration even for program streams whose header does not carry one. The video is
// then decoded on demand by RenderFrame on the caller's thread; no thread of our own runs.
#include "platform/Movie.h"

#include "platform/Audio.h"
#include "platform/PixelSurface.h"
#include "platform/Platform.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/FfmpegLibrary.h"

namespace {

// FFmpeg's functions: OpenMovieFile loads them before any player exists
const CFfmpegLibrary* g_ff = nullptr;

// The size the player reports and the largest area _Draw fills, whatever the size of the coded
// video.
constexpr int kMovieWidth = 640;
constexpr int kMovieHeight = 480;
// the sound of a longer file is cut here (the picture goes on silently)
constexpr double kMaxAudioSeconds = 15 * 60;

// Turns a time stamp in units of tb into seconds: ts 3600 with a base of 1/90000 gives 0.04.
double Seconds(int64_t ts, AVRational tb) { return static_cast<double>(ts) * tb.num / tb.den; }

// Where the file's own clock starts, in seconds; 0 when the container does not say. A start_time
// of 500000 (microseconds) gives 0.5. _Scan and _OpenVideo both subtract it, so the duration and
// the frame times count from the same zero.
double OriginOf(const AVFormatContext* f)
{
    return f->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(f->start_time) / AV_TIME_BASE;
}

// The swscale format whose memory layout matches a surface of this depth. Depths other than 15, 16
// and 24 are handled as 32-bit pixels with an unused fourth byte.
AVPixelFormat PixelFormatOf(const CPixelFormat& f)
{
    switch (f.depth) {
    case 15: return AV_PIX_FMT_RGB555LE;
    case 16: return AV_PIX_FMT_RGB565LE;
    case 24: return AV_PIX_FMT_BGR24;   // bytes B, G, R: the 0xRRGGBB value little-endian
    default: return AV_PIX_FMT_BGR0;
    }
}

// Returns an opened decoder for the stream, or null when no codec is found or it will not open.
// The caller owns the result and releases it with avcodec_free_context.
AVCodecContext* OpenDecoder(const AVStream* st)
{
    const AVCodec* codec = g_ff->avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* c = g_ff->avcodec_alloc_context3(codec);
    if (!c)
        return nullptr;
    // one thread: decoding stays on the caller's thread and gives the same frames every run
    c->thread_count = 1;
    if (g_ff->avcodec_parameters_to_context(c, st->codecpar) < 0 || g_ff->avcodec_open2(c, codec, nullptr) < 0) {
        g_ff->avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// A player goes through Open once: _Scan takes the sound and the duration, then _OpenVideo opens
// the file again for the picture. A decoded frame waits in pending_ until its time comes and then
// moves to shown_, from which it is drawn. Position is basePos_ plus the ticks since runStart_
// while running. g_ff must be set before a player is built, since the destructor calls through it
// too.
class CFfMoviePlayer : public CMoviePlayer {
public:
    explicit CFfMoviePlayer(CPlatform& platform) : platform_(platform) {}
    ~CFfMoviePlayer() override
    {
        if (audio_)
            audio_->Stop();
        _CloseVideo();
        // These frees accept null, so a player whose Open failed halfway is released by the same
        // code.
        g_ff->av_frame_free(&pending_);
        g_ff->av_frame_free(&shown_);
        g_ff->av_packet_free(&packet_);
        g_ff->sws_freeContext(sws_);
    }

    bool Open(const std::string& path);

    int Width() const override { return kMovieWidth; }
    int Height() const override { return kMovieHeight; }
    double Duration() const override { return duration_; }
    bool HasAudio() const override { return audio_ != nullptr; }

    bool Run() override
    {
        // A second Run must not reset runStart_, or the time played since the first would be lost
        // from the position.
        if (running_)
            return true;
        runStart_ = platform_.Ticks();
        running_ = true;
        if (audio_) {
            // The sound starts at the same position as the picture. When playback resumes beyond
            // the end of the sound, the buffer stays silent and the picture runs on alone.
            _SeekAudio(basePos_);
            if (basePos_ < audioSeconds_)
                audio_->Play(0);
        }
        return true;
    }

    void Stop() override
    {
        if (!running_)
            return;
        // Must come before running_ is cleared: _Position adds the elapsed ticks only while
        // running. Started from 2.0 at tick 5000 and stopped at tick 6500, the movie rests at 3.5.
        basePos_ = _Position();
        running_ = false;
        if (audio_)
            audio_->Stop();
    }

    bool IsRunning() const override { return running_; }

    bool GetPosition(double* seconds) override
    {
        if (!seconds)
            return false;
        *seconds = _Position();
        return true;
    }

    bool SetPosition(double seconds) override
    {
        // Decoding only goes forward, so a target earlier than the frame last shown needs a fresh
        // decoder. For a later target just the clock moves, and the next RenderFrame decodes
        // through the frames in between.
        seconds = std::clamp(seconds, 0.0, duration_);
        if (seconds < shownPts_) {
            // back to the start: the decoder begins again from the file's first frame
            if (!_OpenVideo())
                return false;
        }
        basePos_ = seconds;
        // A running movie keeps running: the clock restarts from the new base and the sound is
        // moved along with it.
        if (running_) {
            runStart_ = platform_.Ticks();
            if (audio_) {
                _SeekAudio(seconds);
                if (seconds < audioSeconds_)
                    audio_->Play(0);
                else
                    audio_->Stop();
            }
        }
        return true;
    }

    bool SetVolume(int32_t v) override
    {
        if (!audio_)
            return false;
        v = std::clamp(v, kAudioVolumeMin, kAudioVolumeMax);
        if (audio_->SetVolume(v) != TB_OK)
            return false;
        // Remembered only after the buffer accepted it, so GetVolume reports the clamped value in
        // force.
        volume_ = v;
        return true;
    }

    bool GetVolume(int32_t* v) override
    {
        if (!audio_ || !v)
            return false;
        *v = volume_;
        return true;
    }

    bool RenderFrame(CPixelSurface* target) override;
    // Reads what is already decoded and never decodes itself. After RenderFrame the pending frame
    // is the first one beyond the position.
    double NextFrameDue() const override { return pendingValid_ ? pendingPts_ : -1; }
    int FramesDecoded() const override { return framesDecoded_; }

private:
    double _Position() const
    {
        double p = basePos_;
        // The unsigned difference stays right when the tick counter wraps: start 4294967000 and
        // now 704 give 1000 ms. The sum is not limited to duration_, so the position runs on past
        // the end until Stop.
        if (running_)
            p += static_cast<uint32_t>(platform_.Ticks() - runStart_) / 1000.0;
        return p;
    }
    bool _Scan(const std::string& path);
    bool _OpenVideo();
    void _CloseVideo();
    bool _NextVideoFrame();
    bool _Draw(const AVFrame* f, CPixelSurface* target);
    void _SeekAudio(double seconds);

    CPlatform& platform_;
    std::string path_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* video_ = nullptr;
    int videoStream_ = -1;
    AVRational videoBase_{1, 1};
    double frameStep_ = 1.0 / 25;
    double origin_ = 0;
    AVPacket* packet_ = nullptr;
    AVFrame* pending_ = nullptr;   // decoded, not yet due
    AVFrame* shown_ = nullptr;     // the newest due frame
    bool pendingValid_ = false;
    double pendingPts_ = 0;
    // Time of the last decoded frame, the floor for the next one; -1 before the first.
    double lastPts_ = -1;
    // Time of the frame in shown_; negative while nothing has been shown since the decoder was
    // opened.
    double shownPts_ = -1;
    // demuxEnded_ means the file is read out and the decoder was told so; videoEnded_ means no
    // more frames will be taken from it. Frames can still arrive between the two.
    bool demuxEnded_ = false;
    bool videoEnded_ = false;
    int framesDecoded_ = 0;
    SwsContext* sws_ = nullptr;

    double duration_ = 0;
    double basePos_ = 0;
    uint32_t runStart_ = 0;
    bool running_ = false;

    std::unique_ptr<CAudioBuffer> audio_;
    uint32_t audioBytesPerSecond_ = 0;
    uint32_t audioBlock_ = 0;
    double audioSeconds_ = 0;
    int32_t volume_ = 0;
};

// The pass over the whole file: the sound into memory, the end of every stream.
bool CFfMoviePlayer::_Scan(const std::string& path)
{
    AVFormatContext* f = nullptr;
    // the demuxer would wait for ever on a FIFO in the movie's place
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (g_ff->avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
        return false;
    if (g_ff->avformat_find_stream_info(f, nullptr) < 0) {
        g_ff->avformat_close_input(&f);
        return false;
    }
    int vs = g_ff->av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int as = g_ff->av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, vs, nullptr, 0);
    if (vs < 0) {
        g_ff->avformat_close_input(&f);
        return false;
    }
    double origin = OriginOf(f);
    AVCodecContext* ac = as >= 0 ? OpenDecoder(f->streams[as]) : nullptr;
    SwrContext* swr = nullptr;
    int outChannels = 0, outRate = 0;
    if (ac) {
        // Sound with more than two channels is mixed down to stereo. A rate outside the device's
        // range is resampled to 44100.
        outChannels = std::min(ac->ch_layout.nb_channels, 2);
        outRate = ac->sample_rate;
        if (outRate < static_cast<int>(kAudioFrequencyMin) || outRate > static_cast<int>(kAudioFrequencyMax))
            outRate = 44100;
        AVChannelLayout outLayout;
        g_ff->av_channel_layout_default(&outLayout, outChannels);
        if (outChannels < 1 ||
            g_ff->swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &ac->ch_layout, ac->sample_fmt,
                                ac->sample_rate, 0, nullptr) < 0 ||
            g_ff->swr_init(swr) < 0) {
            // Without a working converter the decoder is dropped as well. The null ac then makes
            // the rest of the scan skip decoding, and the movie opens without sound.
            g_ff->swr_free(&swr);
            g_ff->avcodec_free_context(&ac);
        }
        g_ff->av_channel_layout_uninit(&outLayout);
    }

    std::vector<uint8_t> pcm;
    // For 44100 Hz stereo this is 900 * 44100 * 4 = 158760000 bytes. The limit is tested before
    // each frame is converted, so the last one may go slightly over.
    const size_t maxBytes = ac ? static_cast<size_t>(kMaxAudioSeconds * outRate) * outChannels * 2 : 0;
    bool audioStarted = false;
    double videoEnd = 0, audioEnd = 0;
    AVPacket* pkt = g_ff->av_packet_alloc();
    AVFrame* frm = g_ff->av_frame_alloc();
    const AVStream* vst = f->streams[vs];
    AVRational rate = vst->avg_frame_rate.num ? vst->avg_frame_rate : vst->r_frame_rate;
    double step = rate.num > 0 ? static_cast<double>(rate.den) / rate.num : 1.0 / 25;

    // Drains the frames the audio decoder has ready and appends them to pcm as interleaved 16-bit
    // samples.
    auto takeAudio = [&]() {
        while (g_ff->avcodec_receive_frame(ac, frm) == 0) {
            if (!audioStarted) {
                audioStarted = true;
                // sound that starts after the picture begins with silence
                int64_t ts = frm->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE) {
                    // A lead of 0.5 s at 44100 Hz stereo puts 22050 silent sample frames, 88200
                    // bytes, in front. A lead of 10 s or more is not padded.
                    double lead = Seconds(ts, f->streams[as]->time_base) - origin;
                    if (lead > 0 && lead < 10) {
                        size_t frames = static_cast<size_t>(lead * outRate);
                        pcm.resize(frames * outChannels * 2, 0);
                    }
                }
            }
            // cap is an upper bound. The buffer grows by that much, then shrinks to the samples
            // really produced; an error code counts as none.
            int cap = g_ff->swr_get_out_samples(swr, frm->nb_samples);
            if (cap > 0 && pcm.size() < maxBytes) {
                size_t at = pcm.size();
                pcm.resize(at + static_cast<size_t>(cap) * outChannels * 2);
                uint8_t* out = pcm.data() + at;
                int got = g_ff->swr_convert(swr, &out, cap, const_cast<const uint8_t**>(frm->extended_data), frm->nb_samples);
                pcm.resize(at + static_cast<size_t>(std::max(got, 0)) * outChannels * 2);
            }
            g_ff->av_frame_unref(frm);
        }
    };

    while (g_ff->av_read_frame(f, pkt) >= 0) {
        const AVStream* st = f->streams[pkt->stream_index];
        int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            double end = Seconds(ts, st->time_base) - origin;
            // The end of a packet is its time plus its length; a video packet without a length
            // counts as one frame step, so 9.96 at 25 frames a second ends at 10.0. The maximum is
            // kept because packets may be stored out of display order.
            if (pkt->stream_index == vs)
                videoEnd = std::max(videoEnd, end + (pkt->duration > 0 ? Seconds(pkt->duration, st->time_base) : step));
            else if (pkt->stream_index == as)
                audioEnd = std::max(audioEnd, end + (pkt->duration > 0 ? Seconds(pkt->duration, st->time_base) : 0));
        }
        if (ac && pkt->stream_index == as && g_ff->avcodec_send_packet(ac, pkt) >= 0)
            takeAudio();
        g_ff->av_packet_unref(pkt);
    }
    if (ac) {
        // A null packet tells the decoder that the input is over, so that it hands out the frames
        // it still holds.
        g_ff->avcodec_send_packet(ac, nullptr);
        takeAudio();
    }
    g_ff->av_frame_free(&frm);
    g_ff->av_packet_free(&pkt);
    g_ff->swr_free(&swr);
    g_ff->avcodec_free_context(&ac);
    // The header's duration is used only when the packets gave no end for the picture.
    if (videoEnd <= 0 && f->duration != AV_NOPTS_VALUE)
        videoEnd = static_cast<double>(f->duration) / AV_TIME_BASE;
    g_ff->avformat_close_input(&f);

    if (!pcm.empty()) {
        WaveFormatEx wf = MakePcmFormat(outChannels, static_cast<uint32_t>(outRate), 16);
        CAudioDevice* dev = platform_.Audio();
        std::unique_ptr<CAudioBuffer> buf;
        // If the device is missing or refuses the buffer, audio_ stays null and the movie still
        // opens, silently.
        if (dev && dev->CreateBuffer(static_cast<uint32_t>(pcm.size()), wf, &buf) == TB_OK) {
            void *p1 = nullptr, *p2 = nullptr;
            uint32_t n1 = 0, n2 = 0;
            if (buf->Lock(0, 0, &p1, &n1, &p2, &n2, kAudioLockEntireBuffer) == TB_OK) {
                std::memcpy(p1, pcm.data(), std::min<size_t>(n1, pcm.size()));
                buf->Unlock(p1, n1, p2, n2);
                audio_ = std::move(buf);
                audioBlock_ = wf.blockAlign;
                audioBytesPerSecond_ = wf.avgBytesPerSec;
                audioSeconds_ = static_cast<double>(pcm.size()) / wf.avgBytesPerSec;
                // Starts volume_ at the buffer's own level, so GetVolume is right before the first
                // SetVolume.
                audio_->GetVolume(&volume_);
            }
        }
    }
    duration_ = std::max({videoEnd, audioEnd, audioSeconds_});
    return duration_ > 0;
}

// Both calls set their pointer back to null, so closing twice, or after a half-finished open, does
// no harm.
void CFfMoviePlayer::_CloseVideo()
{
    g_ff->avcodec_free_context(&video_);
    g_ff->avformat_close_input(&fmt_);
    videoStream_ = -1;
}

// Starts decoding again from the first frame of path_, for Open and for backward seeks. The clock,
// the sound and framesDecoded_ are left alone. On failure everything is closed and _NextVideoFrame
// returns false from then on.
bool CFfMoviePlayer::_OpenVideo()
{
    _CloseVideo();
    pendingValid_ = false;
    demuxEnded_ = videoEnded_ = false;
    // A negative shownPts_ also makes RenderFrame show the first frame it gets without waiting for
    // its time.
    lastPts_ = shownPts_ = -1;
    if (shown_)
        g_ff->av_frame_unref(shown_);
    if (g_ff->avformat_open_input(&fmt_, path_.c_str(), nullptr, nullptr) < 0 ||
        g_ff->avformat_find_stream_info(fmt_, nullptr) < 0) {
        _CloseVideo();
        return false;
    }
    videoStream_ = g_ff->av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoStream_ < 0 || !(video_ = OpenDecoder(fmt_->streams[videoStream_]))) {
        _CloseVideo();
        return false;
    }
    const AVStream* st = fmt_->streams[videoStream_];
    videoBase_ = st->time_base;
    AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    // Length of one frame, the inverse of the rate: 1001/30000 gives about 0.0334 s. Without a
    // known rate, 25 frames a second is assumed.
    frameStep_ = rate.num > 0 ? static_cast<double>(rate.den) / rate.num : 1.0 / 25;
    origin_ = OriginOf(fmt_);
    // only the picture is decoded here; the sound was taken by the scan
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (static_cast<int>(i) != videoStream_)
            fmt_->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

// Decodes one frame into pending_ and sets its time. The caller must have used up the previous
// pending frame, which is overwritten. The loop asks the decoder first and feeds it a packet only
// when it answers EAGAIN, so that packet is not refused for a full queue.
bool CFfMoviePlayer::_NextVideoFrame()
{
    if (!video_ || videoEnded_)
        return false;
    for (;;) {
        int r = g_ff->avcodec_receive_frame(video_, pending_);
        if (r == 0) {
            int64_t ts = pending_->best_effort_timestamp;
            // A frame without a time stamp follows the last one by one step. For the very first
            // that is -1 + 0.04 = -0.96, which the clamp below raises to 0; the next such frame
            // gets 0.04.
            double pts = ts != AV_NOPTS_VALUE ? Seconds(ts, videoBase_) - origin_ : lastPts_ + frameStep_;
            if (pts <= lastPts_)
                pts = lastPts_ + frameStep_ / 1000;   // keep time moving forward
            pendingPts_ = std::max(pts, 0.0);
            lastPts_ = pendingPts_;
            pendingValid_ = true;
            ++framesDecoded_;
            return true;
        }
        // The end of the stream and a decoding error are treated alike: the video is over.
        if (r != AVERROR(EAGAIN)) {
            videoEnded_ = true;
            return false;
        }
        if (demuxEnded_) {
            // the flush was sent and the decoder still wants input: nothing more comes
            videoEnded_ = true;
            return false;
        }
        if (g_ff->av_read_frame(fmt_, packet_) < 0) {
            // The null packet starts the flush; the loop goes on so that the frames held back for
            // reordering still come out.
            demuxEnded_ = true;
            g_ff->avcodec_send_packet(video_, nullptr);
            continue;
        }
        if (packet_->stream_index == videoStream_)
            g_ff->avcodec_send_packet(video_, packet_);   // a damaged packet is skipped
        g_ff->av_packet_unref(packet_);
    }
}

bool CFfMoviePlayer::_Draw(const AVFrame* f, CPixelSurface* target)
{
    if (!target || f->width <= 0 || f->height <= 0)
        return false;
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (target->Lock(&bits, &pitch) != TB_OK)
        return false;
    // A target smaller than 640x480 gets the whole picture scaled down to fit, not a cropped one.
    int w = std::min(kMovieWidth, target->Width()), h = std::min(kMovieHeight, target->Height());
    // The scaler is reused while sizes and formats stay the same and replaced when one changes, so
    // the target may differ from call to call.
    sws_ = g_ff->sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                PixelFormatOf(target->Format()), SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool ok = false;
    if (sws_) {
        uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
        int dstPitch[4] = {pitch, 0, 0, 0};
        ok = g_ff->sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstPitch) > 0;
    }
    target->Unlock();
    return ok;
}

// Moves every due frame through shown_ and draws just the last. With frames at 0, 0.04, 0.08 and
// 0.12 and a position of 0.1, the one at 0.08 is drawn and 0.12 stays pending. A second call at
// the same position returns false and leaves the target as it is.
bool CFfMoviePlayer::RenderFrame(CPixelSurface* target)
{
    double pos = _Position();
    bool due = false;
    for (;;) {
        if (!pendingValid_ && !_NextVideoFrame())
            break;
        // the first picture shows at once, even when its time stamp lies a little later
        if (pendingPts_ > pos + 1e-6 && shownPts_ >= 0)
            break;
        // Moving a reference overwrites the destination without releasing it, so the old picture
        // must be let go first.
        g_ff->av_frame_unref(shown_);
        g_ff->av_frame_move_ref(shown_, pending_);
        shownPts_ = pendingPts_;
        pendingValid_ = false;
        due = true;
    }
    return due && _Draw(shown_, target);
}

void CFfMoviePlayer::_SeekAudio(double seconds)
{
    if (!audio_ || audioBytesPerSecond_ == 0)
        return;
    uint64_t at = static_cast<uint64_t>(seconds * audioBytesPerSecond_);
    // Rounds down to a whole sample block; starting inside one would mix up bytes and channels.
    // With 4-byte blocks, offset 176401 becomes 176400.
    at -= at % audioBlock_;
    if (at < audio_->Size())
        audio_->SetCurrentPosition(static_cast<uint32_t>(at));
}

// The packet and frames must exist before _NextVideoFrame runs. Whatever a failed step leaves
// behind is released by the destructor. On success the first frame is already pending.
bool CFfMoviePlayer::Open(const std::string& path)
{
    path_ = path;
    packet_ = g_ff->av_packet_alloc();
    pending_ = g_ff->av_frame_alloc();
    shown_ = g_ff->av_frame_alloc();
    if (!packet_ || !pending_ || !shown_)
        return false;
    if (!_Scan(path) || !_OpenVideo())
        return false;
    // a file whose picture cannot be decoded does not open
    return _NextVideoFrame();
}

}  // namespace

std::unique_ptr<CMoviePlayer> OpenMovieFile(CPlatform& platform, const std::string& path)
{
    // A null table means the libraries could not be had; returning here keeps a player from being
    // built without them.
    g_ff = FfmpegLibrary();
    if (!g_ff)
        return nullptr;
    g_ff->av_log_set_level(AV_LOG_QUIET);
    auto p = std::make_unique<CFfMoviePlayer>(platform);
    if (!p->Open(path))
        return nullptr;
    return p;
}

const bool kMoviePlayerBuiltIn = true;
