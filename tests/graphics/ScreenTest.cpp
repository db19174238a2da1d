// The compositor on virtual time: immediate changes, transitions, fades, moves, freeze,
// the filtered layer and the display-change protocol.
#include <gtest/gtest.h>

#include <memory>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "kit/mask/MaskMaker.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kRed = 0xC01010, kBlue = 0x2040F0, kGreen = 0x10E020, kWhite = 0xFFFFFF;

std::string Picture(int w, int h, uint32_t rgb)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(rgb >> 16);
        rgba[i + 1] = uint8_t(rgb >> 8);
        rgba[i + 2] = uint8_t(rgb);
        rgba[i + 3] = 255;
    }
    ImageEncodeOptions o;
    o.kind = kImageCM;
    o.bits = 24;
    std::string out, error;
    EXPECT_TRUE(EncodeImage(w, h, rgba.data(), o, &out, &error)) << error;
    return out;
}

// A picture of one colour whose every pixel has the 256-level alpha `alpha`.
std::string AlphaPicture(int w, int h, uint32_t rgb, uint8_t alpha)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(rgb >> 16);
        rgba[i + 1] = uint8_t(rgb >> 8);
        rgba[i + 2] = uint8_t(rgb);
        rgba[i + 3] = alpha;
    }
    ImageEncodeOptions o;
    o.kind = kImageAM;
    o.bits = 24;
    std::string out, error;
    EXPECT_TRUE(EncodeImage(w, h, rgba.data(), o, &out, &error)) << error;
    return out;
}

// The 256-level mix of picture colour w over t, channel by channel, with weight a (32 bits).
uint32_t Over(uint32_t w, uint32_t t, int a)
{
    uint32_t v = 0;
    for (int s = 0; s < 24; s += 8) {
        const int wc = int((w >> s) & 0xFF), tc = int((t >> s) & 0xFF);
        v |= uint32_t(tc + (((wc - tc) * a) >> 8)) << s;
    }
    return v;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope = std::make_unique<CHeadlessScope>(dir, 32);
        scope->Platform().SetTraceFile(dir.File("trace.txt"));
        config.SetDataPath(dir.Path().c_str());
        g_config = &config;
        CArcWriter g;
        g.Add("bg", Picture(640, 480, kRed));
        g.Add("ch", Picture(100, 200, kBlue));
        g.Add("ch2", Picture(100, 200, kGreen));
        g.Add("white", Picture(40, 40, kWhite));
        g.Add("glass", AlphaPicture(100, 100, kWhite, 128));
        g.Add("smoke", AlphaPicture(100, 100, 0x000000, 64));
        ASSERT_TRUE(g.Write(dir.File("graphic.arc")));
        CArcWriter m;
        for (const char* name : {"top_to_bottom", "mesh"}) {
            CMaskPicture mask;
            ASSERT_TRUE(MakeMask(name, mask));
            m.Add(name, EncodeMaskMember(mask));
        }
        ASSERT_TRUE(m.Write(dir.File("mask.arc")));
        CloseArchives();
        OpenArchives();
        ResetFrameDirtyRegion();
        ASSERT_TRUE(transition.Open(dir.File("mask.arc").c_str()));
        g_transition = &transition;
        screen = std::make_unique<CScreen>();
        target = std::make_unique<CPixelSurface>(640, 480, CPixelFormat::FromDepth(32));
        skipAll = skipActive = false;
    }
    void TearDown() override
    {
        screen.reset();
        g_transition = nullptr;
        CloseArchives();
        g_config = nullptr;
    }
    // One pass of the frame loop: sleep, update, draw.
    void Frame(uint32_t ms = 10)
    {
        scope->Platform().Sleep(ms);
        screen->Update();
        screen->Draw(target.get());
    }
    // Frames until the change has played; the virtual milliseconds it took.
    uint32_t PlayOut(uint32_t frame = 10, uint32_t limit = 10000)
    {
        const uint32_t start = Now();
        while (screen->busy && Now() - start < limit)
            Frame(frame);
        return Now() - start;
    }
    uint32_t Now() { return scope->Platform().Ticks(); }
    uint32_t At(int x, int y) { return target->GetPixel(x, y) & 0xFFFFFF; }
    std::string Trace() { return ReadFileBytes(dir.File("trace.txt")); }
    void Enable(int kind)
    {
        screen->transitionsEnabled = 1;
        ASSERT_TRUE(screen->SetTransitionKind(kind));
    }

    CTempDir dir;
    std::unique_ptr<CHeadlessScope> scope;
    CConfig config;
    CTransition transition;
    std::unique_ptr<CScreen> screen;
    std::unique_ptr<CPixelSurface> target;
};

}  // namespace

