#include "sound/DSBCStaticOgg.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/OggSource.h"
#include "sound/SoundTrace.h"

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

int CDSBCStaticOgg::DecodeAll(uint8_t* dst, int n)
{
    OggVorbis_File vf;
    if (!OggOpen(region_, vf))
        return 0;
    char scratch[4096];
    int done = 0;
    int result = 1;
    while (done < n) {
        long r = ov_read(&vf, scratch, sizeof scratch, 0, 2, 1, nullptr);
        if (r == 0)
            break;
        if (r < 0) {
            result = 0;
            break;
        }
        int take = std::min<int>(static_cast<int>(r), n - done);
        std::memcpy(dst + done, scratch, size_t(take));
        done += take;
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
    return _FillNewBuffer(ctx, _WholeBlocks(dataBytes_), "Ogg データの読み込みに失敗しました",
                            [this](uint8_t* p, int n) { return region_.Seek(dataStart_, 0) && DecodeAll(p, n) != 0; });
}
