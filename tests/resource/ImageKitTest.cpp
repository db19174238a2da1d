// tamberin-kit image: PNG to every stored form and back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Png.h"
#include "resource/ArcWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the real tamberin-kit program on files in a temporary folder and compares what comes back
// with the picture that went in. SetUp writes in.png from `src`, and tests that need other
// pictures write their own.
class ImageKitTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without the built program there is nothing to test; skipping in SetUp also keeps the
        // test body from running.
        struct stat st;
        if (stat(KitPath().c_str(), &st) != 0)
            GTEST_SKIP() << "tamberin-kit is not built";
        // Nine pixels make 27 bytes a row at 24 bits and 9 at 8 bits, neither a multiple of four,
        // so padded and packed rows really differ in layout.
        src.width = 9;
        src.height = 5;
        src.rgba.resize(9 * 5 * 4);
        for (int i = 0; i < 45; ++i) {
            // values that 5-6-5 keeps exactly, a few colours, alpha across the columns
            src.rgba[4 * i] = uint8_t((i % 3) * 64);
            // The three channel patterns repeat together every six pixels, so the picture has just
            // six colours and fits even a 16-colour palette without loss.
            src.rgba[4 * i + 1] = uint8_t(((i / 3) % 2) * 128);
            src.rgba[4 * i + 2] = uint8_t(i % 2 ? 248 : 0);
            src.rgba[4 * i + 3] = uint8_t((i % 9) * 255 / 8);
        }
        ASSERT_TRUE(WritePngRgba(dir.File("in.png"), src));
    }
    // Returns the program's exit code and, if asked, hands back its output for use in failure
    // messages. Callers put single quotes around each path in `args`, so a path must not contain
    // one itself.
    int Kit(const std::string& args, std::string* out = nullptr)
    {
        std::string o;
        int rc = RunCommand("'" + KitPath() + "' image " + args, &o);
        if (out)
            *out = o;
        return rc;
    }
    CTempDir dir;
    CPngImage src;
};

TEST_F(ImageKitTest, EncodeDecodeRoundTrips)
{
    struct Case {
        const char* options;
        bool alpha;   // the decoded alpha follows the source
    } cases[] = {
        {"--format bm --bits 24", false},          {"--format bm --bits 8", false},
        {"--format bm --bits 16", false},          {"--format cm --bits 4", false},
        {"--format cm --bits 32 --raw", false},    {"--format cm --bits 24 --packed-rows", false},
        {"--format am --bits 16 --alpha 256", true}, {"--format am --bits 8 --raw --packed-rows", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string out;
        ASSERT_EQ(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("pic") + "' " + c.options, &out), 0) << out;
        ASSERT_EQ(Kit("decode '" + dir.File("pic") + "' '" + dir.File("out.png") + "'", &out), 0) << out;
        CPngImage back;
        ASSERT_TRUE(ReadPng(dir.File("out.png"), back));
        ASSERT_EQ(back.width, 9);
        ASSERT_EQ(back.height, 5);
        // Colours must come back exactly, not just nearly, since the source was chosen to survive
        // each of these depths. Forms that store no alpha must decode as fully opaque, 255,
        // whatever the source had.
        for (int i = 0; i < 45; ++i) {
            // a stored alpha of 0 leaves black (FullyTransparentPixelsAreWrittenBlack)
            const bool hidden = c.alpha && src.rgba[4 * i + 3] == 0;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(back.rgba[4 * i + k], hidden ? 0 : src.rgba[4 * i + k]) << "pixel " << i << " channel " << k;
            ASSERT_EQ(back.rgba[4 * i + 3], c.alpha ? src.rgba[4 * i + 3] : 255) << "pixel " << i;
        }
    }
}

TEST_F(ImageKitTest, SeventeenLevelAlphaIsScaled)
{
    ASSERT_EQ(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("a17") + "' --format am --alpha 17"), 0);
    // Decoding also accepts an entry inside an archive, written as archive:entry, so the encoded
    // picture is packed under the name ev001 first.
    CArcWriter w;
    ASSERT_TRUE(w.AddFile("ev001", dir.File("a17")));
    ASSERT_TRUE(w.Write(dir.File("graphic.arc")));
    std::string out;
    ASSERT_EQ(Kit("decode '" + dir.File("graphic.arc") + ":ev001' '" + dir.File("out.png") + "'", &out), 0) << out;
    CPngImage back;
    ASSERT_TRUE(ReadPng(dir.File("out.png"), back));
    EXPECT_EQ(back.rgba[3], 0);
    EXPECT_EQ(back.rgba[4 * 8 + 3], 255);
    // Column 4 has alpha 4 * 255 / 8 = 127. On the 0 to 16 scale that is 7.97, stored as 8, and 8
    // * 255 / 16 = 127.5 comes back as 128. Cutting down to 7 instead would give about 111.
    EXPECT_EQ(back.rgba[4 * 4 + 3], 128);   // 8 of 16
    // A missing entry must fail, and the message must name it.
    EXPECT_NE(Kit("decode '" + dir.File("graphic.arc") + ":ev002' '" + dir.File("out.png") + "'", &out), 0);
    EXPECT_NE(out.find("ev002"), std::string::npos);
}

