// A whole session by input alone, through tamberin-play on a small game made here with the
// kit: start, the title, the story, a save into slot 4 from the menu bar, back to the title,
// the slot loaded from the title, and the story going on from the page it was saved at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Png.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Colour {
    int r, g, b;
};
constexpr Colour kTitle{0x40, 0x50, 0x80}, kPage1{0xC0, 0x30, 0x20}, kPage2{0x20, 0xC0, 0x30},
    kPage3{0x30, 0x20, 0xC0};

const char kStory[] = R"(
image first = "bg01.bmp" slot 0 at 0, 0
image second = "bg02.bmp" slot 0 at 0, 0
image third = "bg03.bmp" slot 0 at 0, 0

block main
    ShowWindow
    ChangeImage first
    > 一ページ目。##
    page
    ChangeImage second
    > 二ページ目。##
    page
    ChangeImage third
    > 三ページ目。##
    page
end
)";

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        game = d.Path() + "game/";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(d.Path() + "png");
        std::filesystem::create_directories(d.Path() + "config");
        // the pictures, each of one colour, at the sizes the screens use
        struct Pic {
            const char* name;
            int w, h;
            Colour c;
        };
        const Pic pics[] = {
            {"sg000", 640, 480, {0, 0, 0}},        {"sg001", 640, 480, {16, 16, 16}},
            {"sg002", 640, 480, {240, 240, 224}},  {"sg004", 32, 32, {255, 255, 255}},
            {"sg005", 674, 128, {128, 128, 192}},  {"sg007", 228, 26, {224, 224, 224}},
            {"sg013", 640, 480, {48, 64, 80}},     {"sg015", 640, 480, {48, 64, 80}},
            {"sg014", 580, 118, {96, 80, 64}},     {"sg016", 580, 118, {96, 80, 64}},
            {"sg017", 640, 480, kTitle},           {"sg018", 180, 528, {160, 160, 240}},
            {"sg022", 632, 130, {16, 32, 96}},     {"sg023", 162, 18, {240, 240, 96}},
            {"sg024", 584, 108, {64, 64, 64}},     {"sg025", 128, 137, {30, 90, 30}},
            {"sg026", 768, 140, {192, 64, 64}},    {"sg027", 48, 24, {220, 220, 220}},
            {"sg028", 280, 24, {220, 220, 220}},   {"bg01", 640, 480, kPage1},
            {"bg02", 640, 480, kPage2},            {"bg03", 640, 480, kPage3},
        };
        std::string pack = Quote(KitPath()) + " pack " + Quote(game + "graphic.arc");
        for (const Pic& p : pics) {
            std::vector<uint8_t> rgb(static_cast<size_t>(p.w) * p.h * 3);
            for (size_t i = 0; i < rgb.size(); i += 3) {
                rgb[i] = uint8_t(p.c.r);
                rgb[i + 1] = uint8_t(p.c.g);
                rgb[i + 2] = uint8_t(p.c.b);
            }
            std::string png = d.Path() + "png/" + p.name + ".png", out = d.Path() + "png/" + p.name + ".cm";
            ASSERT_TRUE(WritePngRgb(png, p.w, p.h, rgb.data()));
            Kit("image encode " + Quote(png) + " " + Quote(out) + " --format cm --bits 24");
            pack += " " + std::string(p.name) + "=" + Quote(out);
        }
        // the question panel carries alpha: one 8-bit alpha kind over the colour
        Kit("image encode " + Quote(Png("sg006", 472, 552, {32, 160, 64})) + " " + Quote(d.Path() + "png/sg006.am") +
            " --format am --bits 24");
        pack += " sg006=" + Quote(d.Path() + "png/sg006.am");
        Run(pack);
        // the transition engine opens its mask archive (the crossfades read no mask)
        WriteFileBytes(d.Path() + "png/mask.raw", std::string(256, '\x80'));
        Run(Quote(KitPath()) + " pack " + Quote(game + "mask.arc") + " top_to_bottom=" + Quote(d.Path() + "png/mask.raw"));

        WriteFileBytes(d.Path() + "main.story", kStory);
        Kit("compile " + Quote(d.Path() + "main.story") + " " + Quote(game + "main.sct"));

        WriteFileBytes(d.Path() + "config/Tamberin.ini",
                       "[Config]\r\nMovieSwitch=0\r\nFullScreen=0\r\nEffectSwitch=1\r\nTextSpeed=1\r\n[Path]\r\nDataPath=" +
                           game + "\r\nSaveDataPath=" + d.Path() + "save/\r\n");
    }

    std::string Png(const char* name, int w, int h, Colour c)
    {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = uint8_t(c.r);
            rgb[i + 1] = uint8_t(c.g);
            rgb[i + 2] = uint8_t(c.b);
        }
        std::string png = d.Path() + "png/" + name + ".png";
        EXPECT_TRUE(WritePngRgb(png, w, h, rgb.data()));
        return png;
    }
    void Run(const std::string& cmd)
    {
        std::string out;
        ASSERT_EQ(RunCommand(cmd, &out), 0) << cmd << "\n" << out;
    }
    void Kit(const std::string& args) { Run(Quote(KitPath()) + " " + args); }

    int Play(const std::string& input, std::string* out)
    {
        WriteFileBytes(d.File("in.txt"), input);
        return RunCommand(PlayPath() + " --data " + Quote(game) + " --config " + Quote(d.Path() + "config") +
                              " --save " + Quote(d.Path() + "save") + " --out " + Quote(d.Path() + "out") +
                              " --trace " + Quote(d.File("trace.txt")) + " --input " + Quote(d.File("in.txt")),
                          out);
    }

    // The colour of a screenshot at (x, y), compared with what it should be.
    ::testing::AssertionResult Shows(const std::string& shot, int x, int y, Colour want)
    {
        CPngImage img;
        if (!ReadPng(d.Path() + "out/" + shot, img))
            return ::testing::AssertionFailure() << shot << " was not written";
        const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
        if (std::abs(p[0] - want.r) > 4 || std::abs(p[1] - want.g) > 4 || std::abs(p[2] - want.b) > 4)
            return ::testing::AssertionFailure() << shot << " at " << x << "," << y << " shows " << int(p[0]) << ","
                                                 << int(p[1]) << "," << int(p[2]);
        return ::testing::AssertionSuccess();
    }

    CTempDir d;
    std::string game;
};

