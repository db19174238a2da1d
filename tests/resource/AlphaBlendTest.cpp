/*
 * Runs the alpha blends over small in-memory pixel buffers and compares the pixels with values
 * worked out by hand. A scene is filled first, then given its weights, then blended: picture W
 * comes from the work buffer, background T from the target, and the mix lands in main. Buffers are
 * filled with known values beforehand, so a pixel that had to stay untouched can be told from a
 * written one. The last two tests call the row functions directly, tying the fast forms to the
 * plain one and the plain one to the formula.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/CpuFeatures.h"
#include "resource/AlphaBlend.h"

namespace {

// A plain pixel buffer standing in for a locked surface.
struct Buffer {
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes take 9 bytes and get a pitch
    // of 12. The pitch must stay declared before the memory, whose size is computed from it. The
    // memory starts as zeros.
    int w, h, bpp, pitch;
    std::vector<uint8_t> mem;
    Buffer(int w_, int h_, int bpp_) : w(w_), h(h_), bpp(bpp_), pitch((w_ * bpp_ + 3) & ~3), mem(size_t(pitch) * h_) {}
    // The surface points into this buffer's memory, so it must not be used after the buffer is
    // gone.
    LockedSurface Lock() { return LockedSurface{mem.data(), pitch, w, h}; }
    uint32_t Get(int x, int y) const
    {
        uint32_t v = 0;
        // Pixels are put together byte by byte, lowest byte first, so one loop serves 2, 3 and 4
        // bytes per pixel. The set function below splits them the same way and drops the bits of
        // the value that do not fit.
        for (int k = 0; k < bpp; ++k)
            v |= uint32_t(mem[size_t(y) * pitch + x * bpp + k]) << (8 * k);
        return v;
    }
    void Set(int x, int y, uint32_t v)
    {
        for (int k = 0; k < bpp; ++k)
            mem[size_t(y) * pitch + x * bpp + k] = uint8_t(v >> (8 * k));
    }
    void FillWith(uint32_t v)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Set(x, y, v);
    }
};

// One picture over one target with one weight for every pixel.
struct Scene {
    // The format must stay the first member, because the three buffers take their bytes per pixel
    // from it while they are constructed. The view holds pointers into this object's own vectors,
    // so a copied scene would still point at the weights of the first one.
    CPixelFormat format;
    Buffer target, main, work;
    std::vector<uint16_t> words;
    std::vector<uint8_t> bytes3, bytes17;
    AlphaSpriteView view;
    Scene(int depth, int w, int h, int tw = 16, int th = 4)
        : format(CPixelFormat::FromDepth(depth)), target(tw, th, format.bytesPerPixel),
          main(w, h, format.bytesPerPixel), work(w, h, format.bytesPerPixel)
    {
        view.width = w;
        view.height = h;
        view.depth = depth;
        view.alphaWidth = w;
        view.alphaHeight = h;
    }
    // Fills both weight layouts, words and three bytes per pixel, so a test need not care which
    // one its depth uses. A weight of 256 fits the words only; as a byte it becomes 0, so 24-bit
    // scenes have to stay at 255 or below. The pointers are taken after the assignment because
    // that may move the storage.
    void Weights256(int a)
    {
        words.assign(size_t(view.width) * view.height, uint16_t(a));
        bytes3.assign(size_t(view.width) * view.height * 3, uint8_t(a));
        view.alphaWords = words.data();
        view.alpha3 = bytes3.data();
    }
    void Weights17(int a)
    {
        bytes17.assign(size_t(view.width) * view.height, uint8_t(a));
        view.alpha17 = bytes17.data();
    }
    void Blend256() { BlendAlpha256(view, target.Lock(), main.Lock(), work.Lock(), format); }
    void Blend17() { BlendAlpha17(view, target.Lock(), main.Lock(), work.Lock(), format); }
};

TEST(AlphaBlend, FullWeightAtSixteenBitsTakesThePicture)
{
    // Four pixels of 2 bytes make exactly one group of 8 bytes. With weight 256 the mix is T + (W
    // - T) * 256 / 256, which is W with no rounding loss.
    for (int depth : {15, 16}) {
        Scene s(depth, 4, 1);
        s.work.FillWith(0x7BEF);
        s.target.FillWith(0x0421);
        s.Weights256(256);
        s.Blend256();
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(s.main.Get(x, 0), 0x7BEFu) << depth;
    }
}

TEST(AlphaBlend, StoredOpaqueAtThirtyTwoBitsLeavesATrace)
{
    Scene s(32, 2, 1);
    s.work.FillWith(0xFFFFFFFF);
    s.target.FillWith(0);
    // Weight 255 falls just short of the whole: 255 * 255 / 256 is 65025 / 256, rounded down to
    // 254.
    s.Weights256(255);
    s.Blend256();
    EXPECT_EQ(s.main.Get(0, 0), 0xFEFEFEFEu);   // every byte 254, the fourth too
}

TEST(AlphaBlend, HalfWeightInByteChannels)
{
    for (int depth : {24, 32}) {
        // The widths fill whole 8-byte groups: 8 pixels of 3 bytes are 24 bytes, 2 pixels of 4
        // bytes are 8. The expected channel is 200 + (100 - 200) * 128 / 256 = 150.
        Scene s(depth, depth == 24 ? 8 : 2, 1);
        s.work.FillWith(0x646464);    // 100
        s.target.FillWith(0xC8C8C8);  // 200
        s.Weights256(128);
        s.Blend256();
        EXPECT_EQ(s.main.Get(0, 0) & 0xFFFFFF, 0x969696u) << depth;   // 150
    }
}

TEST(AlphaBlend, SeventeenLevels)
{
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        const CPixelFormat f = CPixelFormat::FromDepth(depth);
        const uint32_t w = f.Pack(200, 100, 50), t = f.Pack(20, 40, 250);
        // The weights run from 0 to 16 here, so 16 takes the picture, 8 is the even mix and 0
        // leaves the destination alone.
        for (int a : {16, 8, 0}) {
            Scene s(depth, 3, 1);
            s.work.FillWith(w);
            s.target.FillWith(t);
            // Main gets a pattern cut to one bit less than the pixel size, 0x3456 at 2 bytes. The
            // missing bit also keeps the shift at 31 for 4-byte pixels, since shifting a 32-bit
            // value by 32 is undefined.
            s.main.FillWith(0x123456 & ((1u << (8 * f.bytesPerPixel - 1)) - 1));
            const uint32_t before = s.main.Get(0, 0);
            s.Weights17(a);
            s.Blend17();
            const uint32_t got = s.main.Get(0, 0);
            if (a == 16) {
                EXPECT_EQ(got, w);
            } else if (a == 0) {
                EXPECT_EQ(got, before);   // not written
            } else {
                // each channel (W + T) / 2 rounded down
                const uint32_t masks[3] = {f.rMask, f.gMask, f.bMask};
                for (uint32_t m : masks) {
                    // The lowest set bit of the mask is the channel's shift, so channels are
                    // compared as plain numbers: 200 and 20 at weight 8 give 110.
                    int sh = __builtin_ctz(m);
                    EXPECT_EQ((got & m) >> sh, (((w & m) >> sh) + ((t & m) >> sh)) / 2);
                }
            }
        }
    }
}

TEST(AlphaBlend, LeftEdgeOffTheTarget)
{
    // x = -3: picture columns 3.. go to target columns 0..
    for (int depth : {16, 32}) {
        Scene s(depth, 12, 1);
        // Each column holds its own number plus one, so a result taken from a neighbouring column
        // would show.
        for (int c = 0; c < 12; ++c)
            s.work.Set(c, 0, uint32_t(c + 1));
        s.target.FillWith(0);
        s.view.x = -3;
        // The heaviest weight in use is 256 at 16 bits but 255 at 32 bits, hence the two expected
        // values for column 3.
        s.Weights256(depth == 16 ? 256 : 255);
        s.Blend256();
        // the first three columns are not worked; 9 visible pixels make whole groups only
        EXPECT_EQ(s.main.Get(0, 0), 0u);
        EXPECT_EQ(s.main.Get(2, 0), 0u);
        EXPECT_EQ(s.main.Get(3, 0), depth == 16 ? 4u : 3u);   // 32 bits: 4 * 255 / 256
    }
}

TEST(AlphaBlend, PartialGroupsAreNotWritten)
{
    Scene s(16, 7, 1);
    s.work.FillWith(0xFFFF);
    // The fill of main marks what was never written; a blended pixel would be 0xFFFF.
    s.main.FillWith(0x1234);
    s.target.FillWith(0);
    s.Weights256(256);
    s.Blend256();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(s.main.Get(c, 0), 0xFFFFu);
    for (int c = 4; c < 7; ++c)
        EXPECT_EQ(s.main.Get(c, 0), 0x1234u);   // 7 pixels are one group of 4 and 3 left over
}

TEST(AlphaBlend, RowsAndColumnsOffTheTargetAreSkipped)
{
    Scene s(32, 4, 4, 4, 4);
    s.work.FillWith(0x00FFFFFF);
    s.target.FillWith(0);
    s.main.FillWith(0x11);
    // With the picture's corner at (2, 2) on a 4 by 4 target, only its columns 0 and 1 of rows 0
    // and 1 have a background. Those two pixels are one whole group at 32 bits.
    s.view.x = 2;
    s.view.y = 2;
    s.Weights256(255);
    s.Blend256();
    EXPECT_EQ(s.main.Get(0, 0), 0x00FEFEFEu);
    EXPECT_EQ(s.main.Get(2, 0), 0x11u);   // beyond the target's row
    EXPECT_EQ(s.main.Get(0, 2), 0x11u);   // beyond the target's last row
}

TEST(AlphaBlend, RedOfFiveFiveFiveSurvivesFullWeight)
{
    Scene s(15, 32, 1, 32, 1);
    // Every red value from 0 to 31 sits in bits 10 to 14 with blue at its maximum, over a target
    // with all channels full. Red 0 is the largest negative step: 31 + (0 - 31) * 256 / 256 = 0.
    for (int r = 0; r < 32; ++r)
        s.work.Set(r, 0, uint32_t(r << 10) | 0x1F);
    s.target.FillWith(0x7FFF);
    s.Weights256(256);
    s.Blend256();
    for (int r = 0; r < 32; ++r)
        EXPECT_EQ(s.main.Get(r, 0), uint32_t(r << 10) | 0x1F) << r;
}

TEST(AlphaBlend, TilesBlendTheirPieces)
{
    const CPixelFormat f = CPixelFormat::FromDepth(32);
    // Roles differ from the scene above: main is the picture that is read, and the tile receives
    // the mix. 200 over 100 at weight 128 gives 150, or 0x96.
    Buffer target(16, 4, 4), main(8, 2, 4), tile(8, 2, 4);
    main.FillWith(0x00C8C8C8);
    target.FillWith(0x00646464);
    tile.FillWith(0x77);
    std::vector<uint16_t> words(16, 128);
    AlphaSpriteView v;
    v.width = 8;
    v.height = 2;
    v.alphaWidth = 8;
    v.alphaHeight = 2;
    v.alphaWords = words.data();
    TilePiece piece;
    // The right and bottom edges are exclusive, so the piece covers columns 2 to 5 of row 0. Its
    // background starts at column 10 of the target's last row.
    piece.piece.src = Rect{2, 0, 6, 1};
    piece.piece.dstX = 10;
    piece.piece.dstY = 3;
    const TilePiece* pieces[1] = {&piece};
    int32_t counts[1] = {1};
    LockedSurface tiles[1] = {tile.Lock()};
    BlendAlpha256Tiles(v, target.Lock(), main.Lock(), tiles, 1, pieces, counts, f);
    EXPECT_EQ(tile.Get(1, 0), 0x77u);
    for (int c = 2; c < 6; ++c)
        EXPECT_EQ(tile.Get(c, 0), 0x00969696u) << c;
    EXPECT_EQ(tile.Get(6, 0), 0x77u);
    EXPECT_EQ(tile.Get(2, 1), 0x77u);
}

// The fast forms against the plain one on random pixels, every edge weight and every tail.
TEST(AlphaBlend, FastFormsMatchThePlainForm)
{
    std::vector<BlendLevel> levels;
    if (CpuFeatures().sse2)
        levels.push_back(BlendLevel::Sse2);
    if (CpuFeatures().avx2)
        levels.push_back(BlendLevel::Avx2);
    if (levels.empty())
        GTEST_SKIP() << "no fast forms on this processor";
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    const uint16_t edge[] = {0, 1, 127, 128, 129, 254, 255, 256};
    for (int groups = 0; groups <= 37; ++groups) {
        // A group is 8 bytes at every depth: 4, 2 or 2 2/3 pixels. The buffers are 32 bytes longer
        // than the groups need, and since whole vectors are compared, a fast form that writes into
        // that spare part fails too.
        const int px16 = groups * 4, px32 = groups * 2, bytes24 = groups * 8;
        std::vector<uint16_t> w16(px16 + 16), t16(px16 + 16), a16(px16 + 16);
        std::vector<uint32_t> w32(px32 + 8), t32(px32 + 8);
        std::vector<uint16_t> a32(px32 + 8);
        std::vector<uint8_t> w24(bytes24 + 32), t24(bytes24 + 32), a24(bytes24 + 32);
        for (size_t i = 0; i < w16.size(); ++i) {
            w16[i] = uint16_t(rng());
            t16[i] = uint16_t(rng());
            // Only the 16-bit weights reach 256. The 32-bit and 24-bit ones pick from the first
            // seven edge values and stop at 255.
            a16[i] = i % 3 == 0 ? edge[rng() % 8] : uint16_t(rng() % 257);
        }
        for (size_t i = 0; i < w32.size(); ++i) {
            w32[i] = rng();
            t32[i] = i % 5 == 0 ? 0xFFFFFFFFu : rng();
            a32[i] = i % 3 == 0 ? edge[rng() % 7] : uint16_t(rng() % 256);
        }
        for (size_t i = 0; i < w24.size(); ++i) {
            w24[i] = uint8_t(rng());
            t24[i] = uint8_t(rng());
            a24[i] = i % 4 == 0 ? uint8_t(edge[rng() % 7]) : uint8_t(rng());
        }
        for (bool red555 : {false, true}) {
            std::vector<uint16_t> ref(w16.size(), 0xAAAA);
            BlendRow16(ref.data(), w16.data(), t16.data(), a16.data(), groups, red555, BlendLevel::Plain);
            for (BlendLevel l : levels) {
                std::vector<uint16_t> out(w16.size(), 0xAAAA);
                BlendRow16(out.data(), w16.data(), t16.data(), a16.data(), groups, red555, l);
                ASSERT_EQ(out, ref) << "16 bits, groups " << groups << " level " << int(l);
            }
        }
        {
            std::vector<uint32_t> ref(w32.size(), 0xAAAAAAAA);
            BlendRow32(ref.data(), w32.data(), t32.data(), a32.data(), groups, BlendLevel::Plain);
            for (BlendLevel l : levels) {
                std::vector<uint32_t> out(w32.size(), 0xAAAAAAAA);
                BlendRow32(out.data(), w32.data(), t32.data(), a32.data(), groups, l);
                ASSERT_EQ(out, ref) << "32 bits, groups " << groups << " level " << int(l);
            }
        }
        {
            std::vector<uint8_t> ref(w24.size(), 0xAA);
            BlendRow24(ref.data(), w24.data(), t24.data(), a24.data(), groups, BlendLevel::Plain);
            for (BlendLevel l : levels) {
                std::vector<uint8_t> out(w24.size(), 0xAA);
                BlendRow24(out.data(), w24.data(), t24.data(), a24.data(), groups, l);
                ASSERT_EQ(out, ref) << "24 bits, groups " << groups << " level " << int(l);
            }
        }
    }
}

// The plain form is the formula T + floor((W - T) * a / 256) for every channel value and weight.
TEST(AlphaBlend, PlainFormIsTheMixFormula)
{
    for (int a = 0; a <= 255; a += 5)
        for (int w = 0; w < 256; w += 3)
            for (int t = 0; t < 256; t += 7) {
                uint8_t W[8], T[8], A[8], out[8];
                for (int k = 0; k < 8; ++k) {
                    W[k] = uint8_t(w);
                    T[k] = uint8_t(t);
                    A[k] = uint8_t(a);
                }
                BlendRow24(out, W, T, A, 1, BlendLevel::Plain);
                int d = (w - t) * a;
                // Integer division rounds towards zero, so a negative product is turned round to
                // get the floor. For w = 0, t = 7, a = 5 the product is -35, (35 + 255) / 256 is
                // 1, and the result is 6, not 7.
                int expect = t + (d >= 0 ? d / 256 : -((-d + 255) / 256));
                ASSERT_EQ(out[0], expect) << w << " " << t << " " << a;
            }
}

}  // namespace