TEST_F(ImageKitTest, BadInputFailsClearly)
{
    ASSERT_EQ(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("good") + "' --format cm --bits 8"), 0);
    const std::string good = ReadFileBytes(dir.File("good"));
    // Each damaged file starts from one that encoded properly and changes one thing, so the
    // decoder gets past the intact parts and has to notice that particular damage.
    std::string planes = good;
    planes[14] = 2;
    std::string overflow = good.substr(0, 32 + 3 * 12);   // header and palette
    std::string runs = "\xFF\x01\xFF\x01";
    overflow += runs;
    // Bytes 20 to 23 are set to the length of the replacement data, 4, low byte first, so the
    // count agrees with the bytes that follow the palette.
    overflow[20] = char(runs.size());
    overflow[21] = overflow[22] = overflow[23] = 0;
    const std::pair<const char*, std::string> bad[] = {
        {"truncated", good.substr(0, good.size() - 4)},
        {"planes", planes},
        {"overflow", overflow},
        {"garbage", "not a picture at all"},
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        WriteFileBytes(dir.File(name), bytes);
        std::string out;
        int rc = Kit("decode '" + dir.File(name) + "' '" + dir.File("x.png") + "'", &out);
        // A damaged picture must end in exit code 1 with a message; a crash would give another
        // code and fail here.
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find("not a readable picture"), std::string::npos) << out;
    }
    std::string out;
    // Wrong arguments need only a nonzero exit code: an unknown format, a missing source, an alpha
    // level count that is neither 17 nor 256, and a decode without paths.
    EXPECT_NE(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("y") + "' --format xx", &out), 0);
    EXPECT_NE(Kit("encode '" + dir.File("missing.png") + "' '" + dir.File("y") + "' --format cm", &out), 0);
    EXPECT_NE(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("y") + "' --format am --alpha 3", &out), 0);
    EXPECT_NE(Kit("decode", &out), 0);
}

}  // namespace

namespace {

// Peak signal-to-noise ratio in dB over red, green and blue; alpha is ignored. Both pictures must
// have the same size, since only the size of `a` is used to index them. An error of 2 in every
// channel gives a mean square of 4 and about 42 dB.
double Psnr(const CPngImage& a, const CPngImage& b)
{
    double se = 0;
    const size_t n = size_t(a.width) * a.height;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const double d = double(a.rgba[4 * i + k]) - double(b.rgba[4 * i + k]);
            se += d * d;
        }
    const double mse = se / double(n * 3);
    // Identical pictures would divide by zero, so they get 99, above every limit used here.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A painted sky: a smooth two-way gradient of many more colours than a palette holds.
CPngImage Gradient()
{
    CPngImage p;
    p.width = 320;
    p.height = 120;
    p.rgba.resize(size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t* q = &p.rgba[(size_t(y) * p.width + x) * 4];
            // Red runs from 40 to 220, green from 60 to 210 and blue from 230 down to 110. The
            // divisors are the largest x, y and x + y, so the ends are reached exactly and nothing
            // leaves the byte range.
            q[0] = uint8_t(40 + x * 180 / 319);
            q[1] = uint8_t(60 + y * 150 / 119);
            q[2] = uint8_t(230 - (x + y) * 120 / 438);
            q[3] = 255;
        }
    return p;
}

// Something like a photograph: overlapping soft shapes with grain.
CPngImage Photo()
{
    CPngImage p;
    p.width = 256;
    p.height = 192;
    p.rgba.resize(size_t(p.width) * p.height * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // A fixed seed and wrapping 32-bit arithmetic give the same grain on every run, so the
            // limits below are tested against the same picture each time.
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) % 13) - 6;
            const double u = x / 255.0, v = y / 191.0;
            const double r = 120 + 90 * std::sin(6.0 * u + 2.0 * v) + 30 * std::cos(11.0 * v);
            const double g = 110 + 70 * std::sin(4.0 * v - 3.0 * u) + 40 * std::sin(9.0 * u * v);
            const double b = 100 + 80 * std::cos(5.0 * u + 7.0 * v);
            uint8_t* q = &p.rgba[(size_t(y) * p.width + x) * 4];
            // The waves and a grain of -6 to 6 can take red or green just below 0; without the
            // clamp -6 would wrap to 250, a bright speck.
            q[0] = uint8_t(std::clamp(int(r) + grain, 0, 255));
            q[1] = uint8_t(std::clamp(int(g) + grain, 0, 255));
            q[2] = uint8_t(std::clamp(int(b) + grain, 0, 255));
            q[3] = 255;
        }
    return p;
}

}  // namespace

