/*
 * Loads a RIFF wave whole into one buffer. LoadSoundInfo finds the format and the span of the
 * sample data; LoadSound sizes the buffer from that span and reads the samples straight into it
 * from the region.
 */
#include "sound/DSBCStaticWave.h"

#include <algorithm>
#include <climits>

#include "sound/RiffParser.h"
#include "sound/SoundTrace.h"

namespace {
// 0x0FFFFFFC, a multiple of four, so the cut does not split a 16-bit stereo frame.
constexpr int64_t kMaxStaticBytes = int64_t(0x0FFFFFFF) & ~int64_t(3);
}  // namespace

int CDSBCStaticWave::LoadSoundInfo(CArcStream* stream, int64_t size)
{
    static const char* ctx = "CDSBCStaticWave::LoadSoundInfo";
    if (!region_.Attach(stream, size)) {
        DebugTraceAt(ctx, "サウンドファイルのオープンに失敗しました");
        return 0;
    }
    RiffInfo info;
    if (!ParseRiffWave(region_, info, ctx))
        return 0;
    format_ = info.format;
    dataStart_ = info.dataStart;
    dataEnd_ = info.dataEnd;
    // a static buffer holds what a decoded Ogg sound may: a longer one is cut there, whatever
    // its member (up to 4 GiB) claims
    dataBytes_ = static_cast<int>(std::min<int64_t>(info.dataEnd - info.dataStart, kMaxStaticBytes));
    return 1;
}

int CDSBCStaticWave::LoadSound(CArcStream* stream, int64_t size, CArcStream*, int64_t)
{
    static const char* ctx = "CDSBCStaticWave::LoadSound";
    Destroy();
    if (!LoadSoundInfo(stream, size)) {
        Destroy();
        return 0;
    }
    return _FillNewBuffer(ctx, _WholeBlocks(dataBytes_), "WAVE データの読み込みに失敗しました", [this](uint8_t* p, int n) {
        // A buffer larger than the data is read only up to dataBytes_; with no data, the seek
        // alone decides.
        int64_t want = std::min<int64_t>(n, dataBytes_);
        return region_.Seek(dataStart_, 0) && (want <= 0 || region_.Read(p, want));
    });
}