uint32_t Le32(const std::string& b, size_t at)
{
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

TEST_F(SessionTest, SaveReturnToTitleAndLoadGoOnAtTheSavedPage)
{
    const char input[] =
        "wait 8000\n"
        "shot title.png\n"
        "click 300 354\n"          // start
        "wait 3000\n"
        "shot page1.png\n"
        "click 320 300\n"          // to the second page
        "wait 2000\n"
        "shot page2.png\n"
        "move 166 16\n"            // the menu bar
        "wait 300\n"
        "click 166 16\n"           // save
        "wait 1000\n"
        "shot savescreen.png\n"
        "click 300 238\n"          // slot 4 (fifth row)
        "wait 1000\n"
        "click 286 242\n"          // yes
        "wait 1500\n"
        "shot saved.png\n"
        "move 566 60\n"
        "move 566 16\n"
        "wait 300\n"
        "click 566 16\n"           // return to the title
        "wait 1000\n"
        "click 286 242\n"          // yes
        "wait 5000\n"
        "shot title2.png\n"
        "click 540 354\n"          // load
        "wait 1000\n"
        "shot loadscreen.png\n"
        "click 300 238\n"          // slot 4
        "wait 1000\n"
        "click 286 242\n"          // yes
        "wait 5000\n"
        "shot loaded.png\n"
        "click 320 300\n"          // and on to the third page
        "wait 2000\n"
        "shot page3.png\n"
        "quit\n";
    std::string out;
    ASSERT_EQ(Play(input, &out), 0) << out;

    EXPECT_TRUE(Shows("title.png", 100, 100, kTitle));
    EXPECT_TRUE(Shows("page1.png", 320, 100, kPage1));
    EXPECT_TRUE(Shows("page2.png", 320, 100, kPage2));
    EXPECT_TRUE(Shows("savescreen.png", 320, 20, {48, 64, 80}));
    EXPECT_TRUE(Shows("saved.png", 320, 100, kPage2));
    EXPECT_TRUE(Shows("title2.png", 100, 100, kTitle));
    EXPECT_TRUE(Shows("loadscreen.png", 320, 20, {48, 64, 80}));
    EXPECT_TRUE(Shows("loaded.png", 320, 100, kPage2));
    EXPECT_TRUE(Shows("page3.png", 320, 100, kPage3));

    // slot 4 is "data05.sav": a header naming the state and script records, the state
    // starting with the save time, the script record naming the story's block
    std::string bytes = ReadFileBytes(d.Path() + "save/data05.sav");
    ASSERT_GE(bytes.size(), 17u);
    uint32_t stOff = Le32(bytes, 0), stSize = Le32(bytes, 4), scOff = Le32(bytes, 8), scSize = Le32(bytes, 12);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(stOff, 17u);
    EXPECT_EQ(scOff, stOff + stSize);
    EXPECT_EQ(bytes.size(), size_t(scOff) + scSize);
    std::time_t now = std::time(nullptr);
    int year = std::localtime(&now)->tm_year + 1900;
    int saved = uint8_t(bytes[stOff]) | uint8_t(bytes[stOff + 1]) << 8;
    EXPECT_LE(std::abs(saved - year), 1);
    EXPECT_NE(bytes.find("main", scOff), std::string::npos);
    // no other slot was written, and the resume slot only at the end of a session
    EXPECT_FALSE(std::filesystem::exists(d.Path() + "save/data31.sav"));
    EXPECT_FALSE(std::filesystem::exists(d.Path() + "save/data01.sav"));
}

// The frame loop tells the platform when the screen may blank: kept awake during the movie
// (here one that cannot start), allowed again on the title.
TEST_F(SessionTest, ScreenIsKeptAwakeOnlyWhileSuspensionIsRefused)
{
    std::string ini = ReadFileBytes(d.Path() + "config/Tamberin.ini");
    ini.replace(ini.find("MovieSwitch=0"), 13, "MovieSwitch=1");
    WriteFileBytes(d.Path() + "config/Tamberin.ini", ini);
    std::string out;
    ASSERT_EQ(Play("wait 3000\nquit\n", &out), 0) << out;
    std::string trace = ReadFileBytes(d.File("trace.txt"));
    size_t awake = trace.find("screen kept awake"), sleep = trace.find("screen may sleep");
    ASSERT_NE(awake, std::string::npos) << trace;
    ASSERT_NE(sleep, std::string::npos) << trace;
    EXPECT_LT(awake, sleep);
    EXPECT_EQ(trace.find("screen kept awake", awake + 1), std::string::npos);
    EXPECT_EQ(trace.find("screen may sleep", sleep + 1), std::string::npos);
}
