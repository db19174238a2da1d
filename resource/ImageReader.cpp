/*
 * Reads "BM", "CM" and "AM" pictures from streams, loose files or the graphic archive, into caller
 * buffers, vectors or a ready in-memory bitmap. Header reading is a chain: the "AM" reader passes
 * other marks to the "CM" header read, which passes "BM" on in turn, and info_.kind then tells
 * which layout the later steps must follow. A header read leaves its raw bytes and info_ in the
 * reader, and the palette, pixel and alpha steps work from these, so they must follow a header
 * read of the same picture. An "AM" header is also rewritten as a "CM" one, which lets the colour
 * code serve both. Most calls expect the stream at the picture's first byte and count stored
 * offsets from there.
 */
#include "resource/ImageReader.h"

#include <cstring>
#include <memory>

#include "resource/GraphicArchive.h"

namespace {

// Bytes that may be read from `from` to the member's end.
uint64_t Avail(CArcStream* s, int64_t from)
{
    int64_t end = int64_t(s->Start()) + s->Size();
    // A position at or behind the end gives 0; without the test the negative difference would turn
    // into a huge unsigned count.
    return end > from ? uint64_t(end - from) : 0;
}

bool Magic(const uint8_t* p, const char* m) { return p[0] == uint8_t(m[0]) && p[1] == uint8_t(m[1]); }

// Reads two bytes and puts the stream back.
bool PeekMagic(CArcStream* s, uint8_t out[2])
{
    int64_t p = s->Tell();
    if (p < 0 || !s->ReadExact(out, 2))
        return false;
    // The header buffers include the two mark bytes, so the full header read has to start at the
    // same place as the peek.
    return s->Seek(p, SEEK_SET);
}

// Owns a file's stream for the length of one call and deletes it on return. s is null for a null
// path, so callers test it before use.
struct FileStream {
    std::unique_ptr<CArcStream> s;
    explicit FileStream(const char* path) : s(path ? CArcStream::OpenFile(path) : nullptr) {}
};

// count 3-byte entries (blue, green, red) widened to 4 bytes
bool ReadPalette3(CArcStream* s, uint8_t* out, int count)
{
    // No entries means nothing to read, which counts as success and leaves the stream where it is.
    if (count <= 0)
        return true;
    std::vector<uint8_t> raw(size_t(count) * 3);
    if (!s->ReadExact(raw.data(), raw.size()))
        return false;
    // A null out still reads the entries, so the stream ends behind the palette, where the colour
    // rows follow. Entry 1 goes from raw bytes 3 to 5 into out bytes 4 to 6, and out byte 7
    // becomes 0.
    if (out) {
        for (int i = 0; i < count; ++i) {
            out[4 * i] = raw[3 * i];
            out[4 * i + 1] = raw[3 * i + 1];
            out[4 * i + 2] = raw[3 * i + 2];
            out[4 * i + 3] = 0;
        }
    }
    return true;
}

// Takes 4-byte entries exactly as stored, which also suits the colour masks that stand in the
// palette's place at 16 and 32 bits. As with the 3-byte version, a null out only moves the stream
// on.
bool ReadPalette4(CArcStream* s, uint8_t* out, int count)
{
    if (count <= 0)
        return true;
    std::vector<uint8_t> raw(size_t(count) * 4);
    if (!s->ReadExact(raw.data(), raw.size()))
        return false;
    if (out)
        std::memcpy(out, raw.data(), raw.size());
    return true;
}

// The header reads refuse larger counts, so a palette buffer sized from an accepted header takes
// at most 4096 * 4 = 16384 bytes.
constexpr int kMaxPaletteEntries = 4096;

}  // namespace

// The pointer leads into info's own storage, so it holds only until that vector is changed or
// cleared. An empty picture gives null.
const BitmapInfoHeader* DecodedPicture::Header() const
{
    return info.size() >= sizeof(BitmapInfoHeader) ? reinterpret_cast<const BitmapInfoHeader*>(info.data()) : nullptr;
}

