// The mask maker's masks: members, level counts, shapes, and a contact sheet of every kind at
// mid-wipe (written into the build directory to be looked at).
#include <filesystem>
#include <gtest/gtest.h>

#include <set>

#include "graphics/Transition.h"
#include "kit/mask/MaskMaker.h"
#include "platform/Png.h"
#include "tests/support/TestSupport.h"

TEST(Mask, EveryKindHasAMemberWithMatchingLevelCounts)
{
    EXPECT_EQ(MaskNames().size(), 67u);   // 68 wipe kinds, two of which share a mask
    for (int k = kFirstMaskKind; k < kTransitionKindCount; ++k) {
        const char* name = TransitionKind(k)->mask;
        ASSERT_NE(name, nullptr) << k;
        CMaskPicture m;
        ASSERT_TRUE(MakeMask(name, m)) << name;
        // Sends the mask through its stored form and back, so the pixels and the level counts that
        // decoding reports can be held against the mask just made.
        const std::string member = EncodeMaskMember(m);
        CMaskPicture back;
        uint32_t counts[256];
        ASSERT_TRUE(DecodeMaskMember(member, back, counts)) << name;
        EXPECT_EQ(back.values, m.values);
        // Counted anew from the expanded mask, one value for each screen pixel, independently of
        // the decoder's counts. The total must be 640 x 480 = 307200.
        uint32_t expect[256] = {}, total = 0;
        for (uint8_t v : ExpandMask(m))
            ++expect[v];
        // A set is sorted, so its first and last entries are the lowest and highest level in use.
        std::set<int> levels;
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(counts[v], expect[v]) << name << " level " << v;
            total += counts[v];
            if (counts[v])
                levels.insert(v);
        }
        EXPECT_EQ(total, 307200u) << name;
        // every mask spans the whole range, with enough levels for a smooth wipe
        EXPECT_EQ(*levels.begin(), 0) << name;
        EXPECT_EQ(*levels.rbegin(), 255) << name;
        EXPECT_GE(levels.size(), 8u) << name;
    }
    CMaskPicture m;
    EXPECT_FALSE(MakeMask("no_such_mask", m));
    EXPECT_FALSE(DecodeMaskMember(std::string(100, '\0'), m, nullptr));
}

TEST(Mask, ShapesFollowTheirNames)
{
    auto at = [](const char* name) {
        CMaskPicture m;
        EXPECT_TRUE(MakeMask(name, m));
        return ExpandMask(m);
    };
    // Reads one level from the expanded mask, which is stored row by row, 640 values to a row.
    auto v = [](const std::vector<uint8_t>& s, int x, int y) { return int(s[static_cast<size_t>(y) * 640 + x]); };
    // which of two points changes first
    struct Case {
        const char* name;
        int x1, y1, x2, y2;   // (x1, y1) strictly before (x2, y2)
    } cases[] = {
        {"top_to_bottom", 300, 10, 300, 400},  {"bottom_to_top", 300, 400, 300, 10},
        {"left_to_right", 10, 200, 600, 200},  {"right_to_left", 600, 200, 10, 200},
        {"t_to_b_blind", 5, 32, 5, 60},        {"b_to_t_blind", 5, 60, 5, 32},
        {"l_to_r_blind", 64, 5, 90, 5},        {"center_out", 320, 240, 10, 10},
        {"center_in", 10, 10, 320, 240},       {"lb_to_rt", 10, 470, 630, 10},
        {"lt_to_rb_dia", 20, 20, 620, 460},    {"right_rotation", 330, 100, 310, 100},
        {"left_rotation", 310, 100, 330, 100}, {"kinoko_1a", 320, 250, 20, 20},
        {"kinoko_1b", 20, 20, 320, 250},       {"wave", 10, 240, 630, 240},
        {"checker", 5, 5, 45, 5},              {"c_to_s_blind", 320, 100, 5, 100},
    };
    for (const Case& c : cases) {
        const auto s = at(c.name);
        // A lower level is reached earlier by the rising threshold, so the point that changes
        // first must have the strictly smaller value.
        EXPECT_LT(v(s, c.x1, c.y1), v(s, c.x2, c.y2)) << c.name;
    }
    // straight wipes do not change across their direction
    const auto t = at("top_to_bottom");
    for (int x = 0; x < 640; x += 37)
        EXPECT_EQ(v(t, x, 123), v(t, 0, 123));
    // the mushroom: its cap is wider than its stem
    const auto k = at("kinoko_1a");
    const int capRow = 250 - 95, stemRow = 250 + 60;
    // Counts the pixels below 128 in a row, which are those that change in the first half of the
    // wipe.
    int capWidth = 0, stemWidth = 0;
    for (int x = 0; x < 640; ++x) {
        capWidth += v(k, x, capRow) < 128;
        stemWidth += v(k, x, stemRow) < 128;
    }
    EXPECT_GT(capWidth, stemWidth * 2);
}

namespace {

// Milliseconds to the middle of a wipe with the kind's default parameters.
uint32_t MidWipe(int kind)
{
    const CTransitionKind* k = TransitionKind(kind);
    const int p0 = k->params[0], p1 = k->params[1], p2 = k->params[2], p3 = k->params[3];
    // First the steps of the threshold, then the steps of a pixel's fade, each count rounded up to
    // reach 256. With 20, 64, 10, 128 this is 4 x 20 + 2 x 10 = 100 ms, so the middle is at 50. p1
    // and p3 are divisors and must not be zero.
    const uint32_t total = (256 + p1 - 1) / p1 * p0 + (256 + p3 - 1) / p3 * p2;
    return total / 2;
}

}  // namespace

