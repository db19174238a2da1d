// The transition engine on virtual time: crossfade, dissolve, shake, mask wipes.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "graphics/Transition.h"
#include "graphics/TransitionKernels.h"
#include "kit/mask/MaskMaker.h"
#include "resource/ArcWriter.h"
#include "tests/support/TestSupport.h"

namespace {

// The three pictures of one transition, in the same size and format. Desc stores their addresses,
// so the struct has to stay alive while the transition steps.
struct CSurfaces {
    CPixelSurface before, after, output;
    explicit CSurfaces(int depth, int w = 640, int h = 480)
        : before(w, h, CPixelFormat::FromDepth(depth)), after(w, h, CPixelFormat::FromDepth(depth)),
          output(w, h, CPixelFormat::FromDepth(depth))
    {
    }
};

// Takes the parameters from the table entry of the kind; an unknown kind keeps the defaults of
// TransitionDesc, which lets a test describe a transition that must be refused. Without an output,
// the tests look for the result in before.
TransitionDesc Desc(int kind, CSurfaces& s, bool withOutput = true)
{
    TransitionDesc d;
    d.kind = kind;
    d.before = &s.before;
    d.after = &s.after;
    d.output = withOutput ? &s.output : nullptr;
    const CTransitionKind* k = TransitionKind(kind);
    if (k) {
        d.p0 = k->params[0];
        d.p1 = k->params[1];
        d.p2 = k->params[2];
        d.p3 = k->params[3];
    }
    return d;
}

// A mask archive with the given members (name -> mask).
std::string WriteMasks(const CTempDir& dir, const std::vector<CMaskPicture>& masks)
{
    CArcWriter w;
    for (const CMaskPicture& m : masks)
        EXPECT_TRUE(w.Add(m.name, EncodeMaskMember(m)));
    // The name is the same for each call, so a second archive in the same folder replaces the
    // first. Tests also open the fixture's archive again by this name.
    const std::string path = dir.File("mask.arc");
    EXPECT_TRUE(w.Write(path));
    return path;
}

CMaskPicture Made(const std::string& name)
{
    CMaskPicture m;
    EXPECT_TRUE(MakeMask(name, m)) << name;
    return m;
}

class TransitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope = std::make_unique<CHeadlessScope>(dir);
        // These two masks are the whole archive. StartFailures relies on a kind whose mask is not
        // among them.
        ASSERT_TRUE(tr.Open(WriteMasks(dir, {Made("top_to_bottom"), Made("mesh")}).c_str()));
    }
    // Moves the virtual clock by exactly ms, without waiting, which is why tests can expect exact
    // step times.
    void Sleep(uint32_t ms) { scope->Platform().Sleep(ms); }
    uint32_t Now() { return scope->Platform().Ticks(); }

    // The order matters at the end of a test: members are destroyed in reverse, so the transition
    // goes first, then the platform, then the folder that both were given files from.
    CTempDir dir;
    std::unique_ptr<CHeadlessScope> scope;
    CTransition tr;
};

}  // namespace

TEST_F(TransitionTest, CrossfadeMixesByTimeAndEndsAtTheFullMix)
{
    CSurfaces s(32);
    s.before.Fill(nullptr, 0);
    s.after.Fill(nullptr, 0xFFC840);
    s.output.Fill(nullptr, 0);
    TransitionDesc d = Desc(kTransitionCrossfade, s);
    ASSERT_TRUE(tr.Start(&d));
    int changed = -1;
    EXPECT_EQ(tr.Step(changed), 0);
    EXPECT_EQ(changed, 0);   // still in step 0
    // At 20 ms a step this is step 5, and each step adds 8 to the mix: 5 * 8 = 40. The channels
    // become 39, 31 and 10.
    Sleep(100);
    EXPECT_EQ(tr.Step(changed), 0);
    EXPECT_EQ(changed, 1);
    // mix 40/256 of each channel, top byte 0
    EXPECT_EQ(s.output.GetPixel(17, 300), uint32_t(((0xFF * 40) >> 8) << 16 | ((0xC8 * 40) >> 8) << 8 | ((0x40 * 40) >> 8)));
    EXPECT_EQ(tr.Step(changed), 0);
    EXPECT_EQ(changed, 0);   // same step again: nothing redrawn
    int ended = 0;
    uint32_t endedAt = 0;
    // The time limit keeps a transition that never ends from hanging the test.
    while (!ended && Now() < 2000) {
        Sleep(7);
        ended = tr.Step(changed);
        endedAt = Now();
    }
    EXPECT_EQ(ended, 1);
    // The full mix of 256 takes 32 steps of 20 ms, so 640 ms. Steps are polled every 7 ms from 100
    // on: with a start at tick 0, 639 is too early and 646 is the first poll to see the end.
    EXPECT_GE(endedAt, 640u);
    EXPECT_LT(endedAt, 647u);
}