void DecodedPicture::Clear()
{
    info.clear();
    pixels.clear();
}

// ---- CImageReaderBM ----

CImageReaderBM::CImageReaderBM() = default;
CImageReaderBM::~CImageReaderBM() = default;

void CImageReaderBM::GetInfo(ImageInfo* out) const
{
    if (out)
        *out = info_;
}

// On success the stream stands 54 bytes behind its start, and fileHeader_ keeps the pixel offset
// that _ReadPixelsBM needs. On failure the stream is not put back.
bool CImageReaderBM::_ReadHeaderBM(CArcStream* s, ImageInfo* info)
{
    const int64_t p = s->Tell();
    if (p < 0 || !s->ReadExact(fileHeader_, kBmFileHeaderSize) || !s->ReadExact(infoHeader_, kBmInfoHeaderSize))
        return false;
    if (!Magic(fileHeader_, "BM"))
        return false;
    const uint32_t offset = Le32(fileHeader_ + 10);
    ImageInfo i;
    i.kind = kImageBM;
    i.width = int32_t(Le32(infoHeader_ + 4));
    // A negative height, this format's sign for rows stored top first, is kept as it is and then
    // refused by IsSupportedImage.
    i.height = int32_t(Le32(infoHeader_ + 8));
    i.bitsPerPixel = Le16(infoHeader_ + 14);
    // The count comes from the gap between the headers and the pixels: offset 1078 gives (1078 -
    // 54) / 4 = 256 entries, 66 gives the three masks and 54 gives none. An offset inside the
    // headers becomes -1 and is refused below.
    i.paletteCount = offset >= uint32_t(kBmHeadersSize) ? int32_t((offset - kBmHeadersSize) / 4) : -1;
    // Both copies are filled before the remaining checks, so a refused header can leave its values
    // here too. Only the return value tells whether they may be used.
    info_ = i;
    if (info)
        *info = i;
    // run-length compressed bitmaps would be taken as raw rows: refuse them
    const uint32_t compression = Le32(infoHeader_ + 16);
    if (compression != kBiRgb && compression != kBiBitfields)
        return false;
    if (i.paletteCount < 0 || i.paletteCount > kMaxPaletteEntries || !IsSupportedImage(i))
        return false;
    // The offset counts from the picture's start, as does the available length. The padded size is
    // used because that is how the rows are stored, and 64-bit sums keep a huge offset from
    // wrapping.
    if (uint64_t(offset) + uint64_t(ImageBytes(i, false)) > Avail(s, p))
        return false;
    return true;
}

// With advance the stream stays behind the header; without it the stream returns to the picture's
// start, and a failed return fails the call.
bool CImageReaderBM::ReadHeader(CArcStream* s, ImageInfo* info, bool advance)
{
    if (!s)
        return false;
    int64_t p = s->Tell();
    if (!_ReadHeaderBM(s, info))
        return false;
    return advance || s->Seek(p, SEEK_SET);
}

bool CImageReaderBM::ReadHeaderFile(const char* path, ImageInfo* info)
{
    FileStream f(path);
    return f.s && ReadHeader(f.s.get(), info, true);
}

int64_t CImageReaderBM::GetImageSize(const ImageInfo* info, bool packed) const
{
    return info ? ImageBytes(*info, packed) : 0;
}

// Goes straight to the "BM" header read, so the stream queries built on it answer for "BM" data
// alone.
bool CImageReaderBM::_PeekHeaderBM(CArcStream* s, bool advance, ImageInfo* info)
{
    if (!s)
        return false;
    int64_t p = s->Tell();
    if (!_ReadHeaderBM(s, info))
        return false;
    if (!advance)
        s->Seek(p, SEEK_SET);
    return true;
}

// A supported picture has at least one byte, so a result of 0 means that the header was not
// accepted.
int64_t CImageReaderBM::GetImageSizeOf(CArcStream* s, bool packed, bool advance)
{
    ImageInfo i;
    return _PeekHeaderBM(s, advance, &i) ? GetImageSize(&i, packed) : 0;
}

