// The message window on a story screen: rendered pages (anti-aliasing, shadow, name plate) at
// every display depth, the click icon, visibility, display changes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "graphics/Sprite.h"
#include "platform/Encoding.h"
#include "platform/Png.h"
#include "text/MessageWindow.h"
#include "text/TextCodes.h"
#include "TextFixture.h"

using namespace textfixture;

namespace {

// Everything a glyph pixel may be: colour K over background G with coverage 1..9.
std::set<uint32_t> Mixes(const CPixelFormat& f, Rgb k, Rgb g)
{
    // A set, because neighbouring coverages can pack to the same value when a channel has few
    // bits.
    std::set<uint32_t> out;
    uint32_t kp = f.Pack(uint8_t(k.r), uint8_t(k.g), uint8_t(k.b)), gp = f.Pack(uint8_t(g.r), uint8_t(g.g), uint8_t(g.b));
    // The same truncating sum as Mix in text/GlyphBlend.cpp, so the tests can ask for exact
    // values. In an 8-bit channel, 255 over 16 at t = 3 gives (765 + 96) / 9 = 95.
    for (uint32_t t = 1; t <= 9; ++t) {
        uint32_t v = 0;
        for (uint32_t mask : {f.rMask, f.gMask, f.bMask}) {
            int s = 0;
            // The loop ends only at a set bit, so f needs three non-empty masks.
            while (!((mask >> s) & 1))
                ++s;
            v |= ((((kp & mask) >> s) * t + ((gp & mask) >> s) * (9 - t)) / 9) << s;
        }
        out.insert(v);
    }
    return out;
}

// Ticks until the state is no longer writing and returns that state. The clock also moves on after
// the last tick, so on return it stands 50 ms past the tick that ended the writing. A text that
// never ends gives kTextWriting after 5000 ticks, which fails the caller's check.
int WriteAll(CMessageWindow& w, CHeadlessPlatform& p)
{
    int s = kTextWriting;
    for (int i = 0; i < 5000 && s == kTextWriting; ++i) {
        s = w.TickText();
        p.Sleep(50);
    }
    return s;
}

}  // namespace

class MessageWindowDepth : public ::testing::TestWithParam<int> {};