TEST_F(ScreenTest, WithoutTransitionsEveryChangeIsImmediate)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    EXPECT_FALSE(screen->CreateLayer(3, "ch2", 1, 0, 0, 0));   // a used slot
    EXPECT_EQ(screen->busy, 0);
    Frame();
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(150, 100), kBlue);
    screen->ShowLayer(3, 0);
    Frame();
    EXPECT_EQ(At(150, 100), kRed);
    EXPECT_FALSE(screen->ChangeLayer(7, "ch", 1, 0, 0, 0));   // an empty slot
    // kind 0, a skip mode, or the switch off: all at once
    for (int variant = 0; variant < 3; ++variant) {
        screen->transitionsEnabled = variant != 2;
        screen->SetTransitionKind(variant == 0 ? 0 : 1);
        skipAll = variant == 1;
        EXPECT_EQ(screen->TransitionsActive(), false);
        ASSERT_TRUE(screen->ChangeLayer(3, variant % 2 ? "ch" : "ch2", 1, 200, 60, 0));
        EXPECT_EQ(screen->busy, 0);
        Frame();
        EXPECT_EQ(At(250, 100), variant % 2 ? kBlue : kGreen);
    }
    skipAll = false;
    EXPECT_FALSE(screen->SetTransitionKind(72));
    EXPECT_EQ(screen->kind, 1);
    EXPECT_TRUE(screen->SetTransitionKind(0));
}

TEST_F(ScreenTest, CrossfadeLayerChangePlaysAndEndsOnTime)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    Enable(1);
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    EXPECT_EQ(screen->busy, 1);
    EXPECT_EQ(transition.busy, 1);
    Frame(100);
    // 40/256 of the way from red to blue inside the sprite, red outside
    auto mix = [](uint32_t b, uint32_t a, int shift) {
        const int bc = (b >> shift) & 255, ac = (a >> shift) & 255;
        return uint32_t(bc + (((ac - bc) * 40) >> 8)) << shift;
    };
    EXPECT_EQ(At(150, 100), mix(kRed, kBlue, 16) | mix(kRed, kBlue, 8) | mix(kRed, kBlue, 0));
    EXPECT_EQ(At(10, 10), kRed);
    const uint32_t took = 100 + PlayOut(10);
    EXPECT_GE(took, 640u);
    EXPECT_LE(took, 660u);
    EXPECT_EQ(transition.busy, 0);
    EXPECT_FALSE(screen->before || screen->after || screen->output);
    Frame();
    EXPECT_EQ(At(150, 100), kBlue);
}

TEST_F(ScreenTest, NextParamsApplyToExactlyOneChange)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    Enable(1);
    screen->SetNextTransitionParams(0, 0, 10, 128);   // two steps of 10 ms
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    EXPECT_LE(PlayOut(5), 25u);
    ASSERT_TRUE(screen->ChangeLayer(3, "ch2", 1, 100, 50, 0));
    EXPECT_GE(PlayOut(5), 640u);   // the kind's own parameters again
    // a change made at once drops them
    screen->SetNextTransitionParams(0, 0, 10, 128);
    screen->transitionsEnabled = 0;
    ASSERT_TRUE(screen->ChangeLayer(3, "ch", 1, 100, 50, 0));
    screen->transitionsEnabled = 1;
    ASSERT_TRUE(screen->ChangeLayer(3, "ch2", 1, 100, 50, 0));
    EXPECT_GE(PlayOut(5), 640u);
    // explicit parameters of ChangeLayer
    ASSERT_TRUE(screen->ChangeLayer(3, "ch", 1, 100, 50, 0, 0, 0, 10, 128));
    EXPECT_LE(PlayOut(5), 25u);
}