TEST_F(TransitionTest, CrossfadeAt555And565GivesTheSamePicture)
{
    CSurfaces s5(15), s6(16);
    std::mt19937 rng(5);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Both formats are packed from the same 8-bit colours, so differences in the results
            // come only from the number of bits per channel.
            const uint8_t r = rng(), g = rng(), b = rng(), r2 = rng(), g2 = rng(), b2 = rng();
            s5.before.SetPixel(x, y, s5.before.Format().Pack(r, g, b));
            s6.before.SetPixel(x, y, s6.before.Format().Pack(r, g, b));
            s5.after.SetPixel(x, y, s5.after.Format().Pack(r2, g2, b2));
            s6.after.SetPixel(x, y, s6.after.Format().Pack(r2, g2, b2));
        }
    s5.before.SetPixel(0, 0, 0);
    s5.after.SetPixel(0, 0, 0x7C00);   // pure red over black
    TransitionDesc d5 = Desc(kTransitionCrossfade, s5), d6 = Desc(kTransitionCrossfade, s6);
    ASSERT_TRUE(tr.Start(&d5));
    CTransition tr6;
    ASSERT_TRUE(tr6.Open(dir.File("mask.arc").c_str()));
    ASSERT_TRUE(tr6.Start(&d6));
    EXPECT_EQ(tr.Format(), kFormat555);
    EXPECT_EQ(tr6.Format(), kFormat565);
    // Both engines read the same clock, so one Sleep brings both to the same mix.
    Sleep(320);   // 16 steps: mix 128
    int c5, c6;
    tr.Step(c5);
    tr6.Step(c6);
    EXPECT_EQ(s5.output.GetPixel(0, 0), 0x3C00u);
    // x starts at 1 because pixel (0, 0) was overwritten in the 5-5-5 pair only.
    for (int y = 0; y < 480; y += 7)
        for (int x = 1; x < 640; x += 3) {
            const uint32_t p5 = s5.output.GetPixel(x, y), p6 = s6.output.GetPixel(x, y);
            ASSERT_EQ((p5 >> 10) & 31, p6 >> 11);
            ASSERT_EQ(p5 & 31, p6 & 31);
            // Green has one bit more at 5-6-5 and may round differently. Going from 1 to 3 of 63,
            // the half mix is 2, or 1 when halved; the same green at 5 bits goes from 0 to 1 and
            // mixes to 0.
            ASSERT_LE(std::abs(int((p5 >> 5) & 31) - int(((p6 >> 5) & 63) >> 1)), 1);
        }
}

