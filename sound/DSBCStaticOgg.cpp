#include "sound/DSBCStaticOgg.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/OggSource.h"
#include "sound/SoundTrace.h"

namespace {
// What is reserved up front at most; a longer sound grows as it decodes.
constexpr size_t kDecodeHint = size_t(2) << 20;
// The largest decoded sound a buffer takes (about 25 minutes of 44.1 kHz stereo).
constexpr size_t kMaxDecodedBytes = size_t(0x0FFFFFFF) & ~size_t(3);
}  // namespace

int CDSBCStaticOgg::LoadSoundInfo(CArcStream* stream, int64_t size)
{
    static const char* ctx = "CDSBCStaticOgg::LoadSoundInfo";
    if (!region_.Attach(stream, size)) {
        DebugTraceAt(ctx, "サウンドファイルのアサインに失敗しました");
        return 0;
    }
    region_.Seek(0, 0);
    int64_t bytes = 0;
    if (!ReadOggInfo(region_, format_, bytes)) {
        DebugTraceAt(ctx, "指定されたファイルはサウンドファイルではありません");
        region_.Close();
        return 0;
    }
    dataBytes_ = static_cast<int>(std::min<int64_t>(bytes, INT_MAX));
    dataStart_ = 0;
    regionSize_ = region_.Size();
    return 1;
}

int CDSBCStaticOgg::DecodeAll(std::vector<uint8_t>& out, size_t limit)
{
    out.clear();
    OggVorbis_File vf;
    if (!OggOpen(region_, vf))
        return 0;
    // the length the stream claims is only a hint: its last page may say anything
    out.reserve(std::min<size_t>(std::max<int64_t>(dataBytes_, 0), std::min<size_t>(limit, kDecodeHint)));
    char scratch[4096];
    int result = 1;
    while (out.size() < limit) {
        long r = ov_read(&vf, scratch, sizeof scratch, 0, 2, 1, nullptr);
        if (r == 0)
            break;
        if (r < 0) {
            result = 0;
            break;
        }
        size_t take = std::min<size_t>(size_t(r), limit - out.size());
        out.insert(out.end(), scratch, scratch + take);
    }
    ov_clear(&vf);
    return result;
}

int CDSBCStaticOgg::LoadSound(CArcStream* stream, int64_t size, CArcStream*, int64_t)
{
    static const char* ctx = "CDSBCStaticOgg::LoadSound";
    Destroy();
    if (!LoadSoundInfo(stream, size)) {
        Destroy();
        return 0;
    }
    // decoded first, so the buffer has the sound's real size and the voice wait its real length
    std::vector<uint8_t> pcm;
    if (!region_.Seek(dataStart_, 0) || !DecodeAll(pcm, kMaxDecodedBytes)) {
        DebugTraceAt(ctx, "Ogg データの読み込みに失敗しました");
        Destroy();
        return 0;
    }
    dataBytes_ = static_cast<int>(pcm.size());
    return _FillNewBuffer(ctx, _WholeBlocks(dataBytes_), "Ogg データの読み込みに失敗しました", [&](uint8_t* p, int n) {
        std::memcpy(p, pcm.data(), std::min<size_t>(size_t(n), pcm.size()));
        return true;
    });
}
