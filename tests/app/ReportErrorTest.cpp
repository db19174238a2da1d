#include <gtest/gtest.h>

#include "app/ReportError.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "tests/support/TestSupport.h"

TEST(ReportError, LogLineFormats)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;   // March
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    struct Case {
        const char *t1, *t2, *t3;
        std::string tail;
    } cases[] = {
        {"a", nullptr, nullptr, "a"},
        {"a", "b", nullptr, "a  b"},
        {"a", "b", "c", "a  b  c"},
        {"a", nullptr, "c", "a"},   // text3 only counts after text2
    };
    for (const Case& c : cases) {
        std::string line = FormatErrorLine(t, c.t1, c.t2, c.t3);
        EXPECT_EQ(line, std::string("2026/03/04(05:06:07)\x81\x46") + c.tail + "\r\n");
    }
}

TEST(ReportError, LongTextsAreCutNotOverrun)
{
    std::tm t{};
    std::string big(600, 'x');
    std::string line = FormatErrorLine(t, big.c_str(), big.c_str(), big.c_str());
    EXPECT_LE(line.size(), 513u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

// A base layer whose picture failed to load still shows the report: it gets a blank frame
// with the texts on it, and the next click ends the program.
TEST(ReportError, ShownOnABaseLayerWithoutAPicture)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    int depth = 0;
    ASSERT_TRUE(scope.Platform().Display().Open(true, 0, &depth));
    SetBackBuffer(scope.Platform().Display().BackBuffer());
    CConfig config;
    config.SetDataPath((dir.Path() + "game").c_str());
    g_config = &config;
    g_errorShown = false;
    g_screen = new CScreen();

    // no graphic archive: the picture of layer 0 cannot load, and its loader reports it
    g_screen->CreateLayer(0, "sg017", 1, 0, 0, 0);
    CSprite* layer0 = g_screen->layers[0];
    ASSERT_NE(layer0, nullptr);
    ASSERT_NE(layer0->GetSurface(), nullptr);
    EXPECT_EQ(layer0->GetSurface()->Width(), 640);
    EXPECT_EQ(layer0->GetSurface()->Height(), 480);
    EXPECT_EQ(layer0->visible, 1);
    int lit = 0;
    for (int y = 64; y < 80; ++y)
        for (int x = 64; x < 400; ++x)
            lit += layer0->GetSurface()->GetPixel(x, y) != 0;
    EXPECT_GT(lit, 20);   // the text is there
    EXPECT_TRUE(g_errorShown);
    EXPECT_NE(ReadFileBytes(dir.Path() + "game/errmes.log").find("  sg017\r\n"), std::string::npos);

    delete g_screen;
    g_screen = nullptr;
    g_config = nullptr;
    g_errorShown = false;
}