TEST_F(TransitionTest, DissolveTakesExactlySixteenStepsHoweverSlowTheFrames)
{
    // 1 ms frames poll far more often than steps fall due, while 100 ms frames cover several 25 ms
    // periods each. In both cases a call may advance one step at most, so that no cell is skipped.
    for (uint32_t frame : {1u, 100u}) {
        CSurfaces s(24);
        s.before.Fill(nullptr, 0);
        s.after.Fill(nullptr, 0xFFFFFF);
        TransitionDesc d = Desc(kTransitionDissolve, s, false);
        ASSERT_TRUE(tr.Start(&d));
        int visible = 0, ended = 0, changed = 0;
        uint32_t lastAt = 0;
        while (!ended) {
            Sleep(frame);
            ended = tr.Step(changed);
            // The call that ends the transition is left out, so visible counts the steps drawn
            // while it was still running.
            if (changed && !ended) {
                ++visible;
                if (frame == 1 && visible > 1) {
                    EXPECT_EQ(Now() - lastAt, 26u);   // one step once the 25 ms are past
                }
                lastAt = Now();
                // step k turns cell k of every 4 x 4 block: (2, 1) is the second
                if (visible == 2) {
                    EXPECT_EQ(s.before.GetPixel(2, 1), 0xFFFFFFu);
                    EXPECT_EQ(s.before.GetPixel(0, 2), 0u);
                    EXPECT_EQ(s.before.GetPixel(638, 477), 0xFFFFFFu);
                }
            }
        }
        EXPECT_EQ(visible, 16) << "frame " << frame;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                ASSERT_EQ(s.before.GetPixel(x, y), 0xFFFFFFu);
        tr.Finish();
    }
}

TEST_F(TransitionTest, ShakePatternThreeMovesFourPixelsWithABlackColumn)
{
    CSurfaces s(16);
    s.after.Fill(nullptr, 0xFFFF);
    for (int y = 0; y < 480; ++y)
        s.after.SetPixel(10, y, 0x07E0);   // a green column to follow
    TransitionDesc d = Desc(kTransitionShake, s, false);
    d.areaWidth = 640;
    d.areaHeight = 480;
    d.sourceRect = {};
    // p0 is the whole length in ms, p1 the time between two offsets and p2 the pattern.
    d.p0 = 500;
    d.p1 = 50;
    d.p2 = 3;
    ASSERT_TRUE(tr.Start(&d));
    int changed;
    // No time has passed yet: unlike a crossfade, a shake already draws on its first step.
    ASSERT_EQ(tr.Step(changed), 0);
    EXPECT_EQ(changed, 1);
    // offset (-4, 0): the picture moved left, the four right columns uncovered and black
    EXPECT_EQ(s.before.GetPixel(6, 100), 0x07E0u);
    for (int x = 636; x < 640; ++x)
        EXPECT_EQ(s.before.GetPixel(x, 200), 0u);
    EXPECT_EQ(s.before.GetPixel(635, 200), 0xFFFFu);
    Sleep(50);
    ASSERT_EQ(tr.Step(changed), 0);
    // Column 10 is now at 14. Each offset is applied to the picture in after; moving the already
    // shifted picture would have put the column at 6 + 4 = 10.
    EXPECT_EQ(s.before.GetPixel(14, 100), 0x07E0u);   // (+4, 0)
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(s.before.GetPixel(x, 479), 0u);
    EXPECT_EQ(s.before.GetPixel(4, 479), 0xFFFFu);
    // 50 + 450 ms reaches the full length of 500.
    Sleep(450);
    EXPECT_EQ(tr.Step(changed), 1);   // the caller then copies after back over before
}

TEST_F(TransitionTest, TiledMaskWipeEndsWhenEveryPixelFinished)
{
    CMaskPicture tile;
    // Kind 38 finds its mask by this name, so the random tile stands in for the mesh mask that the
    // fixture uses.
    tile.name = "mesh";
    tile.width = tile.height = 64;
    std::mt19937 rng(64);
    for (int i = 0; i < 64 * 64; ++i)
        tile.values.push_back(uint8_t(rng()));
    CTransition t;
    ASSERT_TRUE(t.Open(WriteMasks(dir, {tile}).c_str()));
    for (int depth : {24, 32}) {
        CSurfaces s(depth);
        s.before.Fill(nullptr, 0);
        s.output.Fill(nullptr, 0);
        s.after.Fill(nullptr, 0x808080);
        TransitionDesc d = Desc(38, s);
        ASSERT_TRUE(t.Start(&d));
        // the small mask repeats over the screen
        EXPECT_EQ(t.Mask()[479 * 640 + 639], tile.values[(479 % 64) * 64 + 639 % 64]);
        EXPECT_EQ(t.Mask()[100 * 640 + 200], tile.values[(100 % 64) * 64 + 200 % 64]);
        EXPECT_EQ(t.Remaining(), 307200);
        int ended = 0, changed, frames = 0;
        while (!ended && frames < 1000) {
            Sleep(16);
            ended = t.Step(changed);
            ++frames;
            if (!ended) {
                // The end has to be reported by the very step that finishes the last pixel,
                // neither earlier nor later.
                ASSERT_GT(t.Remaining(), 0);
            }
        }
        EXPECT_EQ(ended, 1) << depth;
        EXPECT_EQ(t.Remaining(), 0);
        for (int i = 0; i < 307200; ++i)
            ASSERT_EQ(t.Mask()[i], 0xFFFF);
        for (int y = 0; y < 480; y += 5)
            for (int x = 0; x < 640; x += 3)
                ASSERT_EQ(s.output.GetPixel(x, y), 0x808080u);
        // A wipe refuses to start while the buffers of the last one are held, so the next depth
        // needs this call.
        t.Finish();
    }
}