int64_t CImageReaderBM::GetImageSizeFile(const char* path, bool packed)
{
    ImageInfo i;
    return ReadHeaderFile(path, &i) ? GetImageSize(&i, packed) : 0;
}

int64_t CImageReaderBM::GetRowSize(const ImageInfo* info, bool packed) const
{
    if (!info)
        return 0;
    return packed ? RawRowBytes(info->width, info->bitsPerPixel) : PaddedRowBytes(info->width, info->bitsPerPixel);
}

int64_t CImageReaderBM::GetRowSizeOf(CArcStream* s, bool packed, bool advance)
{
    ImageInfo i;
    return _PeekHeaderBM(s, advance, &i) ? GetRowSize(&i, packed) : 0;
}

int64_t CImageReaderBM::GetRowSizeFile(const char* path, bool packed)
{
    ImageInfo i;
    return ReadHeaderFile(path, &i) ? GetRowSize(&i, packed) : 0;
}

int CImageReaderBM::GetRowPadding(const ImageInfo* info) const
{
    return info ? RowPadding(info->width, info->bitsPerPixel) : 0;
}

// Unpadded rows and a failed header both give -1, so just a positive result is a padding: at 8
// bits, width 3 gives 1 and width 4 gives -1. GetRowPadding, in contrast, returns 0 for unpadded
// rows.
int CImageReaderBM::GetRowPaddingOf(CArcStream* s, bool advance)
{
    ImageInfo i;
    if (!_PeekHeaderBM(s, advance, &i))
        return -1;
    int pad = GetRowPadding(&i);
    return pad == 0 ? -1 : pad;
}

int CImageReaderBM::GetRowPaddingFile(const char* path)
{
    ImageInfo i;
    if (!ReadHeaderFile(path, &i))
        return -1;
    int pad = GetRowPadding(&i);
    return pad == 0 ? -1 : pad;
}

// Reads from the current position without looking at a header, so the caller must have placed the
// stream at the palette and must know the count. A count of 0 is a success that returns 0.
int CImageReaderBM::ReadPalette(CArcStream* s, uint8_t* out, int count, bool advance)
{
    if (!s || count < 0)
        return -1;
    int64_t p = s->Tell();
    if (!ReadPalette4(s, out, count))
        return -1;
    if (!advance)
        s->Seek(p, SEEK_SET);
    return count;
}

int CImageReaderBM::ReadPaletteFile(const char* path, uint8_t* out, int count)
{
    FileStream f(path);
    if (!f.s || !f.s->Seek(kBmHeadersSize, SEEK_SET))
        return -1;
    // The class name pins the call to the version that starts at the palette;
    // CImageReaderCM::ReadPalette expects the picture's header at the stream's position.
    return CImageReaderBM::ReadPalette(f.s.get(), out, count, true);
}

// Reads the headers itself, so the stream must stand at the picture's first byte and not behind
// them. The pixel offset is then counted from that byte, which also works for a picture inside a
// larger stream.
size_t CImageReaderBM::_ReadPixelsBM(CArcStream* s, uint8_t* out, size_t size, bool packed)
{
    int64_t p = s->Tell();
    if (!_ReadHeaderBM(s, nullptr) || !out)
        return 0;
    const size_t n = size_t(ImageBytes(info_, packed));
    if (size < n)
        return 0;
    if (!s->Seek(p + Le32(fileHeader_ + 10), SEEK_SET))
        return 0;
    // The file's rows are padded already, so the padded form is one straight read.
    if (!packed)
        return s->ReadExact(out, n) ? n : 0;
    const size_t raw = size_t(RawRowBytes(info_.width, info_.bitsPerPixel));
    const int pad = RowPadding(info_.width, info_.bitsPerPixel);
    // Packed output takes a row and steps over its padding. At width 5 and 24 bits a row is 15
    // bytes plus 1: row 2 lands at out + 30 but is read 32 bytes into the pixel data. The last
    // row's padding is skipped too; the header check has counted it as present.
    for (int r = 0; r < info_.height; ++r) {
        if (!s->ReadExact(out + r * raw, raw))
            return 0;
        if (pad && !s->Seek(pad, SEEK_CUR))
            return 0;
    }
    return n;
}

