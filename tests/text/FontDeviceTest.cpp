// The glyph layer: the stand-in face, cell geometry, monochrome output, code-point mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Encoding.h"
#include "platform/Fonts.h"
#include "platform/PixelSurface.h"

namespace {

const char kGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// Half-open bounds of the ink. The starting values lose to the first inked pixel in every min and
// max, so a box without ink keeps right and bottom at -1; tests use right > 0 to ask whether
// anything was drawn.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

Box InkBox(const std::vector<uint8_t>& buf, int w, int h)
{
    Box b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (buf[size_t(y) * w + x]) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

// Draws one character at the origin of a zeroed w x h buffer, whose rows lie w bytes apart as
// InkBox expects. Only the first character of sjis is used: a one-byte string passes 0 as the
// trail byte, a longer one passes its second byte.
std::vector<uint8_t> Render(CFontDevice& dev, CFont* f, const std::string& sjis, int w, int h, int* advance = nullptr)
{
    std::vector<uint8_t> buf(size_t(w) * h, 0);
    uint8_t lead = uint8_t(sjis[0]), trail = sjis.size() > 1 ? uint8_t(sjis[1]) : 0;
    int a = dev.DrawChar(f, lead, trail, buf.data(), w, h, w, 0, 0);
    if (advance)
        *advance = a;
    return buf;
}

}  // namespace

TEST(FontDevice, FindsIpaGothicForTheProgramsFace)
{
    CFontDevice dev;
    CFont* f = dev.CreateFont(kGothic, 60, 30);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dev.FaceFamily(), "IPAGothic") << f->File();
    EXPECT_EQ(dev.FaceFile(), f->File());
    // The same face and size must give the same object, while another size must give a different
    // one.
    EXPECT_EQ(dev.CreateFont(kGothic, 60, 30), f);   // cached
    EXPECT_NE(dev.CreateFont(kGothic, 36, 18), f);
    // An unknown face still yields a font, and width 0 becomes half the height: 60 gives 30.
    EXPECT_EQ(dev.CreateFont("Some Face", 60, 0)->Width(), 30);
}

TEST(FontDevice, FullWidthSquareFillsMostOfTheCell)
{
    CFontDevice dev;
    CFont* f = dev.CreateFont(kGothic, 60, 30);
    ASSERT_NE(f, nullptr);
    int advance = 0;
    auto buf = Render(dev, f, Utf8ToSjis("■"), 60, 60, &advance);
    EXPECT_EQ(advance, 60);
    Box b = InkBox(buf, 60, 60);
    // Ink from 8 to 52, for example, is 44 wide and its edges add up to 60, which is exactly
    // centred.
    EXPECT_NEAR(b.Width(), 44, 3);
    EXPECT_NEAR(b.Height(), 44, 3);
    // roughly centred in the cell
    EXPECT_NEAR(b.left + b.right, 60, 4);
    // The tolerance applies to the sum of the edges, so 8 lets the centre lie up to 4 pixels from
    // row 30.
    EXPECT_NEAR(b.top + b.bottom, 60, 8);
    // monochrome: only 0 and the value asked for
    for (uint8_t v : buf)
        EXPECT_TRUE(v == 0 || v == 255);
}

// A font 60 high and 30 wide advances 30 for a one-byte character and 60 for a two-byte one.
// Spaces must advance as well, though they leave no ink.
TEST(FontDevice, SingleAndDoubleByteCharactersMapThroughCp932)
{
    CFontDevice dev;
    CFont* f = dev.CreateFont(kGothic, 60, 30);
    ASSERT_NE(f, nullptr);
    struct Case {
        std::string sjis;
        int advance;
        bool ink;
    } cases[] = {
        {"A", 30, true},
        {"\xB1", 30, true},           // half-width katakana ｱ
        {"\x82\xA0", 60, true},       // あ
        {"\x81\x40", 60, false},      // full-width space
        {" ", 30, false},
        {"\x88\x9F", 60, true},       // 亜 (first level-1 kanji)
    };
    for (const Case& c : cases) {
        int advance = 0;
        auto buf = Render(dev, f, c.sjis, 60, 60, &advance);
        EXPECT_EQ(advance, c.advance) << SjisToUtf8(c.sjis);
        Box b = InkBox(buf, 60, 60);
        EXPECT_EQ(b.right > 0, c.ink) << SjisToUtf8(c.sjis);
        // Only the half-width cases need a limit on the right, since a full-width cell fills the
        // whole 60-pixel buffer.
        if (c.ink && c.advance == 30) {
            EXPECT_LE(b.right, 31) << SjisToUtf8(c.sjis);   // stays in its half-width cell
        }
    }
    // "A" sits on (IPAGothic: just above) the baseline, which lies Ascent() below the cell top
    Box a = InkBox(Render(dev, f, "A", 60, 60), 60, 60);
    // bottom is one past the lowest inked row, so equality means that the ink ends directly above
    // the baseline.
    EXPECT_LE(a.bottom, f->Ascent());
    EXPECT_GE(a.bottom, f->Ascent() - 4);
    EXPECT_GT(f->Ascent(), 45);
    EXPECT_LT(f->Ascent(), 57);
}

TEST(FontDevice, TextOutDrawsCellsInTheSurfaceFormat)
{
    for (int depth : {15, 16, 24, 32}) {
        CPixelSurface s(64, 20, CPixelFormat::FromDepth(depth));
        // The blue ground tells pixels that TextOut never touched from the black paper it paints
        // inside the cells.
        s.Fill(nullptr, s.Format().Pack(0, 0, 255));
        CFontDevice dev;
        int end = dev.TextOut(s, 2, 2, "Hi\x82\xA0", 16, 8, 0xFFFFFF);
        // Two half-width cells of 8 and one full-width cell of 16 after the start at 2 make 34.
        EXPECT_EQ(end, 2 + 8 + 8 + 16);
        uint32_t white = s.Format().Pack(255, 255, 255), black = 0, blue = s.Format().Pack(0, 0, 255);
        int ink = 0, paper = 0, other = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t p = s.GetPixel(x, y);
                bool inCell = x >= 2 && x < end && y >= 2 && y < 18;
                // Inside the cells each pixel must be pure white or pure black. Blue showing
                // through or a blended shade lands in other, which has to stay 0.
                if (inCell)
                    (p == white ? ink : p == black ? paper : other)++;
                else
                    EXPECT_EQ(p, blue) << depth << " " << x << "," << y;
            }
        EXPECT_GT(ink, 40) << depth;
        // Strokes cover less than half of the cells, so swapped ink and paper colours would fail
        // here.
        EXPECT_GT(paper, ink) << depth;
        EXPECT_EQ(other, 0) << depth;
    }
}