TEST_F(TransitionTest, TopToBottomSwitchesEachPixelInOneFadeStep)
{
    CSurfaces s(32);
    s.before.Fill(nullptr, 0x102030);
    s.output.Fill(nullptr, 0x102030);
    s.after.Fill(nullptr, 0xF0E0D0);
    TransitionDesc d = Desc(4, s);
    ASSERT_TRUE(tr.Start(&d));
    const uint32_t start = Now();
    int ended = 0, changed, frames = 0;
    while (!ended && frames < 400) {
        Sleep(3);
        ended = tr.Step(changed);
        ++frames;
        for (int y = 0; y < 480; y += 3) {
            const uint32_t p = s.output.GetPixel(320, y);
            // Any mixed colour fails here: with this kind a pixel goes straight from the old
            // picture to the new one.
            ASSERT_TRUE(p == 0x102030u || p == 0xF0E0D0u) << std::hex << p;
        }
    }
    EXPECT_EQ(ended, 1);
    // 16 threshold steps of 20 ms
    EXPECT_LE(Now() - start, 340u);
}

TEST_F(TransitionTest, StartFailures)
{
    CSurfaces s(32);
    TransitionDesc d = Desc(43, s);   // "checker" is not in this archive
    EXPECT_FALSE(tr.Start(&d));
    d.kind = 72;
    EXPECT_FALSE(tr.Start(&d));
    d.kind = 0;
    EXPECT_FALSE(tr.Start(&d));
    EXPECT_FALSE(tr.Start(nullptr));
    d = Desc(38, s);
    d.after = nullptr;
    EXPECT_FALSE(tr.Start(&d));
    // a wipe's buffers are held until Finish
    d = Desc(38, s);
    ASSERT_TRUE(tr.Start(&d));
    EXPECT_FALSE(tr.Start(&d));
    tr.Finish();
    EXPECT_TRUE(tr.Start(&d));
    tr.Finish();
    // without an archive nothing starts
    CTransition closed;
    EXPECT_FALSE(closed.Open(dir.File("absent.arc").c_str()));
    d = Desc(kTransitionCrossfade, s);
    EXPECT_FALSE(closed.Start(&d));
}

