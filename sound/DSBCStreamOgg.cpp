/*
 * Streams Ogg Vorbis through the ring, with an optional intro before the main part. One of the two
 * _LoadSoundInfoFrom methods opens the decoders and builds the ring; the two _ReadData methods
 * supply its PCM. Both readers decode into decode_ and share one leftover there, so bytes decoded
 * past the end of one request open the next, whichever reader serves it.
 */
#include "sound/DSBCStreamOgg.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/OggSource.h"
#include "sound/SoundTrace.h"

static const char* kOggReadFailure = "Ogg データの読み込みに失敗しました";

// Works on regionB_ for either part, so a second call replaces the region, format_ and dataBytes_
// of the first.
int CDSBCStreamOgg::LoadSoundInfo(CArcStream* stream, int64_t size)
{
    static const char* ctx = "CDSBCStreamOgg::LoadSoundInfo";
    if (!regionB_.Attach(stream, size)) {
        DebugTraceAt(ctx, "サウンドファイルのオープンに失敗しました");
        return 0;
    }
    regionB_.Seek(0, 0);
    int64_t bytes = 0;
    if (!ReadOggInfo(regionB_, format_, bytes)) {
        DebugTraceAt(ctx, "指定されたファイルはサウンドファイルではありません");
        regionB_.Close();
        return 0;
    }
    dataBytes_ = static_cast<int>(std::min<int64_t>(bytes, INT_MAX));
    return 1;
}

void CDSBCStreamOgg::_ClearDecoders()
{
    // The flags keep ov_clear away from a decoder that is not open, so a repeated call does
    // nothing.
    if (introOpen_)
        ov_clear(&introVf_);
    if (mainOpen_)
        ov_clear(&mainVf_);
    introOpen_ = mainOpen_ = false;
}

void CDSBCStreamOgg::ClearSoundInfo()
{
    // Must come before the zeroing below, which would lose the memory an open decoder holds.
    _ClearDecoders();
    std::memset(&introVf_, 0, sizeof introVf_);
    std::memset(&mainVf_, 0, sizeof mainVf_);
    _ClearStreams();
    introStart_ = introBytes_ = 0;
    std::memset(decode_, 0, sizeof decode_);
    leftOver_ = nullptr;
    leftOverBytes_ = 0;
}

void CDSBCStreamOgg::CloseSoundFile()
{
    // The decoders read through the regions, so they go first.
    _ClearDecoders();
    region_.Close();
    regionB_.Close();
}

int CDSBCStreamOgg::_LoadSoundInfoFromLoop()
{
    static const char* ctx = "CDSBCStreamOgg::_LoadSoundInfoFromLoop";
    _ClearDecoders();   // a decoder of an earlier play is not opened twice
    if (!LoadSoundInfo(mainStream_, mainSize_))
        return 0;
    regionB_.Seek(0, 0);
    if (!OggOpen(regionB_, mainVf_)) {
        Destroy();
        return 0;
    }
    mainOpen_ = true;
    streaming_ = 1;
    endSegment_ = 15;
    writeSegment_ = 0;
    step_ = kStepLoop;
    return _BuildRing(ctx, false, kOggReadFailure);
}

// Measures the intro first and the main part second, which leaves format_, dataBytes_ and regionB_
// describing the main part; region_ is then attached to the intro for its own decoder.
int CDSBCStreamOgg::_LoadSoundInfoFromIntro()
{
    static const char* ctx = "CDSBCStreamOgg::_LoadSoundInfoFromIntro";
    _ClearDecoders();
    if (!LoadSoundInfo(introStream_, introSize_))
        return 0;
    introStart_ = 0;
    introBytes_ = regionB_.Size();
    WaveFormatEx introFormat = format_;
    if (!LoadSoundInfo(mainStream_, mainSize_))
        return 0;
    const WaveFormatEx& f = format_;
    if (f.formatTag != introFormat.formatTag || f.channels != introFormat.channels ||
        f.samplesPerSec != introFormat.samplesPerSec || f.avgBytesPerSec != introFormat.avgBytesPerSec ||
        f.blockAlign != introFormat.blockAlign || f.bitsPerSample != introFormat.bitsPerSample)
        DebugTraceAt(ctx, "イントロ箇所とループ箇所のフォーマットが違います");   // played in the main format
    if (!region_.Attach(introStream_, introSize_))
        return 0;
    region_.Seek(introStart_, 0);
    if (!OggOpen(region_, introVf_)) {
        Destroy();
        return 0;
    }
    introOpen_ = true;
    regionB_.Seek(0, 0);
    if (!OggOpen(regionB_, mainVf_)) {
        Destroy();
        return 0;
    }
    mainOpen_ = true;
    streaming_ = 1;
    endSegment_ = 15;
    writeSegment_ = 0;
    step_ = kStepIntro;
    if (RingBytes() != kRingBytes)
        DebugTraceAt(ctx, "バッファのアライメント調整を行います");
    return _BuildRing(ctx, true, kOggReadFailure);
}

