/*
 * Checks that the image readers turn encoded pictures back into the expected headers, pixels,
 * palettes and alpha planes, and refuse damaged input. Most tests follow one path: a generated
 * RGBA picture is encoded into a byte string, written to a file of its own in a temporary
 * directory, opened as a stream and handed to a reader. The expected numbers follow from the
 * generated pattern and from rows padded to four bytes, so changing the pattern or a picture's
 * size changes them too. A reader that has loaded an alpha plane keeps it until released, which
 * decides where tests use a fresh reader or release the plane between loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageReader.h"
#include "resource/ImageWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// A small picture with a few colours, an alpha ramp and runs.
std::vector<uint8_t> TestRgba(int w, int h, int colours = 6)
{
    // Widening w first keeps the product in size_t instead of int.
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // Pixels go in pairs and each row starts one colour later: with w = 7, row 0 has
            // indices 0 0 1 1 2 2 3 and row 1 has 1 1 2 2 3 3 4. The number of colours used
            // therefore depends on the size: 4 x 4 gives 0 to 4, five colours, while 6 x 4 reaches
            // all six. Palette counts expected below rely on this.
            int c = ((x / 2) + y) % colours;
            // The three formulas stay within a byte up to c = 6 (240, 75, 220). From c = 7 red
            // wraps, 280 becoming 24, so a larger colour count no longer gives an even ramp.
            p[0] = uint8_t(40 * c);
            p[1] = uint8_t(255 - 30 * c);
            p[2] = uint8_t(100 + 20 * c);
            // Alpha runs from 0 in the left column to 255 in the right one, the same in each row.
            // A picture one pixel wide divides by 1 instead of 0 and gets alpha 0.
            p[3] = uint8_t((x * 255) / (w > 1 ? w - 1 : 1));
        }
    return px;
}

std::string Encode(int w, int h, int kind, int bits, bool raw = false, bool packedRows = false, int alpha = 256)
{
    ImageEncodeOptions o;
    o.kind = kind;
    o.bits = bits;
    o.raw = raw;
    o.packedRows = packedRows;
    o.alphaLevels = alpha;
    o.keepHiddenColour = true;   // what the reader does with any stored colour, not what the encoder writes
    std::vector<uint8_t> px = TestRgba(w, h);
    std::string out, error;
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed encoding is
    // recorded here and the caller still receives whatever is in out.
    EXPECT_TRUE(EncodeImage(w, h, px.data(), o, &out, &error)) << error;
    return out;
}

class ImageReaderTest : public testing::Test {
protected:
    // Puts prefix and bytes into a new file and returns a stream standing at the first byte of the
    // picture, so a non-empty prefix imitates a member that doesn't start at offset 0. The caller
    // owns the stream; it is null when the file can't be opened.
    std::unique_ptr<CArcStream> Stream(const std::string& bytes, const std::string& prefix = "")
    {
        // The counter gives each call its own file, so two streams open at once, as in
        // TwoAlphaPicturesInARow, don't share or overwrite one.
        std::string path = dir.File("pic" + std::to_string(counter++));
        WriteFileBytes(path, prefix + bytes);
        std::unique_ptr<CArcStream> s(CArcStream::OpenFile(path.c_str()));
        if (s && !prefix.empty())
            s->Seek(int64_t(prefix.size()), SEEK_SET);
        return s;
    }
    CTempDir dir;
    int counter = 0;
};

TEST_F(ImageReaderTest, ReaderClassAcceptsItsFormats)
{
    const std::string pictures[3] = {Encode(5, 3, kImageBM, 24), Encode(5, 3, kImageCM, 24),
                                     Encode(5, 3, kImageAM, 24)};
    // Rows are readers and columns are pictures, both in the order BM, CM, AM: each reader takes
    // its own kind and those before it. The kind check below also relies on the constants having
    // the values 0, 1 and 2 in that order.
    const bool accepts[3][3] = {{true, false, false}, {true, true, false}, {true, true, true}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "reader " << r << " picture " << k);
            std::unique_ptr<CImageReaderBM> reader;
            if (r == 0)
                reader = std::make_unique<CImageReaderBM>();
            else if (r == 1)
                reader = std::make_unique<CImageReaderCM>();
            else
                reader = std::make_unique<CImageReaderAM>();
            auto s = Stream(pictures[k]);
            ImageInfo info;
            EXPECT_EQ(reader->ReadHeader(s.get(), &info, false), accepts[r][k]);
            DecodedPicture pic;
            // The load reads the header again from the current position, so the stream goes back
            // to the start whatever the header read did with it.
            s->Seek(0, SEEK_SET);
            EXPECT_EQ(reader->LoadFromStream(&pic, &info, s.get()), accepts[r][k]);
            if (accepts[r][k]) {
                EXPECT_EQ(info.kind, k);
                EXPECT_EQ(info.width, 5);
                EXPECT_EQ(info.height, 3);
                // Five 24-bit pixels take 15 bytes, padded to 16, for 3 rows.
                EXPECT_EQ(pic.pixels.size(), 16u * 3);
            }
        }
    }
}

TEST_F(ImageReaderTest, EveryStoredFormDecodesToTheSamePixels)
{
    const int w = 7, h = 5;
    for (int bits : {4, 8, 16, 24, 32}) {
        // The plain bitmap of each depth is the reference; the CM and AM forms of that depth must
        // match it byte for byte, whether raw or not and with or without packed rows.
        auto s = Stream(Encode(w, h, kImageBM, bits));
        CImageReaderAM reader;
        DecodedPicture ref;
        ImageInfo info;
        ASSERT_TRUE(reader.LoadFromStream(&ref, &info, s.get())) << bits;
        for (int kind : {kImageCM, kImageAM})
            for (bool raw : {false, true})
                for (bool packedRows : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits kind " << kind << " raw " << raw << " packed "
                                                    << packedRows);
                    auto s2 = Stream(Encode(w, h, kind, bits, raw, packedRows));
                    // A new reader for each picture, since one that still holds the alpha plane of
                    // an earlier AM picture would refuse the next.
                    CImageReaderAM r2;
                    DecodedPicture pic;
                    ImageInfo i2;
                    ASSERT_TRUE(r2.LoadFromStream(&pic, &i2, s2.get()));
                    EXPECT_EQ(pic.pixels, ref.pixels);
                    EXPECT_EQ(i2.paletteCount, info.paletteCount);
                    // The colour table starts behind the 40-byte header, four bytes an entry. At
                    // 16 bits these entries are the three channel masks.
                    EXPECT_EQ(std::memcmp(pic.info.data() + 40, ref.info.data() + 40, size_t(info.paletteCount) * 4),
                              0);
                    if (kind == kImageAM) {
                        ASSERT_NE(r2.AlphaPlane(), nullptr);
                        EXPECT_EQ(r2.AlphaPlane()[0], 0);          // left column transparent
                        EXPECT_EQ(r2.AlphaPlane()[w - 1], 255);    // right column opaque
                    }
                }
    }
}

TEST_F(ImageReaderTest, SixteenBitBitmapWithMasks)
{
    std::string bm = Encode(3, 2, kImageBM, 16);
    auto s = Stream(bm);
    CImageReaderAM reader;
    DecodedPicture pic;
    ImageInfo info;
    ASSERT_TRUE(reader.LoadFromStream(&pic, &info, s.get()));
    // The three channel masks are counted as palette entries here, though clrUsed in the header
    // stays 0.
    EXPECT_EQ(info.paletteCount, 3);
    const BitmapInfoHeader* h = pic.Header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 40u);
    EXPECT_EQ(h->compression, kBiBitfields);
    EXPECT_EQ(h->bitCount, 16);
    // Three 16-bit pixels take 6 bytes, padded to 8, for 2 rows.
    EXPECT_EQ(h->sizeImage, 16u);
    EXPECT_EQ(h->xPelsPerMeter, 2835);
    EXPECT_EQ(h->clrUsed, 0u);
    ASSERT_EQ(pic.info.size(), 40u + 12u);
    // The masks are those of 5-6-5 pixels: five bits of red on top, six of green, five of blue.
    EXPECT_EQ(Le32(pic.info.data() + 40), 0xF800u);
    EXPECT_EQ(Le32(pic.info.data() + 44), 0x07E0u);
    EXPECT_EQ(Le32(pic.info.data() + 48), 0x001Fu);
}

TEST_F(ImageReaderTest, EightBitPictureCarriesAFullPalette)
{
    auto s = Stream(Encode(4, 4, kImageCM, 8));
    CImageReaderCM reader;
    DecodedPicture pic;
    ImageInfo info;
    ASSERT_TRUE(reader.LoadFromStream(&pic, &info, s.get()));
    EXPECT_EQ(info.paletteCount, 5);   // the colours the picture uses
    // The decoded picture has the full table of 256 entries even though only five are used, so
    // paletteCount must not be taken for the table's size.
    EXPECT_EQ(pic.PaletteEntries(), 256);
    EXPECT_EQ(pic.Header()->compression, kBiRgb);
}

TEST_F(ImageReaderTest, TwoAlphaPicturesInARow)
{
    const std::string am = Encode(4, 2, kImageAM, 24);
    CImageReaderAM reader;
    auto s1 = Stream(am), s2 = Stream(am);
    DecodedPicture pic;
    ImageInfo info;
    ASSERT_TRUE(reader.LoadFromStream(&pic, &info, s1.get()));
    EXPECT_TRUE(reader.HasAlphaPlane());
    EXPECT_FALSE(reader.LoadFromStream(&pic, &info, s2.get()));   // the first plane is still held
    reader.ReleaseAlphaPlane();
    // The refused load may have moved the stream, so it is rewound before the retry.
    s2->Seek(0, SEEK_SET);
    EXPECT_TRUE(reader.LoadFromStream(&pic, &info, s2.get()));
}

TEST_F(ImageReaderTest, AdvanceLeavesTheStreamBehindTheHeader)
{
    const std::string prefix(10, 'x');   // pictures inside an archive start anywhere
    struct Case {
        // Passed to Encode as the kind; headerSize is the distance the stream must move when a
        // header read is told to advance.
        int kind;
        int64_t headerSize;
    } cases[] = {{kImageBM, 54}, {kImageCM, 32}, {kImageAM, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto s = Stream(Encode(3, 3, c.kind, 24), prefix);
        CImageReaderAM reader;
        ImageInfo info;
        ASSERT_TRUE(reader.ReadHeader(s.get(), &info, false));
        EXPECT_EQ(s->Tell(), 10);
        ASSERT_TRUE(reader.ReadHeader(s.get(), &info, true));
        EXPECT_EQ(s->Tell(), 10 + c.headerSize);

        // The advancing read left the stream behind the header, while ReadImage needs it at the
        // picture's start.
        s->Seek(10, SEEK_SET);
        // Three 24-bit pixels take 9 bytes, padded to 12, for 3 rows.
        std::vector<uint8_t> pixels(12 * 3);
        std::vector<uint8_t> palette(16);
        ASSERT_TRUE(reader.ReadImage(s.get(), pixels.data(), pixels.size(), false, palette.data(), 0, false));
        EXPECT_EQ(s->Tell(), 10);
        // Runs for all three kinds, so releasing must also work for pictures that have no alpha
        // plane.
        reader.ReleaseAlphaPlane();
        EXPECT_GT(reader.ReadPixels(s.get(), pixels.data(), pixels.size(), true, false), 0u);
        EXPECT_EQ(s->Tell(), 10);
    }
}

TEST_F(ImageReaderTest, SingleReadsSeekToStoredOffsets)
{
    // The reads below follow one another without a seek, so each must find the picture's start
    // again; the five-byte prefix exposes offsets taken from the file's start instead of the
    // picture's.
    auto s = Stream(Encode(6, 4, kImageAM, 8), std::string(5, 'z'));
    CImageReaderAM reader;
    std::vector<uint8_t> pixels(8 * 4), alpha(6 * 4), palette(6 * 4);
    // Pixel rows are padded, 6 bytes to 8, giving 32 for 4 rows; the alpha plane below has no
    // padding and gives 6 x 4 = 24.
    EXPECT_EQ(reader.ReadPixels(s.get(), pixels.data(), pixels.size(), false, false), 32u);
    EXPECT_EQ(reader.ReadAlpha(s.get(), alpha.data(), alpha.size(), false), 24u);
    EXPECT_EQ(alpha[5], 255);
    EXPECT_EQ(reader.ReadPalette(s.get(), palette.data(), 6, false), 6);
    EXPECT_EQ(palette[3], 0);   // widened entries
    // One byte less than the 32 needed gives 0, not a partial read.
    EXPECT_EQ(reader.ReadPixels(s.get(), pixels.data(), 31, false, false), 0u);   // buffer too small
}

TEST_F(ImageReaderTest, DamagedPicturesAreRefused)
{
    const std::string cm = Encode(8, 8, kImageCM, 24);
    const std::string am = Encode(8, 8, kImageAM, 24);
    const std::string bm = Encode(8, 8, kImageBM, 24);
    // Takes the string by value, so each case damages its own copy, and overwrites bytes without
    // changing the length. The position plus the number of bytes must stay within the string.
    auto patched = [](std::string s, size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            s[at++] = char(b);
        return s;
    };
    // Each case breaks one thing in an otherwise valid 8 x 8 picture, so a refusal points at one
    // check. Multi-byte values are little-endian: F8 FF FF FF is a height of -8, and 0 0 1 0 is a
    // width of 65536 over data for 8 columns.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated CM data", cm.substr(0, cm.size() - 3)},
        {"truncated header", cm.substr(0, 20)},
        {"truncated bitmap", bm.substr(0, bm.size() - 1)},
        {"CM plane count 2", patched(cm, 14, {2})},
        {"AM plane count 0", patched(am, 24, {0})},
        {"CM depth 7", patched(cm, 12, {7})},
        {"CM width 0", patched(cm, 6, {0, 0})},
        {"CM stored size beyond the member", patched(cm, 20, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"CM data offset beyond the member", patched(cm, 16, {0xFF, 0xFF, 0, 0})},
        {"AM alpha size beyond the member", patched(am, 38, {0xFF, 0xFF, 0, 0})},
        {"AM alpha plane of another size", patched(am, 10, {9})},
        {"AM alpha kind 3", patched(am, 22, {3})},
        {"bitmap height negative", patched(bm, 22, {0xF8, 0xFF, 0xFF, 0xFF})},
        {"bitmap run-length compressed", patched(bm, 30, {1})},
        {"bitmap pixel offset below 54", patched(bm, 10, {20, 0, 0, 0})},
        {"huge bitmap", patched(bm, 18, {0, 0, 1, 0})},
        {"wrong magic", patched(cm, 0, {'X'})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Stream(c.bytes);
        // The AM reader accepts all three kinds, so no case is refused merely for its kind.
        CImageReaderAM reader;
        DecodedPicture pic;
        ImageInfo info;
        EXPECT_FALSE(reader.LoadFromStream(&pic, &info, s.get()));
    }
}

TEST_F(ImageReaderTest, RunsThatOverflowTheImageAreRefused)
{
    // a 2x2 8-bit picture (8 padded bytes) whose runs unpack to 127 bytes
    std::string cm(32, '\0');
    // The header is built by hand because the encoder's data would fit the picture. The data
    // follows directly behind the 32 header bytes, which is the offset stored at 16, and its
    // length of 2 goes to 20.
    cm[0] = 'C';
    cm[1] = 'M';
    cm[6] = 2;
    cm[8] = 2;
    cm[12] = 8;
    cm[13] = 1;
    cm[14] = 1;
    cm[16] = 32;
    const std::string data = "\xFF\x01";
    cm[20] = char(data.size());
    cm += data;
    auto s = Stream(cm);
    CImageReaderCM reader;
    DecodedPicture pic;
    ImageInfo info;
    EXPECT_FALSE(reader.LoadFromStream(&pic, &info, s.get()));
}

TEST_F(ImageReaderTest, PathFormsAndLoadImage)
{
    std::string path = dir.File("a.cm");
    WriteFileBytes(path, Encode(5, 3, kImageCM, 8));
    CImageReaderCM reader;
    ImageInfo info;
    ASSERT_TRUE(reader.ReadHeaderFile(path.c_str(), &info));
    EXPECT_EQ(info.kind, kImageCM);
    // With the flag true a row is its 5 pixel bytes alone; 3 bytes of padding bring it to 8. The
    // same choice gives 5 x 3 = 15 bytes for the load below and 8 x 3 = 24 for the size read with
    // false.
    EXPECT_EQ(reader.GetRowSize(&info, true), 5);
    EXPECT_EQ(reader.GetRowPadding(&info), 3);
    std::vector<uint8_t> pixels, palette;
    ASSERT_TRUE(reader.LoadImageFile(path.c_str(), &pixels, true, &palette));
    EXPECT_EQ(pixels.size(), 15u);
    EXPECT_EQ(palette.size(), size_t(info.paletteCount) * 4);
    EXPECT_FALSE(reader.LoadImageFile(dir.File("missing").c_str(), &pixels, true, &palette));
    // A failed load empties the vector, so pixels of the previous picture don't survive it.
    EXPECT_TRUE(pixels.empty());
    EXPECT_EQ(reader.GetImageSizeFile(path.c_str(), false), 24);
    // the stream size reads take a bitmap header only
    std::unique_ptr<CArcStream> s(CArcStream::OpenFile(path.c_str()));
    EXPECT_EQ(reader.GetImageSizeOf(s.get(), false, false), 0);
    // Failure is -1 here because 0 is a valid padding, while an image size of 0 can serve as
    // failure.
    EXPECT_EQ(reader.GetRowPaddingOf(s.get(), false), -1);
}

TEST_F(ImageReaderTest, LoadFromArchive)
{
    CHeadlessScope scope(dir);
    CConfig cfg;
    cfg.SetDataPath(dir.Path().c_str());
    // OpenArchives takes no path, so the configuration with the data path must be in place, and
    // graphic.arc written, before it is called.
    g_config = &cfg;
    CArcWriter w;
    ASSERT_TRUE(w.Add("sg001", Encode(4, 4, kImageAM, 32)));
    ASSERT_TRUE(w.Write(dir.File("graphic.arc")));
    OpenArchives();
    CImageReaderAM reader;
    DecodedPicture pic;
    ImageInfo info;
    EXPECT_FALSE(reader.LoadFromArchive(&pic, &info, "sg002"));
    // A failed lookup leaves the picture empty, and neither it nor the null name stops the same
    // reader from loading an existing member afterwards.
    EXPECT_TRUE(pic.pixels.empty());
    EXPECT_TRUE(pic.info.empty());
    EXPECT_FALSE(reader.LoadFromArchive(&pic, &info, nullptr));
    ASSERT_TRUE(reader.LoadFromArchive(&pic, &info, "sg001"));
    EXPECT_EQ(info.kind, kImageAM);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(pic.Header()->compression, kBiBitfields);
    EXPECT_TRUE(reader.HasAlphaPlane());
    CloseArchives();
    // cfg is a local object, so the global pointer must not outlive this test.
    g_config = nullptr;
}

}  // namespace
