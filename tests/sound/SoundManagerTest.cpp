// The sound manager's channels: music with intro and cross-fades, effects, voices and the voice
// wait, switches and volumes, fades over virtual time, and missing archives or members.
#include "base/StoryFlags.h"
#include "config/Config.h"
#include "sound/DSoundCtrl.h"
#include "sound/SoundManager.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

// Drives a CSoundManager against a headless platform: the tests write small archives of constant
// tones, start the manager, then advance virtual time and check slots, names, volumes, globals and
// captured samples. Most tests go through Start(), which writes the archives before the manager's
// Init, and then through Frames(), which calls Update once per virtual millisecond, so fades and
// ends of sounds land at predictable times. The tests with damaged, over-long or device-less
// set-ups build the manager themselves. A channel is looked up through SlotOf, where -1 means that
// nothing is loaded, while its name is checked apart, because a name can outlive its sound.
class SoundManagerTest : public SoundFixture {
protected:
    void SetUp() override
    {
        // The three kinds of path share the one temp directory, so each archive that a test writes
        // there is found whichever path the manager looks it up by.
        config_.SetDataPath(Dir().Path().c_str());
        config_.SetSystemVoicePath(Dir().Path().c_str());
        config_.SetScriptVoicePath(Dir().Path().c_str());
        config_.bgmLevel = config_.seLevel = config_.voiceLevel = 4;
        g_config = &config_;
        // These two are globals rather than fixture members, so values left by an earlier test
        // would carry over. Index 2 is what the 800 ms wait in the voice tests rests on.
        autoSpeedIndex = 2;
        autoVoiceEnd = 0;
    }
    void TearDown() override
    {
        // The manager goes first, while g_config still points to a live config_. The fixture's own
        // members are destroyed only after TearDown, which would be too late for that order.
        sm_.reset();
        g_config = nullptr;
    }
    // Writes the four archives (those given) and starts the manager.
    void Start(bool withMusic = true, bool withSe = true, bool withVoice = true)
    {
        if (withMusic)
            WriteArchive("sound.arc", {{"BGM01", Tone(40000, 100)},
                                       {"bgm01_i", Tone(10000, 200)},
                                       {"bgm00", Tone(40000, 300)},
                                       {"bgm15", Tone(40000, 400)},
                                       {"bgm11", Tone(40000, 300)}});   // its intro is missing
        if (withSe)
            WriteArchive("se.arc", {{"se000", Tone(4410, 500)},
                                    {"se001", Tone(4410, 600)},
                                    {"se002", Tone(4410, 700)},
                                    {"loop1", Tone(4410, 800)},
                                    {"loop2", Tone(4410, 900)}});
        if (withVoice) {
            WriteArchive("scrvoice.arc", {{"si0357", Tone(4410, 1000)}});   // 100 ms
            WriteArchive("sysvoice.arc", {{"svo0006", Tone(4410, 1100)}});
        }
        sm_ = std::make_unique<CSoundManager>();
        // A failed ASSERT in a helper returns from Start() alone, so the calling test would go on
        // with a manager that did not start.
        ASSERT_EQ(sm_->Init(nullptr), 1);
        // Volume 0 is no attenuation, so captured samples equal the values given to Tone. It is
        // also the end point of the fades, unless a test sets another volume.
        sm_->SetBgmVolume(0);
        sm_->SetSeVolume(0);
        sm_->SetVoiceVolume(0);
    }
    // Each tone is one constant value, so a single captured sample tells which member is playing.
    // The buffer holds two samples per frame: 4410 frames at 44100 Hz are 8820 samples and last
    // 100 ms.
    static std::string Tone(int frames, int value) { return BuildWave16(2, 44100, std::vector<int16_t>(frames * 2, int16_t(value))); }
    void Frames(uint32_t ms)
    {
        // Update follows each 1 ms step of the clock, so Frames(100) makes 100 updates, the last
        // of them at the full 100 ms.
        Run(ms, [&] { sm_->Update(); });
    }
    // Both helpers go through Device(), which is null when no audio device could be opened, so
    // they must not be used in such a test.
    int VolumeOf(int channel) { return sm_->Device()->GetVolume(sm_->SlotOf(channel)); }
    bool Plays(int channel) { return sm_->Device()->IsPlaying(sm_->SlotOf(channel)) == 1; }

