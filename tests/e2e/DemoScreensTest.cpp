// The demo's screens driven by input alone: the opening movie, name entry through the input
// method, save and load and the resume slot, the story's own input (auto mode, backlog, voice
// replay, hiding the window, the menu's skip items), the settings screen and the extras.
#include "tests/e2e/DemoSupport.h"

using namespace demo;

namespace {

// Plays scripted input into the demo and judges each screen by the screenshots, captured sound and
// save files a run leaves behind. A test builds one CDemoGame, joins Click, Move and Wait lines
// into a script, hands it to Play, then reads the results through Shot, Audio, Ini or
// ReadFileBytes. Settings and saves stay in that object's directory between runs, so a later Play
// builds on what an earlier one saved, and the order of runs matters. A shot name used again is
// overwritten, so a picture needed for comparison is loaded before the next Play. Coordinates are
// 640x480 screen pixels and waits are milliseconds.
const Rgb kNavy{28, 34, 79}, kButton{252, 249, 243};

// From the start to the day-27 choice with Control held; the title is left at kTitleReady.
const std::string kToChoice27 = Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(5000) +
                                "keyup ctrl\n" + Wait(300);

// The confirmation dialog's yes button.
constexpr At2 kYes{285, 242};

CPngImage Asset(const std::string& name)
{
    CPngImage img;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // If the picture stays empty, MeanDiff sees width 0 and returns 1e9, so the comparison that
    // uses it fails too instead of reading past the buffer.
    EXPECT_TRUE(ReadPng(DataDir() + "../png/" + name + ".png", img)) << name;
    return img;
}

// The message window's text area.
double TextDiff(const CPngImage& a, const CPngImage& b) { return MeanDiff(a, b, 52, 392, 596, 472); }

}  // namespace

TEST(DemoScreens, OpeningMoviePlaysAndAClickEndsIt)
{
    // CDemoGame turns the movie off by default, so the override is what makes it play here.
    CDemoGame game(std::map<std::string, std::string>{{"MovieSwitch", "1"}});
    ASSERT_EQ(game.Play(Wait(1500) + "shot movie1.png\n" + Wait(1500) + "shot movie2.png\n" + Click({320, 240}) +
                        Wait(2500) + "shot title.png\nquit\n"),
              0)
        << game.Output();
    CPngImage m1 = game.Shot("movie1.png"), m2 = game.Shot("movie2.png"), title = game.Shot("title.png");
    // MeanDiff ignores alpha, so an all-zero buffer serves as black. Shot also hands back a black
    // 640x480 picture for a missing file, which this check then rejects.
    EXPECT_GT(MeanDiff(m1, CPngImage{640, 480, std::vector<uint8_t>(640 * 480 * 4, 0)}), 5.0) << "movie1.png is black";
    EXPECT_GT(MeanDiff(m1, m2), 1.0) << "the movie stands still";
    // The pixel lies on the start button, and the pointer was left at (320, 240), so the normal
    // colour is expected. The hover colour used by the story tests has green 144 against 249 here,
    // far outside the tolerance of 12.
    EXPECT_PIXEL(title, 270, 340, kButton, 12, "title.png");
    // The window closes at 2900 ms because the click that ends the movie comes at 1500 + 1500 =
    // 3000 ms.
    EXPECT_GT(game.Audio().Rms(300, 2900), 0.005) << "the movie's sound";

    // left alone, the movie ends by itself and the title follows
    CDemoGame alone(std::map<std::string, std::string>{{"MovieSwitch", "1"}});
    ASSERT_EQ(alone.Play(Wait(14000) + "shot title.png\nquit\n"), 0) << alone.Output();
    EXPECT_PIXEL(alone.Shot("title.png"), 270, 340, kButton, 12, "title.png (movie played out)");
}

