// The picture readers, one class per format, each adding a format to the one it derives
// from: CImageReaderBM ("BM") -> CImageReaderCM (+ "CM") -> CImageReaderAM (+ "AM", keeps the
// alpha plane) -> CSprite. Every read exists as a stream form (from the stream's current
// position, so it works on an archive member) and a path form (a plain file).
//
// Stream forms with an `advance` flag leave the stream behind what was read when it is
// true, and put it back where the operation began when it is false (only on success; a
// failed read leaves the position undefined). "packed" asks for rows without padding.
#pragma once

#include <cstdint>
#include <vector>

#include "resource/ArcStream.h"
#include "resource/ImageFormat.h"

// A decoded picture as LoadFromArchive hands it out: the bitmap information block (the
// 40-byte header followed by 4-byte palette entries, or the three colour masks at 16 and 32
// bits) and the pixel rows (padded to 4 bytes, bottom row first).
struct DecodedPicture {
    std::vector<uint8_t> info;
    std::vector<uint8_t> pixels;

    const BitmapInfoHeader* Header() const;
    uint8_t* Palette() { return info.size() > 40 ? info.data() + 40 : nullptr; }
    const uint8_t* Palette() const { return info.size() > 40 ? info.data() + 40 : nullptr; }
    int PaletteEntries() const { return info.size() > 40 ? int((info.size() - 40) / 4) : 0; }
    void Clear();
};

class CImageReaderBM {
public:
    CImageReaderBM();
    virtual ~CImageReaderBM();

    virtual void GetInfo(ImageInfo* out) const;
    virtual bool ReadHeader(CArcStream* stream, ImageInfo* info, bool advance);
    virtual bool ReadHeaderFile(const char* path, ImageInfo* info);
    virtual int64_t GetImageSize(const ImageInfo* info, bool packed) const;
    virtual int64_t GetImageSizeOf(CArcStream* stream, bool packed, bool advance);
    virtual int64_t GetImageSizeFile(const char* path, bool packed);
    virtual int64_t GetRowSize(const ImageInfo* info, bool packed) const;
    virtual int64_t GetRowSizeOf(CArcStream* stream, bool packed, bool advance);
    virtual int64_t GetRowSizeFile(const char* path, bool packed);
    virtual int GetRowPadding(const ImageInfo* info) const;
    virtual int GetRowPaddingOf(CArcStream* stream, bool advance);
    virtual int GetRowPaddingFile(const char* path);
    // count 4-byte entries (the reader's own kind of palette); count or -1
    virtual int ReadPalette(CArcStream* stream, uint8_t* out, int count, bool advance);
    virtual int ReadPaletteFile(const char* path, uint8_t* out, int count);
    // bytes delivered, or 0
    virtual size_t ReadPixels(CArcStream* stream, uint8_t* out, size_t size, bool packed, bool advance);
    virtual size_t ReadPixelsFile(const char* path, uint8_t* out, size_t size, bool packed);
    // the whole picture: palette (count 4-byte entries) and pixels
    virtual bool ReadImage(CArcStream* stream, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count,
                           bool advance);
    virtual bool ReadImageFile(const char* path, uint8_t* pixels, size_t size, bool packed, uint8_t* palette,
                               int count);
    // allocates both outputs (the palette only when the picture has one); on failure both
    // are left empty
    virtual bool LoadImage(CArcStream* stream, std::vector<uint8_t>* pixels, bool packed,
                           std::vector<uint8_t>* palette, bool advance);
    virtual bool LoadImageFile(const char* path, std::vector<uint8_t>* pixels, bool packed,
                               std::vector<uint8_t>* palette);
    virtual size_t ReadAlpha(CArcStream* stream, uint8_t* out, size_t size, bool advance);
    virtual size_t ReadAlphaFile(const char* path, uint8_t* out, size_t size);

    // The picture `name` of the graphic archive as a bitmap in memory (OpenGraphicFile).
    bool LoadFromArchive(DecodedPicture* picture, ImageInfo* info, const char* name);
    // The same from an open stream (the member's start), for the kit and the tests.
    bool LoadFromStream(DecodedPicture* picture, ImageInfo* info, CArcStream* stream);

    const uint8_t* FileHeader() const { return fileHeader_; }
    const uint8_t* InfoHeader() const { return infoHeader_; }

protected:
    bool _ReadHeaderBM(CArcStream* stream, ImageInfo* info);   // advancing
    // The header at the stream's position; back to that position unless `advance`.
    bool _PeekHeaderBM(CArcStream* stream, bool advance, ImageInfo* info);
    bool _ReadImageBM(CArcStream* stream, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count);
    size_t _ReadPixelsBM(CArcStream* stream, uint8_t* out, size_t size, bool packed);

    uint8_t fileHeader_[kBmFileHeaderSize] = {};
    uint8_t infoHeader_[kBmInfoHeaderSize] = {};
    ImageInfo info_;
};

class CImageReaderCM : public CImageReaderBM {
public:
    bool ReadHeader(CArcStream* stream, ImageInfo* info, bool advance) override;
    int ReadPalette(CArcStream* stream, uint8_t* out, int count, bool advance) override;
    int ReadPaletteFile(const char* path, uint8_t* out, int count) override;
    size_t ReadPixels(CArcStream* stream, uint8_t* out, size_t size, bool packed, bool advance) override;
    bool ReadImage(CArcStream* stream, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count,
                   bool advance) override;

    const uint8_t* CmHeader() const { return cmHeader_; }

protected:
    bool _ReadHeaderCM(CArcStream* stream, ImageInfo* info);   // advancing; "BM" or "CM"
    PlaneDesc _ColourPlane() const;
    // the data offset of the last header read (relative to the picture's start)
    virtual uint32_t _ColourOffset() const;

    uint8_t cmHeader_[kCmHeaderSize] = {};
};

class CImageReaderAM : public CImageReaderCM {
public:
    CImageReaderAM();
    ~CImageReaderAM() override;

    bool ReadHeader(CArcStream* stream, ImageInfo* info, bool advance) override;
    int ReadPalette(CArcStream* stream, uint8_t* out, int count, bool advance) override;
    size_t ReadPixels(CArcStream* stream, uint8_t* out, size_t size, bool packed, bool advance) override;
    bool ReadImage(CArcStream* stream, uint8_t* pixels, size_t size, bool packed, uint8_t* palette, int count,
                   bool advance) override;
    size_t ReadAlpha(CArcStream* stream, uint8_t* out, size_t size, bool advance) override;

    const uint8_t* AmHeader() const { return amHeader_; }
    // The held alpha plane (alphaWidth * alphaHeight bytes, top row first) or null.
    const uint8_t* AlphaPlane() const { return alphaPlane_.empty() ? nullptr : alphaPlane_.data(); }
    bool HasAlphaPlane() const { return !alphaPlane_.empty(); }
    void ReleaseAlphaPlane();
    // 1: 17 levels (0..16), 2: 256 levels (0..255), from the last "AM" header
    int AlphaKind() const { return amHeader_[22]; }

    uint16_t alphaWidth = 0, alphaHeight = 0;
    uint16_t alphaExtra1 = 0, alphaExtra2 = 0;   // kept with the plane, not used

protected:
    bool _ReadHeaderAM(CArcStream* stream, ImageInfo* info);   // advancing; any format
    uint32_t _ColourOffset() const override;
    PlaneDesc _AlphaPlane() const;

    uint8_t amHeader_[kAmHeaderSize] = {};
    std::vector<uint8_t> alphaPlane_;
};
