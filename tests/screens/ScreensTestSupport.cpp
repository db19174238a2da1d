/*
 * Builds the surroundings a screen test runs in and takes them down again. Setup goes from the
 * platform and display to the settings, then writes archives of generated pictures and sounds into
 * the temporary directory, and last creates the sound manager, save data and compositor that use
 * them. The screens reach these objects through globals, so setup fills the globals and teardown
 * clears them for the next test. The remaining functions let a test write slot files and observe
 * results: channel names, posted messages and a count of mouse reposts.
 */
#include "tests/screens/ScreensTestSupport.h"

#include <cstdlib>

#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "kit/SoundWriter.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "resource/ImageWriter.h"
#include "save/SaveData.h"
#include "sound/SoundManager.h"

namespace {
// Counts over the whole program run and is not reset between tests, so a test compares it with a
// value read beforehand.
int g_reposts = 0;

std::string Encode(int w, int h, uint32_t rgb, int alpha, int kind, bool blackCorner = false)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    // Starting at byte 4 skips the first pixel, which keeps the zeros the vector was created with
    // and so becomes the black corner. Colours are split from 0xRRGGBB: 0x304050 is stored as
    // 0x30, 0x40, 0x50.
    for (size_t i = blackCorner ? 4 : 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(rgb >> 16);
        rgba[i + 1] = uint8_t(rgb >> 8);
        rgba[i + 2] = uint8_t(rgb);
        rgba[i + 3] = uint8_t(alpha);
    }
    ImageEncodeOptions o;
    o.kind = kind;
    o.bits = 24;
    std::string out, error;
    EXPECT_TRUE(EncodeImage(w, h, rgba.data(), o, &out, &error)) << error;
    return out;
}
}  // namespace

void RepostMousePosition() { ++g_reposts; }
int RepostCount() { return g_reposts; }

std::string SolidPicture(int w, int h, uint32_t rgb) { return Encode(w, h, rgb, 255, kImageCM); }
std::string KeyedPicture(int w, int h, uint32_t rgb) { return Encode(w, h, rgb, 255, kImageCM, true); }
std::string SolidAlphaPicture(int w, int h, uint32_t rgb, uint8_t alpha) { return Encode(w, h, rgb, alpha, kImageAM); }