size_t CImageReaderBM::ReadPixels(CArcStream* s, uint8_t* out, size_t size, bool packed, bool advance)
{
    if (!s)
        return 0;
    int64_t p = s->Tell();
    size_t n = _ReadPixelsBM(s, out, size, packed);
    // Only a successful read puts the stream back; after a failure its position is wherever
    // reading stopped.
    if (n && !advance)
        s->Seek(p, SEEK_SET);
    return n;
}

size_t CImageReaderBM::ReadPixelsFile(const char* path, uint8_t* out, size_t size, bool packed)
{
    FileStream f(path);
    return f.s ? ReadPixels(f.s.get(), out, size, packed, true) : 0;
}

bool CImageReaderBM::_ReadImageBM(CArcStream* s, uint8_t* pixels, size_t size, bool packed, uint8_t* palette,
                                  int count)
{
    int64_t p = s->Tell();
    if (!s->Seek(p + kBmHeadersSize, SEEK_SET) || !ReadPalette4(s, palette, count))
        return false;
    // _ReadPixelsBM parses the headers again, so the stream must return to the picture's start
    // after the palette. The palette may therefore be filled already when the pixels fail.
    if (!s->Seek(p, SEEK_SET))
        return false;
    return _ReadPixelsBM(s, pixels, size, packed) != 0;
}

bool CImageReaderBM::ReadImage(CArcStream* s, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count,
                               bool advance)
{
    if (!s)
        return false;
    int64_t p = s->Tell();
    if (!_ReadImageBM(s, pixels, size, packed, palette, count))
        return false;
    return advance || s->Seek(p, SEEK_SET);
}

bool CImageReaderBM::ReadImageFile(const char* path, uint8_t* pixels, size_t size, bool packed, uint8_t* palette,
                                   int count)
{
    FileStream f(path);
    return f.s && ReadImage(f.s.get(), pixels, size, packed, palette, count, true);
}

bool CImageReaderBM::LoadImage(CArcStream* s, std::vector<uint8_t>* pixels, bool packed,
                               std::vector<uint8_t>* palette, bool advance)
{
    // Clearing comes before the null test, so a caller who passed just one of the vectors still
    // finds it empty after the failure.
    if (pixels)
        pixels->clear();
    if (palette)
        palette->clear();
    if (!s || !pixels || !palette)
        return false;
    int64_t p = s->Tell();
    ImageInfo i;
    // This first pass is for sizing the buffers. The stream goes back because ReadImage parses the
    // header again from the same place.
    if (!ReadHeader(s, &i, false))
        return false;
    int64_t n = GetImageSize(&i, packed);
    if (n <= 0)
        return false;
    pixels->assign(size_t(n), 0);
    // Entries take 4 bytes here whatever their stored size, since 3-byte ones are widened on
    // reading. Without entries the vector stays empty, and a null palette with a count of 0 is
    // passed on.
    if (i.paletteCount > 0)
        palette->assign(size_t(i.paletteCount) * 4, 0);
    if (!s->Seek(p, SEEK_SET) ||
        !ReadImage(s, pixels->data(), pixels->size(), packed, palette->empty() ? nullptr : palette->data(),
                   i.paletteCount, advance)) {
        pixels->clear();
        palette->clear();
        return false;
    }
    return true;
}

bool CImageReaderBM::LoadImageFile(const char* path, std::vector<uint8_t>* pixels, bool packed,
                                   std::vector<uint8_t>* palette)
{
    FileStream f(path);
    // LoadImage is not reached without a stream, so its promise of empty vectors on failure is
    // kept here.
    if (!f.s) {
        if (pixels)
            pixels->clear();
        if (palette)
            palette->clear();
        return false;
    }
    return LoadImage(f.s.get(), pixels, packed, palette, true);
}