TEST_F(ScreenTest, RefusedFadesReportAndEmptyTheUpperLayers)
{
    struct Case {
        int before;   // fade played first (0: none)
        int type;
        const char* message;
    } cases[] = {
        {0, 2, "現在ブラックインはできません。"},
        {0, 4, "現在ホワイトインはできません。"},
        {1, 1, "現在ブラックアウトはできません。"},
        {1, 3, "現在ホワイトアウトはできません。"},
        {3, 2, "現在ブラックインはできません。"},
    };
    for (const Case& c : cases) {
        screen = std::make_unique<CScreen>();
        ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
        ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
        ASSERT_TRUE(screen->CreateLayer(11, "ch2", 1, 0, 0, 0));
        if (c.before)
            screen->Fade(c.before);   // at once: transitions are off
        const size_t traced = Trace().size();
        screen->Fade(c.type);
        EXPECT_NE(Trace().find(c.message, traced), std::string::npos) << c.type;
        EXPECT_NE(screen->layers[0], nullptr);
        for (int i = 1; i < kScreenLayers; ++i)
            EXPECT_EQ(screen->layers[i], nullptr) << "slot " << i;
        EXPECT_EQ(screen->fadeSprite, nullptr);
        EXPECT_EQ(screen->busy, 0);
    }
}

TEST_F(ScreenTest, BlackOutThenBlackIn)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    Enable(1);
    screen->Fade(1);
    EXPECT_EQ(screen->busy, 1);
    EXPECT_EQ(screen->blackState, 1);
    Frame(320);
    const uint32_t half = At(10, 10);
    EXPECT_TRUE(half != kRed && half != 0) << std::hex << half;
    EXPECT_GE(PlayOut(), 300u);
    Frame();
    EXPECT_EQ(At(10, 10), 0u);
    EXPECT_EQ(At(150, 100), 0u);
    EXPECT_NE(screen->fadeSprite, nullptr);
    // layers change behind the black
    screen->transitionsEnabled = 0;
    ASSERT_TRUE(screen->ChangeLayer(3, "ch2", 1, 300, 50, 0));
    Frame();
    EXPECT_EQ(At(350, 100), 0u);
    screen->transitionsEnabled = 1;
    screen->Fade(2);
    EXPECT_EQ(screen->busy, 1);
    Frame(320);
    EXPECT_NE(At(350, 100), 0u);
    EXPECT_NE(At(350, 100), kGreen);
    PlayOut();
    Frame();
    EXPECT_EQ(screen->fadeSprite, nullptr);
    EXPECT_EQ(screen->blackState, 0);
    EXPECT_EQ(screen->whiteState, 0);
    EXPECT_EQ(screen->fadeType, 0);
    EXPECT_EQ(At(350, 100), kGreen);
    EXPECT_EQ(At(10, 10), kRed);
}

TEST_F(ScreenTest, WhiteOutAtOnceAndDissolveIn)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    screen->Fade(3);   // no transitions: white at once
    Frame();
    EXPECT_EQ(At(5, 5), kWhite);
    Enable(2);
    screen->Fade(4);
    int frames = 0;
    while (screen->busy && frames < 100) {
        Frame(30);
        ++frames;
    }
    Frame();
    EXPECT_EQ(frames, 17);   // 16 dissolve steps, then the end
    EXPECT_EQ(At(5, 5), kRed);
    EXPECT_EQ(screen->whiteState, 0);
}

TEST_F(ScreenTest, MoveCharSlidesThenChangesSlot)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    Enable(1);
    screen->MoveChar(3, 4, 400, 10);
    EXPECT_EQ(screen->busy, 1);
    EXPECT_EQ(transition.busy, 1);
    Frame(10);   // the first step only notes the start
    const uint32_t start = Now();
    while (Now() - start < 500)
        Frame(10);
    EXPECT_EQ(screen->layers[3]->x, 250);
    EXPECT_EQ(At(260, 100), kBlue);
    EXPECT_EQ(At(240, 100), kRed);
    const uint32_t took = 500 + PlayOut(10);
    EXPECT_GE(took, 1000u);
    EXPECT_LE(took, 1010u);
    EXPECT_EQ(screen->layers[3], nullptr);
    ASSERT_NE(screen->layers[4], nullptr);
    EXPECT_EQ(screen->layers[4]->x, 400);
    EXPECT_EQ(screen->layers[4]->y, 50);
    EXPECT_EQ(transition.busy, 0);
    Frame();
    EXPECT_EQ(At(450, 100), kBlue);
    // time 0: at once
    screen->MoveChar(4, 6, 20, 0);
    EXPECT_EQ(screen->busy, 0);
    EXPECT_EQ(screen->layers[4], nullptr);
    ASSERT_NE(screen->layers[6], nullptr);
    EXPECT_EQ(screen->layers[6]->x, 20);
    // slot 0 and empty slots are refused with their messages
    screen->MoveChar(0, 1, 10, 10);
    EXPECT_NE(Trace().find("レイヤー０に対してMoveChar関数は使用できません"), std::string::npos);
    screen->MoveChar(7, 8, 10, 10);
    EXPECT_NE(Trace().find("対象レイヤー(7)が未使用です。MoveChar関数"), std::string::npos);
    EXPECT_EQ(screen->busy, 0);
}

