// The extras: the menu, gallery pages and thumbnails against the unlock flags, the picture view
// and its slideshow on the virtual clock, the scene list and a replay on a compiled
// "scene.sct", the music room, and leaving with or without the title music.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/story/StoryCompiler.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "tests/screens/ExtrasScreenFixture.h"

using screensfixture::CScreensStage;
using screensfixture::kGalleryNames;

namespace {

// Plays the extras screens by sending mouse events to a CExtras and checking the pieces, layers,
// sounds and messages that result. Tests usually set unlock flags on the stage first, then call
// Open, then click through the object's own button rectangles. Sprites are read back by compositor
// slot, where a null piece rectangle means that the piece is not shown. Time passes through the
// stage's platform clock, so slideshow and replay tests must alternate Sleep and Update.
class ExtrasTest : public ::testing::Test {
protected:
    void Open()
    {
        extras_ = std::make_unique<CExtras>();
        extras_->Start();
        // Drops whatever interface sound Start left, so a test hears only its own actions.
        stage_.TakeSystemSe();
    }
    void TearDown() override
    {
        // Finish runs while the stage is still alive; a test that finished and reset the object
        // itself is passed over here.
        if (extras_)
            extras_->Finish();
    }
    static int Cx(const Rect& r) { return (r.left + r.right) / 2; }
    static int Cy(const Rect& r) { return (r.top + r.bottom) / 2; }
    // The move comes first, as with a real mouse, so hover handling runs before the press. A later
    // TakeSystemSe therefore reports the click's sound when there is one, because it replaces the
    // hover sound.
    void Click(const Rect& r)
    {
        extras_->OnMouseMove(Cx(r), Cy(r));
        extras_->OnLButtonDown(Cx(r), Cy(r));
        extras_->OnLButtonUp(Cx(r), Cy(r));
    }
    // The index refers to the rectangles of the current state: button 0 is a menu entry, a
    // thumbnail, a scene or a music title depending on the screen that is open.
    void ClickButton(int b) { Click(extras_->rects[b]); }
    CSprite* Slot(int i) { return stage_.Screen().layers[i]; }
    const Rect* Piece(int slot, int piece) { return Slot(slot) ? Slot(slot)->PieceRect(piece) : nullptr; }
    // Dereferences without a check, so the slot must be filled and the piece shown; assert on
    // Piece first.
    Point Where(int slot, int piece) { return *Slot(slot)->PiecePosition(piece); }
    // Empties the whole queue while searching, so a second call cannot find a message that the
    // first one passed over.
    bool Posted(uint32_t msg)
    {
        bool found = false;
        CWindow& w = stage_.Platform().Window();
        while (w.Peek()) {
            CMessage m;
            w.Get(m);
            found |= m.message == msg;
        }
        return found;
    }
    std::string SystemVoice() { return stage_.Sound().NameOf(kChannelSystemVoice); }