// This format has no separate alpha plane, so the answer is the same 0 that a failed alpha read
// gives.
size_t CImageReaderBM::ReadAlpha(CArcStream*, uint8_t*, size_t, bool) { return 0; }

size_t CImageReaderBM::ReadAlphaFile(const char* path, uint8_t* out, size_t size)
{
    FileStream f(path);
    return f.s ? ReadAlpha(f.s.get(), out, size, true) : 0;
}

// Builds info as a 40-byte header followed by the palette or masks, and pixels as padded rows. The
// old picture is dropped as soon as the arguments are accepted, so a failed load does not preserve
// it.
bool CImageReaderBM::LoadFromStream(DecodedPicture* picture, ImageInfo* info, CArcStream* s)
{
    if (!picture || !s)
        return false;
    picture->Clear();
    ImageInfo i;
    // a header that does not read (or describes no supported picture) allocates nothing
    if (!ReadHeader(s, &i, false))
        return false;
    if (info)
        *info = i;
    const int64_t size = GetImageSize(&i, false);
    if (size <= 0)
        return false;
    // a palette picture always carries its full table: entries the file lacks stay black
    int entries = i.paletteCount;
    // An 8-bit picture with 20 stored entries gets 256, the last 236 left at zero; 4 bits need 16.
    // Deeper pictures, and tables that are already longer, keep the stored count.
    if (i.bitsPerPixel <= 8 && entries < (1 << i.bitsPerPixel))
        entries = 1 << i.bitsPerPixel;
    picture->pixels.assign(size_t(size), 0);
    picture->info.assign(sizeof(BitmapInfoHeader) + size_t(entries) * 4, 0);
    // The palette goes right behind the space for the header. Only the stored entries are read,
    // not the added ones, because the file has no bytes for those.
    if (!ReadImage(s, picture->pixels.data(), picture->pixels.size(), false, picture->info.data() + 40, i.paletteCount,
                   true))
        return false;
    // clrUsed stays 0, which in this header stands for the full table of the depth and so agrees
    // with the filled-up palette. The header is copied in last, so after a failed read its bytes
    // are still zero.
    BitmapInfoHeader h;
    h.width = i.width;
    h.height = i.height;
    h.bitCount = uint16_t(i.bitsPerPixel);
    h.compression = (i.bitsPerPixel == 16 || i.bitsPerPixel == 32) ? kBiBitfields : kBiRgb;
    h.sizeImage = uint32_t(size);
    h.xPelsPerMeter = h.yPelsPerMeter = 2835;   // 72 pixels per inch
    std::memcpy(picture->info.data(), &h, sizeof h);
    return true;
}

bool CImageReaderBM::LoadFromArchive(DecodedPicture* picture, ImageInfo* info, const char* name)
{
    CArcStream* s = OpenGraphicFile(name);
    if (!s)
        return false;
    // The result is held back until the stream is closed, so a failed load releases it as well.
    // When no stream opens, the picture is left as it was.
    bool ok = LoadFromStream(picture, info, s);
    CloseGraphicFile(s);
    return ok;
}

// ---- CImageReaderCM ----

uint32_t CImageReaderCM::_ColourOffset() const { return Le32(cmHeader_ + 16); }

// Works on whatever header was stored last in cmHeader_, be it read from a "CM" picture or rebuilt
// from an "AM" one. A packing byte of 1 means run-length and other values mean raw; a plane count
// other than 1 makes ReadPlane fail.
PlaneDesc CImageReaderCM::_ColourPlane() const
{
    PlaneDesc d;
    d.width = Le16(cmHeader_ + 6);
    d.height = Le16(cmHeader_ + 8);
    d.bits = cmHeader_[12];
    d.runLength = cmHeader_[13] == 1;
    d.planes = cmHeader_[14];
    d.storedSize = Le32(cmHeader_ + 20);
    return d;
}

