#include <gtest/gtest.h>

#include <cmath>

#include "app/Display.h"
#include "app/ProgramIcon.h"
#include "config/Config.h"
#include "app/Program.h"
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