    CScreensStage stage_;
    std::unique_ptr<CExtras> extras_;
};

TEST_F(ExtrasTest, MenuHoverLookSoundsAndTheThreeCollections)
{
    Open();
    EXPECT_EQ(stage_.Layer(0), "sg050");
    EXPECT_EQ(stage_.Layer(1), "sg051");
    EXPECT_EQ(extras_->Update(), kModeExtras);
    extras_->OnMouseMove(410, 210);
    ASSERT_NE(Piece(1, 0), nullptr);
    // Button 1 takes the second 136 pixel column of the sheet; the upper row is the hover look and
    // the row 44 pixels down the pressed look.
    EXPECT_EQ(*Piece(1, 0), (Rect{136, 0, 272, 44}));
    EXPECT_EQ(Where(1, 0).x, 404);
    EXPECT_EQ(Where(1, 0).y, 200);
    EXPECT_EQ(stage_.TakeSystemSe(), "se000");
    extras_->OnLButtonDown(410, 210);
    EXPECT_EQ(*Piece(1, 0), (Rect{136, 44, 272, 88}));
    // The pointer leaves before the release, so the press is abandoned. The menu must still be
    // open for the clicks that follow.
    extras_->OnMouseMove(10, 10);
    EXPECT_EQ(Piece(1, 0), nullptr);
    extras_->OnLButtonUp(10, 10);

    struct Case {
        int button, state;
        const char* background;
        const char* voice;
    } cases[] = {{0, CExtras::kGallery, "sg052", "svo0006"},
                 {1, CExtras::kSceneList, "sg056", "svo0007"},
                 {2, CExtras::kMusicRoom, "sg066", "svo0008"}};
    for (const Case& c : cases) {
        ClickButton(c.button);
        EXPECT_EQ(extras_->State(), c.state);
        EXPECT_EQ(stage_.Layer(0), c.background);
        EXPECT_EQ(stage_.TakeSystemSe(), "se001");
        EXPECT_EQ(SystemVoice(), c.voice);
        extras_->OnRButtonDown();   // back to the menu
        EXPECT_EQ(extras_->State(), CExtras::kMenu);
        EXPECT_EQ(stage_.TakeSystemSe(), "se002");
    }
}

TEST_F(ExtrasTest, GalleryPagesShowTheSeenThumbnailsAndEmptyFramesOnTheLastPage)
{
    // With nine places to a page, 0 and 5 fall on page 0, while 54 and 57 are places 0 and 3 of
    // page 6.
    for (int k : {0, 5, 54, 57})
        stage_.Save().SetPictureSeen(k);
    Open();
    ClickButton(0);
    ASSERT_EQ(extras_->State(), CExtras::kGallery);
    EXPECT_EQ(stage_.Layer(2), "sg090");
    EXPECT_EQ(Slot(3)->visible, 0);
    ASSERT_NE(Piece(2, 0), nullptr);
    EXPECT_EQ(*Piece(2, 0), (Rect{0, 0, 130, 98}));
    EXPECT_EQ(Where(2, 0).x, 18);
    ASSERT_NE(Piece(2, 5), nullptr);
    // Place 5 uses row 5 of the thumbnail sheet: 5 * 98 = 490.
    EXPECT_EQ(*Piece(2, 5), (Rect{0, 490, 130, 588}));
    EXPECT_EQ(Where(2, 5).x, 310);
    EXPECT_EQ(Where(2, 5).y, 181);
    for (int j : {1, 2, 3, 4, 6, 7, 8})
        EXPECT_EQ(Piece(2, j), nullptr) << j;
    EXPECT_EQ(*Piece(1, 0), (Rect{0, 0, 46, 44}));

    // Buttons 0 to 8 are the places and the page tabs start at 9, so page 6 is 9 + 6 = 15.
    ClickButton(15);   // the tab of page 6
    EXPECT_EQ(extras_->page, 6);
    EXPECT_EQ(stage_.TakeSystemSe(), "se001");
    EXPECT_EQ(stage_.Layer(2), "sg096");
    // The lit tab is cut from the sheet at 6 * 46 = 276.
    EXPECT_EQ(*Piece(1, 0), (Rect{276, 0, 322, 44}));
    EXPECT_EQ(Where(1, 0).x, 369);
    EXPECT_EQ(Slot(3)->visible, 1);
    EXPECT_NE(Piece(2, 0), nullptr);   // picture 54
    EXPECT_EQ(Piece(2, 1), nullptr);
    EXPECT_EQ(Piece(2, 2), nullptr);
    EXPECT_NE(Piece(2, 3), nullptr);   // picture 57
    // 58 pictures leave four for page 6 (54 to 57), so places 4 to 8 get the five empty frames.
    // The first frame listed is the middle of the second row.
    const Point frames[5] = {{158, 176}, {304, 176}, {12, 292}, {158, 292}, {304, 292}};
    for (int k = 0; k < 5; ++k) {
        ASSERT_NE(Piece(3, k), nullptr) << k;
        EXPECT_EQ(*Piece(3, k), (Rect{0, 110 * k, 142, 110 * k + 110}));
        EXPECT_EQ(Where(3, k).x, frames[k].x);
        EXPECT_EQ(Where(3, k).y, frames[k].y);
    }
    // hovering: a seen place shows its hover thumbnail with a sound, an unseen one nothing
    stage_.TakeSystemSe();
    // Inside place 0, whose thumbnail starts at x 18. Piece 9, after the nine thumbnails, carries
    // the hover look from the sheet's second column.
    extras_->OnMouseMove(20, 70);
    ASSERT_NE(Piece(2, 9), nullptr);
    EXPECT_EQ(*Piece(2, 9), (Rect{130, 0, 260, 98}));
    EXPECT_EQ(stage_.TakeSystemSe(), "se000");
    // Place 1 would be picture 55, which has not been seen.
    extras_->OnMouseMove(170, 70);
    EXPECT_EQ(Piece(2, 9), nullptr);
    EXPECT_EQ(stage_.TakeSystemSe(), "");
}

TEST_F(ExtrasTest, APictureUnlockedOnThisVisitShowsInTheGallery)
{
    // Opened before the flag is set, so the gallery has to read the flags when it is entered and
    // not rely on what Start found.
    Open();
    // as a scene replay's event picture does, after the extras were entered
    stage_.Save().SetPictureSeen(3);
    ClickButton(0);
    ASSERT_EQ(extras_->State(), CExtras::kGallery);
    ASSERT_NE(Piece(2, 3), nullptr);
    EXPECT_EQ(*Piece(2, 3), (Rect{0, 294, 130, 392}));
    // and the picture view steps onto it
    ClickButton(3);
    EXPECT_EQ(extras_->State(), CExtras::kPictureView);
    EXPECT_EQ(stage_.Layer(4), kGalleryNames[3]);
}

TEST_F(ExtrasTest, UnseenPlacesPlayNoClickSoundAndStopTheEffects)
{
    Open();
    ClickButton(0);
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(Piece(2, j), nullptr);
    // A sound effect is set playing on its own channel, so that the click on an unseen place has
    // something to stop.
    stage_.Sound().PlaySe("se000", 1);
    ASSERT_STREQ(stage_.Sound().NameOf(kChannelSeA), "se000");
    stage_.TakeSystemSe();
    ClickButton(4);
    EXPECT_EQ(extras_->State(), CExtras::kGallery);
    EXPECT_EQ(stage_.TakeSystemSe(), "");
    EXPECT_STREQ(stage_.Sound().NameOf(kChannelSeA), "");
}

TEST_F(ExtrasTest, PictureViewStepsThroughTheSeenPicturesAndClosesOnItsPage)
{
    for (int k : {3, 10, 40})
        stage_.Save().SetPictureSeen(k);
    Open();
    ClickButton(0);
    // Called only to empty the queue; the result is ignored. The cursor message found below must
    // then come from opening the picture.
    Posted(0);
    ClickButton(3);
    ASSERT_EQ(extras_->State(), CExtras::kPictureView);
    EXPECT_TRUE(Posted(WM_APP_HIDE_CURSOR));
    EXPECT_EQ(stage_.Layer(4), "evmi002e");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Slot(i)->visible, 0) << i;
    // Unseen pictures are stepped over in index order, 3, 10, 40, and the walk wraps to 3. The
    // fifth click ends on 40, which decides the page checked after closing.
    const char* order[] = {"evmi203a", "evmi215b", "evmi002e", "evmi203a", "evmi215b"};
    for (const char* name : order) {
        extras_->OnLButtonDown(5, 5);
        extras_->OnLButtonUp(5, 5);
        EXPECT_EQ(stage_.Layer(4), name);
    }
    extras_->OnRButtonDown();
    EXPECT_EQ(extras_->State(), CExtras::kGallery);
    EXPECT_EQ(Slot(4), nullptr);
    // 40 / 9 gives page 4 with remainder 4, although the view was opened from page 0.
    EXPECT_EQ(extras_->page, 4) << "the gallery opens on the page of the picture last shown";
    EXPECT_EQ(stage_.Layer(2), "sg094");
    EXPECT_NE(Piece(2, 4), nullptr);   // picture 40 is place 4 of page 4
    EXPECT_EQ(Slot(0)->visible, 1);
    EXPECT_EQ(Slot(1)->visible, 1);
    EXPECT_TRUE(Posted(WM_APP_SHOW_CURSOR));
}

