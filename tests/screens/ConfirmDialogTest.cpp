// The confirmation dialog: the four questions with their voices and answer sounds, mouse and
// keyboard answers, and the panel mixed over the frozen picture.
#include "graphics/DirtyRect.h"
#include "graphics/Sprite.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"
#include "tests/screens/ScreensTestSupport.h"

namespace {

class ConfirmDialogTest : public ScreensFixture {
protected:
    // A dialog of `kind` over a plain snapshot of `rgb`.
    std::unique_ptr<CConfirmDialog> Open(int kind, uint32_t rgb = 0x000080)
    {
        auto d = std::make_unique<CConfirmDialog>();
        CSprite* snap = NewSprite(0);
        EXPECT_TRUE(snap->CreateBlank(Size{640, 480}, 0));
        snap->Fill(rgb, nullptr);
        d->Open(kind, snap);
        DeleteSprite(snap);
        return d;
    }
    static void Click(CConfirmDialog& d, int x, int y)
    {
        d.OnMouseMove(x, y);
        d.OnLButtonDown(x, y);
        d.OnLButtonUp(x, y);
    }
};

constexpr int kYesX = 270, kYesY = 240, kNoX = 330, kNoY = 240;

TEST_F(ConfirmDialogTest, EachKindSpeaksItsQuestionAndAnswersWithItsSound)
{
    struct Case {
        int kind;
        const char* question;
        const char* yesSe;      // the effect yes plays, or null
        const char* yesVoice;   // the voice yes plays, or null
    } cases[] = {
        {0, "svo0000", nullptr, "svo0002"},
        {1, "svo0001", "se001", nullptr},
        {2, "svo0005", "se001", nullptr},
        {3, "svo0003", nullptr, "svo0004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        g_soundManager->StopAll();
        auto d = Open(c.kind);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(SystemVoice(), c.question);
        EXPECT_GE(d->voiceIndex, 0);
        EXPECT_LE(d->voiceIndex, 5);
        EXPECT_EQ(d->answer, 0);
        Click(*d, kYesX, kYesY);
        EXPECT_EQ(d->answer, 1);
        if (c.yesSe)
            EXPECT_EQ(SystemSe(), c.yesSe);
        else
            EXPECT_EQ(SystemVoice(), c.yesVoice);

        auto n = Open(c.kind);
        Click(*n, kNoX, kNoY);
        EXPECT_EQ(n->answer, 2);
        EXPECT_EQ(SystemSe(), "se002");
    }
}

TEST_F(ConfirmDialogTest, OnlyAPressAndReleaseOnOneButtonAnswers)
{
    auto d = Open(1);
    d->OnMouseMove(kYesX, kYesY);
    EXPECT_EQ(SystemSe(), "se000") << "hovering a button ticks";
    d->OnLButtonDown(kYesX, kYesY);
    d->OnMouseMove(kNoX, kNoY);
    d->OnLButtonUp(kNoX, kNoY);
    EXPECT_EQ(d->answer, 0);
    ASSERT_EQ(d->buttonSprite->PieceRect(0) != nullptr, true);
    EXPECT_EQ(*d->buttonSprite->PieceRect(0), (Rect{50, 0, 114, 26})) << "no shows its highlight";
    // a release outside both buttons answers nothing and leaves no look behind
    d->OnLButtonDown(10, 10);
    d->OnLButtonUp(10, 10);
    EXPECT_EQ(d->answer, 0);
    EXPECT_EQ(d->buttonSprite->PieceRect(0), nullptr);
    d->OnRButtonDown();
    EXPECT_EQ(d->answer, 2);
    EXPECT_EQ(SystemSe(), "se002");
}

TEST_F(ConfirmDialogTest, ArrowKeysChooseAndEnterAnswersOnRelease)
{
    struct Case {
        int arrow;
        int keyIndex;
        int answer;
    } cases[] = {{VK_LEFT, 1, 2}, {VK_RIGHT, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrow);
        auto d = Open(2);
        d->OnKeyDown(c.arrow);
        EXPECT_EQ(d->keyIndex, c.keyIndex);
        EXPECT_EQ(SystemSe(), "se000");
        d->OnKeyDown(VK_RETURN);
        EXPECT_EQ(d->answer, 0) << "a press alone answers nothing";
        d->OnKeyUp(VK_RETURN);
        EXPECT_EQ(d->answer, c.answer);
    }
    // both arrows wrap round
    auto d = Open(2);
    d->OnKeyDown(VK_RIGHT);
    d->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(d->keyIndex, 1);
    d->OnKeyDown(VK_RIGHT);
    EXPECT_EQ(d->keyIndex, 0);
    // a release without its press (the key went down before the dialog opened) answers nothing
    d->OnKeyUp(VK_RETURN);
    EXPECT_EQ(d->answer, 0);
}

TEST_F(ConfirmDialogTest, ThePanelIsMixedOverTheFrozenPictureAndTheButtonLookDrawn)
{
    auto d = Open(3, 0x0000FF);
    Rect r;
    ASSERT_NE(d->dirty.Get(&r), nullptr);
    EXPECT_EQ(r, (Rect{84, 140, 556, 278}));
    d->OnMouseMove(kYesX, kYesY);
    CPixelSurface target(640, 480, CPixelFormat::FromDepth(32));
    target.Fill(nullptr, 0);
    ASSERT_EQ(d->Draw(&target), TB_OK);
    uint8_t red, green, blue;
    target.Format().Unpack(target.GetPixel(100, 150), red, green, blue);
    // half the panel colour (20A040) over the blue snapshot
    EXPECT_NEAR(red, 0x20 / 2, 3);
    EXPECT_NEAR(green, 0xA0 / 2, 3);
    EXPECT_NEAR(blue, 0xFF / 2 + 0x40 / 2, 3);
    EXPECT_EQ(target.GetPixel(300, 100) & 0xFFFFFF, 0u) << "nothing outside the panel";
    EXPECT_EQ(target.GetPixel(265, 235) & 0xFFFFFF, 0xE0E0E0u) << "the highlighted yes";
}

}  // namespace