    CConfig config_;
    std::unique_ptr<CSoundManager> sm_;
};

TEST_F(SoundManagerTest, MusicWithIntroPlaysAndASecondPlayIsRefused)
{
    Start();
    StartCapture();
    // the intro table ignores case; member names do not
    EXPECT_EQ(sm_->PlayBgm("BGM01", 1), 1);
    ASSERT_NE(sm_->SlotOf(kChannelBgmA), -1);
    // A piece is loaded on the music channel, so the second request returns 0 and leaves the first
    // one and its name in place.
    EXPECT_EQ(sm_->PlayBgm("bgm00", 1), 0);
    EXPECT_STREQ(sm_->GetBgmName(), "BGM01");
    // The intro's 10000 frames last about 227 ms, so 400 ms of capture reach well into the main
    // part. The capture is interleaved, which puts the first main frame at index 2 * 10000.
    Frames(400);
    auto cap = Captured();
    EXPECT_EQ(cap[0], 200) << "the intro first";
    EXPECT_EQ(cap[2 * 10000], 100) << "then the main part";
    sm_->StopBgm();
    EXPECT_EQ(sm_->SlotOf(kChannelBgmA), -1);
    EXPECT_EQ(sm_->GetBgmName(), nullptr);
    // The buffer starts with text in it, so the empty string checked below must have been written
    // by the call.
    char out[kSoundNameSize] = "junk";
    EXPECT_EQ(sm_->GetBgmName(out), nullptr);
    EXPECT_STREQ(out, "");
}

TEST_F(SoundManagerTest, AMissingIntroFailsThePieceAndKeepsItsName)
{
    Start();
    // The main part is in the archive, but the intro that belongs to this name is not, and that
    // fails the whole piece. The name is recorded all the same, so a name is no proof that
    // something is loaded.
    EXPECT_EQ(sm_->PlayBgm("bgm11", 1), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelBgmA), -1);
    EXPECT_STREQ(sm_->NameOf(kChannelBgmA), "bgm11");
    EXPECT_EQ(sm_->PlayBgm("bgm00", 1), 1) << "nothing is loaded, so another piece may play";
}

TEST_F(SoundManagerTest, MusicSwitchedOffKeepsTheNameAndResumesALoopingPiece)
{
    Start();
    sm_->SetBgmEnabled(0);
    // The call returns 1 although no sound is loaded: with music off, the request is just
    // remembered. The loop argument of 1 matters, since switching music on again brings this piece
    // back.
    EXPECT_EQ(sm_->PlayBgm("bgm00", 1), 1);
    EXPECT_EQ(sm_->SlotOf(kChannelBgmA), -1);
    EXPECT_STREQ(sm_->GetBgmName(), "bgm00");
    sm_->SetBgmEnabled(1);
    EXPECT_NE(sm_->SlotOf(kChannelBgmA), -1);
    Frames(50);
    EXPECT_TRUE(Plays(kChannelBgmA));
    // volume -10000 switches it off again, the name stays
    sm_->SetBgmVolume(-10000);
    EXPECT_EQ(sm_->BgmEnabled(), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelBgmA), -1);
    EXPECT_STREQ(sm_->GetBgmName(), "bgm00");
}