TEST_F(ExtrasTest, OneSeenPictureFollowsItself)
{
    stage_.Save().SetPictureSeen(20);
    Open();
    ClickButton(0);
    ClickButton(11);   // page 2
    // Picture 20 is 2 * 9 + 2, so it is place 2 of page 2.
    ClickButton(2);    // picture 20
    ASSERT_EQ(stage_.Layer(4), "evmi207b");
    // The search for the next seen picture has to come round to the same one and stop there.
    extras_->OnLButtonDown(5, 5);
    extras_->OnLButtonUp(5, 5);
    EXPECT_EQ(stage_.Layer(4), "evmi207b");
    extras_->OnRButtonDown();
    EXPECT_EQ(extras_->page, 2);
    EXPECT_EQ(Slot(2)->visible, 1);
}

TEST_F(ExtrasTest, SlideshowAdvancesEveryFiveSecondsAndAClickCloses)
{
    for (int k : {0, 1, 2})
        stage_.Save().SetPictureSeen(k);
    Open();
    ClickButton(0);
    // Button 16 switches the slideshow; piece 1 of the same sprite shows that it is on.
    ClickButton(16);
    EXPECT_EQ(extras_->slideshow, 1);
    ASSERT_NE(Piece(1, 1), nullptr);
    EXPECT_EQ(*Piece(1, 1), (Rect{0, 44, 142, 82}));
    EXPECT_EQ(Where(1, 1).x, 460);
    ClickButton(0);
    ASSERT_EQ(stage_.Layer(4), "evmi021c");
    const char* shown[] = {"evmi004a", "evmi004b", "evmi021c"};
    for (const char* name : shown) {
        // 499 frames of 10 ms make 4990 ms, still short of the change; the single frame after the
        // loop reaches 5000. Each change starts a new five seconds, which the next pass relies on.
        for (int t = 0; t < 499; ++t) {
            stage_.Platform().Sleep(10);
            extras_->Update();
        }
        EXPECT_NE(stage_.Layer(4), name) << "not before five seconds";
        stage_.Platform().Sleep(10);
        extras_->Update();
        EXPECT_EQ(stage_.Layer(4), name);
    }
    // an idle frame loop in a window rests no longer than the next picture
    stage_.Platform().TakeWakeWithin(10000);
    extras_->Update();
    // The clock has not moved since the last picture change, so the full 5000 ms remain, less than
    // the 10000 offered.
    EXPECT_EQ(stage_.Platform().TakeWakeWithin(10000), 5000u);
    // With the slideshow on, a left click closes the view instead of stepping to the next picture.
    extras_->OnLButtonDown(5, 5);
    extras_->OnLButtonUp(5, 5);
    EXPECT_EQ(extras_->State(), CExtras::kGallery);
    // The switch outlives the picture view, so this click turns it off.
    ClickButton(16);
    EXPECT_EQ(extras_->slideshow, 0);
    EXPECT_EQ(Piece(1, 1), nullptr);
}

