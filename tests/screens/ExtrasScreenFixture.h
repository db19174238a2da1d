// The stage the extras, name entry and ending tests play on: a headless platform, settings whose
// data directory holds a graphic archive with every picture these screens load (each picture a
// flat colour of its own), the sound archives with the pieces, effects and system voices, the
// compositor, the save data and the sound manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "kit/SoundWriter.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "save/SaveData.h"
#include "sound/SoundManager.h"
#include "tests/support/TestSupport.h"
#include "tests/text/TextFixture.h"

namespace screensfixture {

using textfixture::Picture;
using textfixture::Rgb;

// The colour a named test picture is filled with (distinct for every name used here).
inline Rgb ColourOf(const std::string& name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return Rgb{int(32 + (h & 0x7F)), int(32 + ((h >> 8) & 0x7F)), int(32 + ((h >> 16) & 0x7F))};
}

inline std::string Flat(const std::string& name, int w, int h)
{
    Rgb c = ColourOf(name);
    return Picture(w, h, [&](int, int) { return c; });
}

inline const char* const kGalleryNames[58] = {
    "evmi021c", "evmi004a", "evmi004b", "evmi002e", "evmi002f", "evmi225a", "evmi201a", "evmi201b", "evmi202a",
    "evmi202b", "evmi203a", "evmi204a", "evmi204b", "evmi204c", "evmi205a", "evmi205b", "evmi206a", "evmi206b",
    "evmi206c", "evmi207a", "evmi207b", "evmi208a", "evmi209a", "evmi209b", "evmi210a", "evmi210b", "evmi211a",
    "evmi211b", "evmi212a", "evmi212b", "evmi213a", "evmi213b", "evmi106a", "evmi106b", "evmi107a", "evmi107b",
    "evmi107c", "evmi214a", "evmi214b", "evmi215a", "evmi215b", "evmi216a", "evmi217a", "evmi217b", "evmi217c",
    "evmi218a", "evmi219a", "evmi219b", "evmi220a", "evmi221a", "evmi221b", "evmi222a", "evmi222b", "evmi222c",
    "evmi223a", "evmi223b", "evmi223c", "evmi224a"};

class CScreensStage {
public:
    explicit CScreensStage(int depth = 32) : scope_(dir_, depth)
    {
        // trace lines (streaming loops, missing pictures) go to a file of the stage
        scope_.Platform().SetTraceFile(dir_.File("trace.txt"));
        CArcWriter arc;
        auto add = [&](const std::string& n, int w, int h) { arc.Add(n, Flat(n, w, h)); };
        for (const char* n : {"sg000", "sg001", "sg019", "sg050", "sg052", "sg056", "sg066"})
            add(n, 640, 480);
        add("sg020", 504, 42);
        // the message window's pictures, for the stories the tests run
        for (const char* n : {"sg022", "sg023", "sg024", "sg025", "sg026", "sg027", "sg028"})
            add(n, 16, 16);
        // caret: white columns 1-2 between black (keyed) columns
        arc.Add("sg021", Picture(4, 32, [](int x, int) { return (x == 1 || x == 2) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }));
        for (int i = 0; i < 9; ++i)
            add("ed00" + std::to_string(i), 64, 48);
        add("sg051", 526, 88);
        add("sg053", 374, 84);
        for (int p = 0; p < 7; ++p)
            add("sg09" + std::to_string(p), 390, 882);
        add("sg100", 142, 550);
        add("sg057", 696, 374);
        add("sg067", 216, 458);
        for (const char* n : kGalleryNames)
            add(n, 32, 24);
        EXPECT_TRUE(arc.Write(dir_.File("graphic.arc"))) << arc.Error();

        auto tone = [](int value) { return BuildWave16(1, 22050, std::vector<int16_t>(2205, int16_t(value))); };
        CArcWriter music, se, voice;
        for (int i = 0; i < 16; ++i) {
            char n[8];
            std::snprintf(n, sizeof n, "bgm%02d", i);
            music.Add(n, tone(100 + i));
        }
        for (const char* n : {"se000", "se001", "se002"})
            se.Add(n, tone(50));
        for (const char* n : {"svo0006", "svo0007", "svo0008"})
            voice.Add(n, tone(60));
        EXPECT_TRUE(music.Write(dir_.File("sound.arc")));
        EXPECT_TRUE(se.Write(dir_.File("se.arc")));
        EXPECT_TRUE(voice.Write(dir_.File("sysvoice.arc")));

        config_ = std::make_unique<CConfig>();
        config_->SetDataPath(dir_.Path().c_str());
        config_->SetSystemVoicePath(dir_.Path().c_str());
        config_->SetScriptVoicePath(dir_.Path().c_str());
        config_->SetSavePath(dir_.Path().c_str());
        config_->bgmLevel = config_->seLevel = config_->voiceLevel = 4;
        config_->effects = 0;
        g_config = config_.get();
        OpenArchives();
        ResetFrameDirtyRegion();
        screen_ = std::make_unique<CScreen>();
        g_screen = screen_.get();
        save_ = std::make_unique<CSaveData>();
        g_saveData = save_.get();
        sound_ = std::make_unique<CSoundManager>();
        EXPECT_EQ(sound_->Init(nullptr), 1);
        g_soundManager = sound_.get();
        StopSkipping();
    }
    ~CScreensStage()
    {
        StopSkipping();
        g_soundManager = nullptr;
        sound_->StopAll();
        sound_.reset();
        g_saveData = nullptr;
        save_.reset();
        screen_.reset();
        g_screen = nullptr;
        CloseArchives();
        g_config = nullptr;
        scope_.Platform().SetTraceFile("");
    }

    CHeadlessPlatform& Platform() { return scope_.Platform(); }
    const CTempDir& Dir() const { return dir_; }
    CScreen& Screen() { return *screen_; }
    CSaveData& Save() { return *save_; }
    CSoundManager& Sound() { return *sound_; }
    CConfig& Config() { return *config_; }

    // Name of the picture in compositor slot i ("" for none).
    std::string Layer(int i) const
    {
        CSprite* s = screen_->layers[i];
        return (s && s->Name()) ? s->Name() : "";
    }
    // The interface sound played since the last call ("" none), then forgets it.
    std::string TakeSystemSe()
    {
        std::string n = sound_->NameOf(kChannelSystemSe);
        sound_->StopSystemSe();
        return n;
    }
    std::string Bgm() const
    {
        const char* n = sound_->GetBgmName();
        return n ? n : "";
    }

private:
    CTempDir dir_;
    CHeadlessScope scope_;
    std::unique_ptr<CConfig> config_;
    std::unique_ptr<CScreen> screen_;
    std::unique_ptr<CSaveData> save_;
    std::unique_ptr<CSoundManager> sound_;
};

}  // namespace screensfixture
