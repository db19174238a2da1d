// The transition and filter loops over regions of every shape: random surface widths up to 700
// pixels, destinations left of, inside and beyond the surface, narrowed source rectangles, at
// every pixel format. Each fast form must give the plain form's pixels, and every form must
// leave alone each byte outside its region, including the guard bytes around the surfaces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/Transition.h"
#include "graphics/TransitionKernels.h"
#include "tests/support/TransitionForms.h"
#include "tests/support/GuardedPixels.h"

namespace {

// Adding a format here extends every test below that runs kernels. 555 and 565 pixels are equally
// long but split their bits differently, so one cannot stand in for the other.
const int kFormats[] = {kFormat555, kFormat565, kFormat24, kFormat32};

// The source rectangle is in the after surface's coordinates, with right and bottom exclusive, and
// may reach past that surface. The destination is in the before surface's coordinates and may be
// negative. Neither is clipped here: that is left to TransitionRegionOf.
struct RegionCase {
    int beforeW, beforeH, afterW, afterH;
    int destX, destY;
    Rect source;
    bool inPlace;
};

// Holds every field of the case, so a failure message is enough to add that case to the fixed list
// in Cases.
std::string Describe(const RegionCase& c)
{
    return "before " + std::to_string(c.beforeW) + "x" + std::to_string(c.beforeH) + ", after " +
           std::to_string(c.afterW) + "x" + std::to_string(c.afterH) + ", dest " + std::to_string(c.destX) + "," +
           std::to_string(c.destY) + ", source (" + std::to_string(c.source.left) + "," + std::to_string(c.source.top) +
           ")-(" + std::to_string(c.source.right) + "," + std::to_string(c.source.bottom) + ")" +
           (c.inPlace ? ", in place" : "");
}

// Full surfaces at widths whose rows end inside a vector, then random shapes.
std::vector<RegionCase> Cases(std::mt19937& rng, int randomCount)
{
    // The fourth case ends exactly at the right edge, 300 + 400 = 700. The fifth clips on several
    // sides: destination -37,-2 moves the source start from 10,1 to 47,3, which leaves 453 x 3
    // pixels, and the before surface cuts the width to 300.
    std::vector<RegionCase> v = {
        {360, 3, 360, 3, 0, 0, {0, 0, 360, 3}, false},
        {540, 3, 540, 3, 0, 0, {0, 0, 540, 3}, true},
        {640, 2, 640, 2, 0, 0, {0, 0, 640, 2}, false},
        {700, 4, 400, 4, 300, 0, {0, 0, 400, 4}, false},
        {300, 4, 500, 6, -37, -2, {10, 1, 500, 6}, true},
        {1, 1, 1, 1, 0, 0, {0, 0, 1, 1}, false},
    };
    // The order of the draws is part of the test data. mt19937 gives the same numbers for a seed
    // everywhere, so an added or moved draw changes every later case, and the pixels too, since
    // the tests go on drawing from the same generator.
    for (int i = 0; i < randomCount; ++i) {
        RegionCase c;
        c.beforeW = 1 + int(rng() % 700);
        c.afterW = 1 + int(rng() % 700);
        c.beforeH = 1 + int(rng() % 6);
        c.afterH = 1 + int(rng() % 6);
        // Gives -40 to beforeW + 19, so some regions start left of the surface and some lie wholly
        // beyond it. The conversion to int comes before the subtraction because the generator's
        // numbers are unsigned and could not go below zero.
        c.destX = int(rng() % (c.beforeW + 60)) - 40;
        c.destY = int(rng() % (c.beforeH + 2)) - 1;
        c.source.left = int(rng() % c.afterW);
        // Runs from left + 1 to afterW + 20: never an empty rectangle, but often one past the
        // after surface. As left is below afterW, the divisor is at least 21. The bottom edge is
        // drawn likewise, at most one row past the surface.
        c.source.right = c.source.left + 1 + int(rng() % (c.afterW - c.source.left + 20));
        c.source.top = int(rng() % c.afterH);
        c.source.bottom = c.source.top + 1 + int(rng() % (c.afterH - c.source.top + 1));
        c.inPlace = rng() % 3 == 0;
        v.push_back(c);
    }
    return v;
}

// The before size is passed twice because the output plane always has the before plane's size, as
// Planes builds it.
CTransitionRegion RegionOf(const RegionCase& c)
{
    TransitionDesc d;
    d.destX = c.destX;
    d.destY = c.destY;
    d.sourceRect = c.source;
    return TransitionRegionOf(d, c.beforeW, c.beforeH, c.afterW, c.afterH, c.beforeW, c.beforeH);
}

// The three planes of one case; out is a copy of before when the mix is written in place.
struct Planes {
    // The declaration order matters: members are initialised in this order, and out may be copied
    // from before, which must exist by then.
    CGuardedPixels before, after, out;
    Planes(const RegionCase& c, int bpp, std::mt19937& rng)
        : before(c.beforeW, c.beforeH, bpp, rng), after(c.afterW, c.afterH, bpp, rng),
          out(c.inPlace ? before : CGuardedPixels(c.beforeW, c.beforeH, bpp, rng))
    {
    }
};

// Builds the kernel's view of one region: each pointer is at the region's first pixel in its own
// plane, while the pitches are those of the whole planes. The pointers are borrowed, so the planes
// must outlive the rows.
CMixRows RowsOf(const CTransitionRegion& r, const RegionCase& c, CGuardedPixels& out, CGuardedPixels& before,
                CGuardedPixels& after)
{
    CMixRows rows;
    rows.out = out.At(r.beforeX, r.beforeY);
    // In place, the before rows are the output's own rows, so the kernel reads the pixels it is
    // about to overwrite. The before plane passed in is then not used, and each form under test
    // works on its own copy.
    rows.before = c.inPlace ? rows.out : before.At(r.beforeX, r.beforeY);
    rows.after = after.At(r.afterX, r.afterY);
    rows.outPitch = out.Pitch();
    rows.beforePitch = c.inPlace ? out.Pitch() : before.Pitch();
    rows.afterPitch = after.Pitch();
    rows.width = r.width;
    rows.height = r.height;
    return rows;
}

// Each case at each format: its planes and its region, handed to `check`.
template <class Check>
void ForEachRegion(const std::vector<RegionCase>& cases, std::mt19937& rng, Check&& check)
{
    for (int format : kFormats)
        for (const RegionCase& c : cases) {
            // An ASSERT inside `check` returns only from that lambda, so without this test the
            // loops would run on after a failure. It also ends the calls for the remaining fast
            // forms at their first case.
            if (::testing::Test::HasFatalFailure())
                return;   // the first failing case is the one to read
            // Planes are made anew for each case and format, so nothing a check writes reaches the
            // next one.
            Planes p(c, FormatBytes(format), rng);
            check(format, c, p, RegionOf(c));
        }
}

}  // namespace

