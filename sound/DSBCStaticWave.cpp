#include "sound/DSBCStaticWave.h"

#include <algorithm>
#include <climits>

#include "sound/RiffParser.h"
#include "sound/SoundTrace.h"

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
    dataBytes_ = static_cast<int>(std::min<int64_t>(info.dataEnd - info.dataStart, INT_MAX));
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
    int block = format_.blockAlign;
    int64_t n64 = (int64_t(dataBytes_) + block - 1) / block * block;
    int n = n64 > INT_MAX ? 0 : static_cast<int>(n64);
    if (!CreateBuffer(n, format_)) {
        DebugTraceAt(ctx, "DirectSoundBuffer の作成に失敗しました");
        Destroy();
        return 0;
    }
    bufferBytes_ = n;
    void* p1 = nullptr;
    uint32_t n1 = 0;
    if (buffer_->Lock(0, 0, &p1, &n1, nullptr, nullptr, kAudioLockEntireBuffer) != TB_OK) {
        DebugTraceAt(ctx, "DirectSoundBuffer の Lock に失敗しました");
        Destroy();
        return 0;
    }
    if (int(n1) != n)
        DebugTraceAt(ctx, "Lock 出来たサイズと書き込むサイズが違います");
    // the rounding bytes past the data stay silent
    int64_t want = std::min<int64_t>(n1, dataBytes_);
    if (!region_.Seek(dataStart_, 0) || (want > 0 && !region_.Read(p1, want))) {
        DebugTraceAt(ctx, "WAVE データの読み込みに失敗しました");
        buffer_->Unlock(p1, n1, nullptr, 0);
        Destroy();
        return 0;
    }
    if (buffer_->Unlock(p1, n1, nullptr, 0) != TB_OK) {
        DebugTraceAt(ctx, "DirectSoundBuffer の Unlock に失敗しました");
        Destroy();
        return 0;
    }
    return 1;
}
