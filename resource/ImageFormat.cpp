/*
 * Computes row and image sizes, unpacks run-length data and converts stored rows between padded
 * and packed form. ReadPlane ties this together: it checks the description, fills a zeroed scratch
 * buffer raw or through UnpackRuns, and passes it on to FitRows, which recognises the stored row
 * form by length alone. Nothing is kept between calls except the stream's position, which callers
 * rely on to find the next part. The tone functions stand apart and rewrite an 8-bit palette in
 * place.
 */
#include "resource/ImageFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "resource/ArcStream.h"

int64_t RawRowBytes(int64_t width, int bits)
{
    // Two pixels share a byte, so an odd width leaves its last byte half used: width 5 gives 3
    // bytes.
    if (bits == 4)
        return (width + 1) / 2;
    return width * (bits / 8);
}

// Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 pixels at 24 bits are 15
// bytes, and 18 with those bits cleared is 16.
int64_t PaddedRowBytes(int64_t width, int bits) { return (RawRowBytes(width, bits) + 3) & ~int64_t(3); }

int RowPadding(int64_t width, int bits) { return int(PaddedRowBytes(width, bits) - RawRowBytes(width, bits)); }

int64_t ImageBytes(const ImageInfo& info, bool packed)
{
    int64_t row = packed ? RawRowBytes(info.width, info.bitsPerPixel) : PaddedRowBytes(info.width, info.bitsPerPixel);
    return row * info.height;
}