void ScreensFixture::SetUp()
{
    scope = std::make_unique<CHeadlessScope>(dir, 32);
    Platform().SetTraceFile(dir.File("trace.txt"));
    int depth = 0;
    ASSERT_TRUE(Platform().Display().Open(true, 0, &depth));
    SetBackBuffer(Platform().Display().BackBuffer());
    ResetFrameDirtyRegion();
    SetBackBuffer(Platform().Display().BackBuffer());

    // Loading comes first because the assignments below must win: tests rely on these exact
    // starting values, such as music level 3 and effects on.
    config.Load();
    config.SetDataPath(dir.Path().c_str());
    config.SetSystemVoicePath(dir.Path().c_str());
    config.SetScriptVoicePath(dir.Path().c_str());
    Platform().Files().MakeDirs(dir.Path() + "save");
    config.SetSavePath((dir.Path() + "save").c_str());
    config.bgmLevel = 3;
    config.seLevel = 4;
    config.voiceLevel = 2;
    config.effects = 1;
    config.fullScreen = 0;
    config.textSpeed = 0;
    config.balance = 0;
    config.movie = 0;
    // The global points at a member of the fixture, so teardown clears the pointer and does not
    // delete it.
    g_config = &config;

    // the pictures the overlays load, at the sizes of the demo data
    CArcWriter g;
    g.Add("sg006", SolidAlphaPicture(472, 552, kPanelColour, 128));
    g.Add("sg007", KeyedPicture(228, 26, 0xE0E0E0));
    g.Add("sg010", SolidPicture(640, 480, kSettingsBackColour));
    g.Add("sg011", SolidPicture(748, 84, 0xC0C040));
    g.Add("sg012", KeyedPicture(232, 36, 0xF0F0F0));
    g.Add("sg013", SolidPicture(640, 480, kSaveBackColour));
    g.Add("sg015", SolidPicture(640, 480, kSaveBackColour));
    g.Add("sg014", SolidPicture(580, 118, 0x605040));
    g.Add("sg016", SolidPicture(580, 118, 0x605040));
    ASSERT_TRUE(g.Write(dir.File("graphic.arc")));
    // Reopened after graphic.arc has been written and the data path set, so that the pictures of
    // this test's own directory can be found.
    CloseArchives();
    OpenArchives();

    // A constant signal of 200 samples at 22050 per second, about 9 ms long. The tests look at
    // names and volumes, not at what is heard.
    auto tone = [] { return BuildWave16(1, 22050, std::vector<int16_t>(200, 1000)); };
    CArcWriter se, voice, music;
    for (const char* n : {"se000", "se001", "se002", "se004"})
        se.Add(n, tone());
    for (const char* n : {"svo0000", "svo0001", "svo0002", "svo0003", "svo0004", "svo0005", "svo0010"})
        voice.Add(n, tone());
    music.Add("bgm11", tone());
    ASSERT_TRUE(se.Write(dir.File("se.arc")));
    ASSERT_TRUE(voice.Write(dir.File("sysvoice.arc")));
    ASSERT_TRUE(voice.Write(dir.File("scrvoice.arc")));
    ASSERT_TRUE(music.Write(dir.File("sound.arc")));
    g_soundManager = new CSoundManager();
    ASSERT_EQ(g_soundManager->Init(nullptr), 1);
    // The manager starts in agreement with the settings, which is what lets a test check that
    // cancelling returns to VolumeOfLevel of the old levels.
    g_soundManager->SetBgmEnabled(1);
    g_soundManager->SetBgmVolume(VolumeOfLevel(config.bgmLevel));
    g_soundManager->SetSeEnabled(1);
    g_soundManager->SetSeVolume(VolumeOfLevel(config.seLevel));
    g_soundManager->SetVoiceEnabled(1);
    g_soundManager->SetVoiceVolume(VolumeOfLevel(config.voiceLevel));

    g_saveData = new CSaveData();
    g_screen = new CScreen();
    g_screen->transitionsEnabled = 1;
    SeedRandom(7);
    // Throws away whatever setup itself posted, so a test starts with an empty queue.
    TakeMessages();
}

void ScreensFixture::TearDown()
{
    delete g_screen;
    g_screen = nullptr;
    delete g_saveData;
    g_saveData = nullptr;
    // A failed ASSERT in SetUp skips the test body but not this function, so the manager may not
    // exist yet. The deletes above need no such check, since deleting a null pointer does nothing.
    if (g_soundManager) {
        g_soundManager->StopAll();
        g_soundManager->Shutdown();
        delete g_soundManager;
        g_soundManager = nullptr;
    }
    CloseArchives();
    g_config = nullptr;
}

std::string ScreensFixture::SystemSe() { return g_soundManager->NameOf(kChannelSystemSe); }
std::string ScreensFixture::SystemVoice() { return g_soundManager->NameOf(kChannelSystemVoice); }

std::vector<CMessage> ScreensFixture::TakeMessages()
{
    std::vector<CMessage> out;
    CWindow& w = Platform().Window();
    CMessage m;
    // Get is called only after Peek has reported a message, so the loop ends once the queue is
    // empty.
    while (w.Peek() && w.Get(m))
        out.push_back(m);
    return out;
}

void ScreensFixture::WriteSlot(int slot, int year, int month, int day, int hour, int minute, uint8_t dayTens,
                               uint8_t dayUnits, uint8_t dayIndex)
{
    // Bytes not set below stay zero. The year takes two bytes, low one first: 2007 is 0x07D7,
    // stored as 0xD7 and 0x07.
    std::vector<uint8_t> state(kSlotStateSize, 0);
    state[0] = uint8_t(year);
    state[1] = uint8_t(year >> 8);
    state[2] = uint8_t(month);
    state[3] = uint8_t(day);
    state[4] = uint8_t(hour);
    state[5] = uint8_t(minute);
    state[6] = dayTens;
    state[7] = dayUnits;
    state[8] = dayIndex;
    std::vector<uint8_t> script(40, 0);
    // A failure here is recorded and ends this helper alone; the calling test carries on.
    ASSERT_TRUE(g_saveData->WriteSlot(slot, state, script));
}