TEST_F(ExtrasTest, SceneListShowsUnlockedTitlesAndAReplayRunsSceneScript)
{
    // The script unlocks scene 11 only if it reads a replay value of 7, which makes the flag proof
    // that the chosen scene reached it. Wait 10 holds the replay for about one second.
    StoryCompileResult c = CompileStory("scene.story",
                                        "block main\n"
                                        " var which\n"
                                        " AllowMenu 1\n"
                                        " which = ReplayValue()\n"
                                        " if which == 7\n"
                                        "  UnlockScene 11\n"
                                        " end\n"
                                        " Wait 10\n"
                                        "end\n");
    ASSERT_TRUE(c.ok) << (c.diagnostics.empty() ? "" : c.diagnostics[0].Format());
    ASSERT_TRUE(WriteFileBytes(stage_.Dir().File("scene.sct"), std::string(c.script.begin(), c.script.end())));
    stage_.Save().SetSceneUnlocked(2);
    stage_.Save().SetSceneUnlocked(7);
    Open();
    ClickButton(1);
    ASSERT_EQ(extras_->State(), CExtras::kSceneList);
    EXPECT_EQ(stage_.Layer(0), "sg056");
    for (int i = 0; i < 12; ++i) {
        if (i == 2 || i == 7) {
            ASSERT_NE(Piece(1, i), nullptr) << i;
            EXPECT_EQ(*Piece(1, i), (Rect{0, 28 * i, 232, 28 * i + 28}));
            // Titles are 28 pixels high in the sheet but 30 apart on screen, so scene 2 appears at
            // 28 + 60 = 88.
            EXPECT_EQ(Where(1, i).y, 28 + 30 * i);
        } else {
            EXPECT_EQ(Piece(1, i), nullptr) << i;
        }
    }
    stage_.TakeSystemSe();
    extras_->OnMouseMove(400, 30);   // scene 0: locked
    EXPECT_EQ(Piece(1, 12), nullptr);
    EXPECT_EQ(stage_.TakeSystemSe(), "");
    extras_->OnMouseMove(400, 90);   // scene 2
    // Piece 12 follows the twelve titles and holds the hover look, taken from the second 232 pixel
    // column at the same row: 2 * 28 = 56.
    ASSERT_NE(Piece(1, 12), nullptr);
    EXPECT_EQ(*Piece(1, 12), (Rect{232, 56, 464, 84}));
    EXPECT_EQ(stage_.TakeSystemSe(), "se000");
    ClickButton(0);   // a locked scene does nothing
    EXPECT_EQ(extras_->State(), CExtras::kSceneList);

    // A piece other than the one expected after the replay, so both the stop and the later restart
    // can be seen.
    stage_.Sound().PlayBgm("bgm05", 1);
    ClickButton(7);
    ASSERT_EQ(extras_->State(), CExtras::kScenePlaying);
    EXPECT_EQ(g_sceneReplayValue, 7);
    ASSERT_NE(extras_->SceneStory(), nullptr);
    EXPECT_TRUE(extras_->IsPlayingScene());
    EXPECT_EQ(stage_.Layer(0), "sg001");
    EXPECT_EQ(Slot(1), nullptr);
    EXPECT_EQ(stage_.Bgm(), "") << "with effects off the music stops at once";
    int frames = 0;
    // The limit of 400 frames, 4 seconds of virtual time, turns a replay that does not finish into
    // a failed check instead of an endless loop.
    while (extras_->State() == CExtras::kScenePlaying && frames < 400) {
        EXPECT_EQ(extras_->Update(), kModeExtras);
        // Checked a few updates in, once the script's AllowMenu command has had time to run.
        if (frames == 3) {
            EXPECT_TRUE(extras_->SceneAllowsMenu());
        }
        stage_.Platform().Sleep(10);
        ++frames;
    }
    EXPECT_GT(frames, 90) << "the replay waits its second";
    EXPECT_EQ(extras_->State(), CExtras::kSceneList);
    EXPECT_EQ(extras_->SceneStory(), nullptr);
    EXPECT_EQ(stage_.Save().IsSceneUnlocked(11), 1) << "the scene script saw its replay value";
    EXPECT_EQ(stage_.Layer(0), "sg056");
    EXPECT_EQ(stage_.Bgm(), "bgm11") << "the music room's piece plays again";
    // Scene 11 was locked when the list was first drawn, so the list must be built again from the
    // flags on return.
    EXPECT_NE(Piece(1, 11), nullptr);
}