TEST_F(SoundManagerTest, CrossFadeMovesBothLevelsAndHandsOver)
{
    Start();
    ASSERT_EQ(sm_->PlayBgm("bgm00", 1), 1);
    Frames(20);
    // The slot is kept because the hand-over is judged by it: afterwards channel A must hold a
    // different slot, not just a different name.
    int oldSlot = sm_->SlotOf(kChannelBgmA);
    // Fade times are in tenths of a second, so 2 means 200 ms. Levels run from 0 (full) to 63
    // (-4000): after 100 ms the outgoing piece is at floor(63 * 0.5) = 31 and the incoming one at
    // 63 - 31 = 32.
    ASSERT_EQ(sm_->CrossFadeBgm("bgm15", 2, 1), 1);
    EXPECT_EQ(sm_->IsFading(), 1);
    EXPECT_STREQ(sm_->GetBgmName(), "bgm15") << "the incoming piece names the music";
    EXPECT_EQ(VolumeOf(kChannelBgmB), -4000);
    Frames(100);
    // halfway: level 31 out, 32 in
    EXPECT_EQ(VolumeOf(kChannelBgmA), kFadeLevelTable[31]);
    EXPECT_EQ(VolumeOf(kChannelBgmB), kFadeLevelTable[32]);
    // At 199 of 200 ms the step is floor(63 * 0.995) = 62, one short of the end, so both pieces
    // are still loaded. The next two frames pass the end and trigger the hand-over.
    Frames(99);
    EXPECT_EQ(VolumeOf(kChannelBgmA), kFadeLevelTable[62]);
    EXPECT_EQ(VolumeOf(kChannelBgmB), kFadeLevelTable[1]);
    Frames(2);
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelBgmB), -1);
    EXPECT_NE(sm_->SlotOf(kChannelBgmA), oldSlot);
    EXPECT_STREQ(sm_->NameOf(kChannelBgmA), "bgm15");
    EXPECT_EQ(VolumeOf(kChannelBgmA), 0) << "at the music volume";
    EXPECT_TRUE(Plays(kChannelBgmA));
}

TEST_F(SoundManagerTest, FadeInAndOutFollowTheSettingOverVirtualTime)
{
    config_.bgmLevel = 3;   // level 16 = -650 is full volume here
    Start();
    sm_->SetBgmVolume(-650);
    // With full volume at level 16, the fade covers 63 - 16 = 47 levels instead of 63, and ends at
    // -650 rather than 0.
    ASSERT_EQ(sm_->FadeInBgm("bgm00", 10, 1), 1);
    EXPECT_EQ(VolumeOf(kChannelBgmA), -4000);
    EXPECT_EQ(sm_->FadeInBgm("bgm15", 10, 1), 0) << "one fade at a time";
    Frames(500);
    // 63 - floor(47 * 0.5)
    EXPECT_EQ(VolumeOf(kChannelBgmA), kFadeLevelTable[63 - 23]);
    Frames(501);
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_EQ(VolumeOf(kChannelBgmA), -650);
    // The fade-out starts from the set volume, level 16, not from 0. Halfway through its 500 ms it
    // has moved floor(47 * 0.5) = 23 levels, to 39.
    ASSERT_EQ(sm_->FadeOutBgm(5), 1);
    Frames(250);
    EXPECT_EQ(VolumeOf(kChannelBgmA), kFadeLevelTable[16 + 23]);
    // skipping finishes it at once
    sm_->FinishFade();
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelBgmA), -1);
    EXPECT_EQ(sm_->GetBgmName(), nullptr);
}

