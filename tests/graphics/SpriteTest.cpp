/*
 * Builds small pictures in memory, encodes them into a graphic.arc in a temporary folder and
 * checks what sprites load and draw from it on a headless platform. Start writes and opens that
 * archive for a chosen display depth; the tests then load members by name and compare pixels of
 * the sprite's own surface or of a separate target. The platform, the open archives and g_config
 * are shared state, so a test that changes depth deletes its sprites before it calls Start again.
 * The CopyImage tests at the end use no sprite and check the conversion of decoded bitmaps
 * directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/Config.h"
#include "graphics/CopyImage.h"
#include "graphics/DirtyRect.h"
#include "graphics/Sprite.h"
#include "platform/Png.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// A source picture of 8-bit R, G, B, A bytes, rows from the top and without padding. It starts
// opaque white, so a test sets just the pixels it cares about. Coordinates are not checked.
struct Rgba {
    int w, h;
    std::vector<uint8_t> px;
    Rgba(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4, 255) {}
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        // Pixel (x, y) starts at byte (y * w + x) * 4: in a picture 8 wide, (3, 2) is at byte 76.
        // The cast to size_t keeps the multiplication out of int.
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    const uint8_t* At(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

// Every pixel different: red by column, green by row.
Rgba Gradient(int w, int h)
{
    // The colours stay distinct up to 16 columns and 8 rows; beyond that the casts wrap and repeat
    // them. Pixel (3, 2) is 48, 64, 200. Blue is constant and not zero, so no pixel is black and a
    // drawn pixel differs from an empty target.
    Rgba r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.Set(x, y, uint8_t(x * 16), uint8_t(y * 32), uint8_t(200));
    return r;
}

// Returns the encoded file as bytes, ready to be an archive member. A failed encode is recorded
// with EXPECT because ASSERT cannot be used in a function that returns a value; the caller then
// goes on with whatever is in the string.
std::string Encode(const Rgba& img, int kind, int bits, int alpha = 256)
{
    ImageEncodeOptions o;
    o.kind = kind;
    o.bits = bits;
    o.alphaLevels = alpha;
    o.keepHiddenColour = true;   // what the reader does with any stored colour, not what the encoder writes
    std::string out, error;
    EXPECT_TRUE(EncodeImage(img.w, img.h, img.px.data(), o, &out, &error)) << error;
    return out;
}

class SpriteTest : public testing::Test {
protected:
    // Brings up platform, config and archive in that order. OpenArchives takes no path, so the
    // data path and g_config are set ahead of it. An ASSERT that fails here returns from Start
    // alone; the test body still continues.
    void Start(int depth, const std::vector<std::pair<std::string, std::string>>& members)
    {
        // Assignment alone would construct the new scope before destroying the old one, so both
        // would exist for a moment.
        scope.reset();   // one platform at a time
        scope = std::make_unique<CHeadlessScope>(dir, depth);
        scope->Platform().SetTraceFile(dir.File("trace.txt"));
        cfg.SetDataPath(dir.Path().c_str());
        g_config = &cfg;
        CArcWriter w;
        for (auto& [name, bytes] : members)
            ASSERT_TRUE(w.Add(name, bytes));
        // An archive opened by an earlier Start is closed before the file under it is written
        // again.
        CloseArchives();
        ASSERT_TRUE(w.Write(dir.File("graphic.arc")));
        OpenArchives();
        ASSERT_NE(GraphicArchive(), nullptr);
        // Drawing done before this point must not leave dirty areas for the test that follows.
        ResetFrameDirtyRegion();
    }
    void TearDown() override
    {
        // Sprites go first, while the platform they were made on still exists, and the platform
        // goes last. The loop writes DeleteSprite's result back, so the vector does not keep the
        // old pointers.
        for (CSprite*& s : sprites)
            s = DeleteSprite(s);
        CloseArchives();
        g_config = nullptr;
        scope.reset();
    }
    // The fixture owns the sprite and TearDown deletes it. The pointer is returned by value, so it
    // stays usable when a later call makes the vector grow.
    CSprite* Sprite(int pieces = 0) { return sprites.emplace_back(NewSprite(pieces)); }
    // Everything traced since the file was set, not just the latest message; a test that wants to
    // see a new message compares sizes before and after.
    std::string Trace() { return ReadFileBytes(dir.File("trace.txt")); }
    CPixelSurface Target(int depth) { return CPixelSurface(640, 480, CPixelFormat::FromDepth(depth)); }
    static void ExpectRgb(const CPixelSurface& s, int x, int y, const uint8_t* want, const char* what)
    {
        // Compares 8-bit components after unpacking, so the expected colour is written the same
        // way for any surface format.
        uint8_t r, g, b;
        s.Format().Unpack(s.GetPixel(x, y), r, g, b);
        EXPECT_EQ(r, want[0]) << what << " at " << x << "," << y;
        EXPECT_EQ(g, want[1]) << what << " at " << x << "," << y;
        EXPECT_EQ(b, want[2]) << what << " at " << x << "," << y;
    }

    // Declared before scope, so it is destroyed after it: the platform was given this folder and
    // traces into it.
    CTempDir dir;
    std::unique_ptr<CHeadlessScope> scope;
    CConfig cfg;
    std::vector<CSprite*> sprites;
};

TEST_F(SpriteTest, LoadReportsFailuresAndReloadReplaces)
{
    // The two members differ in width, 8 against 4, so the width alone tells which of them the
    // sprite holds.
    Start(32, {{"sg001", Encode(Gradient(8, 4), kImageCM, 24)}, {"sg002", Encode(Gradient(4, 4), kImageBM, 8)}});
    CSprite* s = Sprite();
    EXPECT_FALSE(s->Load("nothere", 1, 0, 0, 0, 0));
    EXPECT_NE(Trace().find("nothere"), std::string::npos);
    EXPECT_EQ(s->GetSurface(), nullptr);

    ASSERT_TRUE(s->Load("sg001", 1, 5, 6, 0, 0));
    EXPECT_EQ(s->width, 8);
    EXPECT_EQ(s->height, 4);
    EXPECT_EQ(s->x, 5);
    EXPECT_EQ(s->kind, uint32_t(kImageCM));
    EXPECT_STREQ(s->Name(), "sg001");
    // The refused load must also leave a message. The size is taken after the successful load, so
    // growth from here on belongs to the refusal.
    const size_t before = Trace().size();
    EXPECT_FALSE(s->Load("sg002", 1, 0, 0, 0, 0));   // already loaded
    EXPECT_GT(Trace().size(), before);
    ASSERT_TRUE(s->Reload("sg002", 1, 0, 0, 0, 0));
    EXPECT_EQ(s->width, 4);

    s->Destroy();
    EXPECT_EQ(s->GetSurface(), nullptr);
    EXPECT_EQ(s->width, 0);
}

TEST_F(SpriteTest, PicturesLandInEveryDisplayFormat)
{
    // 30 pixels, so at most 30 colours: the 8-bit palette can hold each exactly and the cm8 case
    // can ask for equality.
    const Rgba img = Gradient(6, 5);
    for (int depth : {15, 16, 24, 32}) {
        Start(depth, {{"bm24", Encode(img, kImageBM, 24)},
                      {"cm8", Encode(img, kImageCM, 8)},
                      {"am32", Encode(img, kImageAM, 32)},
                      {"cm16", Encode(img, kImageCM, 16)}});
        const CPixelFormat f = CPixelFormat::FromDepth(depth);
        for (const char* name : {"bm24", "cm8", "am32", "cm16"}) {
            SCOPED_TRACE(testing::Message() << depth << " " << name);
            CSprite* s = Sprite();
            ASSERT_TRUE(s->Load(name, 1, 0, 0, 0, 0));
            // The surface takes the depth of the display and not of the file; the expected colours
            // below are packed in that same format.
            ASSERT_EQ(s->GetSurface()->Format().depth, depth);
            for (int y = 0; y < img.h; ++y)
                for (int x = 0; x < img.w; ++x) {
                    const uint8_t* p = img.At(x, y);
                    // 16-bit pictures go through their own 5-6-5 rounding first
                    uint8_t r = p[0], g = p[1], b = p[2];
                    if (std::strcmp(name, "cm16") == 0) {
                        // Clears the bits that 5-6-5 cannot store. This gradient has them clear
                        // already (red 80 is 0x50, blue 200 is 0xC8), so here the masks change
                        // nothing; a picture with other values would need them.
                        r &= 0xF8;
                        g &= 0xFC;
                        b &= 0xF8;
                    }
                    EXPECT_EQ(s->GetSurface()->GetPixel(x, y), f.Pack(r, g, b)) << x << "," << y;
                }
        }
        // The next turn of the loop replaces the platform, so the sprites made on this one are
        // deleted first. Clearing the vector keeps TearDown from going over them again.
        for (CSprite*& s : sprites)
            s = DeleteSprite(s);
        sprites.clear();
    }
}

TEST_F(SpriteTest, PiecesDrawAtTheirOwnPositions)
{
    Start(32, {{"sg001", Encode(Gradient(8, 4), kImageCM, 24)}});
    CSprite* s = Sprite(3);
    ASSERT_TRUE(s->Load("sg001", 1, 100, 100, 0, 0));
    // Left, top, right, bottom, with right and bottom excluded: columns 2 and 3, rows 1 and 2.
    // Placed at (10, 20), source (2, 1) lands on (10, 20) and (3, 2) on (11, 21), while (12, 20)
    // is already outside.
    const Rect piece{2, 1, 4, 3};
    s->SetPiece(1, &piece, 10, 20);
    s->SetPiece(3, &piece, 0, 0);   // beyond the slots: ignored
    CPixelSurface target = Target(32);
    ASSERT_EQ(s->Draw(&target), TB_OK);
    EXPECT_EQ(target.GetPixel(10, 20), s->GetSurface()->GetPixel(2, 1));
    EXPECT_EQ(target.GetPixel(11, 21), s->GetSurface()->GetPixel(3, 2));
    EXPECT_EQ(target.GetPixel(12, 20), 0u);
    EXPECT_EQ(target.GetPixel(100, 100), 0u);   // the sprite's own position is not used
    s->ClearPiece(1);
    // Wipes the earlier drawing, so a black pixel after the next Draw means that the cleared piece
    // was not drawn.
    target.Fill(nullptr, 0);
    s->Draw(&target);
    EXPECT_EQ(target.GetPixel(10, 20), 0u);

    // invisible sprites draw nothing; Reload leaves no pieces behind
    s->visible = 0;
    EXPECT_EQ(s->Draw(&target), TB_OK);
    ASSERT_TRUE(s->Reload("sg001", 1, 0, 0, 0, 0));
    EXPECT_EQ(s->PieceCount(), 0);
    s->Draw(&target);
    // The visible result also shows that Reload undid visible = 0. The picture's first pixel is 0,
    // 0, 200, which cannot be mistaken for the black target.
    EXPECT_EQ(target.GetPixel(0, 0), s->GetSurface()->GetPixel(0, 0));
}

TEST_F(SpriteTest, CornerKeyIsLostOnADisplayChange)
{
    Rgba img = Gradient(4, 4);
    // A colour found nowhere else in the picture, since the other pixels have blue 200. Keying it
    // therefore removes this one pixel.
    img.Set(0, 3, 1, 2, 3);   // bottom-left corner
    Start(32, {{"sg005", Encode(img, kImageCM, 24)}});
    CSprite* s = Sprite();
    ASSERT_TRUE(s->Load("sg005", 1, 0, 0, 0, 0));
    s->SetColorKeyCorner(2);
    CPixelSurface target = Target(32);
    // The background must not occur in the picture, or a keyed pixel could not be told from a
    // drawn one. Here its blue is 0xEF, while the picture has 0xC8 and 3.
    target.Fill(nullptr, 0x00ABCDEF);
    s->Draw(&target);
    EXPECT_EQ(target.GetPixel(0, 3), 0x00ABCDEFu);   // keyed out

    // Releasing and creating the surfaces stands for a change of display: the sprite keeps what it
    // needs to fill a new surface, but not a key set by hand.
    s->ReleaseSurfaces();
    EXPECT_EQ(s->GetSurface(), nullptr);
    ASSERT_TRUE(s->CreateSurfaces(&scope->Platform().Display()));
    target.Fill(nullptr, 0x00ABCDEF);
    s->Draw(&target);
    EXPECT_EQ(target.GetPixel(0, 3), 0x00010203u);   // opaque until keyed again
    s->SetColorKeyCorner(2);
    target.Fill(nullptr, 0x00ABCDEF);
    s->Draw(&target);
    EXPECT_EQ(target.GetPixel(0, 3), 0x00ABCDEFu);

    // a key asked for at load time comes back by itself
    CSprite* k = Sprite();
    // The key comes from the top-left pixel this time: (0, 0) lets the background through after
    // the surfaces are made again, and its neighbour with red 16 does not.
    ASSERT_TRUE(k->Load("sg005", 1, 0, 0, 1, 0));
    k->ReleaseSurfaces();
    ASSERT_TRUE(k->CreateSurfaces(&scope->Platform().Display()));
    target.Fill(nullptr, 0x00ABCDEF);
    k->Draw(&target);
    EXPECT_EQ(target.GetPixel(0, 0), 0x00ABCDEFu);
    EXPECT_NE(target.GetPixel(1, 0), 0x00ABCDEFu);
}

TEST_F(SpriteTest, TonesChangePalettePicturesOnly)
{
    Rgba img(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            img.Set(x, y, 0, 0, 255);   // (B, G, R) = (255, 0, 0)
    // One colour in two forms: the tone acts on the palette of the 8-bit member, and the 24-bit
    // member has no palette to change.
    Start(32, {{"pal", Encode(img, kImageCM, 8)}, {"rgb", Encode(img, kImageCM, 24)}});
    CSprite* p = Sprite();
    ASSERT_TRUE(p->Load("pal", 1, 0, 0, 0, 2));
    EXPECT_EQ(p->GetSurface()->GetPixel(0, 0), 0x231C16u);   // sepia row 28: red 35, green 28, blue 22
    p->SetTone(1);
    // Pure blue becomes level 28, which is 0x1C in all three channels; the sepia result above
    // comes from the same level.
    EXPECT_EQ(p->GetSurface()->GetPixel(0, 0), 0x1C1C1Cu);
    EXPECT_EQ(p->tone, 1);
    CSprite* r = Sprite();
    ASSERT_TRUE(r->Load("rgb", 1, 0, 0, 0, 0));
    r->SetTone(2);   // reloaded, unchanged
    EXPECT_EQ(r->tone, 2);
    EXPECT_EQ(r->GetSurface()->GetPixel(0, 0), 0x0000FFu);
}

TEST_F(SpriteTest, AlphaPicturesBlendOverTheTarget)
{
    Rgba img(8, 2);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            img.Set(x, y, 200, 100, 0, x < 4 ? 255 : 0);
    for (int depth : {16, 32}) {
        Start(depth, {{"a256", Encode(img, kImageAM, 24, 256)}, {"a17", Encode(img, kImageAM, 24, 17)}});
        const CPixelFormat f = CPixelFormat::FromDepth(depth);
        CPixelSurface target = Target(depth);
        // Pure blue, which the picture lacks, shows where the target came through; 248 has its low
        // three bits clear, so five bits hold it exactly.
        target.Fill(nullptr, f.Pack(0, 0, 248));
        for (const char* name : {"a256", "a17"}) {
            SCOPED_TRACE(testing::Message() << depth << " " << name);
            CSprite* s = Sprite();
            ASSERT_TRUE(s->Load(name, 1, 10, 10, 0, 0));
            ASSERT_NE(s->WorkCopy(), nullptr);
            EXPECT_FALSE(s->HasAlphaPlane());   // taken over by the sprite
            ASSERT_TRUE(s->DrawBlended(&target));
            // The blend is read from the sprite's own surface: DrawBlended mixes the target
            // beneath the sprite into it. (0, 0) lies in the opaque half and (6, 1) in the
            // transparent half.
            const uint32_t opaque = s->GetSurface()->GetPixel(0, 0);
            const uint32_t clear = s->GetSurface()->GetPixel(6, 1);
            if (depth == 16 || std::strcmp(name, "a17") == 0)
                EXPECT_EQ(opaque, f.Pack(200, 100, 0));
            else
                EXPECT_EQ(opaque, f.Pack(199, 99, 0));   // a stored 255 leaves 1/256 of the target
            // 17 levels leave transparent pixels as loaded (the colour key hides them)
            EXPECT_EQ(clear, std::strcmp(name, "a17") == 0 ? f.Pack(200, 100, 0) : f.Pack(0, 0, 248));
        }
        for (CSprite*& s : sprites)
            s = DeleteSprite(s);
        sprites.clear();
    }
}

TEST_F(SpriteTest, TilesDrawTheirVisiblePieces)
{
    Rgba img(8, 4);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y)
            img.Set(x, y, 255, 255, 255, 255);
    Start(32, {{"tiles", Encode(img, kImageAM, 32)}});
    CSprite* s = Sprite();
    ASSERT_TRUE(s->Load("tiles", 1, 0, 0, 0, 0));
    TileLayout layout{2, 2, 8, 4};
    // One piece for each of two tiles, so the entries array holds two entries in tile order.
    int32_t counts[2] = {1, 1};
    TileEntry entries[2];
    entries[0].surfaceIndex = 0;
    // The top-left quarter of the 8x4 picture: 4x2 pixels that cover (100, 50) to (103, 51) on the
    // target, the two corners checked below.
    entries[0].piece.src = Rect{0, 0, 4, 2};
    entries[0].piece.dstX = 100;
    entries[0].piece.dstY = 50;
    entries[1].surfaceIndex = 1;
    entries[1].piece.src = Rect{4, 2, 8, 4};
    entries[1].piece.dstX = 200;
    entries[1].piece.dstY = 60;
    ASSERT_TRUE(s->SetTiles(&layout, counts, entries, 1));
    // A sprite that already has tiles refuses a second set.
    EXPECT_FALSE(s->SetTiles(&layout, counts, entries, 1));
    CPixelSurface target = Target(32);
    ASSERT_TRUE(s->DrawBlended(&target));
    // Hides the piece of tile 1. The call after it names tile 2, which does not exist with two
    // tiles, and is refused.
    ASSERT_TRUE(s->ShowTilePiece(1, 0, 0));
    EXPECT_FALSE(s->ShowTilePiece(2, 0, 1));
    ASSERT_EQ(s->Draw(&target), TB_OK);
    // White at a stored alpha of 255 over black gives 255 * 255 / 256 = 254, or 0xFE. The value
    // shows that Draw puts out the result of DrawBlended and not the picture as loaded.
    EXPECT_EQ(target.GetPixel(100, 50), 0x00FEFEFEu);
    EXPECT_EQ(target.GetPixel(103, 51), 0x00FEFEFEu);
    EXPECT_EQ(target.GetPixel(200, 60), 0u);   // hidden piece
}

TEST_F(SpriteTest, BlankSprites)
{
    // An archive without members is enough: a blank sprite has no picture to load.
    Start(24, {});
    CSprite* s = Sprite();
    ASSERT_TRUE(s->CreateBlank(Size{16, 8}, 0));
    EXPECT_FALSE(s->CreateBlank(Size{16, 8}, 0));
    EXPECT_EQ(s->depth, 24u);
    EXPECT_EQ(s->visible, 0);
    s->Fill(0xFFFFFF, nullptr);
    EXPECT_EQ(s->GetSurface()->GetPixel(15, 7), 0xFFFFFFu);
    s->ReleaseSurfaces();
    // With no picture to read back, the sprite has to remember its size itself. The pixels are not
    // checked after this.
    ASSERT_TRUE(s->CreateSurfaces(&scope->Platform().Display()));
    ASSERT_NE(s->GetSurface(), nullptr);
    EXPECT_EQ(s->GetSurface()->Width(), 16);
}

// Pictures written by other tools read back as their source pixels.
TEST_F(SpriteTest, BitmapsFromOtherTools)
{
    // 91 pixels, so an 8-bit palette has room for each colour. The largest values are 12 * 19 =
    // 228 and 6 * 37 = 222, so nothing wraps. Rows need padding at both depths: 39 bytes become
    // 40, and 13 become 16.
    const Rgba img = [] {
        Rgba r(13, 7);   // odd width: padded rows
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                r.Set(x, y, uint8_t(x * 19), uint8_t(y * 37), uint8_t((x * y * 7) & 0xF8));
        return r;
    }();
    std::string png = dir.File("src.png");
    CPngImage pimg;
    pimg.width = img.w;
    pimg.height = img.h;
    pimg.rgba = img.px;
    ASSERT_TRUE(WritePngRgba(png, pimg));

    // a 16-bit bitmap with 5-5-5 masks, written here; source values survive the expansion
    Rgba img16(5, 3);
    std::string bm16 = "BM";
    {
        // BMP fields are little-endian, so the bytes are written lowest first, whatever the
        // machine's own order.
        auto put32 = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k)
                bm16 += char(v >> (8 * k));
        };
        auto put16 = [&](uint32_t v) {
            bm16 += char(v);
            bm16 += char(v >> 8);
        };
        // Five pixels take 10 bytes, rounded up to a multiple of four.
        const int pitch = 12;
        // File size, then reserved, then the offset of the pixels: 14 bytes of file header, 40 of
        // info header and 12 of masks make 66. With three rows of 12 the file has 102 bytes.
        put32(66 + pitch * 3);
        put32(0);
        put32(66);
        put32(40);
        put32(5);
        put32(3);
        put16(1);
        put16(16);
        // Compression 3 is BI_BITFIELDS: the three colour masks follow the 40-byte header.
        put32(3);
        put32(pitch * 3);
        put32(0);
        put32(0);
        put32(0);
        put32(0);
        put32(0x7C00);
        put32(0x03E0);
        put32(0x001F);
        // A positive height means that the bottom row is stored first.
        for (int row = 2; row >= 0; --row) {
            for (int x = 0; x < 5; ++x) {
                // Five-bit components. For x = 2, row = 1 they are 14, 13 and 25: stored as
                // 0x39B9, expected back as 112, 104, 200.
                int r = (x * 7) & 31, g = (row * 11 + x) & 31, b = (31 - x * 3) & 31;
                img16.Set(x, row, uint8_t(r << 3), uint8_t(g << 3), uint8_t(b << 3));
                put16(uint32_t((r << 10) | (g << 5) | b));
            }
            put16(0);
        }
    }

    std::vector<std::pair<std::string, std::string>> members = {{"bf16", bm16}};
    std::string out;
    // The command exits with 0 where the tool exists. Without it the hand-made bitmap is still
    // checked, and the test is marked skipped only after that.
    bool haveConvert = RunCommand("command -v convert", &out) == 0;
    if (haveConvert) {
        ASSERT_EQ(RunCommand("convert '" + png + "' -type TrueColor -compress None BMP3:'" + dir.File("t24.bmp") + "'", &out), 0)
            << out;
        ASSERT_EQ(RunCommand("convert '" + png + "' -type Palette -compress None BMP3:'" + dir.File("t8.bmp") + "'", &out), 0)
            << out;
        members.push_back({"im24", ReadFileBytes(dir.File("t24.bmp"))});
        members.push_back({"im8", ReadFileBytes(dir.File("t8.bmp"))});
    }
    Start(32, members);
    CSprite* s16 = Sprite();
    ASSERT_TRUE(s16->Load("bf16", 1, 0, 0, 0, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ExpectRgb(*s16->GetSurface(), x, y, img16.At(x, y), "bitfields");
    if (!haveConvert)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const char* name : {"im24", "im8"}) {
        CSprite* s = Sprite();
        ASSERT_TRUE(s->Load(name, 1, 0, 0, 0, 0)) << name;
        ImageInfo info;
        s->GetInfo(&info);
        // Makes sure that the converted file really is a palette picture; otherwise the loop could
        // test 24 bits twice.
        EXPECT_EQ(info.bitsPerPixel, std::strcmp(name, "im8") == 0 ? 8 : 24);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                ExpectRgb(*s->GetSurface(), x, y, img.At(x, y), name);
    }
}

TEST(CopyImage, SixteenBitExpansionRule)
{
    // 5-6-5 white and a mid grey: no top bits copied into the low ones
    const uint8_t bits[4] = {0xFF, 0xFF, 0x10, 0x84};   // 0xFFFF, 0x8410
    // Two pixels make 6 bytes of 24-bit output, padded to a row of 8.
    std::vector<uint8_t> out = ExpandDib16To24(bits, 2, 1, 0xF800, 0x07E0, 0x001F);
    ASSERT_EQ(out.size(), 8u);
    // Components are shifted up with zeros below: 31 becomes 0xF8 and 63 becomes 0xFC. Copying the
    // top bits down would give 0xFF here, and 0x84 or 0x82 for the grey.
    EXPECT_EQ(out[0], 0xF8);
    EXPECT_EQ(out[1], 0xFC);
    EXPECT_EQ(out[2], 0xF8);
    EXPECT_EQ(out[3], 0x80);
    EXPECT_EQ(out[4], 0x80);
    EXPECT_EQ(out[5], 0x80);
}

}  // namespace

// The copy onto a surface goes a band of rows at a time: a picture over several bands (odd
// width, a last band cut short) lands pixel for pixel where the whole picture's colours say,
// at every stored depth and onto surfaces of 16 and 32 bits.
TEST(CopyImage, BandsLandWhereTheWholePictureSays)
{
    const int w = 37, h = 2 * kCopyBandRows + 13;
    Rgba img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One step right changes k by 7 and one step down by 3, so a copy off by one row or
            // column gets every pixel wrong.
            const int k = (x * 7 + y * 3) % 12;   // twelve colours: a 4-bit palette holds them
            img.Set(x, y, uint8_t(20 * k), uint8_t(255 - 20 * k), uint8_t((k * 97) & 0xFF));
        }
    CTempDir dir;
    for (int bits : {4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        ASSERT_TRUE(WriteFileBytes(dir.File("p.cm"), Encode(img, kImageCM, bits)));
        std::unique_ptr<CArcStream> stream(CArcStream::OpenFile(dir.File("p.cm").c_str()));
        ASSERT_NE(stream, nullptr);
        CImageReaderAM reader;
        DecodedPicture picture;
        ImageInfo info;
        ASSERT_TRUE(reader.LoadFromStream(&picture, &info, stream.get()));
        std::vector<uint8_t> rgb;
        int rw = 0, rh = 0;
        // The reference is the decoded picture converted in one go, not the source: what 16-bit
        // storage loses is then missing on both sides, and only the copy is under test.
        ASSERT_TRUE(DibToRgb(picture.info.data(), picture.info.size(), picture.pixels.data(), picture.pixels.size(),
                             rgb, &rw, &rh));
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        for (int depth : {16, 32}) {
            CPixelSurface surface(w, h, CPixelFormat::FromDepth(depth));
            ASSERT_TRUE(CopyImageToSurface(&surface, picture));
            // Counted, so a misplaced band gives one failure with a number and not one per pixel.
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* c = &rgb[(size_t(y) * w + x) * 3];
                    wrong += surface.GetPixel(x, y) != surface.Format().Pack(c[0], c[1], c[2]);
                }
            EXPECT_EQ(wrong, 0) << depth;
        }
    }
}