// Moves the caller's dst and n past what it copies: with 1000 bytes left over and n 22050, it
// returns 1000 and leaves n at 21050. Afterwards either nothing is left over or n is 0, so the
// caller's next ov_read cannot overwrite pending bytes in decode_.
int CDSBCStreamOgg::_TakeLeftOver(uint8_t*& dst, int& n)
{
    int take = std::min(leftOverBytes_, n);
    if (take > 0) {
        std::memcpy(dst, leftOver_, size_t(take));
        dst += take;
        n -= take;
        leftOver_ += take;
        leftOverBytes_ -= take;
    }
    if (leftOverBytes_ == 0)
        leftOver_ = nullptr;
    return take > 0 ? take : 0;
}

int CDSBCStreamOgg::_ReadDataFromIntro(uint8_t* dst, int n)
{
    int total = _TakeLeftOver(dst, n);
    if (!introOpen_)
        return total;
    while (n > 0) {
        // The arguments 0, 2, 1 ask for little-endian signed 16-bit samples. Zero means the end
        // and a negative result an error; both end the intro.
        long r = ov_read(&introVf_, decode_, sizeof decode_, 0, 2, 1, nullptr);
        if (r <= 0)
            break;   // the intro has ended
        int take = std::min<int>(static_cast<int>(r), n);
        std::memcpy(dst, decode_, size_t(take));
        dst += take;
        n -= take;
        total += take;
        // True only on the last pass: r 3000 with n 1000 keeps 2000 for the next call.
        if (take < r) {
            leftOver_ = decode_ + take;
            leftOverBytes_ = static_cast<int>(r) - take;
        }
    }
    return total;
}

int CDSBCStreamOgg::_ReadDataFromLoop(uint8_t* dst, int n)
{
    static const char* ctx = "CDSBCStreamOgg::_ReadDataFromLoop";
    if (ended_ == 1)
        return 0;
    int total = _TakeLeftOver(dst, n);
    if (!mainOpen_)
        return total;
    // Starts true so that the first end met may rewind; a second end with nothing decoded in
    // between gives up.
    bool readSinceRewind = true;
    while (n > 0) {
        long r = ov_read(&mainVf_, decode_, sizeof decode_, 0, 2, 1, nullptr);
        if (r <= 0) {
            // Without looping, the bytes gathered so far are still returned, and later calls give
            // 0 while ended_ stays 1. With looping, decoding goes on from the start within the
            // same request, so the seam leaves no gap.
            if (loop_ != 1) {
                ended_ = 1;
                break;
            }
            if (!readSinceRewind)
                break;   // nothing decodes after a rewind: do not spin
            if (ov_pcm_seek(&mainVf_, 0) != 0) {
                DebugTraceAt(ctx, "OggVorbis データのシークに失敗しました");
                break;
            }
            DebugDetailAt(ctx, "OggVorbis データの先頭へシークしました");
            readSinceRewind = false;
            continue;
        }
        readSinceRewind = true;
        int take = std::min<int>(static_cast<int>(r), n);
        std::memcpy(dst, decode_, size_t(take));
        dst += take;
        n -= take;
        total += take;
        if (take < r) {
            leftOver_ = decode_ + take;
            leftOverBytes_ = static_cast<int>(r) - take;
        }
    }
    return total;
}

namespace {
struct GuardedStep {
    CDSBCStreamOgg* self;
    int (*run)(CDSBCStreamOgg*);
    int result;
};
}  // namespace

int CDSBCStreamOgg::OnStreaming()
{
    struct Call {
        static void Run(void* p)
        {
            auto* g = static_cast<GuardedStep*>(p);
            g->result = g->run(g->self);
        }
    };
    // The qualified call is needed: s->OnStreaming() would dispatch back to this override and
    // recurse.
    GuardedStep g{this, [](CDSBCStreamOgg* s) { return s->CDSBCStream::OnStreaming(); }, 0};
    if (!CallWithFaultGuard(&Call::Run, &g)) {
        DebugTraceAt("CDSBCStreamOgg::OnStreaming", "アクセス保護違反が発生しました。");
        return 0;
    }
    return g.result;
}
