/*
 * Builds WAVE files in memory as byte strings, reads them back, encodes Ogg Vorbis when the build
 * has the encoder, and makes test signals. The WAVE side is layered: little-endian helpers feed
 * the chunk and format builders, whose results are joined behind the RIFF head. Samples are
 * interleaved throughout, one value per channel for each frame. No state is kept between calls,
 * and the parser and the encoder reset their out parameter first.
 */
#include "kit/SoundWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#ifdef TB_HAVE_VORBISENC
#include <vorbis/vorbisenc.h>
#endif

static void PutLe16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

static void PutLe32(std::string& s, uint32_t v)
{
    PutLe16(s, v & 0xFFFF);
    PutLe16(s, v >> 16);
}

static uint32_t Le32(const char* p)
{
    auto* b = reinterpret_cast<const uint8_t*>(p);
    // The top byte is widened to unsigned before the shift, as a byte of 128 or more shifted by 24
    // would run into the sign bit of int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
}

static uint16_t Le16(const char* p)
{
    auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint16_t(b[0] | (b[1] << 8));
}

std::string RiffChunk(std::string_view tag, std::string_view bytes, bool padOdd)
{
    std::string s(tag.substr(0, 4));
    // A short tag is filled up with spaces, so the chunk head stays at eight bytes.
    s.resize(4, ' ');
    // The stored length leaves out the pad byte: 5 bytes of data store a 5 but take up 6, which
    // makes a chunk of 14 bytes with its head.
    PutLe32(s, uint32_t(bytes.size()));
    s.append(bytes);
    if (padOdd && (bytes.size() & 1))
        s.push_back('\0');
    return s;
}

std::string WaveFormatBody(int channels, int rate, int bits, int formatTag)
{
    std::string s;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate below becomes
    // 176400.
    int block = channels * bits / 8;
    PutLe16(s, uint32_t(formatTag));
    PutLe16(s, uint32_t(channels));
    PutLe32(s, uint32_t(rate));
    PutLe32(s, uint32_t(rate * block));
    PutLe16(s, uint32_t(block));
    PutLe16(s, uint32_t(bits));
    return s;
}

std::string RiffWave(std::string_view chunks)
{
    std::string s = "RIFF";
    // The RIFF length counts what follows it, which is the four letters WAVE plus the chunks.
    PutLe32(s, uint32_t(4 + chunks.size()));
    s += "WAVE";
    s.append(chunks);
    return s;
}

std::string BuildWave(int channels, int rate, int bits, std::string_view pcm)
{
    return RiffWave(RiffChunk("fmt ", WaveFormatBody(channels, rate, bits)) + RiffChunk("data", pcm));
}

std::string BuildWave16(int channels, int rate, const std::vector<int16_t>& interleaved)
{
    std::string pcm;
    pcm.reserve(interleaved.size() * 2);
    for (int16_t v : interleaved)
        PutLe16(pcm, uint16_t(v));
    return BuildWave(channels, rate, 16, pcm);
}

std::vector<int16_t> WaveData::Samples16() const
{
    std::vector<int16_t> v(pcm.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int16_t(Le16(pcm.data() + 2 * i));
    return v;
}

bool ParseWave(std::string_view f, WaveData& out)
{
    out = WaveData{};
    if (f.size() < 12 || f.substr(0, 4) != "RIFF" || f.substr(8, 4) != "WAVE")
        return false;
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= f.size()) {
        std::string_view tag = f.substr(at, 4);
        uint32_t len = Le32(f.data() + at + 4);
        at += 8;
        // A length that runs past the end of the file is cut to what is there, so a truncated data
        // chunk still yields the samples it has.
        size_t avail = std::min<size_t>(len, f.size() - at);
        if (tag == "fmt " && avail >= 16) {
            if (Le16(f.data() + at) != 1)
                return false;
            out.channels = Le16(f.data() + at + 2);
            out.rate = int(Le32(f.data() + at + 4));
            out.bits = Le16(f.data() + at + 14);
            haveFormat = true;
        } else if (tag == "data") {
            out.pcm.assign(f.substr(at, avail));
            // The data chunk ends the walk, so "fmt " has to come before it; otherwise the result
            // is false although pcm has been filled.
            return haveFormat;
        }
        // The pad byte after an odd length is stepped over here, because the length does not count
        // it.
        at += avail + (len & 1);
    }
    return false;
}

bool HaveOggEncoder()
{
#ifdef TB_HAVE_VORBISENC
    return true;
#else
    return false;
#endif
}

bool EncodeOgg(int channels, int rate, const std::vector<int16_t>& pcm, float quality, std::string& out)
{
    out.clear();
#ifdef TB_HAVE_VORBISENC
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // a fixed serial keeps fixtures byte-identical from run to run
    ogg_stream_init(&os, 0x54414D42);
    ogg_packet hdr, hdrComm, hdrCode;
    vorbis_analysis_headerout(&vd, &vc, &hdr, &hdrComm, &hdrCode);
    ogg_stream_packetin(&os, &hdr);
    ogg_stream_packetin(&os, &hdrComm);
    ogg_stream_packetin(&os, &hdrCode);
    ogg_page og;
    // Flushing closes the page that holds the headers, so the audio packets begin on a new page,
    // as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &og)) {
        out.append(reinterpret_cast<char*>(og.header), size_t(og.header_len));
        out.append(reinterpret_cast<char*>(og.body), size_t(og.body_len));
    }
    // An incomplete last frame is dropped: 5 stereo samples make 2 frames.
    const size_t frames = pcm.size() / size_t(channels);
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min<size_t>(1024, frames - at);
        if (n == 0) {
            // Writing zero frames tells the encoder that the input has ended. With 2500 frames the
            // passes take 1024, 1024, 452 and then 0.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = pcm[(at + i) * size_t(channels) + size_t(c)] / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        // One write may complete no block or several, so everything that is ready is drained
        // before more input goes in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    out.append(reinterpret_cast<char*>(og.header), size_t(og.header_len));
                    out.append(reinterpret_cast<char*>(og.body), size_t(og.body_len));
                    if (ogg_page_eos(&og))
                        eos = true;
                }
            }
        }
        // When the last pass brought out no end-of-stream page, the rest is flushed and the loop
        // is ended by hand; otherwise it would go on with n at 0.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &og)) {
                out.append(reinterpret_cast<char*>(og.header), size_t(og.header_len));
                out.append(reinterpret_cast<char*>(og.body), size_t(og.body_len));
            }
            eos = true;
        }
    }
    // Cleared in the reverse order of set-up; vi goes last because vd refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return !out.empty();
#else
    (void)channels, (void)rate, (void)pcm, (void)quality;
    return false;
#endif
}

std::vector<int16_t> SineWave(int channels, int rate, double hz, int frames, int amplitude)
{
    std::vector<int16_t> v(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        auto s = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * size_t(channels) + size_t(c)] = s;
    }
    return v;
}

std::vector<int16_t> CountingSamples(int channels, int frames, int first)
{
    std::vector<int16_t> v(size_t(frames) * size_t(channels));
    // The first channel counts up and the others count down, so the channels can be told apart.
    // The cast through uint16_t wraps: 40000 becomes -25536.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * size_t(channels) + size_t(c)] = int16_t(uint16_t((first + i) * (c ? -1 : 1)));
    return v;
}
