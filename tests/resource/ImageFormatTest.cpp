/*
 * Checks the image helpers on byte buffers in memory: row sizes, run-length data, packed and
 * padded rows, and palette tones. The size, run-length and sepia checks walk tables of expected
 * values, while the packer is checked by feeding its output back to UnpackRuns. The tests share no
 * state, so their order is free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resource/ImageFormat.h"
#include "resource/ImageWriter.h"

namespace {

// A raw row is width * bits rounded up to whole bytes, and a padded row rounds that up to a
// multiple of 4: 5 pixels at 4 bits are 20 bits, so 3 bytes raw and 4 padded. A depth of 1 bit
// gives 0 for all sizes.
TEST(ImageFormat, RowSizes)
{
    struct Case {
        int width, bits;
        int raw, padded, padding;
    } cases[] = {
        {3, 24, 9, 12, 3}, {5, 4, 3, 4, 1}, {4, 4, 2, 4, 2}, {1, 8, 1, 4, 3}, {4, 8, 4, 4, 0},
        {3, 16, 6, 8, 2},  {2, 16, 4, 4, 0}, {3, 32, 12, 12, 0}, {640, 24, 1920, 1920, 0}, {1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.bits);
        EXPECT_EQ(RawRowBytes(c.width, c.bits), c.raw);
        EXPECT_EQ(PaddedRowBytes(c.width, c.bits), c.padded);
        EXPECT_EQ(RowPadding(c.width, c.bits), c.padding);
        ImageInfo info{0, c.width, 7, c.bits, 0};
        EXPECT_EQ(ImageBytes(info, true), c.raw * 7);
        EXPECT_EQ(ImageBytes(info, false), c.padded * 7);
    }
}

// A control byte with the top bit set repeats the next unit as often as its low seven bits say;
// with the bit clear, that many literal units follow. So 0x83 0xAA gives three 0xAA, and 0x02 0xBB
// 0xCC copies two bytes. A run of zero (0x80) still uses up the unit behind it, here 0x11. Input
// that ends early or output that exceeds the buffer gives -1.
TEST(ImageFormat, RunLengthCases)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> packed;
        uint32_t stored;
        int unit;
        size_t capacity;
        int64_t result;
        std::vector<uint8_t> out;
    } cases[] = {
        {"run then literals", {0x83, 0xAA, 0x02, 0xBB, 0xCC}, 5, 1, 16, 5, {0xAA, 0xAA, 0xAA, 0xBB, 0xCC}},
        {"16-bit run of one", {0x81, 0x34, 0x12}, 3, 2, 16, 2, {0x34, 0x12}},
        {"0x80 and 0 write nothing", {0x80, 0x11, 0x00, 0x01, 0x22}, 5, 1, 16, 1, {0x22}},
        {"24-bit literals", {0x02, 1, 2, 3, 4, 5, 6}, 7, 3, 16, 6, {1, 2, 3, 4, 5, 6}},
        {"32-bit run", {0x82, 1, 2, 3, 4}, 5, 4, 16, 8, {1, 2, 3, 4, 1, 2, 3, 4}},
        {"stops at the stored size", {0x81, 0x10, 0x81, 0x20}, 2, 1, 16, 1, {0x10}},
        {"control without its unit", {0x83}, 2, 1, 16, -1, {}},
        {"short literals", {0x03, 1, 2}, 4, 1, 16, -1, {}},
        {"no control byte", {}, 1, 1, 16, -1, {}},
        {"run past the buffer", {0xFF, 0x55}, 2, 1, 126, -1, {}},
        {"literals past the buffer", {0x04, 1, 2, 3, 4}, 5, 1, 3, -1, {}},
        {"undefined unit", {0x81, 0}, 2, 0, 16, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(c.capacity, 0xEE);
        int64_t n = UnpackRuns(c.packed.data(), c.packed.size(), c.stored, c.unit, out.data(), out.size());
        ASSERT_EQ(n, c.result);
        // A result of -1 would make a range that ends before it begins.
        if (n > 0) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), c.out);
        }
    }
}

TEST(ImageFormat, PackerRoundTrips)
{
    for (int unit : {1, 2, 3, 4}) {
        std::vector<uint8_t> data;
        for (int i = 0; i < 600; ++i) {
            // long runs, short runs and noise
            int v = i < 300 ? 7 : (i < 360 ? (i / 3) : (i * 37) % 251);
            for (int k = 0; k < unit; ++k)
                data.push_back(uint8_t(v + k));
        }
        // The 300 equal units at the start need at least three runs, because a control byte counts
        // no further than 127. They save more than the control bytes of the noise cost.
        std::string packed = PackRuns(data.data(), data.size(), unit);
        EXPECT_LT(packed.size(), data.size());
        std::vector<uint8_t> out(data.size());
        int64_t n = UnpackRuns(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), uint32_t(packed.size()),
                               unit, out.data(), out.size());
        ASSERT_EQ(n, int64_t(data.size())) << unit;
        EXPECT_EQ(out, data);
    }
}

TEST(ImageFormat, FittingRows)
{
    // 3 pixels at 8 bits, 2 rows: raw 3, padded 4
    const uint8_t padded[] = {1, 2, 3, 0, 4, 5, 6, 0};
    const uint8_t packed[] = {1, 2, 3, 4, 5, 6};
    uint8_t out[16];

    std::memset(out, 0xEE, sizeof out);
    // The size tells the source form: 8 bytes hold two padded rows, 6 only packed ones. The flag
    // asks for packed output when true, and the result is the byte count, or 0 for a refusal.
    EXPECT_EQ(FitRows(packed, 6, 3, 2, 8, false, out, sizeof out), 8u);   // packed rows delivered padded
    EXPECT_EQ(std::memcmp(out, padded, 8), 0);
    EXPECT_EQ(FitRows(padded, 8, 3, 2, 8, true, out, sizeof out), 6u);
    EXPECT_EQ(std::memcmp(out, packed, 6), 0);
    EXPECT_EQ(FitRows(padded, 8, 3, 2, 8, false, out, sizeof out), 8u);
    EXPECT_EQ(FitRows(packed, 6, 3, 2, 8, true, out, sizeof out), 6u);
    // short data and small buffers are refused, never overrun
    EXPECT_EQ(FitRows(packed, 5, 3, 2, 8, false, out, sizeof out), 0u);
    EXPECT_EQ(FitRows(packed, 6, 3, 2, 8, false, out, 7), 0u);
    EXPECT_EQ(FitRows(padded, 8, 3, 2, 8, true, out, 5), 0u);
    // a packed plane with bytes behind the image keeps only the image
    const uint8_t longer[] = {1, 2, 3, 4, 5, 6, 9};
    EXPECT_EQ(FitRows(longer, 7, 3, 2, 8, true, out, 6), 6u);
}

TEST(ImageFormat, GreyAndSepia)
{
    struct Row {
        int y;
        uint8_t b, g, r;
    } telling[] = {{0, 0, 0, 0},         {28, 22, 28, 35},      {64, 49, 64, 80},      {127, 96, 127, 159},
                   {128, 97, 128, 160},  {192, 177, 192, 208},  {255, 255, 255, 255}};
    for (const Row& t : telling) {
        ToneColour c = SepiaRow(t.y);
        EXPECT_EQ(c.blue, t.b) << t.y;
        EXPECT_EQ(c.green, t.g) << t.y;
        EXPECT_EQ(c.red, t.r) << t.y;
    }
    // the table rises with luma, green follows it exactly
    for (int y = 1; y < 256; ++y) {
        EXPECT_GE(SepiaRow(y).red, SepiaRow(y - 1).red);
        EXPECT_GE(SepiaRow(y).blue, SepiaRow(y - 1).blue);
        EXPECT_EQ(SepiaRow(y).green, y);
    }

    uint8_t palette[8] = {255, 0, 0, 0, 10, 200, 90, 0};   // (B, G, R, 0) entries
    ImageInfo info{1, 4, 4, 8, 2};
    uint8_t grey[8], sepia[8];
    std::memcpy(grey, palette, 8);
    std::memcpy(sepia, palette, 8);
    ApplyPaletteTone(1, grey, info);
    ApplyPaletteTone(2, sepia, info);
    // Luma is (77 R + 150 G + 29 B) / 256, cut to an integer. Pure blue gives 29 * 255 / 256 = 28,
    // so grey writes 28 three times and sepia takes row 28: 22, 28, 35.
    EXPECT_EQ(grey[0], 28);
    EXPECT_EQ(grey[1], 28);
    EXPECT_EQ(grey[2], 28);
    const int y2 = (77 * 90 + 150 * 200 + 29 * 10) / 256;
    EXPECT_EQ(grey[4], y2);
    EXPECT_EQ(sepia[0], 22);
    EXPECT_EQ(sepia[1], 28);
    EXPECT_EQ(sepia[2], 35);
    EXPECT_EQ(sepia[3], 0);

    // other depths, and tone 0, change nothing
    for (int bits : {4, 16, 24, 32}) {
        uint8_t p[8];
        std::memcpy(p, palette, 8);
        ApplyPaletteTone(2, p, ImageInfo{1, 4, 4, bits, 2});
        EXPECT_EQ(std::memcmp(p, palette, 8), 0) << bits;
    }
    uint8_t p[8];
    std::memcpy(p, palette, 8);
    ApplyPaletteTone(0, p, info);
    EXPECT_EQ(std::memcmp(p, palette, 8), 0);
}

}  // namespace