TEST_F(ExtrasTest, MusicRoomSelectsPlaysAndWrapsWithoutHoverSounds)
{
    Open();
    ClickButton(2);
    ASSERT_EQ(extras_->State(), CExtras::kMusicRoom);
    EXPECT_EQ(extras_->track, 11);
    ASSERT_NE(Piece(1, 0), nullptr);
    // Each title row is 22 pixels high, so track 11 is cut at 11 * 22 = 242.
    EXPECT_EQ(*Piece(1, 0), (Rect{0, 242, 210, 264}));
    EXPECT_EQ(Where(1, 0).y, 301);
    stage_.TakeSystemSe();
    ClickButton(0);
    EXPECT_EQ(extras_->track, 0);
    // Buttons 0 to 15 are the titles; 16 plays, 17 and 18 step back and forward, and 19 leaves.
    ClickButton(17);
    EXPECT_EQ(extras_->track, 15) << "previous from the first piece";
    EXPECT_EQ(*Piece(1, 0), (Rect{0, 330, 210, 352}));
    ClickButton(18);
    EXPECT_EQ(extras_->track, 0) << "next from the last piece";
    EXPECT_EQ(stage_.TakeSystemSe(), "") << "no hover or click sounds";
    extras_->OnMouseMove(500, 380);
    ASSERT_NE(Piece(1, 1), nullptr);
    // The hover looks begin below the sixteen title rows, at 16 * 22 = 352.
    EXPECT_EQ(*Piece(1, 1), (Rect{0, 352, 54, 414}));
    extras_->OnMouseMove(100, 40);
    EXPECT_EQ(Piece(1, 1), nullptr);
    struct Case {
        int button;
        const char* piece;
    } cases[] = {{3, "bgm04"}, {4, "bgm03"}, {15, "bgm15"}};
    // A row number is not always the number in the piece's name: rows 3 and 4 play bgm04 and
    // bgm03. Keep the expected names explicit instead of computing them.
    for (const Case& c : cases) {
        ClickButton(c.button);
        ClickButton(16);
        EXPECT_EQ(stage_.Bgm(), c.piece);
        EXPECT_EQ(stage_.Sound().LoopOf(kChannelBgmA), 1);
        EXPECT_STREQ(extras_->music, c.piece);
    }
    ClickButton(19);
    EXPECT_EQ(extras_->State(), CExtras::kMenu);
    EXPECT_EQ(stage_.TakeSystemSe(), "se002");
}

TEST_F(ExtrasTest, LeavingKeepsTheTitleMusicAndStopsAnyOtherPiece)
{
    // bgm11 is the piece that may play on into the title; bgm04 stands for the others and must
    // stop.
    for (const char* piece : {"bgm11", "bgm04"}) {
        stage_.Sound().StopAll();
        stage_.Sound().PlayBgm(piece, 1);
        Open();
        extras_->OnRButtonDown();
        EXPECT_EQ(extras_->nextMode, kModeTitle);
        EXPECT_EQ(extras_->State(), CExtras::kLeaving);
        // Leaving shows outside only here: Update returns the title's mode instead of kModeExtras.
        EXPECT_EQ(extras_->Update(), kModeTitle);
        EXPECT_EQ(Slot(1), nullptr);
        EXPECT_EQ(stage_.Bgm(), std::string(piece) == "bgm04" ? "" : piece) << piece;
        // nothing acts once leaving
        extras_->OnRButtonDown();
        ClickButton(0);
        EXPECT_EQ(extras_->State(), CExtras::kLeaving);
        // Finished and released by hand so that the next pass can open a new object and TearDown
        // finds none left.
        extras_->Finish();
        extras_.reset();
    }
}

}  // namespace