TEST_F(ScreenTest, ShakeMovesThePictureAndPutsItBack)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    screen->Shake(200, 50, 3);   // transitions off: nothing
    EXPECT_EQ(screen->busy, 0);
    screen->transitionsEnabled = 1;   // the kind does not matter
    screen->Shake(200, 50, 3);
    ASSERT_EQ(screen->busy, 1);
    Frame(1);
    EXPECT_EQ(At(637, 100), 0u);   // moved 4 left: a black column on the right
    EXPECT_EQ(At(635, 100), kRed);
    Frame(50);
    EXPECT_EQ(At(2, 100), 0u);
    EXPECT_EQ(At(637, 100), kRed);
    PlayOut();
    Frame();
    EXPECT_EQ(At(2, 100), kRed);
    EXPECT_EQ(At(637, 100), kRed);
}

TEST_F(ScreenTest, FilterRedrawTakesSlotFourOnlyWithATransition)
{
    screen->layers[0] = NewSprite(0);
    ASSERT_TRUE(screen->layers[0]->CreateBlank({640, 480}, 0));
    screen->layers[0]->visible = 1;
    screen->layers[0]->Fill(0, nullptr);
    ASSERT_TRUE(screen->CreateLayer(4, "white", 1, 200, 200, 0));
    screen->FilterRedraw(0x1F, 0);
    ASSERT_NE(screen->layers[kFilterLayer], nullptr);
    EXPECT_EQ(screen->layers[kFilterLayer]->GetSurface()->GetPixel(220, 220) & 0xFFFFFF, 0u);
    screen->DeleteFilterLayer();
    EXPECT_EQ(screen->layers[kFilterLayer], nullptr);
    screen->transitionsEnabled = 1;
    screen->FilterRedraw(0x1F, 1);
    EXPECT_EQ(screen->busy, 1);
    EXPECT_EQ(screen->kind, 1);
    ASSERT_NE(screen->layers[kFilterLayer], nullptr);
    EXPECT_EQ(screen->layers[kFilterLayer]->GetSurface()->GetPixel(220, 220) & 0xFFFFFF, kWhite);
    // the blurred edge of the white square
    EXPECT_EQ(screen->layers[kFilterLayer]->GetSurface()->GetPixel(200, 220) & 0xFF, 255 * 6 / 9);
    PlayOut();
    Frame();
    EXPECT_EQ(At(200, 220) & 0xFF, 255u * 6 / 9);
}

TEST_F(ScreenTest, FreezeHoldsThePictureUntilUnfreeze)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    Enable(1);
    screen->Freeze();
    EXPECT_EQ(screen->transitionsEnabled, 0);
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));   // at once, behind the snapshot
    EXPECT_EQ(screen->busy, 0);
    Frame();
    EXPECT_EQ(At(150, 100), kRed);
    screen->Unfreeze(1);
    EXPECT_EQ(screen->transitionsEnabled, 1);
    EXPECT_EQ(screen->frozen, nullptr);
    EXPECT_EQ(screen->busy, 1);
    EXPECT_GE(PlayOut(), 640u);
    Frame();
    EXPECT_EQ(At(150, 100), kBlue);
    // kind outside the table keeps the current one
    screen->Freeze();
    screen->Unfreeze(99);
    EXPECT_EQ(screen->kind, 1);
    PlayOut();
}

TEST_F(ScreenTest, MaskWipeChangeAndAMissingMask)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    Enable(4);   // top_to_bottom
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 0, 0));
    EXPECT_EQ(screen->busy, 1);
    Frame(80);   // threshold 64 of 255
    EXPECT_EQ(At(150, 10), kBlue);   // the top has switched
    EXPECT_EQ(At(150, 190), kRed);   // the bottom of the sprite not yet
    EXPECT_LE(PlayOut(5), 340u);
    Frame();
    EXPECT_EQ(At(150, 190), kBlue);
    // "checker" is not in this mask archive: the change is made at once
    ASSERT_TRUE(screen->SetTransitionKind(43));
    ASSERT_TRUE(screen->ChangeLayer(3, "ch2", 1, 100, 0, 0));
    EXPECT_EQ(screen->busy, 0);
    EXPECT_FALSE(screen->before || screen->after || screen->output);
    Frame();
    EXPECT_EQ(At(150, 100), kGreen);
}

