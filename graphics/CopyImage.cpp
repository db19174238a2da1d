/*
 * Turns a stored bitmap, given as header bytes plus bottom-up rows, into pixels on a surface.
 * CopyImageToSurface checks the header and the buffer size, then cuts the picture into bands and
 * gives each band a header of its own. DibToRgb reads such a band as if it were a whole picture
 * and returns top-down red, green, blue rows, with 16-bit pixels first widened by ExpandDib16To24.
 * Each band is then packed into a 32-bit image and blitted at its place. No state is kept between
 * calls.
 */
#include "graphics/CopyImage.h"

#include <algorithm>
#include <cstring>

#include "platform/PixelSurface.h"
#include "resource/ImageFormat.h"

namespace {

// Finds where a channel sits by dropping the zeros below the mask and then counting the ones:
// 0x07E0 gives shift 5 and width 6. Only the lowest unbroken run of ones is counted.
void MaskShape(uint32_t mask, int& shift, int& width)
{
    shift = 0;
    width = 0;
    // An empty mask has no set bit to stop at, so the first loop would never end.
    if (!mask)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++width;
    }
}

// A channel of a 32-bit masked pixel as 8 bits.
uint8_t Channel8(uint32_t p, uint32_t mask, int shift, int width)
{
    if (!width)
        return 0;
    uint32_t v = (p & mask) >> shift;
    // Wide channels lose their low bits and narrow ones move up to the top of the byte with zeros
    // below: a 10-bit 0x3FF becomes 0xFF, a 5-bit 0x1F becomes 0xF8.
    return uint8_t(width >= 8 ? v >> (width - 8) : v << (8 - width));
}

}  // namespace

std::vector<uint8_t> ExpandDib16To24(const uint8_t* bits, int width, int height, uint32_t rMask, uint32_t gMask,
                                     uint32_t bMask)
{
    const size_t srcPitch = size_t(PaddedRowBytes(width, 16));
    const size_t dstPitch = size_t(PaddedRowBytes(width, 24));
    std::vector<uint8_t> out(dstPitch * height, 0);
    const uint32_t masks[3] = {bMask, gMask, rMask};   // stored blue, green, red
    int shift[3], bitsWide[3];
    for (int k = 0; k < 3; ++k)
        MaskShape(masks[k], shift[k], bitsWide[k]);
    for (int r = 0; r < height; ++r) {
        const uint8_t* s = bits + r * srcPitch;
        uint8_t* d = out.data() + r * dstPitch;
        for (int c = 0; c < width; ++c) {
            uint32_t p = uint32_t(s[2 * c]) | (uint32_t(s[2 * c + 1]) << 8);
            // With 5-5-5 masks the pixel 0x7FFF gives 0x1F << 3 = 0xF8 in each channel, so full
            // white comes out as 248.
            for (int k = 0; k < 3; ++k)
                d[3 * c + k] = uint8_t(((p & masks[k]) >> shift[k]) << (bitsWide[k] == 5 ? 3 : 2));
        }
    }
    return out;
}