TEST(DemoScreens, NameEntryThroughTheInputMethodNamesTheHero)
{
    CDemoGame game;
    // the default names first, for comparison
    const std::string toName = Wait(kTitleReady) + Click(kTitleName) + Wait(1500);
    // After the title is reached, these are the same clicks and waits as in the default-name run,
    // so both hero.png shots stop at the same story line and the names are what should differ.
    const std::string storyLine = Wait(2000) + Click(kTitleStart) + Wait(3000) + Click({320, 240}) + Wait(2500) +
                                  "shot hero.png\nquit\n";
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleStart) + Wait(3000) + Click({320, 240}) + Wait(2500) +
                        "shot hero.png\nquit\n"),
              0);
    // Loaded now because the second run writes its own hero.png over this one.
    CPngImage before = game.Shot("hero.png");
    // compose.png is taken between compose and commit, so it shows text still being composed. The
    // given name gets a commit without a composition, which covers the direct path as well.
    ASSERT_EQ(game.Play(toName + "shot name.png\n" + Click({150, 240}) + "key delete\nkey delete\n" +
                        "ime compose やまだ\n" + Wait(300) + "shot compose.png\n" + "ime commit 山田\n" + Wait(200) +
                        Click({450, 240}) + "key delete\nkey delete\nime commit 太郎\n" + Wait(300) +
                        "shot typed.png\n" + Click({386, 337}) + storyLine),
              0)
        << game.Output();
    CPngImage name = game.Shot("name.png"), compose = game.Shot("compose.png"), typed = game.Shot("typed.png");
    // The two rectangles cover one field each: x 42 to 302 for the family name, x 335 to 595 for
    // the given name. The given name is compared with typed.png, since it is still untouched when
    // compose.png is taken.
    EXPECT_GT(MeanDiff(name, compose, 42, 206, 303, 281), 2.0) << "no composition drawn in the family field";
    EXPECT_GT(MeanDiff(name, typed, 335, 206, 596, 281), 2.0) << "the given name did not change";
    // The limit is low because a few changed characters are averaged over the whole 544x80 text
    // area. WriteDiff runs only when the check fails, as the streamed message is not evaluated
    // otherwise.
    EXPECT_GT(TextDiff(before, game.Shot("hero.png")), 0.5) << "the story's line does not show the new name; diff in "
                                                            << WriteDiff(before, game.Shot("hero.png"), "hero.png");
    // the names are kept in the system record in Shift-JIS: 山田 / 太郎
    std::string record = ReadFileBytes(game.SaveDir() + "data00.sav");
    // 8E 52 is 山 and 93 63 is 田. The script passes the names in the source's own encoding, so
    // finding these bytes also proves the conversion.
    EXPECT_NE(record.find("\x8E\x52\x93\x63"), std::string::npos);
    EXPECT_NE(record.find("\x91\xBE\x98\x59"), std::string::npos);
}

