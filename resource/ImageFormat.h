// The stored picture formats, told apart by their first two bytes:
//   "BM"  an uncompressed device-independent bitmap file (14 + 40 byte headers, palette from
//         offset 54 up to the pixel data: 4-byte entries, or the three colour masks at 16 and
//         32 bits), rows bottom first, padded to 4 bytes;
//   "CM"  32-byte header, palette of 3-byte entries, pixel rows (raw or run-length packed);
//   "AM"  48-byte header, palette, colour rows as "CM", then an 8-bit alpha plane (top row
//         first), each part raw or packed.
// Rows of "CM"/"AM" may be stored padded to 4 bytes or packed; the reader tells which from
// the unpacked length and delivers the form the caller asks for.
#pragma once

#include <cstddef>
#include <cstdint>

class CArcStream;

enum : int32_t { kImageBM = 0, kImageCM = 1, kImageAM = 2 };

struct ImageInfo {
    int32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t paletteCount = 0;   // for 16 and 32 bits: the three colour masks
};
static_assert(sizeof(ImageInfo) == 20);

constexpr int kBmFileHeaderSize = 14;
constexpr int kBmInfoHeaderSize = 40;
constexpr int kBmHeadersSize = 54;
constexpr int kCmHeaderSize = 32;
constexpr int kAmHeaderSize = 48;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
// Pictures beyond this are refused before anything is allocated.
constexpr int64_t kMaxImageBytes = int64_t(256) << 20;
constexpr int kMaxImageSide = 16384;

// The in-memory bitmap header that decoded pictures carry.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = kBiRgb;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Row sizes: raw = (width + 1) / 2 at 4 bits, else width * (bits / 8); padded = raw rounded
// up to 4; padding = padded - raw. Image size = row bytes * height.
int64_t RawRowBytes(int64_t width, int bits);
int64_t PaddedRowBytes(int64_t width, int bits);
int RowPadding(int64_t width, int bits);
int64_t ImageBytes(const ImageInfo& info, bool packed);
// Width and height positive and within kMaxImageSide, depth 4/8/16/24/32, size within
// kMaxImageBytes.
bool IsSupportedImage(const ImageInfo& info);

// Run-length unit by depth: 4 -> 1 (two pixels), 8 -> 1, 16 -> 2, 24 -> 3, 32 -> 4; 0 else.
int RunUnit(int bits);

// Run-length unpacking of `src` (the bytes available from the data's start, which may
// extend beyond storedSize) into out. A control 0x80..0xFF repeats one unit (control - 0x80)
// times, 0x00..0x7F copies control units; unpacking stops once storedSize bytes were taken.
// Returns the bytes written, or -1 when the data runs short, the unit is undefined, or a
// run would write past `capacity`.
// *taken (when given) receives the bytes consumed.
int64_t UnpackRuns(const uint8_t* src, size_t srcLen, uint32_t storedSize, int unit, uint8_t* out, size_t capacity,
                   size_t* taken = nullptr);

// What the plane reader needs from a "CM" header (or the "AM" parts standing in for one).
struct PlaneDesc {
    int width = 0, height = 0, bits = 0;
    bool runLength = false;
    int planes = 1;
    uint32_t storedSize = 0;
};

// Reads one plane from the stream's current position and fits its rows: unpack (or read raw)
// into a scratch buffer of the padded size, then deliver padded or packed rows into out.
// With sizeCheck, fails when outSize is smaller than the image in the form asked for; out is
// never written beyond outSize. `available` is how many bytes may be read from here (the
// rest of the member). Returns the delivered length, 0 on failure.
size_t ReadPlane(CArcStream* stream, const PlaneDesc& desc, bool packedRows, uint8_t* out, size_t outSize,
                 bool sizeCheck, uint64_t available);
// The same fitting on data already in memory (the unpacked bytes of a plane).
size_t FitRows(const uint8_t* data, size_t length, int width, int height, int bits, bool packedRows, uint8_t* out,
               size_t outSize);

// Palette tones applied at load: 0 none, 1 grey, 2 sepia. Only 8-bit pictures change;
// palette holds info.paletteCount 4-byte entries (blue, green, red, 0).
void ApplyPaletteTone(int tone, uint8_t* palette, const ImageInfo& info);
struct ToneColour {
    uint8_t blue, green, red;
};
ToneColour SepiaRow(int y);
int PaletteLuma(uint8_t blue, uint8_t green, uint8_t red);

// Little-endian field access for the headers.
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
