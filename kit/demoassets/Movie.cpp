// The opening movie: eight seconds of our own animation (a night sky drifting past, a ring of
// jingles turning, the title fading in) with a short synthesised jingle, encoded as MPEG-1 video
// and MPEG audio layer II in an MPEG program stream. Encoders run bit-exact on one thread, so the
// file is the same on every build.
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "kit/demoassets/Output.h"

namespace {

// Width and height must stay even, because ToYuv averages 2x2 blocks for chroma. Jingle writes out
// the same eight seconds by hand, so a longer kFrames would outlast the sound.
constexpr int kW = 640, kH = 480, kFps = 25, kFrames = 8 * kFps, kRate = 44100;

// Owns what MakeMovie allocates through it, so an early return releases the contexts and closes
// the file. The two streams belong to oc and go with it, which is why the destructor doesn't free
// them.
struct Encoder {
    AVFormatContext* oc = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVCodecContext* vc = nullptr;
    AVCodecContext* ac = nullptr;
    AVPacket* pkt = nullptr;
    std::string error;

    ~Encoder()
    {
        if (vc) avcodec_free_context(&vc);
        if (ac) avcodec_free_context(&ac);
        if (pkt) av_packet_free(&pkt);
        if (oc) {
            // The file handle must be closed first: avformat_free_context doesn't close pb, and
            // the pointer to it is lost once oc is gone.
            if (oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    // Moves finished packets from an encoder into the file. One frame may yield no packet or
    // several, so it loops until the encoder wants more input (EAGAIN) or has been emptied (EOF);
    // both count as success.
    bool Drain(AVCodecContext* c, AVStream* s)
    {
        while (true) {
            int r = avcodec_receive_packet(c, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) { error = "encoder failed"; return false; }
            // The encoder counts in its own time base, while the muxer may pick another for the
            // stream when the header is written. With 1/90000, video pts 1 at 1/25 becomes 3600.
            av_packet_rescale_ts(pkt, c->time_base, s->time_base);
            pkt->stream_index = s->index;
            // This call takes over the packet's data and leaves pkt blank, so the same packet can
            // be reused on the next turn without an unref.
            if (av_interleaved_write_frame(oc, pkt) < 0) { error = "write failed"; return false; }
        }
    }
    // A null frame tells the encoder that input has ended, and Drain then collects what it still
    // held back. Draining after each send keeps room for the next frame.
    bool Send(AVCodecContext* c, AVStream* s, AVFrame* f)
    {
        if (avcodec_send_frame(c, f) < 0) { error = "encoder refused a frame"; return false; }
        return Drain(c, s);
    }
};

void ToYuv(const Canvas& c, AVFrame* f)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float* p = c.At(x, y);
            float r = Clamp01(p[0]) * 255, g = Clamp01(p[1]) * 255, b = Clamp01(p[2]) * 255;
            // Video-range luma: black gives 16 and white gives 16 + 0.859 * 255, about 235, so the
            // byte can't overflow. Rows are addressed through linesize because they may be padded
            // beyond the picture width.
            f->data[0][y * f->linesize[0] + x] = uint8_t(std::lround(16 + 0.257f * r + 0.504f * g + 0.098f * b));
        }
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                // The low bit of k steps across and the high bit steps down, so k = 2 reads the
                // pixel below the first. Dividing by 4 while adding leaves the block's mean.
                const float* p = c.At(2 * x + (k & 1), 2 * y + (k >> 1));
                r += Clamp01(p[0]) * 255 / 4;
                g += Clamp01(p[1]) * 255 / 4;
                b += Clamp01(p[2]) * 255 / 4;
            }
            // The weights in each chroma line sum to zero, so any grey lands on 128, and full
            // colours stay within 112 of it.
            f->data[1][y * f->linesize[1] + x] = uint8_t(std::lround(128 - 0.148f * r - 0.291f * g + 0.439f * b));
            f->data[2][y * f->linesize[2] + x] = uint8_t(std::lround(128 + 0.439f * r - 0.368f * g - 0.071f * b));
        }
}

