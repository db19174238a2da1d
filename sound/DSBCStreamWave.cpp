/*
 * Supplies the ring with sound data from two bounded regions: region_ runs through the intro once,
 * regionB_ through the main part, going back to its first byte while loop_ is 1. The load methods
 * go through LoadSoundInfo, which leaves one stream's format and data bounds in the members, then
 * place the regions and build the ring. The read methods keep no position of their own but ask the
 * region, so nothing else may move it between reads.
 */
#include "sound/DSBCStreamWave.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sound/RiffParser.h"
#include "sound/SoundTrace.h"

static const char* kWaveReadFailure = "WAVE データの読み込みに失敗しました";

int CDSBCStreamWave::LoadSoundInfo(CArcStream* stream, int64_t size)
{
    static const char* ctx = "CDSBCStreamWave::LoadSoundInfo";
    if (!regionB_.Attach(stream, size)) {
        DebugTraceAt(ctx, "サウンドファイルのオープンに失敗しました");
        return 0;
    }
    RiffInfo info;
    if (!ParseRiffWave(regionB_, info, ctx))
        return 0;
    format_ = info.format;
    mainDataStart_ = info.dataStart;
    // reads and seeks go by whole frames: a stray byte after the last frame would shift every
    // loop (and the main part after the intro) by half a sample
    int64_t block = format_.blockAlign > 0 ? format_.blockAlign : 1;
    // With blockAlign 4 and data from 44 to 1047, 1003 bytes become 250 frames, so the end moves
    // to 1044.
    mainDataEnd_ = info.dataStart + (info.dataEnd - info.dataStart) / block * block;
    dataBytes_ = static_cast<int>(std::min<int64_t>(mainDataEnd_ - mainDataStart_, INT_MAX));
    return 1;
}

void CDSBCStreamWave::ClearSoundInfo()
{
    _ClearStreams();
    mainDataStart_ = mainDataEnd_ = introDataStart_ = introDataEnd_ = 0;
}

void CDSBCStreamWave::CloseSoundFile()
{
    region_.Close();
    regionB_.Close();
}

int CDSBCStreamWave::_LoadSoundInfoFromLoop()
{
    static const char* ctx = "CDSBCStreamWave::_LoadSoundInfoFromLoop";
    if (!LoadSoundInfo(mainStream_, mainSize_))
        return 0;
    streaming_ = 1;
    endSegment_ = 15;
    writeSegment_ = 0;
    step_ = kStepLoop;
    regionB_.Seek(mainDataStart_, 0);
    return _BuildRing(ctx, false, kWaveReadFailure);
}

int CDSBCStreamWave::_LoadSoundInfoFromIntro()
{
    static const char* ctx = "CDSBCStreamWave::_LoadSoundInfoFromIntro";
    if (!LoadSoundInfo(introStream_, introSize_))
        return 0;
    // The first call left the intro's bounds and format in the main members; they are saved before
    // the second call overwrites them.
    introDataStart_ = mainDataStart_;
    introDataEnd_ = mainDataEnd_;
    WaveFormatEx introFormat = format_;
    if (!LoadSoundInfo(mainStream_, mainSize_))
        return 0;
    const WaveFormatEx& f = format_;
    if (f.formatTag != introFormat.formatTag || f.channels != introFormat.channels ||
        f.samplesPerSec != introFormat.samplesPerSec || f.avgBytesPerSec != introFormat.avgBytesPerSec ||
        f.blockAlign != introFormat.blockAlign || f.bitsPerSample != introFormat.bitsPerSample) {
        DebugTraceAt(ctx, "イントロ箇所とループ箇所のフォーマットが違います");
        Destroy();
        return 0;
    }
    // Attach takes the stream's current position as its start. That is right only now: moving
    // regionB_ to the main stream closed it on the intro and sought the intro back.
    if (!region_.Attach(introStream_, introSize_)) {
        Destroy();
        return 0;
    }
    streaming_ = 1;
    endSegment_ = 15;
    writeSegment_ = 0;
    step_ = kStepIntro;
    regionB_.Seek(mainDataStart_, 0);
    region_.Seek(introDataStart_, 0);
    return _BuildRing(ctx, true, kWaveReadFailure);
}

// Returns fewer than n bytes at the intro's end, 0 once it is used up and -1 when a read fails.
int CDSBCStreamWave::_ReadDataFromIntro(uint8_t* dst, int n)
{
    int64_t r = introDataEnd_ - region_.Tell();
    if (n >= r) {
        if (r <= 0)
            return 0;
        return region_.Read(dst, r) ? static_cast<int>(r) : -1;
    }
    return region_.Read(dst, n) ? n : -1;
}

// Fills dst across the loop point: for n 22050 with 10000 bytes left it reads 10000, rewinds and
// reads 12050 more. Without looping it returns the short count and sets ended_, so later calls
// give 0.
int CDSBCStreamWave::_ReadDataFromLoop(uint8_t* dst, int n)
{
    if (ended_ == 1)
        return 0;
    int total = 0;
    bool readSinceRewind = true;
    while (n > 0) {
        int64_t r = mainDataEnd_ - regionB_.Tell();
        if (n < r)
            return regionB_.Read(dst, n) ? total + n : -1;
        if (r > 0) {
            if (!regionB_.Read(dst, r))
                return -1;
            total += static_cast<int>(r);
            dst += r;
            n -= static_cast<int>(r);
            readSinceRewind = true;
        }
        if (loop_ != 1) {
            ended_ = 1;
            break;
        }
        if (!readSinceRewind)
            break;   // an empty main part would loop for ever
        regionB_.Seek(mainDataStart_, 0);
        DebugDetailAt("CDSBCStreamWave::_ReadDataFromLoop", "Wave データの先頭へシークしました");
        readSinceRewind = false;
    }
    return total;
}