TEST(DemoScreens, SaveLoadAndTheResumeSlot)
{
    CDemoGame game;
    // The expected code is 3, while runs ended by the script's quit line return 0, so it shows
    // that the menu's exit item ended the program. Before choice27.png and loaded.png the pointer
    // goes to (320, 320), below both choice bars, so that neither is highlighted in one picture
    // and plain in the other.
    ASSERT_EQ(game.Play(kToChoice27 + Move({320, 320}) + Wait(300) + "shot choice27.png\n" + Move({320, 100}) + Move(kMenuSave) + Wait(300) +
                        "shot menu.png\n" + Click(kMenuSave) + Wait(800) + "shot save.png\n" + Click({366, 102}) +
                        Wait(800) + "shot save_ask.png\n" + Click(kYes) + Wait(1000) + "shot saved.png\n" +
                        // on along the other route, then load the save back
                        Click(kChoiceSecond) + "keydown ctrl\n" + Wait(3000) + "keyup ctrl\n" + Wait(300) +
                        "shot later.png\n" + Move({320, 100}) + Move(kMenuLoad) + Wait(300) + Click(kMenuLoad) +
                        Wait(800) + "shot load.png\n" + Click({366, 102}) + Wait(800) + Click(kYes) + Wait(4000) +
                        Move({320, 320}) + Wait(300) + "shot loaded.png\n" +
                        // the menu's exit item keeps the resume point and ends the program
                        Move({320, 100}) + Move(kMenuExit) + Wait(300) + Click(kMenuExit) + Wait(1000) + "quit\n"),
              3)
        << game.Output();
    CPngImage choice27 = game.Shot("choice27.png");
    EXPECT_PIXEL(game.Shot("menu.png"), 140, 10, (Rgb{255, 255, 255}), 255, "menu.png");
    EXPECT_GT(MeanDiff(choice27, game.Shot("menu.png"), 0, 0, 640, 32), 5.0) << "no menu bar";
    EXPECT_GT(MeanDiff(choice27, game.Shot("save.png")), 20.0) << "no save screen";
    EXPECT_GT(MeanDiff(game.Shot("save.png"), game.Shot("save_ask.png"), 84, 140, 556, 278), 5.0) << "no dialog";
    // Rows above 40 are left out because the menu bar, checked over rows 0 to 31, may differ
    // there.
    EXPECT_LT(MeanDiff(choice27, game.Shot("saved.png"), 0, 40, 640, 480), 3.0) << "not back in the story";
    EXPECT_FALSE(ReadFileBytes(game.SaveDir() + "data01.sav").empty()) << "slot 1 not written";
    // Proves the story had left the 27th before the load; otherwise the comparison with loaded.png
    // could pass without any load.
    EXPECT_GT(MeanDiff(choice27, game.Shot("later.png")), 10.0) << "the story did not go on";
    // a save made while the choices show brings the window back hidden: the picture above it counts
    EXPECT_LT(MeanDiff(choice27, game.Shot("loaded.png"), 0, 40, 640, 340), 3.0)
        << "the load did not return to the 27th; diff in " << WriteDiff(choice27, game.Shot("loaded.png"), "loaded.png");
    // Slot 1 was written by the save screen, but this file comes from leaving through the menu,
    // and the next run depends on it.
    EXPECT_FALSE(ReadFileBytes(game.SaveDir() + "data31.sav").empty()) << "no resume slot";

    // the next start: the title's continue button, the resume row
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleLoad) + Wait(800) + "shot title_load.png\n" +
                        Click({366, 442}) + Wait(800) + Click(kYes) + Wait(4000) + Move({320, 320}) +
                        Wait(300) + "shot resumed.png\nquit\n"),
              0)
        << game.Output();
    // choice27 still holds the first run's picture, so the resumed game is measured against the
    // state before any save. Rows from 340 down are skipped for the same reason as after the load:
    // the window comes back hidden.
    EXPECT_LT(MeanDiff(choice27, game.Shot("resumed.png"), 0, 40, 640, 340), 3.0)
        << "the resume slot did not load; diff in " << WriteDiff(choice27, game.Shot("resumed.png"), "resumed.png");
}

TEST(DemoScreens, StoryInputAutoBacklogVoiceReplayHidingAndMenuSkip)
{
    CDemoGame game;
    std::string s = Wait(kTitleReady) + Click(kTitleStart) + Wait(3000);
    // Seven clicks at 2500 ms each take the script from 7000 + 3000 = 10000 to 27500 ms. The audio
    // windows below are absolute times, so changing a wait here means moving them too.
    for (int i = 0; i < 7; ++i)
        s += Click({320, 240}) + Wait(2500);
    // t = 27500: Daigo's first line with its voice; the voice is over by 29500
    s += Wait(2000) + "shot voiced.png\nkey backspace\n" + Wait(1000) +   // t 30500
         "wheel up\n" + Wait(500) + "shot backlog.png\nwheel down\n" + Wait(500) + "shot back.png\n" +   // 31500
         "rclick 320 240\n" + Wait(500) + "shot hidden.png\nrclick 320 240\n" + Wait(500) + "shot shown.png\n" +   // 32500
         "key f5\n" + Wait(8000) + "shot auto.png\n" +   // 40500
         Click({320, 240}) + Wait(500) + Move({320, 100}) + Move(kMenuSkip) + Wait(300) + Click(kMenuSkip) +
         Move({320, 240}) + Wait(6000) + "shot skipped.png\nquit\n";
    ASSERT_EQ(game.Play(s), 0) << game.Output();
    CPngImage voiced = game.Shot("voiced.png");
    CWave audio = game.Audio();
    // Backspace is pressed at 29500 ms. The 800 ms before it hold music alone and the 800 ms after
    // it should hold music plus voice, so the ratio works at whatever level the music plays.
    double music = audio.Rms(28700, 29500), replay = audio.Rms(29500, 30300);
    EXPECT_GT(replay, 1.5 * music) << "Backspace did not replay the voice (music " << music << ", after " << replay << ")";
    EXPECT_GT(TextDiff(voiced, game.Shot("backlog.png")), 2.0) << "the backlog did not open";
    EXPECT_LT(TextDiff(voiced, game.Shot("back.png")), 1.0) << "the backlog did not close";
    EXPECT_GT(MeanDiff(voiced, game.Shot("hidden.png"), 0, 346, 640, 480), 5.0) << "the window did not hide";
    // Compared over the whole picture, so the second right click must restore everything and not
    // just the window.
    EXPECT_LT(MeanDiff(voiced, game.Shot("shown.png")), 1.0) << "the window did not come back";
    EXPECT_GT(TextDiff(voiced, game.Shot("auto.png")), 2.0) << "auto mode did not advance";
    // This point lies on the first choice bar, so navy here means the skip stopped at the choices.
    EXPECT_PIXEL(game.Shot("skipped.png"), 40, 160, kNavy, 10, "skipped.png (the menu's skip runs to the 27th)");

    // the second play: read text skips by the menu's read-skip item up to the same choice
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleStart) + Wait(3000) + Move({320, 100}) + Move(kMenuReadSkip) +
                        Wait(300) + Click(kMenuReadSkip) + Move({320, 300}) + Wait(8000) + "shot readskip.png\nquit\n"),
              0);
    // Only the text area is compared, since the pointer rests at y 300 in this run and y 240 in
    // the other and the choice bars may be lit differently. The run needs the same game object,
    // because the text counts as read only through the first play.
    EXPECT_LT(TextDiff(game.Shot("readskip.png"), game.Shot("skipped.png")), 1.0) << "read-skip did not reach the 27th";
}