TEST(Mask, ContactSheetOfEveryKindAtMidWipe)
{
    CTempDir dir;
    CHeadlessScope scope(dir);
    const std::string arc = dir.File("mask.arc");
    std::string error;
    ASSERT_TRUE(WriteMaskArchive(arc, &error)) << error;
    CTransition tr;
    ASSERT_TRUE(tr.Open(arc.c_str()));

    const int cols = 8, cellW = 160, cellH = 120, gap = 4, labelH = 0;
    const int kinds = kTransitionKindCount - kFirstMaskKind;
    // Rounded up so that a last, partly filled row gets its place: 68 kinds in 8 columns need 9
    // rows, and the sheet is 1316 x 1120 pixels.
    const int rows = (kinds + cols - 1) / cols;
    const int sheetW = cols * (cellW + gap) + gap, sheetH = rows * (cellH + gap + labelH) + gap;
    std::vector<uint8_t> sheet(static_cast<size_t>(sheetW) * sheetH * 3, 40);

    const CPixelFormat f = CPixelFormat::FromDepth(32);
    CPixelSurface before(640, 480, f), after(640, 480, f), output(640, 480, f);
    // A flat dark picture changes to a bright gradient, so the edge of each wipe stands out. The
    // sums stay within a byte: green runs from 200 down to 81, blue from 60 up to 187.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            before.SetPixel(x, y, f.Pack(20, 30, 90));
            after.SetPixel(x, y, f.Pack(255, 200 - y / 4, 60 + x / 5));
        }
    for (int kind = kFirstMaskKind; kind < kTransitionKindCount; ++kind) {
        // output still holds the picture of the kind before, so it is set back to the before
        // picture ahead of each start.
        output.BltFast(0, 0, before, nullptr, 0);
        TransitionDesc d;
        d.kind = kind;
        d.before = &before;
        d.after = &after;
        d.output = &output;
        const CTransitionKind* k = TransitionKind(kind);
        d.p0 = k->params[0];
        d.p1 = k->params[1];
        d.p2 = k->params[2];
        d.p3 = k->params[3];
        ASSERT_TRUE(tr.Start(&d)) << kind;
        const uint32_t start = scope.Platform().Ticks(), mid = MidWipe(kind);
        int changed = 0;
        while (scope.Platform().Ticks() - start < mid) {
            // Sleeps 16 ms at most and shortens the last sleep to land exactly on the middle: 50
            // ms is reached by 16, 16, 16 and 2. The loop condition keeps the unsigned difference
            // above zero.
            scope.Platform().Sleep(std::min<uint32_t>(16, mid - (scope.Platform().Ticks() - start)));
            ASSERT_EQ(tr.Step(changed), 0) << "kind " << kind << " ended before its middle";
        }
        // Ends the half-played wipe, so the same CTransition can start the next kind.
        tr.Finish();
        const int cell = kind - kFirstMaskKind;
        // Cells run left to right, then down. Cell 10 is column 2 of row 1, so its corner is at 4
        // + 2 x 164 = 332 and 4 + 124 = 128.
        const int ox = gap + (cell % cols) * (cellW + gap), oy = gap + (cell / cols) * (cellH + gap + labelH);
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x) {
                uint8_t r, g, b;
                // Takes every fourth pixel both ways, which brings 640 x 480 down to the cell's
                // 160 x 120.
                f.Unpack(output.GetPixel(x * 4, y * 4), r, g, b);
                uint8_t* p = &sheet[(static_cast<size_t>(oy + y) * sheetW + ox + x) * 3];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    }
    const std::string path = (std::filesystem::path(TB_BUILD_DIR) / "mask-contact-sheet.png").string();
    ASSERT_TRUE(WritePngRgb(path, sheetW, sheetH, sheet.data(), &error)) << error;
}

TEST(Mask, KitCommandWritesMembersPicturesAndTheArchive)
{
    // The help command serves as a probe: if it fails, the test is skipped instead of failing.
    if (RunCommand(KitPath() + " help") != 0)
        GTEST_SKIP() << "tamberin-kit is not built";
    CTempDir dir;
    std::string out;
    ASSERT_EQ(RunCommand(KitPath() + " mask top_to_bottom " + dir.File("t.msk"), &out), 0) << out;
    CMaskPicture m, made;
    uint32_t counts[256];
    ASSERT_TRUE(DecodeMaskMember(ReadFileBytes(dir.File("t.msk")), m, counts));
    ASSERT_TRUE(MakeMask("top_to_bottom", made));
    // The file written by the command must decode to the same pixels as the mask made directly in
    // this process.
    EXPECT_EQ(m.values, made.values);
    ASSERT_EQ(RunCommand(KitPath() + " mask kinoko_1a " + dir.File("k.png"), &out), 0) << out;
    CPngImage png;
    ASSERT_TRUE(ReadPng(dir.File("k.png"), png));
    EXPECT_EQ(png.width, 640);
    // An unknown mask name must give a nonzero exit code, so that a calling script notices it.
    EXPECT_NE(RunCommand(KitPath() + " mask no_such_mask " + dir.File("x.msk"), &out), 0);
    ASSERT_EQ(RunCommand(KitPath() + " mask --arc " + dir.File("mask.arc"), &out), 0) << out;
    CTransition tr;
    EXPECT_TRUE(tr.Open(dir.File("mask.arc").c_str()));
    ASSERT_EQ(RunCommand(KitPath() + " mask --all " + dir.File("all"), &out), 0) << out;
    for (const std::string& n : MaskNames())
        EXPECT_FALSE(ReadFileBytes(dir.File("all/" + n + ".msk")).empty()) << n;
}