bool CImageReaderCM::_ReadHeaderCM(CArcStream* s, ImageInfo* info)
{
    uint8_t m[2];
    if (!PeekMagic(s, m))
        return false;
    // A "BM" picture leaves cmHeader_ untouched, so callers must look at info_.kind before using
    // _ColourOffset or _ColourPlane.
    if (Magic(m, "BM"))
        return _ReadHeaderBM(s, info);
    if (!Magic(m, "CM"))
        return false;
    const int64_t p = s->Tell();
    if (!s->ReadExact(cmHeader_, kCmHeaderSize))
        return false;
    ImageInfo i{kImageCM, Le16(cmHeader_ + 6), Le16(cmHeader_ + 8), cmHeader_[12], Le16(cmHeader_ + 10)};
    info_ = i;
    if (info)
        *info = i;
    if (!IsSupportedImage(i) || i.paletteCount > kMaxPaletteEntries)
        return false;
    // every part must lie inside the member, both where the whole-picture read takes it and
    // where the stored offset points
    const uint64_t avail = Avail(s, p);
    const uint64_t stored = Le32(cmHeader_ + 20);
    // With 256 entries and 10000 stored bytes the member needs 32 + 768 + 10000 = 10800 bytes from
    // the picture's start. The 64-bit factor keeps the sum from wrapping.
    if (kCmHeaderSize + 3ull * i.paletteCount + stored > avail || uint64_t(_ColourOffset()) + stored > avail)
        return false;
    return true;
}

bool CImageReaderCM::ReadHeader(CArcStream* s, ImageInfo* info, bool advance)
{
    if (!s)
        return false;
    int64_t p = s->Tell();
    if (!_ReadHeaderCM(s, info))
        return false;
    return advance || s->Seek(p, SEEK_SET);
}

// Unlike the "BM" reader's version, this one starts at the picture's first byte and reads the
// header itself, since info_.kind decides between 4-byte and 3-byte entries. The 3-byte palette
// begins where the header read stops.
int CImageReaderCM::ReadPalette(CArcStream* s, uint8_t* out, int count, bool advance)
{
    if (!s || count < 0)
        return -1;
    int64_t p = s->Tell();
    if (!ReadHeader(s, nullptr, true))
        return -1;
    bool ok = info_.kind == kImageBM ? (s->Seek(p + kBmHeadersSize, SEEK_SET) && ReadPalette4(s, out, count))
                                     : ReadPalette3(s, out, count);
    if (!ok)
        return -1;
    if (!advance)
        s->Seek(p, SEEK_SET);
    return count;
}

int CImageReaderCM::ReadPaletteFile(const char* path, uint8_t* out, int count)
{
    FileStream f(path);
    return f.s ? ReadPalette(f.s.get(), out, count, true) : -1;
}

size_t CImageReaderCM::ReadPixels(CArcStream* s, uint8_t* out, size_t size, bool packed, bool advance)
{
    if (!s || !out)
        return 0;
    int64_t p = s->Tell();
    if (!ReadHeader(s, nullptr, true))
        return 0;
    size_t n;
    if (info_.kind == kImageBM) {
        // _ReadPixelsBM wants the picture's start, but the header read has moved the stream on.
        if (!s->Seek(p, SEEK_SET))
            return 0;
        n = _ReadPixelsBM(s, out, size, packed);
    } else {
        // The stored offset leads straight to the colour rows, so no palette count is needed here,
        // unlike in ReadImage.
        if (!s->Seek(p + _ColourOffset(), SEEK_SET))
            return 0;
        n = ReadPlane(s, _ColourPlane(), packed, out, size, true, Avail(s, s->Tell()));
    }
    if (n && !advance)
        s->Seek(p, SEEK_SET);
    return n;
}