TEST_F(SoundManagerTest, EveryChannelFadesOnItsOwn)
{
    Start();
    // the end of a scene: music and a looping effect fade out together, and both fall silent
    StartCapture();
    sm_->PlayBgm("bgm00", 1);
    sm_->PlaySe("loop1", 1);
    ASSERT_EQ(sm_->FadeOutBgm(5), 1);
    Frames(100);
    // The effect's 300 ms fade starts 100 ms into the music's 500 ms one, so they end at about 400
    // and 500 ms. The check after 410 ms falls between the two.
    ASSERT_EQ(sm_->FadeOutSe("loop1", 3), 1);
    Frames(310);
    EXPECT_EQ(sm_->SlotOf(kChannelSeA), -1) << "the effect's fade ended first";
    EXPECT_NE(sm_->SlotOf(kChannelBgmA), -1);
    Frames(200);
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelBgmA), -1);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "");
    Frames(50);
    auto cap = Captured();
    ASSERT_GT(cap.size(), 4410u * 2);
    // The last 4410 frames are the final 100 ms of about 660 ms, which begin after the music's
    // fade has ended at 500 ms. Both sounds loop, so one that was merely forgotten and not stopped
    // would still be heard here.
    for (size_t i = cap.size() - 4410 * 2; i < cap.size(); ++i)
        ASSERT_EQ(cap[i], 0) << "nothing plays on after both fades";

    // both fade in to their full volumes; an effect fade leaves the music's fade-in on its course
    ASSERT_EQ(sm_->FadeInBgm("bgm00", 10, 1), 1);
    Frames(300);
    ASSERT_EQ(sm_->FadeInSe("loop1", 4, 1), 1);
    EXPECT_EQ(sm_->FadeInBgm("bgm15", 10, 1), 0) << "the music's own fade still refuses";
    // The music is now at 500 of 1000 ms and the effect at 200 of 400 ms. Both are halfway, so
    // they share a level although they started at different times.
    Frames(200);
    EXPECT_EQ(VolumeOf(kChannelBgmA), kFadeLevelTable[63 - 31]) << "63 - floor(63 * 0.5)";
    EXPECT_EQ(VolumeOf(kChannelSeA), kFadeLevelTable[63 - 31]);
    Frames(510);
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_EQ(VolumeOf(kChannelBgmA), 0);
    EXPECT_EQ(VolumeOf(kChannelSeA), 0);

    // skipping finishes every fade at once; a cross-fade finishes only the music's
    sm_->PlaySe("loop2", 1);
    ASSERT_EQ(sm_->FadeOutSe("loop1", 10), 1);
    ASSERT_EQ(sm_->FadeOutSe("loop2", 10), 1);
    Frames(100);
    // The effects are 100 ms into fades of one second. They must survive both cross-fades, the
    // second of which completes the first on the spot before it starts.
    ASSERT_EQ(sm_->CrossFadeBgm("bgm15", 10, 1), 1);
    Frames(100);
    ASSERT_EQ(sm_->CrossFadeBgm("bgm00", 10, 1), 1);
    EXPECT_STREQ(sm_->NameOf(kChannelBgmA), "bgm15") << "the first cross-fade was finished";
    EXPECT_NE(sm_->SlotOf(kChannelSeA), -1) << "the effects still fade";
    sm_->FinishFade();
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_STREQ(sm_->NameOf(kChannelBgmA), "bgm00");
    EXPECT_EQ(VolumeOf(kChannelBgmA), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelSeA), -1);
    EXPECT_EQ(sm_->SlotOf(kChannelSeB), -1);
}

TEST_F(SoundManagerTest, PlayBgmMayInterruptAFadeOut)
{
    Start();
    sm_->PlayBgm("bgm00", 1);
    sm_->FadeOutBgm(20);
    Frames(100);
    // PlayBgm refuses while a piece plays normally, but a piece that is fading out gives way. The
    // old fade has to be dropped as well, or it would pull the new piece down and block later
    // fades.
    EXPECT_EQ(sm_->PlayBgm("bgm15", 1), 1);
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_STREQ(sm_->GetBgmName(), "bgm15");
    EXPECT_EQ(VolumeOf(kChannelBgmA), 0);
    EXPECT_EQ(sm_->FadeInBgm("bgm00", 1, 1), 1) << "no fade is left hanging";
}

