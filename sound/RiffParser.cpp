/*
 * Walks the chunks of a RIFF WAVE region up to the sample data and reports the format and the byte
 * range of the samples, as offsets in the region. The format chunk has to come before the data,
 * other chunks are skipped, and nothing behind the data header is examined. On failure the region
 * is closed, which rewinds the stream, so the caller must attach it again; on success it stays
 * open at the first sample byte.
 */
#include "sound/RiffParser.h"

#include <cstring>

#include "sound/FileRegion.h"
#include "sound/SoundTrace.h"

namespace {

// All n bytes or nothing (a chunk header cut by the region's end is not a chunk header).
bool ReadAll(CFileRegion& r, void* p, int64_t n) { return r.Remaining() >= n && r.Read(p, n); }

bool ReadLe32(CFileRegion& r, uint32_t& v)
{
    uint8_t b[4];
    if (!ReadAll(r, b, 4))
        return false;
    // Assembled by bytes, so the host's byte order does not matter; the cast keeps the top byte
    // out of an int's sign bit.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    return true;
}

// Odd chunks are followed by a pad byte; writers that leave it out exist, and a pad byte is
// always 0 while no chunk tag starts with one.
void SkipPad(CFileRegion& r, uint32_t length)
{
    if (!(length & 1) || r.Remaining() < 1)
        return;
    uint8_t pad = 0xFF;
    if (r.Read(&pad, 1) && pad != 0)
        r.Seek(-1, 1);
}

bool Playable(const WaveFormatEx& f)
{
    // blockAlign has to agree with the other fields, as frame rounding elsewhere depends on it:
    // 16-bit stereo needs 2 * 16 / 8 = 4.
    return f.formatTag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.blockAlign == f.channels * f.bitsPerSample / 8 &&
           f.samplesPerSec > 0;
}

}  // namespace

int ParseRiffWave(CFileRegion& region, RiffInfo& out, const char* ctx)
{
    out = RiffInfo{};
    char tag[4];
    uint32_t length = 0;
    region.Seek(0, 0);
    if (!ReadAll(region, tag, 4) || std::memcmp(tag, "RIFF", 4) != 0 || !ReadLe32(region, length)) {
        DebugTraceAt(ctx, "指定されたファイルはサウンドファイルではありません");
        region.Close();
        return 0;
    }
    if (!ReadAll(region, tag, 4) || std::memcmp(tag, "WAVE", 4) != 0) {
        DebugTraceAt(ctx, "WAVE チャンクが見つかりません");
        region.Close();
        return 0;
    }
    bool haveFormat = false;
    for (;;) {
        // A file without a data chunk ends here, when no full header is left.
        if (!ReadAll(region, tag, 4) || !ReadLe32(region, length)) {
            DebugTraceAt(ctx, "チャンクタグの検索に失敗しました");
            region.Close();
            return 0;
        }
        if (std::memcmp(tag, "fmt ", 4) == 0) {
            out.format = WaveFormatEx{};
            // A chunk shorter than the struct fills only its front, and the other fields keep
            // their defaults. A longer one is refused, and so is an empty one, since Read returns
            // 0 for no bytes.
            bool read = ReadAll(region, &out.format, length > sizeof(WaveFormatEx) ? sizeof(WaveFormatEx) : length);
            if (!read || length > sizeof(WaveFormatEx) || !Playable(out.format)) {
                DebugTraceAt(ctx, "このサウンドフォーマットは対応していません : [FormatTag = %ld]",
                             long(out.format.formatTag));
                region.Close();
                return 0;
            }
            haveFormat = true;
            SkipPad(region, length);
        } else if (std::memcmp(tag, "data", 4) == 0) {
            if (!haveFormat) {
                // data before any format: nothing says how to play it
                DebugTraceAt(ctx, "このサウンドフォーマットは対応していません : [FormatTag = %ld]", 0L);
                region.Close();
                return 0;
            }
            out.dataStart = region.Tell();
            int64_t bytes = length;
            // The header's length is only a claim; in a truncated file the range stops at the
            // region's end.
            if (bytes > region.Remaining())
                bytes = region.Remaining();
            out.dataEnd = out.dataStart + bytes;
            return 1;
        } else {
            // A length that leads past the end makes Seek fail, and each pass consumes at least an
            // 8-byte header, so the loop ends.
            if (!region.Seek(length, 1)) {
                DebugTraceAt(ctx, "チャンクタグの検索に失敗しました");
                region.Close();
                return 0;
            }
            SkipPad(region, length);
        }
    }
}