TEST(DemoScreens, SettingsScreenWritesTheFileAndSwitchesTheScreen)
{
    CDemoGame game;
    // Five settings move away from the constructor's values: BgmSwitch 3 to 1, VoiceSwitch 4 to 2,
    // SESwitch 3 to 0, FullScreen 0 to 1 and TextSpeed 0 to 1. MovieSwitch is expected to keep its
    // 0.
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleSettings) + Wait(800) + "shot settings.png\n" +
                        Click({373, 220}) + Click({435, 250}) + Click({311, 280}) + Click({511, 310}) +
                        Click({511, 370}) + Wait(300) + "shot edited.png\n" + Click({386, 447}) + Wait(1500) +
                        "shot title.png\nquit\n"),
              0)
        << game.Output();
    CPngImage settings = game.Shot("settings.png"), edited = game.Shot("edited.png");
    EXPECT_GT(MeanDiff(settings, edited, 280, 206, 600, 400), 1.0) << "the chosen looks did not move";
    EXPECT_PIXEL(game.Shot("title.png"), 270, 340, kButton, 12, "title.png after OK");
    std::string ini = game.Ini();
    for (const char* want : {"BgmSwitch=1", "VoiceSwitch=2", "SESwitch=0", "FullScreen=1", "TextSpeed=1", "MovieSwitch=0"})
        EXPECT_NE(ini.find(want), std::string::npos) << want << " in\n" << ini;

    // Cancel writes nothing
    ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleSettings) + Wait(800) + Click({373, 220}) + Click({311, 310}) +
                        Click({548, 447}) + Wait(800) + "quit\n"),
              0);
    // Compared as whole text, so even a rewrite that only reorders keys would fail.
    EXPECT_EQ(game.Ini(), ini);
}

