// The demo game played by input alone: logos, the title, both routes of the story crossed with
// the Control key, the staff roll and back to the title; the same at 16 and 24 bits.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

const Rgb kBlack{0, 0, 0}, kNavy{28, 34, 79}, kButton{252, 249, 243}, kButtonHover{253, 144, 136};

// From the logos to the staff roll. `first` / `second` pick the choices of the 27th and 29th.
std::string Playthrough(At2 first, At2 second)
{
    auto at = [](At2 p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    return "wait 500\nshot logo_black.png\n"
           "wait 3000\nshot logo_maker.png\n"
           "wait 2200\nshot logo_out.png\n"
           "wait 1300\nshot title.png\n"
           "move " + at(kTitleStart) + "\nwait 300\nshot title_hover.png\n"
           "click " + at(kTitleStart) + "\nwait 3000\nshot prologue.png\n"
           "keydown ctrl\nwait 5000\nshot choice27.png\n"
           "click " + at(first) + "\nwait 4000\nshot choice29.png\n"
           "click " + at(second) + "\nwait 3000\nshot ending.png\n"
           "keyup ctrl\nclick 320 240\nwait 4000\nshot title_again.png\nquit\n";
}

CPngImage Asset(const std::string& name)
{
    CPngImage img;
    EXPECT_TRUE(ReadPng(DataDir() + "../png/" + name + ".png", img)) << name;
    return img;
}

}  // namespace

TEST(DemoStory, BothRoutesFromTheLogosToTheStaffRollAndBack)
{
    CDemoGame game;
    ASSERT_EQ(game.Play(Playthrough(kChoiceFirst, kChoiceFirst)), 0) << game.Output();

    CPngImage logo0 = game.Shot("logo_black.png"), logo1 = game.Shot("logo_maker.png"), logo2 = game.Shot("logo_out.png");
    EXPECT_PIXEL(logo0, 20, 20, kBlack, 4, "logo_black.png");
    EXPECT_SAME_PICTURE(logo1, Asset("sg002"), 3.0, "logo_maker");
    EXPECT_PIXEL(logo2, 20, 20, kBlack, 8, "logo_out.png");

    CPngImage title = game.Shot("title.png"), hover = game.Shot("title_hover.png");
    EXPECT_PIXEL(title, 270, 340, kButton, 12, "title.png");
    EXPECT_PIXEL(hover, 270, 340, kButtonHover, 16, "title_hover.png");   // the highlight of button 0
    EXPECT_PIXEL(hover, 470, 340, kButton, 12, "title_hover.png");        // its neighbour stays normal

    CPngImage prologue = game.Shot("prologue.png");
    EXPECT_PIXEL(prologue, 20, 400, (Rgb{12, 16, 45}), 10, "prologue.png");   // the message window over black
    CPngImage choice27 = game.Shot("choice27.png");
    EXPECT_PIXEL(choice27, 40, 160, kNavy, 10, "choice27.png");   // two choice bars on the hill road
    EXPECT_PIXEL(choice27, 40, 215, kNavy, 10, "choice27.png");
    CPngImage choice29 = game.Shot("choice29.png");
    EXPECT_PIXEL(choice29, 40, 215, kNavy, 10, "choice29.png");
    EXPECT_GT(MeanDiff(choice27, choice29), 10.0) << "the 29th's choice is not on the 27th's picture";

    // the staff roll's first page, then a click ends it and the title follows
    EXPECT_SAME_PICTURE(game.Shot("ending.png"), Asset("ed000"), 3.0, "ending");
    EXPECT_SAME_PICTURE(game.Shot("title_again.png"), title, 3.0, "title_again");

    CWave audio = game.Audio();
    EXPECT_GT(audio.Rms(7200, 9800), 0.01) << "title music";
    EXPECT_GT(audio.Rms(19800, 22300), 0.01) << "staff roll music";
    EXPECT_EQ(game.Trace().find("ReportError"), std::string::npos) << game.Trace();
    EXPECT_FALSE(ReadFileBytes(game.SaveDir() + "data00.sav").empty()) << "the system record";

    // the second play takes the other route: the balance gauge on the 29th says so
    ASSERT_EQ(game.Play(Playthrough(kChoiceSecond, kChoiceSecond)), 0) << game.Output();
    CPngImage other29 = game.Shot("choice29.png");
    EXPECT_PIXEL(other29, 40, 160, kNavy, 10, "choice29.png (second play)");   // the other bar is hovered
    EXPECT_GT(MeanDiff(choice29, other29, 0, 80, 128, 142), 2.0)
        << "the gauge did not move; diff in " << WriteDiff(choice29, other29, "gauge29.png");
    EXPECT_LT(MeanDiff(choice29, other29, 0, 300, 640, 480), 2.0) << "the text differs";
}

// The same road at the other display depths: pictures converted to 5-6-5 and 8-8-8 stay close to
// the 32-bit frames, and the story still reaches its choices.
TEST(DemoStory, SixteenAndTwentyFourBitDisplays)
{
    CDemoGame ref;
    std::string script = "wait 7000\nshot title.png\nmove 300 354\nwait 300\nshot hover.png\n"
                         "click 300 354\nwait 1500\nkeydown ctrl\nwait 5000\nshot choice27.png\nquit\n";
    ASSERT_EQ(ref.Play(script), 0) << ref.Output();
    for (int depth : {16, 24}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        CDemoGame game;
        ASSERT_EQ(game.Play(script, "--depth " + std::to_string(depth)), 0) << game.Output();
        double tol = depth == 16 ? 6.0 : 1.0;
        for (const char* shot : {"title.png", "hover.png", "choice27.png"}) {
            double d = MeanDiff(game.Shot(shot), ref.Shot(shot));
            EXPECT_LE(d, tol) << shot << "; diff in "
                              << WriteDiff(game.Shot(shot), ref.Shot(shot), std::to_string(depth) + "-" + shot);
        }
        EXPECT_PIXEL(game.Shot("hover.png"), 270, 340, kButtonHover, 16, "hover.png");
    }
}