TEST_F(ScreenTest, DisplayChangeEndsAPlayingTransition)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    Enable(1);
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    Frame(100);
    ASSERT_EQ(screen->busy, 1);
    EXPECT_TRUE(screen->ReleaseSurfaces());
    EXPECT_EQ(screen->busy, 0);
    EXPECT_EQ(transition.busy, 0);
    EXPECT_TRUE(screen->CreateSurfaces(&scope->Platform().Display()));
    Frame();
    EXPECT_EQ(At(150, 100), kBlue);
    EXPECT_EQ(At(10, 10), kRed);
    // a lost surface: the engine is told and ends the change on its next step
    ASSERT_TRUE(screen->ChangeLayer(3, "ch2", 1, 100, 50, 0));
    transition.surfacesChanged = 1;
    Frame();
    Frame();
    EXPECT_EQ(screen->busy, 0);
    EXPECT_TRUE(screen->RestoreSurfaces());
    Frame();
    EXPECT_EQ(At(150, 100), kGreen);
}

TEST_F(ScreenTest, DisplayChangeDuringAFadeOrAMoveLeavesTheirEndPicture)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(3, "ch", 1, 100, 50, 0));
    Enable(1);
    auto displayChange = [&] {
        EXPECT_TRUE(screen->ReleaseSurfaces());
        EXPECT_TRUE(screen->CreateSurfaces(&scope->Platform().Display()));
        for (int i = 0; i < 3; ++i)
            Frame(10);
    };
    // half way into a black-out: black, as if it had played out
    screen->Fade(1);
    Frame(200);
    ASSERT_EQ(screen->busy, 1);
    displayChange();
    EXPECT_EQ(screen->busy, 0);
    EXPECT_EQ(At(10, 10), 0u);
    EXPECT_EQ(At(150, 100), 0u);
    // half way into the black-in: the picture again
    screen->Fade(2);
    Frame(200);
    displayChange();
    EXPECT_EQ(screen->busy, 0);
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(150, 100), kBlue);
    // half way through a character move: the character at its goal, in its new slot
    screen->MoveChar(3, 4, 400, 10);
    Frame(10);
    Frame(300);
    ASSERT_EQ(screen->busy, 1);
    displayChange();
    PlayOut(10);
    Frame();
    EXPECT_EQ(screen->busy, 0);
    EXPECT_EQ(screen->layers[3], nullptr);
    ASSERT_NE(screen->layers[4], nullptr);
    EXPECT_EQ(screen->layers[4]->x, 400);
    EXPECT_EQ(At(450, 100), kBlue);
}

// --- alpha layers --------------------------------------------------------------------------

// Each alpha layer is mixed over what the slots beneath it show, in slot order: a second alpha
// layer over the first's mix; an opaque layer above is no part of the mix beneath it; slot 0
// is drawn as it is, never mixed.
TEST_F(ScreenTest, AlphaLayersBlendOverTheSlotsBeneathInOrder)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(2, "glass", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(4, "smoke", 1, 50, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(6, "ch", 1, 130, 0, 0));
    Frame();
    const uint32_t glass = Over(kWhite, kRed, 128);
    EXPECT_EQ(At(10, 10), glass);                      // glass over the background
    EXPECT_EQ(At(60, 10), Over(0, glass, 64));         // smoke over glass over background
    EXPECT_EQ(At(120, 10), Over(0, kRed, 64));         // smoke over the background only
    EXPECT_EQ(At(140, 10), kBlue);                     // the opaque layer on top
    // each mix holds what lies beneath it, not the layers above: the glass under the smoke,
    // the smoke under the opaque layer
    EXPECT_EQ(screen->layers[2]->GetSurface()->GetPixel(90, 10) & 0xFFFFFF, glass);
    EXPECT_EQ(screen->layers[4]->GetSurface()->GetPixel(90, 10) & 0xFFFFFF, Over(0, kRed, 64));

    // an alpha picture in slot 0 shows its own colour, mixed with nothing
    ASSERT_TRUE(screen->ChangeLayer(0, "glass", 1, 0, 0, 0));
    Frame();
    EXPECT_EQ(At(10, 10), Over(kWhite, kWhite, 128));
    EXPECT_EQ(screen->layers[0]->GetSurface()->GetPixel(10, 10) & 0xFFFFFF, kWhite);
}