// The jingle: a rising arpeggio over a soft chord, then the ring of bells.
std::vector<float> Jingle()
{
    std::vector<float> s(size_t(kRate) * 8 * 2, 0.0f);
    // Adds one struck note to the buffer, so overlapping notes mix. It starts at t seconds and
    // lasts d; whatever would run past the end of the buffer is cut off.
    auto tone = [&](float t, float d, float f, float v, float pan) {
        size_t a = size_t(t * kRate);
        for (size_t i = 0, n = size_t(d * kRate); i < n && a + i < s.size() / 2; ++i) {
            float x = float(i) / kRate;
            // A 10 ms rise, an exponential decay and a 50 ms linear release. Without the two ramps
            // each note would start or stop with a click.
            float env = std::min(1.0f, x / 0.01f) * std::exp(-x * 2.0f) * std::min(1.0f, (d - x) / 0.05f);
            // The second sine, at 2.76 times the pitch, is not a whole harmonic and dies away
            // faster, which gives a metallic strike.
            float o = (std::sin(2 * 3.14159f * f * x) + 0.3f * std::sin(2 * 3.14159f * 2.76f * f * x) * std::exp(-x * 6)) *
                      env * v;
            // Samples are interleaved left, right. A pan of -0.4 gives the left side 0.7 and the
            // right 0.3.
            s[(a + i) * 2] += o * (1 - pan) * 0.5f;
            s[(a + i) * 2 + 1] += o * (1 + pan) * 0.5f;
        }
    };
    const float notes[8] = {392, 494, 587, 784, 659, 587, 494, 587};
    for (int i = 0; i < 8; ++i) tone(0.5f + i * 0.45f, 1.6f, notes[i], 0.25f, (i % 2) ? 0.4f : -0.4f);
    for (float f : {196.0f, 247.0f, 294.0f}) tone(0.3f, 6.5f, f, 0.12f, 0);
    // Twelve short high tones from 4.6 s, 80 ms apart, stepping left, centre, right. The last
    // starts at 5.48 s and ends at 6.68 s, well inside the buffer.
    for (int i = 0; i < 12; ++i) tone(4.6f + i * 0.08f, 1.2f, 2400 + 150.0f * (i % 5), 0.06f, (i % 3) * 0.5f - 0.5f);
    return s;
}

}   // namespace