TEST_F(TransitionTest, ZeroPeriodsFinishOnTheNextStepAndUnknownPatternsShakeAsPatternZero)
{
    CSurfaces s(32);
    // Each case has a 0 in a parameter that sets a period or a step size, such as p2 (20 ms) or p3
    // (8 per step) of the crossfade. There is then no sensible number of steps to wait for.
    struct Case {
        int kind, p0, p1, p2, p3;
    } cases[] = {
        {kTransitionCrossfade, 0, 0, 0, 8}, {kTransitionCrossfade, 0, 0, 20, 0}, {38, 0, 2, 20, 8},
        {38, 20, 2, 0, 8}, {38, 20, 0, 20, 8}, {kTransitionShake, 500, 0, 3, 0},
    };
    for (const Case& c : cases) {
        TransitionDesc d = Desc(c.kind, s);
        d.p0 = c.p0;
        d.p1 = c.p1;
        d.p2 = c.p2;
        d.p3 = c.p3;
        ASSERT_TRUE(tr.Start(&d)) << c.kind;
        int changed;
        // Nothing slept since Start, so the end comes from the zero and not from elapsed time.
        EXPECT_EQ(tr.Step(changed), 1) << c.kind << " " << c.p0 << " " << c.p1 << " " << c.p2 << " " << c.p3;
        tr.Finish();
    }
    // pattern 12 moves by pattern 0's first offset (1, -2)
    s.after.Fill(nullptr, 0xFFFFFF);
    s.after.SetPixel(100, 100, 0x00FF00);
    TransitionDesc d = Desc(kTransitionShake, s, false);
    d.p0 = 100;
    d.p1 = 10;
    d.p2 = 12;
    ASSERT_TRUE(tr.Start(&d));
    int changed;
    ASSERT_EQ(tr.Step(changed), 0);
    // (100 + 1, 100 - 2). The same move uncovers column 0 on the left and rows 478 and 479 at the
    // bottom, which turn black, while row 477 still shows the picture.
    EXPECT_EQ(s.before.GetPixel(101, 98), 0x00FF00u);
    EXPECT_EQ(s.before.GetPixel(0, 300), 0u);
    EXPECT_EQ(s.before.GetPixel(300, 479), 0u);
    EXPECT_EQ(s.before.GetPixel(300, 477), 0xFFFFFFu);
    tr.Finish();
}

TEST_F(TransitionTest, DisplayChangeEndsTheTransition)
{
    CSurfaces s(32);
    TransitionDesc d = Desc(38, s);
    ASSERT_TRUE(tr.Start(&d));
    // The flag is set from outside while a transition runs. The next Step then reports the end,
    // however little time has passed, and the next Start clears the flag.
    tr.surfacesChanged = 1;
    int changed;
    EXPECT_EQ(tr.Step(changed), 1);
    // Still needed after a forced end: the wipe's buffers are held until here, and Start would
    // refuse.
    tr.Finish();
    EXPECT_EQ(tr.busy, 0);
    ASSERT_TRUE(tr.Start(&d));
    EXPECT_EQ(tr.surfacesChanged, 0);
    EXPECT_EQ(tr.busy, 1);
    tr.Finish();
}

TEST_F(TransitionTest, ADamagedMaskArchiveKeepsItsIntactMasksAndSaysWhy)
{
    std::string arc = ReadFileBytes(WriteMasks(dir, {Made("top_to_bottom"), Made("mesh")}));
    // Byte 63 is the last one of the second 24-byte table entry, behind a 16-byte header. The
    // masks are written in the order given, so this hits "mesh" and leaves "top_to_bottom" whole.
    arc[16 + 24 + 23] = char(0x7F);   // the second mask claims far more than the file holds
    WriteFileBytes(dir.File("mask.arc"), arc);
    // Both Open calls below leave a line here: the damaged archive opens all the same and is
    // reported with its number of bad entries, the absent one fails with the reason.
    scope->Platform().SetTraceFile(dir.File("trace.txt"));
    CTransition damaged;
    ASSERT_TRUE(damaged.Open(dir.File("mask.arc").c_str()));
    CTransition missing;
    EXPECT_FALSE(missing.Open(dir.File("absent.arc").c_str()));
    scope->Platform().SetTraceFile("");
    const std::string trace = ReadFileBytes(dir.File("trace.txt"));
    EXPECT_NE(trace.find("CTransition::Open -> " + dir.File("mask.arc") + ": 1 damaged entry"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("CTransition::Open -> " + dir.File("absent.arc") + ": no such file"), std::string::npos)
        << trace;
    CSurfaces s(32);
    TransitionDesc d = Desc(38, s);   // "mesh": set aside
    EXPECT_FALSE(damaged.Start(&d));
    d = Desc(4, s);                   // "top_to_bottom"
    EXPECT_TRUE(damaged.Start(&d));
    damaged.Finish();
}