TEST_F(SoundManagerTest, EffectChannelRules)
{
    Start();
    ASSERT_EQ(sm_->PlaySe("loop1", 1), 1);
    ASSERT_EQ(sm_->PlaySe("loop2", 1), 1);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "loop1");
    EXPECT_STREQ(sm_->NameOf(kChannelSeB), "loop2");
    // two looping effects are kept
    EXPECT_EQ(sm_->PlaySe("se000", 0), 1);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "loop1");
    EXPECT_STREQ(sm_->NameOf(kChannelSeB), "loop2");
    EXPECT_STREQ(sm_->GetLoopingSeB(), "loop2");
    // the same name restarts its channel
    EXPECT_EQ(sm_->PlaySe("loop2", 0), 1);
    EXPECT_STREQ(sm_->NameOf(kChannelSeB), "loop2");
    EXPECT_EQ(sm_->GetLoopingSeB(), nullptr);
    // A null name stops the effects on both channels, so the cases below start from empty ones.
    sm_->StopSe(nullptr);
    // a third non-looping effect replaces A when A does not loop
    sm_->PlaySe("se000", 0);
    sm_->PlaySe("se001", 1);
    sm_->PlaySe("se002", 0);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "se002");
    EXPECT_STREQ(sm_->NameOf(kChannelSeB), "se001");
    EXPECT_EQ(sm_->PlaySe(nullptr, 0), 0);
    // finished effects are freed and forgotten by the next frame
    Frames(150);
    EXPECT_EQ(sm_->SlotOf(kChannelSeA), -1);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "");
    EXPECT_STREQ(sm_->NameOf(kChannelSeB), "se001");
}

TEST_F(SoundManagerTest, FadeOutSeOfAnotherNameChangesNothing)
{
    Start();
    sm_->PlaySe("loop1", 1);
    // A name that plays on neither channel still returns 1, so success does not mean that a fade
    // began; IsFading tells that.
    EXPECT_EQ(sm_->FadeOutSe("se000", 5), 1);
    EXPECT_EQ(sm_->IsFading(), 0);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "loop1");
    EXPECT_EQ(sm_->FadeOutSe("loop1", 5), 1);
    Frames(520);
    EXPECT_EQ(sm_->SlotOf(kChannelSeA), -1);
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "");
}

TEST_F(SoundManagerTest, EffectVolumeSwitchesEffectsAndResumesLoopingOnes)
{
    Start();
    sm_->PlaySe("loop1", 1);
    sm_->PlaySe("se000", 0);
    sm_->SetSeVolume(-10000);
    EXPECT_EQ(sm_->SeEnabled(), 0);
    EXPECT_EQ(sm_->SlotOf(kChannelSeA), -1);
    // The slot is freed but the name kept, and that is what lets the loop start again once the
    // volume goes back up.
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "loop1");
    sm_->SetSeVolume(-650);
    EXPECT_EQ(sm_->SeEnabled(), 1);
    EXPECT_NE(sm_->SlotOf(kChannelSeA), -1);
    EXPECT_EQ(sm_->SlotOf(kChannelSeB), -1) << "only looping effects come back";
    EXPECT_EQ(VolumeOf(kChannelSeA), -650);
    // suspend and resume
    sm_->SuspendLoopingSe();
    // Unlike switching effects off, suspending clears the channel's name, so the resume below has
    // to work from what the manager set aside.
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "");
    sm_->ResumeLoopingSe();
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "loop1");
    EXPECT_TRUE(Plays(kChannelSeA));
}