bool CImageReaderCM::ReadImage(CArcStream* s, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count,
                               bool advance)
{
    if (!s || !pixels)
        return false;
    int64_t p = s->Tell();
    if (!_ReadHeaderCM(s, nullptr))
        return false;
    if (info_.kind == kImageBM) {
        if (!s->Seek(p, SEEK_SET) || !_ReadImageBM(s, pixels, size, packed, palette, count))
            return false;
    } else {
        // No seek follows, so count must be the picture's own palette count even when palette is
        // null: with 256 entries the rows are expected at 32 + 768 = 800, and another count would
        // start them at the wrong byte.
        if (!ReadPalette3(s, palette, count))
            return false;
        if (!ReadPlane(s, _ColourPlane(), packed, pixels, size, true, Avail(s, s->Tell())))
            return false;
    }
    return advance || s->Seek(p, SEEK_SET);
}

// ---- CImageReaderAM ----

CImageReaderAM::CImageReaderAM() = default;
CImageReaderAM::~CImageReaderAM() = default;

// Clearing alone would keep the memory reserved, so the vector is also asked to shrink. ReadImage
// refuses an "AM" picture for as long as HasAlphaPlane() is true.
void CImageReaderAM::ReleaseAlphaPlane()
{
    alphaPlane_.clear();
    alphaPlane_.shrink_to_fit();
}

uint32_t CImageReaderAM::_ColourOffset() const { return Le32(cmHeader_ + 16); }

// Depends on amHeader_ from the last "AM" header read. The plane count is the one the colour rows
// use, while the stored size and the packing flag are the alpha plane's own.
PlaneDesc CImageReaderAM::_AlphaPlane() const
{
    PlaneDesc d;
    // the alpha rows follow the colour picture's size at one byte per pixel
    d.width = Le16(amHeader_ + 6);
    d.height = Le16(amHeader_ + 8);
    d.bits = 8;
    d.runLength = amHeader_[42] == 1;
    d.planes = amHeader_[24];
    d.storedSize = Le32(amHeader_ + 38);
    return d;
}

bool CImageReaderAM::_ReadHeaderAM(CArcStream* s, ImageInfo* info)
{
    uint8_t m[2];
    if (!PeekMagic(s, m))
        return false;
    if (!Magic(m, "AM"))
        return _ReadHeaderCM(s, info);
    const int64_t p = s->Tell();
    if (!s->ReadExact(amHeader_, kAmHeaderSize))
        return false;
    const uint8_t* a = amHeader_;
    ImageInfo i{kImageAM, Le16(a + 6), Le16(a + 8), a[20], Le16(a + 18)};
    info_ = i;
    if (info)
        *info = i;
    // The fields are moved to their "CM" places so that _ColourPlane and the "CM" palette and
    // pixel code work on them unchanged. Zeroing first removes what an earlier picture left in
    // bytes that have no counterpart here.
    std::memset(cmHeader_, 0, sizeof cmHeader_);
    cmHeader_[0] = 'C';
    cmHeader_[1] = 'M';
    std::memcpy(cmHeader_ + 6, a + 6, 4);     // width, height
    std::memcpy(cmHeader_ + 10, a + 18, 2);   // palette count
    cmHeader_[12] = a[20];
    cmHeader_[13] = a[21];
    cmHeader_[14] = a[24];
    cmHeader_[15] = a[25];
    // One copy moves two neighbouring fields: the offset from 26 lands at 16 and the size from 30
    // at 20.
    std::memcpy(cmHeader_ + 16, a + 26, 8);   // colour offset and size
    if (!IsSupportedImage(i) || i.paletteCount > kMaxPaletteEntries)
        return false;
    // the plane is read with the picture's own row rules, so its size must be the picture's
    if (Le16(a + 10) != i.width || Le16(a + 12) != i.height)
        return false;
    if (a[22] != 1 && a[22] != 2)
        return false;
    const uint64_t avail = Avail(s, p);
    const uint64_t colourSize = Le32(a + 30), alphaSize = Le32(a + 38);
    // The first sum covers ReadImage, which takes the parts one after another; the other two cover
    // the reads that follow the stored offsets. A raw 100 x 50 picture at 32 bits needs 48 + 20000
    // + 5000 = 25048 bytes.
    if (kAmHeaderSize + 3ull * i.paletteCount + colourSize + alphaSize > avail ||
        uint64_t(Le32(a + 26)) + colourSize > avail || uint64_t(Le32(a + 34)) + alphaSize > avail)
        return false;
    return true;
}

