// tamberin-kit image: PNG to every stored form and back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/Png.h"
#include "resource/ArcWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// Gives each test a temporary directory holding in.png, a 9 x 5 picture, and runs the built tool
// on it as a separate process. The width of 9 makes packed and padded rows differ: at 24 bits a
// row is 27 bytes raw and 28 padded.
class ImageKitTest : public testing::Test {
protected:
    void SetUp() override
    {
        struct stat st;
        // Skipping here also keeps the test body from running, so a missing tool is no failure.
        if (stat(KitPath().c_str(), &st) != 0)
            GTEST_SKIP() << "tamberin-kit is not built";
        src.width = 9;
        src.height = 5;
        src.rgba.resize(9 * 5 * 4);
        // The colours repeat every six pixels, so six distinct ones fit even a 4-bit palette
        // without loss. The 248 is 31 * 8, which comes back from five bits only if the decoder
        // leaves the low bits clear. Alpha depends on the column alone: 0, 31, 63 and so on up to
        // 255.
        for (int i = 0; i < 45; ++i) {
            // values that 5-6-5 keeps exactly, a few colours, alpha across the columns
            src.rgba[4 * i] = uint8_t((i % 3) * 64);
            src.rgba[4 * i + 1] = uint8_t(((i / 3) % 2) * 128);
            src.rgba[4 * i + 2] = uint8_t(i % 2 ? 248 : 0);
            src.rgba[4 * i + 3] = uint8_t((i % 9) * 255 / 8);
        }
        ASSERT_TRUE(WritePngRgba(dir.File("in.png"), src));
    }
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
    // Decode is not told the format, so it has to recognise it from the file. The bm and cm forms
    // drop the source alpha and must come back fully opaque, while the colours must match exactly
    // at every depth listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string out;
        ASSERT_EQ(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("pic") + "' " + c.options, &out), 0) << out;
        ASSERT_EQ(Kit("decode '" + dir.File("pic") + "' '" + dir.File("out.png") + "'", &out), 0) << out;
        CPngImage back;
        ASSERT_TRUE(ReadPng(dir.File("out.png"), back));
        ASSERT_EQ(back.width, 9);
        ASSERT_EQ(back.height, 5);
        for (int i = 0; i < 45; ++i) {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(back.rgba[4 * i + k], src.rgba[4 * i + k]) << "pixel " << i << " channel " << k;
            ASSERT_EQ(back.rgba[4 * i + 3], c.alpha ? src.rgba[4 * i + 3] : 255) << "pixel " << i;
        }
    }
}

TEST_F(ImageKitTest, SeventeenLevelAlphaIsScaled)
{
    ASSERT_EQ(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("a17") + "' --format am --alpha 17"), 0);
    CArcWriter w;
    ASSERT_TRUE(w.AddFile("ev001", dir.File("a17")));
    ASSERT_TRUE(w.Write(dir.File("graphic.arc")));
    std::string out;
    ASSERT_EQ(Kit("decode '" + dir.File("graphic.arc") + ":ev001' '" + dir.File("out.png") + "'", &out), 0) << out;
    CPngImage back;
    ASSERT_TRUE(ReadPng(dir.File("out.png"), back));
    EXPECT_EQ(back.rgba[3], 0);
    EXPECT_EQ(back.rgba[4 * 8 + 3], 255);
    // Column 4 has a source alpha of 4 * 255 / 8 = 127, which is 7.97 on a scale of 0 to 16. It is
    // stored as 8 and comes back as 128, while the ends stay exactly 0 and 255.
    EXPECT_EQ(back.rgba[4 * 4 + 3], 128);   // 8 of 16
    EXPECT_NE(Kit("decode '" + dir.File("graphic.arc") + ":ev002' '" + dir.File("out.png") + "'", &out), 0);
    EXPECT_NE(out.find("ev002"), std::string::npos);
}

TEST_F(ImageKitTest, BadInputFailsClearly)
{
    ASSERT_EQ(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("good") + "' --format cm --bits 8"), 0);
    const std::string good = ReadFileBytes(dir.File("good"));
    std::string planes = good;
    planes[14] = 2;
    std::string overflow = good.substr(0, 32 + 3 * 12);   // header and palette
    std::string runs = "\xFF\x01\xFF\x01";
    overflow += runs;
    overflow[20] = char(runs.size());
    overflow[21] = overflow[22] = overflow[23] = 0;
    const std::pair<const char*, std::string> bad[] = {
        {"truncated", good.substr(0, good.size() - 4)},
        {"planes", planes},
        {"overflow", overflow},
        {"garbage", "not a picture at all"},
    };
    for (const auto& [name, bytes] : bad) {
        // The name doubles as a file name inside single quotes on the command line, so it must be
        // unique and free of slashes and quotes.
        SCOPED_TRACE(name);
        WriteFileBytes(dir.File(name), bytes);
        std::string out;
        int rc = Kit("decode '" + dir.File(name) + "' '" + dir.File("x.png") + "'", &out);
        // Damaged pictures must give exactly 1 and the common message; the argument errors below
        // may give any nonzero code.
        EXPECT_EQ(rc, 1) << out;
        EXPECT_NE(out.find("not a readable picture"), std::string::npos) << out;
    }
    std::string out;
    EXPECT_NE(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("y") + "' --format xx", &out), 0);
    EXPECT_NE(Kit("encode '" + dir.File("missing.png") + "' '" + dir.File("y") + "' --format cm", &out), 0);
    EXPECT_NE(Kit("encode '" + dir.File("in.png") + "' '" + dir.File("y") + "' --format am --alpha 3", &out), 0);
    EXPECT_NE(Kit("decode", &out), 0);
}

}  // namespace