TEST_P(MessageWindowDepth, PageIsAntiAliasedAgainstTheFrameWithShadow)
{
    // Declared before the window: the scene opens the archives and sets g_screen, and as locals
    // are destroyed in reverse order both outlive the window.
    CTextScene scene(GetParam());
    CMessageWindow w;
    ASSERT_NE(w.Frame(), nullptr);
    // 632 x 130 pixels, the size of the sg022 picture in the fixture.
    EXPECT_EQ(w.windowRect, (Rect{4, 346, 636, 476}));
    w.SetWindowVisible(true);
    EXPECT_EQ(w.Frame()->visible, 1);
    w.ShowName(Utf8ToSjis("美咲").c_str());
    w.ShowText(Utf8ToSjis("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。ニャーと泣いた。##")
                   .c_str());
    EXPECT_EQ(WriteAll(w, scene.Platform()), kTextWaitClick);
    EXPECT_EQ(w.line, 1);

    CPixelSurface* layer = w.textLayer->GetSurface();
    ASSERT_NE(layer, nullptr);
    const CPixelFormat& f = layer->Format();
    std::set<uint32_t> text = Mixes(f, {255, 255, 255}, kFrameColor);
    std::set<uint32_t> shadow = Mixes(f, {8, 8, 8}, kFrameColor);
    int full = 0, partial = 0, shade = 0, stray = 0;
    for (int y = 0; y < layer->Height(); ++y)
        for (int x = 0; x < layer->Width(); ++x) {
            uint32_t p = layer->GetPixel(x, y);
            // Zero marks a pixel that no glyph touched; BlendCoverage skips coverage 0.
            if (p == 0)
                continue;
            // Coverage 9 gives the text colour itself, and white exceeds the frame colour in every
            // channel, so the largest value of the set is plain white. Text is tested before
            // shadow, so a value found in both sets counts as text.
            if (p == *text.rbegin() || p == f.Pack(255, 255, 255))
                ++full;
            else if (text.count(p))
                ++partial;
            else if (shadow.count(p))
                ++shade;
            else
                ++stray;
        }
    EXPECT_GT(full, 300);
    EXPECT_GT(partial, 300);    // smoothed edges
    EXPECT_GT(shade, 300);
    EXPECT_EQ(stray, 0);
    // the third line is empty; nothing lies right of the first line's 50 bytes (500 px + shadow)
    for (int y = 52; y < 80; ++y)
        for (int x = 0; x < 544; ++x)
            ASSERT_EQ(layer->GetPixel(x, y), 0u) << x << "," << y;
    for (int y = 0; y < 26; ++y)
        for (int x = 503; x < 544; ++x)
            ASSERT_EQ(layer->GetPixel(x, y), 0u) << x << "," << y;

    // the name plate: centred at 60 - (4 / 2) * 10 = 40, mixed against the plate's colour
    CPixelSurface* plate = w.nameLayer->GetSurface();
    std::set<uint32_t> nameMix = Mixes(f, {255, 255, 255}, kPlateColor);
    std::set<uint32_t> nameShade = Mixes(f, {8, 8, 8}, kPlateColor);
    // Without any ink, left and right would keep these values and pass both range checks; the
    // nameInk count rules that out.
    int nameInk = 0, left = 1000, right = -1;
    for (int y = 0; y < plate->Height(); ++y)
        for (int x = 0; x < plate->Width(); ++x) {
            uint32_t p = plate->GetPixel(x, y);
            if (p == 0)
                continue;
            EXPECT_TRUE(nameMix.count(p) || nameShade.count(p)) << x << "," << y;
            if (nameMix.count(p)) {
                ++nameInk;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(nameInk, 50);
    EXPECT_GE(left, 40);
    // Two full-width characters are 4 bytes of 10 px, so the name covers columns 40 to 79.
    EXPECT_LT(right, 80);

    // the composed window, saved for a look
    auto target = CreateSurface(640, 480);
    target->Fill(nullptr, 0);
    // The frame is drawn first, since whatever is drawn later lands on top of it.
    w.Frame()->Draw(target.get());
    EXPECT_EQ(w.Draw(target.get()), TB_OK);
    std::vector<uint8_t> rgb = SurfaceToRgb(*target);
    EXPECT_TRUE(WritePngRgb(std::string(TB_BUILD_DIR) + "/text-page-" + std::to_string(GetParam()) + ".png", 640,
                            480, rgb.data()));
    // a fully covered pixel of the first character shows white on the screen
    bool white = false;
    // The first 20 x 20 character cell: (52, 392) on the screen is (48, 46) inside windowRect.
    for (int y = 392; y < 412 && !white; ++y)
        for (int x = 52; x < 72 && !white; ++x)
            white = target->GetPixel(x, y) == f.Pack(255, 255, 255);
    EXPECT_TRUE(white);
}

// Blending depends on the bytes per pixel and on the channel masks, so one depth can break while
// the others still pass.
INSTANTIATE_TEST_SUITE_P(Depths, MessageWindowDepth, ::testing::Values(15, 16, 24, 32));

TEST(MessageWindow, ClickIconAnimatesWhileTheTextWaits)
{
    CTextScene scene;
    CMessageWindow w;
    w.SetWindowVisible(true);
    w.ShowText("ab##c");
    EXPECT_EQ(WriteAll(w, scene.Platform()), kTextWaitClick);
    ASSERT_NE(w.icon, nullptr);
    EXPECT_EQ(w.icon->visible, 1);
    EXPECT_EQ(w.iconFrame, 0);
    // Entry i is how long frame i stays up: each change sets iconNext from the delay of the frame
    // just shown.
    const uint32_t delays[9] = {500, 500, 500, 500, 100, 400, 100, 400, 400};
    uint32_t start = scene.Platform().Ticks();
    // WriteAll slept 50 ms after that tick, hence the - 50; the 500 is the delay of frame 0.
    EXPECT_EQ(w.iconNext, start - 50 + 500);   // started by the tick that reached the wait
    // Ten steps cover the wrap: step 9 returns to frame 0 and step 10 shows frame 1.
    for (int frame = 1; frame <= 10; ++frame) {
        while (scene.Platform().Ticks() < w.iconNext) {
            // Ticks before the deadline must leave the frame alone.
            w.TickIcon();
            EXPECT_EQ(w.iconFrame, (frame - 1) % 9);
            scene.Platform().Sleep(10);
        }
        w.TickIcon();
        EXPECT_EQ(w.iconFrame, frame % 9);
        EXPECT_EQ(w.iconNext, scene.Platform().Ticks() + delays[frame % 9]);
        ASSERT_NE(w.icon->PieceRect(0), nullptr);
        // Frames lie side by side, 18 px each: frame 4 is columns 72 to 90 of the picture.
        EXPECT_EQ(*w.icon->PieceRect(0), (Rect{18 * (frame % 9), 0, 18 * (frame % 9) + 18, 18}));
    }
    // a click continues the text and the icon goes
    w.AdvanceText();
    // The first tick after the click still reports writing; the end is reported by a later one.
    EXPECT_EQ(w.TickText(), kTextWriting);
    EXPECT_EQ(w.icon->visible, 0);
    EXPECT_EQ(WriteAll(w, scene.Platform()), kTextFinished);
    int frame = w.iconFrame;
    // Longer than the longest delay, so a hidden icon that still ran would have changed its frame.
    scene.Platform().Sleep(1000);
    w.TickIcon();
    EXPECT_EQ(w.iconFrame, frame);
}

TEST(MessageWindow, HiddenWindowDrawsNothingAndNewPageClears)
{
    CTextScene scene;
    CMessageWindow w;
    w.ShowText("abc##");
    WriteAll(w, scene.Platform());
    EXPECT_EQ(w.Frame()->visible, 0);
    EXPECT_EQ(w.icon->visible, 0);   // the icon shows only in a shown window
    auto target = CreateSurface(640, 480);
    target->Fill(nullptr, 0);
    w.Draw(target.get());
    // These rows include the whole of windowRect, which spans 346 to 476.
    for (int y = 340; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(target->GetPixel(x, y), 0u);
    // shown at once whatever transition the story has chosen, which stays chosen
    scene.Screen().transitionsEnabled = 1;
    scene.Screen().SetTransitionKind(5);
    w.SetWindowVisible(true);
    EXPECT_EQ(scene.Screen().kind, 5);
    EXPECT_EQ(scene.Screen().busy, 0);
    EXPECT_EQ(w.Frame()->visible, 1);
    EXPECT_EQ(w.icon->visible, 1);
    EXPECT_EQ(w.textLayer->visible, 1);
    EXPECT_EQ(w.nameLayer->visible, 1);
    Rect r;
    // Showing the window must mark its whole area for redrawing, or the screen would keep the old
    // picture there.
    ASSERT_NE(w.dirty.Get(&r), nullptr);
    EXPECT_EQ(r, w.windowRect);

    w.NewPage();
    CPixelSurface* layer = w.textLayer->GetSurface();
    for (int y = 0; y < layer->Height(); ++y)
        for (int x = 0; x < layer->Width(); ++x)
            ASSERT_EQ(layer->GetPixel(x, y), 0u);
    // The page held text, so NewPage files it in the backlog as well as clearing the layer.
    EXPECT_EQ(w.backlogCount, 1);
}

TEST(MessageWindow, DisplayChangeRedrawsThePageAndName)
{
    CTextScene scene;
    CMessageWindow w;
    w.SetWindowVisible(true);
    w.ShowName("Ann");
    w.ShowText(Utf8ToSjis("あいうえお").c_str());
    WriteAll(w, scene.Platform());
    // Copies raw packed pixels, so two snapshots compare equal only if the display format is the
    // same for both.
    auto snapshot = [](CSprite* s) {
        std::vector<uint32_t> px;
        CPixelSurface* p = s->GetSurface();
        for (int y = 0; y < p->Height(); ++y)
            for (int x = 0; x < p->Width(); ++x)
                px.push_back(p->GetPixel(x, y));
        return px;
    };
    auto text = snapshot(w.textLayer), name = snapshot(w.nameLayer);
    // The window lets go of its surfaces before the screen does and makes them again after it.
    // Equal snapshots then show that the page and the name came back without a new ShowText or
    // ShowName.
    w.ReleaseSurfaces();
    scene.Screen().ReleaseSurfaces();
    scene.Screen().CreateSurfaces(SpriteDisplay());
    w.CreateSurfaces();
    EXPECT_EQ(snapshot(w.textLayer), text);
    EXPECT_EQ(snapshot(w.nameLayer), name);
}

TEST(MessageWindow, DrawStringInTheTextOnlyForm)
{
    CTextScene scene(16);
    CMessageWindow w(true);
    EXPECT_EQ(w.Frame(), nullptr);
    EXPECT_EQ(w.textLayer, nullptr);
    // The background is blue and the destination zero, so a partly covered pixel mixed against the
    // wrong one would lack its blue share and fall outside the set below.
    CSprite* back = NewSprite(0);
    back->CreateBlank(Size{200, 40}, 0);
    back->Fill(back->GetSurface()->Format().Pack(0, 0, 255), nullptr);
    CSprite* dest = NewSprite(0);
    dest->CreateBlank(Size{200, 40}, 0);
    dest->Fill(0, nullptr);
    w.SelectFont(1);
    w.SetTextColor(255, 255, 0);
    w.DrawString("", back, 0, 0, dest, 0, 0);   // nothing
    w.DrawString(Utf8ToSjis("A漢").c_str(), back, 10, 0, dest, 4, 2);
    const CPixelFormat& f = dest->GetSurface()->Format();
    // No shadow colours are allowed for here: a shadow pixel would fail the check.
    std::set<uint32_t> mixes = Mixes(f, {255, 255, 0}, {0, 0, 255});
    int ink = 0, maxX = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t p = dest->GetSurface()->GetPixel(x, y);
            if (!p)
                continue;
            EXPECT_TRUE(mixes.count(p)) << x << "," << y;
            ++ink;
            maxX = std::max(maxX, x);
            EXPECT_GE(y, 2);
            EXPECT_LT(y, 2 + 16);
        }
    EXPECT_GT(ink, 40);
    EXPECT_LT(maxX, 4 + 8 + 16);   // a half-width then a full-width cell of font 1
    // Ink beyond the 8 px of the first cell shows that the second character was drawn too.
    EXPECT_GT(maxX, 4 + 8);
    DeleteSprite(back);
    DeleteSprite(dest);
}