bool CImageReaderAM::ReadHeader(CArcStream* s, ImageInfo* info, bool advance)
{
    if (!s)
        return false;
    int64_t p = s->Tell();
    if (!_ReadHeaderAM(s, info))
        return false;
    return advance || s->Seek(p, SEEK_SET);
}

int CImageReaderAM::ReadPalette(CArcStream* s, uint8_t* out, int count, bool advance)
{
    // the "AM" header read stands in for the "CM" one; the palettes are alike
    return CImageReaderCM::ReadPalette(s, out, count, advance);
}

// An info_.kind of kImageAM takes the same branch there as kImageCM, with the colour offset coming
// from the rebuilt header.
size_t CImageReaderAM::ReadPixels(CArcStream* s, uint8_t* out, size_t size, bool packed, bool advance)
{
    return CImageReaderCM::ReadPixels(s, out, size, packed, advance);
}

bool CImageReaderAM::ReadImage(CArcStream* s, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count,
                               bool advance)
{
    if (!s || !pixels)
        return false;
    int64_t p = s->Tell();
    if (!_ReadHeaderAM(s, nullptr))
        return false;
    if (info_.kind != kImageAM) {
        // The "CM" version parses the header again, so it needs the picture's start. The alpha
        // members keep their earlier values on this path.
        if (!s->Seek(p, SEEK_SET))
            return false;
        return CImageReaderCM::ReadImage(s, pixels, size, packed, palette, count, advance);
    }
    if (!ReadPalette3(s, palette, count))
        return false;
    // The alpha rows are read next without a seek, so this call must leave the stream exactly
    // behind the stored colour data. ReadPlane does so for packed data by stepping back over what
    // it read too far.
    if (!ReadPlane(s, _ColourPlane(), packed, pixels, size, true, Avail(s, s->Tell())))
        return false;
    if (HasAlphaPlane())
        return false;   // the previous picture's plane was not taken over yet
    alphaWidth = Le16(amHeader_ + 10);
    alphaHeight = Le16(amHeader_ + 12);
    alphaExtra1 = Le16(amHeader_ + 14);
    alphaExtra2 = Le16(amHeader_ + 16);
    // One byte per pixel without row padding: a 5 x 3 plane takes 15 bytes.
    alphaPlane_.assign(size_t(alphaWidth) * alphaHeight, 0);
    if (!ReadPlane(s, _AlphaPlane(), true, alphaPlane_.data(), alphaPlane_.size(), false, Avail(s, s->Tell())))
        return false;
    return advance || s->Seek(p, SEEK_SET);
}

// Delivers the alpha rows to the caller's buffer through the stored offset and leaves alphaPlane_
// and the alpha sizes alone, so it works whether or not a plane is still held.
size_t CImageReaderAM::ReadAlpha(CArcStream* s, uint8_t* out, size_t size, bool advance)
{
    if (!s || !out)
        return 0;
    int64_t p = s->Tell();
    // The kind must be tested because amHeader_ still holds an earlier picture's fields after a
    // "BM" or "CM" header.
    if (!ReadHeader(s, nullptr, true) || info_.kind != kImageAM)
        return 0;
    if (!s->Seek(p + Le32(amHeader_ + 34), SEEK_SET))
        return 0;
    // The early size check is off, but FitRows still returns 0 when size is below width * height,
    // by then with the stream moved on.
    size_t n = ReadPlane(s, _AlphaPlane(), true, out, size, false, Avail(s, s->Tell()));
    if (n && !advance)
        s->Seek(p, SEEK_SET);
    return n;
}