bool DibToRgb(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, std::vector<uint8_t>& rgb,
              int* widthOut, int* heightOut)
{
    if (!info || !bits || infoSize < sizeof(BitmapInfoHeader))
        return false;
    BitmapInfoHeader h;
    std::memcpy(&h, info, sizeof h);
    ImageInfo ii{0, h.width, h.height, h.bitCount, 0};
    if (!IsSupportedImage(ii))
        return false;
    const int w = h.width, ht = h.height, bpp = h.bitCount;
    const size_t pitch = size_t(PaddedRowBytes(w, bpp));
    if (bitsSize < pitch * ht)
        return false;
    const uint8_t* pal = info + sizeof h;
    // The 4-byte words after the header are palette entries or, with bitfields, the masks; the
    // size check above keeps this subtraction from wrapping.
    const size_t entries = (infoSize - sizeof h) / 4;
    uint32_t masks[3] = {0, 0, 0};
    // Fewer than three words leave the masks at zero, and the defaults below then apply.
    if ((bpp == 16 || bpp == 32) && h.compression == kBiBitfields && entries >= 3)
        for (int k = 0; k < 3; ++k)
            masks[k] = Le32(pal + 4 * k);
    if (bpp == 16 && !masks[0] && !masks[1] && !masks[2]) {
        masks[0] = 0x7C00;   // a 16-bit bitmap without masks is 5-5-5
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (bpp == 32 && !masks[0] && !masks[1] && !masks[2]) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }

    std::vector<uint8_t> expanded;
    const uint8_t* src = bits;
    size_t srcPitch = pitch;
    int srcBpp = bpp;
    // The row pitch has to change along with the pixels: a 5-pixel row takes 12 bytes at 16 bits
    // and 16 bytes at 24.
    if (bpp == 16) {
        expanded = ExpandDib16To24(bits, w, ht, masks[0], masks[1], masks[2]);
        src = expanded.data();
        srcPitch = size_t(PaddedRowBytes(w, 24));
        srcBpp = 24;
    }
    int ms[3], mw[3];
    for (int k = 0; k < 3; ++k)
        MaskShape(masks[k], ms[k], mw[k]);

    rgb.assign(size_t(w) * ht * 3, 0);
    for (int r = 0; r < ht; ++r) {
        const uint8_t* s = src + size_t(ht - 1 - r) * srcPitch;   // bottom row first
        uint8_t* d = rgb.data() + size_t(r) * w * 3;
        for (int c = 0; c < w; ++c, d += 3) {
            switch (srcBpp) {
            case 4:
            case 8: {
                // Two 4-bit pixels share a byte, the left one in the high half: column 3 is the
                // low half of byte 1.
                size_t idx = srcBpp == 8 ? s[c] : ((c & 1) ? s[c / 2] & 0x0F : s[c / 2] >> 4);
                // An index past the palette leaves the pixel black, as rgb was filled with zeros.
                if (idx < entries) {
                    d[0] = pal[4 * idx + 2];
                    d[1] = pal[4 * idx + 1];
                    d[2] = pal[4 * idx];
                }
                break;
            }
            case 24:
                d[0] = s[3 * c + 2];
                d[1] = s[3 * c + 1];
                d[2] = s[3 * c];
                break;
            default: {
                uint32_t p = Le32(s + 4 * c);
                d[0] = Channel8(p, masks[0], ms[0], mw[0]);
                d[1] = Channel8(p, masks[1], ms[1], mw[1]);
                d[2] = Channel8(p, masks[2], ms[2], mw[2]);
                break;
            }
            }
        }
    }
    if (widthOut)
        *widthOut = w;
    if (heightOut)
        *heightOut = ht;
    return true;
}

bool CopyImageToSurface(CPixelSurface* surface, const uint8_t* info, size_t infoSize, const uint8_t* bits,
                        size_t bitsSize)
{
    if (!surface || !info || !bits || infoSize < sizeof(BitmapInfoHeader))
        return false;
    BitmapInfoHeader h;
    std::memcpy(&h, info, sizeof h);
    // what DibToRgb refuses is refused before any band is drawn
    const ImageInfo ii{0, h.width, h.height, h.bitCount, 0};
    if (!IsSupportedImage(ii))
        return false;
    const int w = h.width, ht = h.height;
    const size_t pitch = size_t(PaddedRowBytes(w, h.bitCount));
    if (bitsSize < pitch * ht)
        return false;
    // a band of rows at a time: the copy's own buffers stay small whatever the picture's size
    std::vector<uint8_t> band(info, info + infoSize);
    std::vector<uint8_t> rgb;
    for (int top = 0; top < ht; top += kCopyBandRows) {
        // The last band may be shorter. With 100 rows the first band covers rows 0 to 63 and its
        // data starts at stored row 100 - 0 - 64 = 36; the second covers 64 to 99 and starts at
        // stored row 0.
        const int rows = std::min(kCopyBandRows, ht - top);
        BitmapInfoHeader bh = h;
        bh.height = rows;
        std::memcpy(band.data(), &bh, sizeof bh);
        // rows are stored bottom first: the band's lowest row lies nearest the start
        const uint8_t* bandBits = bits + size_t(ht - top - rows) * pitch;
        int bw = 0, bht = 0;
        // A failure here or in the blit leaves the bands already copied on the surface.
        if (!DibToRgb(band.data(), band.size(), bandBits, pitch * rows, rgb, &bw, &bht))
            return false;
        // an 8-bit-per-channel image, then the platform's stretched copy into the surface format
        CPixelSurface image(bw, bht, CPixelFormat::FromDepth(32));
        for (int r = 0; r < bht; ++r) {
            uint8_t* d = image.Row(r);
            const uint8_t* src = rgb.data() + size_t(r) * bw * 3;
            for (int c = 0; c < bw; ++c) {
                d[4 * c] = src[3 * c + 2];
                d[4 * c + 1] = src[3 * c + 1];
                d[4 * c + 2] = src[3 * c];
                d[4 * c + 3] = 0;
            }
        }
        const Rect from{0, 0, bw, bht}, to{0, top, bw, top + bht};
        if (surface->Blt(&to, image, &from, 0) != TB_OK)
            return false;
    }
    return true;
}

bool CopyImageToSurface(CPixelSurface* surface, const DecodedPicture& picture)
{
    return CopyImageToSurface(surface, picture.info.data(), picture.info.size(), picture.pixels.data(),
                              picture.pixels.size());
}