// Hidden layers are left out of the mix; showing one or moving a layer beneath mixes again.
TEST_F(ScreenTest, AlphaLayersBlendAgainWhenWhatLiesBeneathChanges)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(1, "ch", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(2, "glass", 0, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(4, "smoke", 1, 0, 0, 0));
    Frame();
    EXPECT_EQ(At(10, 10), Over(0, kBlue, 64));   // the hidden glass is skipped
    screen->ShowLayer(2, 1);
    Frame();
    const uint32_t glass = Over(kWhite, kBlue, 128);
    EXPECT_EQ(At(10, 10), Over(0, glass, 64));
    // the layer beneath moves away: both mixes see the background now
    screen->SetLayerPosition(1, 300, 0);
    EXPECT_EQ(screen->layers[2]->GetSurface()->GetPixel(10, 10) & 0xFFFFFF, Over(kWhite, kRed, 128));
    EXPECT_EQ(screen->layers[4]->GetSurface()->GetPixel(10, 10) & 0xFFFFFF, Over(0, Over(kWhite, kRed, 128), 64));
    const Rect all{0, 0, 640, 480};
    screen->dirty.Add(&all);   // the caller marks what a new position changes
    Frame();
    EXPECT_EQ(At(10, 10), Over(0, Over(kWhite, kRed, 128), 64));
    EXPECT_EQ(At(310, 10), kBlue);
    // the alpha layer itself moves: it mixes with what lies under its new place
    screen->SetLayerPosition(2, 280, 0);
    screen->ShowLayer(4, 0);
    screen->dirty.Add(&all);
    Frame();
    EXPECT_EQ(At(290, 10), Over(kWhite, kRed, 128));
    EXPECT_EQ(At(330, 10), Over(kWhite, kBlue, 128));
}

// While a character slides it is drawn from its work copy (the picture as loaded, unmixed);
// at its place of arrival it is mixed again over what lies there.
TEST_F(ScreenTest, MovingAlphaCharacterIsDrawnFromItsWorkCopy)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(1, "ch", 1, 400, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(3, "glass", 1, 0, 0, 0));
    Frame();
    EXPECT_EQ(At(10, 10), Over(kWhite, kRed, 128));
    Enable(1);
    screen->MoveChar(3, 3, 400, 10);
    Frame(10);
    Frame(500);
    const int x = screen->layers[3]->x;
    ASSERT_GT(x, 0);
    ASSERT_LT(x, 400);
    EXPECT_EQ(At(x + 10, 10), kWhite);
    PlayOut(10);
    Frame();
    EXPECT_EQ(screen->layers[3]->x, 400);
    EXPECT_EQ(At(410, 10), Over(kWhite, kBlue, 128));
    EXPECT_EQ(At(10, 10), kRed);
}

// An opaque layer that covers what the frame redraws hides the slots beneath it: the picture is
// the same as drawing them all, and a hidden layer's lost surface is still reported.
TEST_F(ScreenTest, OpaqueLayerAboveHidesTheSlotsBeneath)
{
    ASSERT_TRUE(screen->CreateLayer(0, "bg", 1, 0, 0, 0));
    ASSERT_TRUE(screen->CreateLayer(2, "ch", 1, 100, 50, 0));
    ASSERT_TRUE(screen->CreateLayer(4, "ch2", 1, 90, 40, 0));
    ASSERT_TRUE(screen->CreateLayer(6, "bg", 1, 0, 0, 1));   // keyed by its one colour: hides nothing
    SetBackBuffer(target.get());
    auto redraw = [&](Rect r) {
        MarkFrameDirty(&r);
        const HRESULT_T hr = screen->Draw(target.get());
        MarkFrameDirty(nullptr);
        return hr;
    };
    // the green layer covers this rectangle, the blue one beneath it does not show
    ASSERT_EQ(redraw(Rect{100, 50, 180, 230}), TB_OK);
    EXPECT_EQ(At(100, 50), kGreen);
    EXPECT_EQ(At(179, 229), kGreen);
    // a rectangle reaching past the green layer draws every slot
    ASSERT_EQ(redraw(Rect{0, 0, 640, 480}), TB_OK);
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_EQ(At(195, 245), kBlue);
    EXPECT_EQ(At(150, 100), kGreen);
    screen->layers[2]->GetSurface()->MarkLost();
    EXPECT_EQ(redraw(Rect{100, 50, 180, 230}), TB_ERR_SURFACELOST);
    screen->layers[2]->GetSurface()->Restore();
    SetBackBuffer(nullptr);
}