TEST(KernelRegions, RegionFollowsDestinationAndSourceRectangle)
{
    // The expected values are the after position, the before position, then the size. In the
    // second row, destination -20 moves the source's left edge from 10 to 30, leaving 640 - 30 =
    // 610 columns. An empty region must have zero positions as well as a zero size, whichever side
    // it fell off.
    struct {
        RegionCase c;
        CTransitionRegion want;
    } table[] = {
        {{640, 480, 640, 480, 0, 0, {0, 0, 640, 480}, false}, {0, 0, 0, 0, 640, 480}},
        // a negative destination moves into the source
        {{640, 480, 640, 480, -20, -5, {10, 0, 640, 480}, false}, {30, 5, 0, 0, 610, 475}},
        // a positive one is cut at the before surface's edge
        {{640, 480, 640, 480, 600, 470, {0, 0, 640, 480}, false}, {0, 0, 600, 470, 40, 10}},
        // a source rectangle beyond the after surface is cut at its edge
        {{640, 480, 300, 200, 100, 100, {250, 150, 900, 900}, false}, {250, 150, 100, 100, 50, 50}},
        // nothing left: empty everywhere
        {{640, 480, 640, 480, 640, 0, {0, 0, 640, 480}, false}, {0, 0, 0, 0, 0, 0}},
        {{640, 480, 640, 480, -700, 0, {0, 0, 640, 480}, false}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& t : table) {
        const CTransitionRegion r = RegionOf(t.c);
        EXPECT_EQ(r.afterX, t.want.afterX) << Describe(t.c);
        EXPECT_EQ(r.afterY, t.want.afterY) << Describe(t.c);
        EXPECT_EQ(r.beforeX, t.want.beforeX) << Describe(t.c);
        EXPECT_EQ(r.beforeY, t.want.beforeY) << Describe(t.c);
        EXPECT_EQ(r.width, t.want.width) << Describe(t.c);
        EXPECT_EQ(r.height, t.want.height) << Describe(t.c);
    }
}

TEST(KernelRegions, CrossfadeWritesItsRegionOnlyAndFastEqualsPlain)
{
    std::mt19937 rng(20);
    const std::vector<RegionCase> cases = Cases(rng, 40);
    for (const CTransitionKernels* fast : FastTransitionForms())
        ForEachRegion(cases, rng, [&](int format, const RegionCase& c, Planes& p, const CTransitionRegion& r) {
            // One weight from 0 to 255, drawn once so that both forms mix alike.
            const int m = int(rng() % 256);
            // Both start as copies of p.out, which stays untouched as the reference for finding
            // changes outside the region.
            CGuardedPixels plain = p.out, quick = p.out;
            PlainTransitionKernels().crossfade(format, RowsOf(r, c, plain, p.before, p.after), m);
            fast->crossfade(format, RowsOf(r, c, quick, p.before, p.after), m);
            const std::string where = std::string(fast->name) + " format " + std::to_string(format) + " mix " +
                                      std::to_string(m) + ", " + Describe(c);
            // The plain form is checked first, since it is the yardstick for the fast one.
            ASSERT_EQ(plain.ChangedOutside(p.out, r.beforeX, r.beforeY, r.width, r.height), "") << "plain, " << where;
            ASSERT_EQ(quick.ChangedOutside(p.out, r.beforeX, r.beforeY, r.width, r.height), "") << where;
            ASSERT_TRUE(quick.SamePixels(plain)) << where;
            ASSERT_EQ(p.before.GuardDamage() + p.after.GuardDamage(), "") << where;
        });
}

// A few steps of a wipe over the region: pixels, each pixel's fade and mask value, and the
// counters must agree, and nothing outside the region may change (the per-pixel buffers too).
TEST(KernelRegions, WipeWritesItsRegionOnlyAndFastEqualsPlain)
{
    std::mt19937 rng(21);
    const std::vector<RegionCase> cases = Cases(rng, 30);
    for (const CTransitionKernels* fast : FastTransitionForms())
        ForEachRegion(cases, rng, [&](int format, const RegionCase& c, Planes& p, const CTransitionRegion& r) {
            const size_t n = size_t(c.beforeW) * c.beforeH;
            std::vector<uint16_t> mask(n), alpha(n, 0);
            // About one pixel in eight gets 0xFFFF, which the counts below leave out; the others
            // get a level from 0 to 255.
            for (auto& v : mask)
                v = rng() % 8 == 0 ? 0xFFFF : uint16_t(rng() % 256);
            // A histogram of the mask levels inside the region only. It is taken before any step
            // runs, because the wipe may change its mask.
            uint32_t counts[256] = {};
            int64_t remaining = 0;
            for (int j = 0; j < r.height; ++j)
                for (int i = 0; i < r.width; ++i) {
                    // The mask and fade buffers cover the whole before surface, beforeW entries to
                    // a row, so a region pixel is found by its before position.
                    const uint16_t v = mask[size_t(r.beforeY + j) * c.beforeW + r.beforeX + i];
                    if (v != 0xFFFF) {
                        ++counts[v];
                        ++remaining;
                    }
                }
            CGuardedPixels outs[2] = {p.out, p.out};
            std::vector<uint16_t> masks[2] = {mask, mask}, alphas[2] = {alpha, alpha};
            CWipeRows states[2];
            // Each form has its own mask, fade values and counters, as all of them carry over from
            // step to step. The states point into these vectors, which must therefore not be
            // resized.
            for (int k = 0; k < 2; ++k) {
                states[k].mask = masks[k].data() + size_t(r.beforeY) * c.beforeW + r.beforeX;
                states[k].alpha = alphas[k].data() + size_t(r.beforeY) * c.beforeW + r.beforeX;
                states[k].pitch = c.beforeW;
                states[k].remaining = remaining;
            }
            // Starts at -1 so that the first step also counts level 0.
            int lastLevel = -1;
            const std::string where = std::string(fast->name) + " format " + std::to_string(format) + ", " + Describe(c);
            for (int step = 1; step <= 6; ++step) {
                // The thresholds are 60, 120, 180, 240, 256, 256. The last two lie above every
                // level.
                const int threshold = std::min(step * 60, 256);
                int64_t add = 0;
                // Adds the pixels whose level was newly reached, the threshold included: levels 0
                // to 60 at step 1, 61 to 120 at step 2, 241 to 255 at step 5 and none at step 6.
                // The cap at 255 keeps the index inside counts.
                for (int l = lastLevel + 1; l <= std::min(threshold, 255); ++l)
                    add += counts[l];
                lastLevel = threshold;
                // Drawn outside the loop over the two forms, so both fade by the same amount.
                const int increment = 1 + int(rng() % 200);
                int res[2];
                for (int k = 0; k < 2; ++k) {
                    states[k].eligible += add;
                    states[k].threshold = threshold;
                    states[k].increment = increment;
                    const CTransitionKernels& form = k == 0 ? PlainTransitionKernels() : *fast;
                    res[k] = form.wipe(format, RowsOf(r, c, outs[k], p.before, p.after), states[k]);
                }
                // Comparing after every step names the first step where the forms part, before
                // later steps can cover the difference.
                ASSERT_EQ(res[0], res[1]) << where << " step " << step;
                ASSERT_EQ(outs[0].ChangedOutside(p.out, r.beforeX, r.beforeY, r.width, r.height), "") << "plain, " << where;
                ASSERT_EQ(outs[1].ChangedOutside(p.out, r.beforeX, r.beforeY, r.width, r.height), "") << where;
                ASSERT_TRUE(outs[1].SamePixels(outs[0])) << where << " step " << step;
                ASSERT_EQ(masks[0], masks[1]) << where << " step " << step;
                ASSERT_EQ(alphas[0], alphas[1]) << where << " step " << step;
                ASSERT_EQ(states[0].eligible, states[1].eligible) << where;
                ASSERT_EQ(states[0].remaining, states[1].remaining) << where;
                // A nonzero result ends the wipe. Both results are equal here, so testing one is
                // enough.
                if (res[0])
                    break;
            }
            // A write past the region's edge can still land inside these buffers, in the next
            // columns or rows, so each entry is compared with its starting value. Checking the
            // fast form's buffers covers the plain form's, which were found equal after each step.
            for (int y = 0; y < c.beforeH; ++y)
                for (int x = 0; x < c.beforeW; ++x) {
                    const bool inside = x >= r.beforeX && x < r.beforeX + r.width && y >= r.beforeY &&
                                        y < r.beforeY + r.height;
                    const size_t k = size_t(y) * c.beforeW + x;
                    if (!inside) {
                        ASSERT_TRUE(masks[1][k] == mask[k] && alphas[1][k] == 0) << where << " at " << x << "," << y;
                    }
                }
        });
}

TEST(KernelRegions, DissolveCopiesItsCellsOfTheRegionOnly)
{
    std::mt19937 rng(22);
    std::vector<RegionCase> cases = Cases(rng, 30);
    for (RegionCase& c : cases)
        c.inPlace = true;   // the dissolve always works in place
    // There are no two forms to compare here, so the expected pixels are worked out directly from
    // the planes.
    ForEachRegion(cases, rng, [&](int format, const RegionCase& c, Planes& p, const CTransitionRegion& r) {
        const int bpp = FormatBytes(format);
        const int dx = int(rng() % 4), dy = int(rng() % 4);
        CGuardedPixels out = p.out;
        DissolveCells(RowsOf(r, c, out, p.before, p.after), bpp, dx, dy);
        const std::string where = "format " + std::to_string(format) + " cell " + std::to_string(dx) + "," +
                                  std::to_string(dy) + ", " + Describe(c);
        ASSERT_EQ(out.ChangedOutside(p.out, r.beforeX, r.beforeY, r.width, r.height), "") << where;
        for (int j = 0; j < r.height; ++j)
            for (int i = 0; i < r.width; ++i) {
                // The cell is counted from the region's corner, not the surface's. With dx 1 and
                // dy 2, columns 1, 5, 9 and so on of rows 2, 6, 10 and so on take the after
                // picture, and all other pixels must keep their old value.
                const bool cell = i % 4 == dx && j % 4 == dy;
                const uint8_t* want = cell ? p.after.At(r.afterX + i, r.afterY + j) : p.out.At(r.beforeX + i, r.beforeY + j);
                ASSERT_EQ(std::memcmp(out.At(r.beforeX + i, r.beforeY + j), want, bpp), 0) << where << " at " << i << "," << j;
            }
    });
}

// The filter works on whole pictures: every width up to 700 (below 5 the fast forms hand over
// to the plain one), into another picture and in place.
TEST(KernelRegions, FilterWritesItsPictureOnlyAndFastEqualsPlain)
{
    std::mt19937 rng(23);
    // Widths 4 and 5 stand on either side of the limit where the fast forms begin their own work.
    std::vector<std::pair<int, int>> sizes = {{360, 6}, {540, 5}, {1, 1}, {4, 7}, {5, 5}, {700, 9}};
    for (int i = 0; i < 30; ++i)
        sizes.push_back({1 + int(rng() % 700), 1 + int(rng() % 12)});
    for (const CTransitionKernels* fast : FastTransitionForms())
        for (int format : kFormats)
            for (auto [w, h] : sizes) {
                const int bpp = FormatBytes(format);
                CGuardedPixels src(w, h, bpp, rng), dst(w, h, bpp, rng);
                // The in-place copy starts from src and the others from dst. A pixel that every
                // form failed to write would thus still show up as a difference between inPlace
                // and plain.
                CGuardedPixels plain = dst, quick = dst, inPlace = src;
                PlainTransitionKernels().filter(format, src.Bits(), src.Pitch(), plain.Bits(), plain.Pitch(), w, h);
                fast->filter(format, src.Bits(), src.Pitch(), quick.Bits(), quick.Pitch(), w, h);
                // Source and target are the same memory, yet the result must equal the plain
                // form's from a separate source: a pixel already overwritten must not affect its
                // neighbours.
                fast->filter(format, inPlace.Bits(), inPlace.Pitch(), inPlace.Bits(), inPlace.Pitch(), w, h);
                const std::string where = std::string(fast->name) + " format " + std::to_string(format) + " " +
                                          std::to_string(w) + "x" + std::to_string(h);
                ASSERT_EQ(plain.GuardDamage() + quick.GuardDamage() + inPlace.GuardDamage() + src.GuardDamage(), "")
                    << where;
                ASSERT_TRUE(quick.SamePixels(plain)) << where;
                ASSERT_TRUE(inPlace.SamePixels(plain)) << "in place, " << where;
            }
}
