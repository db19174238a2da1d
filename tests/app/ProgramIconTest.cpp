#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Display.h"
#include "app/ProgramIcon.h"
#include "config/Config.h"
#include "app/Program.h"
#include "platform/Png.h"
#include "tests/support/TestSupport.h"

namespace {
int AlphaAt(const std::vector<uint8_t>& px, int x, int y)
{
    return px[(static_cast<size_t>(y) * kProgramIconSize + static_cast<size_t>(x)) * 4 + 3];
}
}  // namespace

// The icon is a round frame: opaque all round the ring, see-through outside it (the corners),
// with soft (partly transparent) pixels only at the rim.
TEST(ProgramIcon, OpaqueRingTransparentCorners)
{
    const std::vector<uint8_t>& px = ProgramIconPixels();
    ASSERT_EQ(px.size(), static_cast<size_t>(kProgramIconSize) * kProgramIconSize * 4);
    const int n = kProgramIconSize;
    const float c = n / 2.0f;
    int ring = 0, outside = 0, opaqueInside = 0, inside = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float r = std::hypot(x + 0.5f - c, y + 0.5f - c);
            int a = AlphaAt(px, x, y);
            if (r >= 24.0f && r <= 27.5f) {
                ++ring;
                EXPECT_EQ(a, 255) << "ring pixel " << x << "," << y;
            } else if (r >= 31.5f) {
                ++outside;
                EXPECT_EQ(a, 0) << "outside pixel " << x << "," << y;
            } else if (r < 24.0f) {
                ++inside;
                opaqueInside += a == 255;
            }
        }
    EXPECT_GT(ring, 500);
    EXPECT_GT(outside, 500);
    EXPECT_EQ(opaqueInside, inside);   // the skin is solid
    for (int corner : {0, n - 1})
        for (int other : {0, n - 1}) EXPECT_EQ(AlphaAt(px, corner, other), 0);
    // the jingles are bright metal on the darker wood: some ring pixels are near grey-white
    int metal = 0;
    for (int i = 0; i < n * n; ++i) {
        const uint8_t* p = &px[static_cast<size_t>(i) * 4];
        metal += p[3] == 255 && p[0] > 180 && p[1] > 180 && p[2] > 170 && std::abs(p[0] - p[1]) < 10;
    }
    EXPECT_GT(metal, 40);
}

// Creating the main window gives it the icon.
TEST(ProgramIcon, MainWindowCarriesIt)
{
    CTempDir dir;
    CHeadlessScope scope{dir};
    CWindow& w = scope.Platform().Window();
    CConfig config;
    config.SetDataPath(dir.Path().c_str());
    config.SetSystemVoicePath(dir.Path().c_str());
    config.SetScriptVoicePath(dir.Path().c_str());
    g_config = &config;
    ASSERT_EQ(g_display.CreateMainWindow(), 1);
    EXPECT_EQ(w.IconWidth(), kProgramIconSize);
    EXPECT_EQ(w.IconHeight(), kProgramIconSize);
    EXPECT_EQ(w.Icon(), ProgramIconPixels());
    ShutdownSound();
    w.Destroy();
    g_config = nullptr;
}

// The installed icons are the window's picture: the 64-pixel file holds the window icon's very
// pixels, and the larger ones, averaged down to 64 pixels, show the same picture.
TEST(ProgramIcon, InstalledIconsAreTheWindowIconAtEverySize)
{
    auto load = [](int size, CPngImage& img) {
        const std::string n = std::to_string(size);
        const std::string path =
            (std::filesystem::path(TB_BUILD_DIR) / "packaging/icons" / (n + "x" + n) / "apps/tamberin.png").string();
        std::string error;
        ASSERT_TRUE(ReadPng(path, img, &error)) << path << ": " << error;
        ASSERT_EQ(img.width, size);
        ASSERT_EQ(img.height, size);
    };
    CPngImage window;
    load(kProgramIconSize, window);
    EXPECT_EQ(window.rgba, ProgramIconPixels());

    const std::vector<uint8_t>& ref = ProgramIconPixels();
    for (int size : {128, 256}) {
        SCOPED_TRACE(size);
        CPngImage big;
        load(size, big);
        const int k = size / kProgramIconSize;
        double diff = 0;
        for (int y = 0; y < kProgramIconSize; ++y)
            for (int x = 0; x < kProgramIconSize; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int j = 0; j < k; ++j)
                        for (int i = 0; i < k; ++i)
                            sum += big.rgba[((size_t(y) * k + j) * size + size_t(x) * k + i) * 4 + c];
                    diff += std::abs(sum / double(k * k) - ref[(size_t(y) * kProgramIconSize + x) * 4 + c]);
                }
        EXPECT_LT(diff / (kProgramIconSize * kProgramIconSize * 4), 4.0);
    }
    // the smallest keeps its shape: see-through corners, a solid middle
    CPngImage small;
    load(16, small);
    EXPECT_EQ(small.rgba[3], 0);
    EXPECT_EQ(small.rgba[(8 * 16 + 8) * 4 + 3], 255);
}