TEST(DemoScreens, ExtrasAfterThePlaythrough)
{
    CDemoGame game;
    std::string locked = Wait(kTitleReady) + Click(kTitleExtras) + Wait(1500) + Click({472, 148}) + Wait(1500) +
                         "shot gallery_locked.png\n" + Click({538, 436}) + Wait(1500) + Click({472, 222}) +
                         Wait(1500) + "shot scenes_locked.png\nquit\n";
    // Must run before the playthroughs, because what they unlock stays in the save directory. Its
    // shots have names no later run uses, so they can still be read at the end.
    ASSERT_EQ(game.Play(locked), 0) << game.Output();
    // both routes through to the staff roll
    for (At2 c : {kChoiceFirst, kChoiceSecond})
        ASSERT_EQ(game.Play(Wait(kTitleReady) + Click(kTitleStart) + Wait(1500) + "keydown ctrl\n" + Wait(5000) +
                            Click(c) + Wait(4000) + Click(c) + Wait(3000) + "keyup ctrl\n" + Click({320, 240}) +
                            Wait(3000) + "quit\n"),
                  0);
    // the gallery: a picture, the next one by a click, back by the right button; the slideshow
    std::string s = Wait(kTitleReady) + Click(kTitleExtras) + Wait(1500) + "shot extras.png\n" + Click({472, 148}) +
                    Wait(1500) + "shot gallery.png\n" + Click({83, 114}) + Wait(1500) + "shot view.png\n" +
                    Click({320, 240}) + Wait(1500) + "shot view_next.png\nrclick 320 240\n" + Wait(1500) +
                    "shot gallery_back.png\n" + Click({531, 35}) + Wait(300) + Click({83, 114}) + Wait(1500) +
                    "shot slide1.png\n" + Wait(5500) + "shot slide2.png\n" + Click({320, 240}) + Wait(1500) +
                    "shot slide_end.png\n" + Click({538, 436}) + Wait(1500) +
                    // a scene replay crossed with Control, back in the list
                    Click({472, 222}) + Wait(1500) + "shot scenes.png\n" + Click({500, 42}) + Wait(4000) +
                    "shot replay.png\nkeydown ctrl\n" + Wait(8000) + "keyup ctrl\n" + Wait(1500) + Move({500, 300}) +
                    "shot replay_end.png\n" + Click({538, 437}) + Wait(1500) +
                    // the music room: the first track, played
                    Click({472, 296}) + Wait(1500) + "shot music.png\n" + Click({182, 48}) + Click({501, 383}) +
                    Wait(3000) + "shot music_play.png\n" + Click({322, 458}) + Wait(1500) + Click({477, 436}) +
                    Wait(1500) + "shot title.png\nquit\n";
    ASSERT_EQ(game.Play(s), 0) << game.Output();
    // The rectangle is the first thumbnail, centred on the (83, 114) that the script clicks to
    // open it.
    EXPECT_GT(MeanDiff(game.Shot("gallery_locked.png"), game.Shot("gallery.png"), 18, 65, 148, 163), 5.0)
        << "picture 0 not unlocked";
    EXPECT_SAME_PICTURE(game.Shot("view.png"), Asset("evmi021c"), 4.0, "view");
    EXPECT_SAME_PICTURE(game.Shot("view_next.png"), Asset("evmi004a"), 4.0, "view_next");
    EXPECT_LT(MeanDiff(game.Shot("gallery.png"), game.Shot("gallery_back.png"), 0, 60, 640, 480), 3.0)
        << "not back in the gallery";
    // The slideshow starts from the clicked picture, so the first slide equals view.png's asset.
    // The second shot comes 5500 ms later, long enough for a change.
    EXPECT_SAME_PICTURE(game.Shot("slide1.png"), Asset("evmi021c"), 4.0, "slide1");
    EXPECT_GT(MeanDiff(game.Shot("slide1.png"), game.Shot("slide2.png")), 5.0) << "the slideshow stands still";
    // The entry's rectangle is centred on the (500, 42) clicked to start the replay.
    EXPECT_GT(MeanDiff(game.Shot("scenes_locked.png"), game.Shot("scenes.png"), 384, 28, 616, 56), 3.0)
        << "scene 0 not unlocked";
    // The wide tolerance allows for the picture showing through the window. Over black the story
    // tests see (12, 16, 45), at most 34 off in a channel and accepted, while pure black misses by
    // 79 in blue.
    EXPECT_PIXEL(game.Shot("replay.png"), 20, 400, kNavy, 40, "replay.png (the message window)");
    EXPECT_LT(MeanDiff(game.Shot("scenes.png"), game.Shot("replay_end.png")), 4.0) << "the replay did not return";
    // Reaching the title also shows that the return buttons of the music room and the extras menu
    // worked, as both are clicked just before.
    EXPECT_PIXEL(game.Shot("title.png"), 270, 340, kButton, 12, "title.png");
}