TEST_F(SoundManagerTest, VoiceWait)
{
    Start();
    ASSERT_EQ(sm_->PlayVoice("si0357"), 1);
    // All bits set means that the voice is still speaking. When it ends, Update replaces this with
    // the tick at which the wait is over, and a stop sets 0.
    EXPECT_EQ(autoVoiceEnd, 0xFFFFFFFFu);
    uint32_t endedAt = 0;
    Run(200, [&] {
        sm_->Update();
        // The time is taken in the very frame in which the value changes, since the clock runs on
        // for the rest of the 200 ms and a later reading would not match.
        if (!endedAt && autoVoiceEnd != 0xFFFFFFFFu)
            endedAt = Platform().Ticks();
    });
    EXPECT_GT(endedAt, 0u);
    EXPECT_EQ(autoVoiceEnd, endedAt + 800) << "auto speed 2";
    EXPECT_STREQ(sm_->GetVoiceName(), "si0357") << "the voice keeps its name";
    sm_->PlayVoice("si0357");
    sm_->StopVoice();
    EXPECT_EQ(autoVoiceEnd, 0u);
    EXPECT_EQ(sm_->GetVoiceName(), nullptr);
    // switched off while it plays: the wait does not hang
    sm_->PlayVoice("si0357");
    sm_->SetVoiceEnabled(0);
    EXPECT_EQ(autoVoiceEnd, 0u);
    EXPECT_EQ(sm_->PlayVoice("si0357"), 0);
    EXPECT_EQ(sm_->PlaySystemVoice("svo0006"), 0);
    sm_->SetVoiceEnabled(1);
    EXPECT_EQ(sm_->PlaySystemVoice("svo0006"), 1);
    EXPECT_TRUE(Plays(kChannelSystemVoice));
}

// A three-second voice whose last page claims 45 minutes: the auto-advance wait ends after the
// seconds it really lasts.
TEST_F(SoundManagerTest, TheVoiceWaitFollowsWhatReallyDecodes)
{
    ASSERT_TRUE(HaveOggEncoder());
    std::string ogg;
    ASSERT_TRUE(EncodeOgg(1, 22050, SineWave(1, 22050, 300, 3 * 22050, 8000), 1.0f, ogg));
    // The claim of 60000000 samples at 22050 Hz is about 2721 seconds, against 3 seconds of real
    // sound.
    WriteArchive("scrvoice.arc", {{"claims", WithClaimedLength(ogg, 60000000)}});
    sm_ = std::make_unique<CSoundManager>();
    ASSERT_EQ(sm_->Init(nullptr), 1);
    sm_->SetVoiceVolume(0);
    ASSERT_EQ(sm_->PlayVoice("claims"), 1);
    // Three seconds of 16-bit mono are 132300 bytes. The limit of four seconds, 176400, leaves
    // some room but rules out a buffer sized by the claim.
    EXPECT_LT(sm_->Device()->Controller(sm_->SlotOf(kChannelVoice))->DataBytes(), 4 * 22050 * 2);
    Frames(2900);
    EXPECT_EQ(autoVoiceEnd, 0xFFFFFFFFu) << "it still speaks";
    Frames(200);
    // Had the voice not ended, the value would still be 0xFFFFFFFF and fail this comparison too,
    // so one check covers both the end and the wait.
    EXPECT_LE(autoVoiceEnd, Platform().Ticks() + 800) << "ended by itself, the wait of auto speed 2 runs";
}

TEST_F(SoundManagerTest, MissingArchivesAndMembers)
{
    Start(false, true, false);
    EXPECT_FALSE(sm_->HasArchive(kChannelBgmA));
    EXPECT_TRUE(sm_->HasArchive(kChannelSeA));
    EXPECT_EQ(sm_->PlayBgm("bgm00", 1), 1) << "no archive: ignored";
    EXPECT_EQ(sm_->CrossFadeBgm("bgm00", 5, 1), 1);
    EXPECT_EQ(sm_->PlayVoice("si0357"), 1);
    // A missing archive counts as success, but a missing member of an archive that is there
    // returns 0. The failed name stays on the channel until StopAll clears it.
    EXPECT_EQ(sm_->PlaySe("nothere", 0), 0) << "a member that is missing fails";
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "nothere");
    EXPECT_EQ(sm_->SlotOf(kChannelSeA), -1);
    EXPECT_EQ(sm_->PlaySystemSe("se000", 0), 1);
    sm_->Update();
    sm_->StopAll();
    EXPECT_STREQ(sm_->NameOf(kChannelSeA), "");
}