int RunUnit(int bits)
{
    switch (bits) {
    case 4:
    case 8:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

bool IsSupportedImage(const ImageInfo& info)
{
    if (info.width <= 0 || info.height <= 0 || info.width > kMaxImageSide || info.height > kMaxImageSide)
        return false;
    if (RunUnit(info.bitsPerPixel) == 0)
        return false;
    // Sides within the limit can still be too much together: 16384 x 16384 is 256 MiB at 8 bits
    // and just passes, but 1 GiB at 32 bits.
    return ImageBytes(info, false) <= kMaxImageBytes;
}

// The stop test comes after a whole control, so the last one's data may end behind storedSize.
// With unit 1 and storedSize 5, the bytes 83 41 02 42 43 (hex) write 41 three times, then 42 43: 5
// taken, 5 written.
int64_t UnpackRuns(const uint8_t* src, size_t srcLen, uint32_t storedSize, int unit, uint8_t* out, size_t capacity,
                   size_t* takenOut)
{
    if (unit <= 0)
        return -1;
    size_t taken = 0, written = 0;
    for (;;) {
        if (taken >= srcLen)
            return -1;
        uint8_t control = src[taken++];
        if (control >= 0x80) {
            size_t count = control - 0x80;
            if (srcLen - taken < size_t(unit))
                return -1;
            const uint8_t* value = src + taken;
            taken += unit;
            // written never exceeds capacity, so this subtraction cannot wrap.
            if (count * unit > capacity - written)
                return -1;   // would write past the scratch buffer
            for (size_t i = 0; i < count; ++i, written += unit)
                std::memcpy(out + written, value, unit);
        } else {
            size_t bytes = size_t(control) * unit;
            if (srcLen - taken < bytes)
                return -1;
            if (bytes > capacity - written)
                return -1;
            std::memcpy(out + written, src + taken, bytes);
            taken += bytes;
            written += bytes;
        }
        if (taken >= storedSize) {
            if (takenOut)
                *takenOut = taken;
            return int64_t(written);
        }
    }
}

size_t FitRows(const uint8_t* data, size_t length, int width, int height, int bits, bool packedRows, uint8_t* out,
               size_t outSize)
{
    const size_t raw = size_t(RawRowBytes(width, bits));
    const size_t padded = size_t(PaddedRowBytes(width, bits));
    const size_t paddedSize = padded * height;
    const size_t packedSize = raw * height;
    // For 3 x 2 pixels at 8 bits, 8 bytes mean padded rows and 6 mean packed ones; 7 also count as
    // packed, with the last byte dropped.
    if (length == paddedSize) {
        if (packedRows && packedSize != paddedSize) {
            if (outSize < packedSize)
                return 0;
            for (int r = 0; r < height; ++r)
                std::memcpy(out + r * raw, data + r * padded, raw);
            return packedSize;
        }
        if (outSize < paddedSize)
            return 0;
        std::memcpy(out, data, paddedSize);
        return paddedSize;
    }
    // stored with packed rows; data shorter than the packed image is a damaged picture, and
    // anything behind the packed image is left out
    if (length < packedSize)
        return 0;
    if (packedRows) {
        if (outSize < packedSize)
            return 0;
        std::memcpy(out, data, packedSize);
        return packedSize;
    }
    if (outSize < paddedSize)
        return 0;
    for (int r = 0; r < height; ++r) {
        std::memcpy(out + r * padded, data + r * raw, raw);
        std::memset(out + r * padded + raw, 0, padded - raw);
    }
    return paddedSize;
}

size_t ReadPlane(CArcStream* stream, const PlaneDesc& d, bool packedRows, uint8_t* out, size_t outSize,
                 bool sizeCheck, uint64_t available)
{
    if (!stream || d.planes != 1)
        return 0;
    ImageInfo info{0, d.width, d.height, d.bits, 0};
    if (!IsSupportedImage(info))
        return 0;
    const size_t paddedSize = size_t(ImageBytes(info, false));
    if (sizeCheck && outSize < size_t(ImageBytes(info, packedRows)))
        return 0;
    std::vector<uint8_t> scratch(paddedSize, 0);
    size_t length = 0;
    if (d.runLength) {
        // the last control's data may reach a little beyond the stored size
        uint64_t want = std::min<uint64_t>(uint64_t(d.storedSize) + 1 + 127 * 4, available);
        // The extra 509 bytes cover one more control byte and its longest data, 127 units of 4
        // bytes.
        std::vector<uint8_t> src(static_cast<size_t>(want));
        size_t got = stream->Read(src.data(), src.size());
        size_t taken = 0;
        int64_t n = UnpackRuns(src.data(), got, d.storedSize, RunUnit(d.bits), scratch.data(), scratch.size(), &taken);
        if (n <= 0)
            return 0;
        length = size_t(n);
        // leave the stream behind what the unpacking took
        stream->Seek(int64_t(taken) - int64_t(got), SEEK_CUR);
    } else {
        if (d.storedSize > paddedSize || d.storedSize > available)
            return 0;
        if (!stream->ReadExact(scratch.data(), d.storedSize))
            return 0;
        length = d.storedSize;
    }
    return FitRows(scratch.data(), length, d.width, d.height, d.bits, packedRows, out, outSize);
}

// The weights add up to 256, so white stays 255 and the result always fits a byte.
int PaletteLuma(uint8_t blue, uint8_t green, uint8_t red) { return (77 * red + 150 * green + 29 * blue) / 256; }

ToneColour SepiaRow(int y)
{
    // Black needs its own case, because the formula below would give it a blue of 1.
    if (y <= 0)
        return {0, 0, 0};
    if (y > 255)
        y = 255;
    ToneColour c;
    c.green = uint8_t(y);
    // The halves join smoothly: 127 gives red 159 and blue 96, 128 gives 160 and 97, and 255 ends
    // at 255 in all three.
    if (y < 128) {
        c.red = uint8_t((5 * y + 1) / 4);
        c.blue = uint8_t(3 * y / 4 + 1);
    } else {
        c.red = uint8_t(160 + 3 * (y - 128) / 4);
        c.blue = uint8_t(97 + (156 * (y - 128) + 62) / 125);
    }
    return c;
}

void ApplyPaletteTone(int tone, uint8_t* palette, const ImageInfo& info)
{
    if (tone == 0 || !palette || info.bitsPerPixel != 8)
        return;
    for (int i = 0; i < info.paletteCount; ++i) {
        uint8_t* e = palette + 4 * i;
        int y = PaletteLuma(e[0], e[1], e[2]);
        if (tone == 2) {
            ToneColour c = SepiaRow(y);
            e[0] = c.blue;
            e[1] = c.green;
            e[2] = c.red;
        } else {
            e[0] = e[1] = e[2] = uint8_t(y);
        }
    }
}