bool MakeMovie(const std::string& path, std::string* error)
{
    av_log_set_level(AV_LOG_ERROR);
    Encoder e;
    auto fail = [&](const std::string& m) {
        if (error) *error = "op.mpg: " + m;
        return false;
    };
    // The format is named outright, so the extension of path doesn't decide the container.
    if (avformat_alloc_output_context2(&e.oc, nullptr, "mpeg", path.c_str()) < 0 || !e.oc)
        return fail("no MPEG program stream muxer");
    e.oc->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!vcodec || !acodec) return fail("MPEG-1 or MP2 encoder missing");
    e.vs = avformat_new_stream(e.oc, nullptr);
    e.as = avformat_new_stream(e.oc, nullptr);
    e.vc = avcodec_alloc_context3(vcodec);
    e.ac = avcodec_alloc_context3(acodec);
    e.pkt = av_packet_alloc();
    if (!e.vs || !e.as || !e.vc || !e.ac || !e.pkt) return fail("out of memory");

    e.vc->width = kW;
    e.vc->height = kH;
    e.vc->time_base = AVRational{1, kFps};
    e.vc->framerate = AVRational{kFps, 1};
    e.vc->pix_fmt = AV_PIX_FMT_YUV420P;
    e.vc->bit_rate = 3000000;
    e.vc->rc_max_rate = 4000000;
    e.vc->rc_buffer_size = 4000000;
    e.vc->gop_size = 12;
    // B-frames make the encoder hold pictures back and emit packets out of display order, so the
    // final flush is needed to get the last ones.
    e.vc->max_b_frames = 2;
    e.vc->thread_count = 1;
    e.vc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (e.oc->oformat->flags & AVFMT_GLOBALHEADER) e.vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.vc, vcodec, nullptr) < 0) return fail("cannot open the video encoder");
    // Copied only after the encoder is open, since opening it can fill in parameters the muxer
    // needs.
    avcodec_parameters_from_context(e.vs->codecpar, e.vc);
    e.vs->time_base = e.vc->time_base;

    e.ac->sample_rate = kRate;
    e.ac->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&e.ac->ch_layout, 2);
    e.ac->bit_rate = 192000;
    e.ac->time_base = AVRational{1, kRate};
    e.ac->thread_count = 1;
    e.ac->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(e.ac, acodec, nullptr) < 0) return fail("cannot open the audio encoder");
    avcodec_parameters_from_context(e.as->codecpar, e.ac);
    e.as->time_base = e.ac->time_base;

    // The file is created only once both encoders have opened, so a missing or refused encoder
    // leaves an existing file untouched.
    if (avio_open(&e.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot create the file");
    if (avformat_write_header(e.oc, nullptr) < 0) return fail("cannot write the header");

    // the picture: a wide night sky panned across, drawn once
    Canvas sky, wide(kW + 160, kH);
    PaintBackground(sky, 6);
    wide.DrawScaled(sky, 0, 0, kW + 160, kH);
    TextStyle title;
    title.face = Face::Mincho;
    title.size = 64;
    title.bold = 1.2f;
    title.colour = RGB(255, 248, 232);
    title.shadow = 3;
    Canvas titleLayer(kW, kH);
    DrawTextCentred(titleLayer, 0, 300, kW, 380, "タンバリン", title);
    TextStyle sub = title;
    sub.size = 18;
    sub.bold = 0;
    sub.face = Face::PGothic;
    DrawTextCentred(titleLayer, 0, 390, kW, 412, "Tamberin Demo", sub);

    AVFrame* vf = av_frame_alloc();
    AVFrame* af = av_frame_alloc();
    if (!vf || !af) return fail("out of memory");
    vf->format = AV_PIX_FMT_YUV420P;
    vf->width = kW;
    vf->height = kH;
    av_frame_get_buffer(vf, 0);
    af->format = AV_SAMPLE_FMT_S16;
    // The encoder sets frame_size when it opens (1152 for layer II), and each block must hold that
    // many samples.
    af->nb_samples = e.ac->frame_size;
    af->sample_rate = kRate;
    av_channel_layout_copy(&af->ch_layout, &e.ac->ch_layout);
    av_frame_get_buffer(af, 0);

    std::vector<float> audio = Jingle();
    // Both counts are in stereo pairs, not floats. Audio keeps just ahead of the picture: at frame
    // 0 the limit is 0.04 s, or 1764 pairs, so blocks starting at 0 and 1152 go out and 2304
    // waits.
    size_t audioFrames = audio.size() / 2, apos = 0;
    bool ok = true;
    for (int i = 0; i < kFrames && ok; ++i) {
        float t = float(i) / kFps;
        Canvas c(kW, kH);
        c.CopyFrom(wide, int(t * 18), 0, kW, kH, 0, 0);
        // the ring of jingles, turning and growing
        float cx = 320, cy = 190, r = 40 + 40 * Smooth(0, 3, t);
        float spin = t * 0.9f;
        c.Glow(cx, cy, r * 2.2f, RGB(255, 210, 160, 0.25f * Smooth(0, 2, t)));
        c.FillShape(cx - r - 12, cy - r - 12, cx + r + 12, cy + r + 12,
                    [&](float x, float y) { return std::fabs(SdCircle(x, y, cx, cy, r)) - 5; },
                    RGB(240, 112, 116, Smooth(0, 1.5f, t)));
        for (int k = 0; k < 8; ++k) {
            float a = spin + k * 3.14159f / 4;
            c.FillCircle(cx + r * std::cos(a), cy + r * std::sin(a), 8, RGB(250, 210, 90, Smooth(0.3f, 2, t)));
        }
        c.Draw(titleLayer, 0, 0, Smooth(4.0f, 6.0f, t));
        // fade in from black and out at the end
        float fade = Smooth(0, 0.8f, t) * (1 - Smooth(7.2f, 8.0f, t));
        for (size_t k = 0; k < c.px.size(); k += 4)
            for (int ch = 0; ch < 3; ++ch) c.px[k + size_t(ch)] *= fade;
        // The encoder may still hold a reference to the previous picture. This call gives vf its
        // own buffer in that case, so painting doesn't alter a frame waiting to be encoded.
        if (av_frame_make_writable(vf) < 0) return fail("frame not writable");
        ToYuv(c, vf);
        vf->pts = i;
        ok = e.Send(e.vc, e.vs, vf);
        // audio up to this video time
        while (ok && apos < audioFrames && double(apos) / kRate <= t + 1.0 / kFps) {
            if (av_frame_make_writable(af) < 0) return fail("frame not writable");
            int16_t* d = reinterpret_cast<int16_t*>(af->data[0]);
            for (int k = 0; k < af->nb_samples; ++k)
                for (int ch = 0; ch < 2; ++ch) {
                    size_t at = (apos + size_t(k)) * 2 + size_t(ch);
                    // 352800 pairs fill 306.25 blocks, so the 307th is completed with silence.
                    float v = at < audio.size() ? audio[at] : 0;
                    // Overlapping notes can add up to more than 1, so the sum is clamped before
                    // scaling; otherwise the 16-bit value could wrap.
                    d[k * 2 + ch] = int16_t(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 30000));
                }
            af->pts = int64_t(apos);
            apos += size_t(af->nb_samples);
            ok = e.Send(e.ac, e.as, af);
        }
    }
    // Both encoders are flushed before the trailer is written. The chain stops at the first
    // failure, so e.error keeps that message.
    ok = ok && e.Send(e.vc, e.vs, nullptr) && e.Send(e.ac, e.as, nullptr);
    av_frame_free(&vf);
    av_frame_free(&af);
    if (!ok) return fail(e.error);
    if (av_write_trailer(e.oc) < 0) return fail("cannot finish the file");
    return true;
}