TEST_F(SoundManagerTest, ADamagedArchiveServesItsIntactMembersAndSaysWhy)
{
    Start(false, true, false);
    // se.arc again with its second entry's size spoiled, and a voice archive cut in its table
    std::string se = ReadFileBytes(Dir().File("se.arc"));
    se[16 + 24 + 23] = char(0x7F);
    WriteFileBytes(Dir().File("se.arc"), se);
    WriteFileBytes(Dir().File("scrvoice.arc"), se.substr(0, 40));
    sm_.reset();
    // The trace is emptied before the second start, so the messages checked below can only come
    // from the Init that reads the damaged files.
    ClearTraces();
    sm_ = std::make_unique<CSoundManager>();
    ASSERT_EQ(sm_->Init(nullptr), 1);
    EXPECT_TRUE(Traced("CSoundManager::Init -> ")) << Traces();
    EXPECT_TRUE(Traced("se.arc: 1 damaged entry treated as absent")) << Traces();
    EXPECT_TRUE(Traced("scrvoice.arc: entry table")) << Traces();
    EXPECT_TRUE(sm_->HasArchive(kChannelSeA));
    EXPECT_EQ(sm_->PlaySe("se000", 0), 1);
    EXPECT_EQ(sm_->PlaySe("se001", 0), 0);   // the damaged one is not there
    EXPECT_EQ(sm_->PlaySe("se002", 0), 1);
}

TEST_F(SoundManagerTest, WithoutADeviceEverythingIsASilentSuccess)
{
    // The platform is told to fail the audio set-up. se.arc is written all the same, so the
    // success of PlaySe below is not owed to a missing archive.
    Audio().faults.initialize = true;
    WriteArchive("se.arc", {{"se000", Tone(100, 1)}});
    sm_ = std::make_unique<CSoundManager>();
    EXPECT_EQ(sm_->Init(nullptr), 0);
    EXPECT_EQ(sm_->Device(), nullptr);
    EXPECT_EQ(sm_->PlayBgm("bgm00", 1), 1);
    EXPECT_EQ(sm_->PlaySe("se000", 0), 1);
    EXPECT_EQ(sm_->PlayVoice("x"), 1);
    EXPECT_EQ(sm_->FadeOutBgm(3), 1);
    sm_->SetSeVolume(-10000);
    sm_->Update();
    sm_->StopAll();
    EXPECT_TRUE(Traced("CDSoundCtrl::Create -> DirectSound オブジェクトの初期化に失敗しました"));
}

TEST_F(SoundManagerTest, StopAllEmptiesEveryChannel)
{
    Start();
    sm_->PlayBgm("bgm00", 1);
    // The cross-fade is still running when StopAll comes, so both music channels are occupied and
    // a fade is pending, which has to be cancelled with them.
    sm_->CrossFadeBgm("bgm15", 10, 1);
    sm_->PlaySe("loop1", 1);
    sm_->PlaySystemSe("se000", 0);
    sm_->PlayVoice("si0357");
    sm_->StopAll();
    for (int ch : {kChannelBgmA, kChannelBgmB, kChannelSeA, kChannelSystemSe, kChannelVoice}) {
        EXPECT_EQ(sm_->SlotOf(ch), -1);
        EXPECT_STREQ(sm_->NameOf(ch), "");
    }
    EXPECT_EQ(sm_->IsFading(), 0);
    // The system sound's channel was emptied above, yet its buffer plays on: StopAll lets go of
    // the slot without cutting the sound off. A count of 0 would mean that it was stopped, and
    // more than 1 that another channel leaked.
    EXPECT_EQ(Audio().PlayingBuffers(), 1) << "only the system sound";
}

}  // namespace