// Beyond the palette's size the quantiser chooses the colours: figures a fixed palette never reached.
TEST_F(ImageKitTest, ManyColoursAreQuantisedNearTheSource)
{
    // The limits are floors for Psnr: 38 dB allows a root mean square error of about 3 levels, 25
    // dB about 14. Dithered cases have lower floors because dithering spreads error between
    // neighbours and so raises the difference at single pixels.
    struct Case {
        const char* name;
        CPngImage picture;
        const char* options;
        double minPsnr;
    } cases[] = {
        // the fixed 3-3-2 palette this replaced gave about 23 dB on such a gradient
        {"gradient", Gradient(), "--format cm --bits 8", 38.0},
        {"gradient", Gradient(), "--format cm --bits 8 --dither", 35.0},
        {"photo", Photo(), "--format bm --bits 8", 30.0},
        {"gradient", Gradient(), "--format cm --bits 4", 25.0},
        {"photo", Photo(), "--format am --bits 4 --dither", 19.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.options);
        ASSERT_TRUE(WritePngRgba(dir.File("many.png"), c.picture));
        std::string out;
        ASSERT_EQ(Kit("encode '" + dir.File("many.png") + "' '" + dir.File("pic") + "' " + c.options, &out), 0) << out;
        ASSERT_EQ(Kit("decode '" + dir.File("pic") + "' '" + dir.File("out.png") + "'", &out), 0) << out;
        CPngImage back;
        ASSERT_TRUE(ReadPng(dir.File("out.png"), back));
        EXPECT_GE(Psnr(c.picture, back), c.minPsnr);
    }
}

// A character's faint rim becomes fully transparent in the stored alpha: its colour must be black.
TEST_F(ImageKitTest, FullyTransparentPixelsAreWrittenBlack)
{
    // On the 17-level scale alpha 7 is 7 * 16 / 255 = 0.44 and is stored as 0, while 8 gives 0.502
    // and is stored as 1. So 7 must turn black and 8 must keep its colour; with 256 levels only 0
    // is fully transparent.
    struct Case {
        const char* options;
        uint8_t alpha;
        bool black;
    } cases[] = {
        {"--format am --alpha 256", 0, true},   {"--format am --alpha 256", 1, false},
        {"--format am --alpha 17", 7, true},    {"--format am --alpha 17", 8, false},
        {"--format am --bits 8 --alpha 17", 3, true},
        {"--format cm", 0, false},   // no alpha stored: the colour is what shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " alpha " + std::to_string(c.alpha));
        CPngImage p;
        p.width = 4;
        p.height = 2;
        p.rgba.assign(4 * 2 * 4, 0);
        for (int i = 0; i < 8; ++i) {
            p.rgba[4 * i] = 200, p.rgba[4 * i + 1] = 100, p.rgba[4 * i + 2] = 40;
            // Only pixel 5, the second of the lower row, gets the tested alpha. Its colour has no
            // zero channel, so black in the result can only come from the encoder.
            p.rgba[4 * i + 3] = i == 5 ? c.alpha : 255;
        }
        ASSERT_TRUE(WritePngRgba(dir.File("rim.png"), p));
        std::string out;
        ASSERT_EQ(Kit("encode '" + dir.File("rim.png") + "' '" + dir.File("pic") + "' " + c.options, &out), 0) << out;
        ASSERT_EQ(Kit("decode '" + dir.File("pic") + "' '" + dir.File("out.png") + "'", &out), 0) << out;
        CPngImage back;
        ASSERT_TRUE(ReadPng(dir.File("out.png"), back));
        EXPECT_EQ(back.rgba[4 * 5] == 0 && back.rgba[4 * 5 + 1] == 0 && back.rgba[4 * 5 + 2] == 0, c.black);
        EXPECT_EQ(back.rgba[4 * 4], 200);   // the opaque neighbours keep their colour
    }
}
