// The application object on a headless platform: a small game directory made here (the
// pictures CApp, the logo, the title, the overlays and the message window load, the interface
// sounds and a compiled three-page story), a window procedure that serves the program's own
// messages as the real one does, and frames run as the program's loop runs them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Transition.h"
#include "kit/SoundWriter.h"
#include "kit/story/StoryCompiler.h"
#include "platform/Files.h"
#include "resource/ArcWriter.h"
#include "resource/GraphicArchive.h"
#include "save/SaveData.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "sound/SoundManager.h"
#include "tests/screens/ScreensTestSupport.h"
#include "tests/text/TextFixture.h"

namespace appfixture {

// Backgrounds of the story's three pages.
constexpr uint32_t kPage1Colour = 0xC03020, kPage2Colour = 0x20C030, kPage3Colour = 0x3020C0;

inline const char kStory[] = R"(
image first = "bg01.bmp" slot 0 at 0, 0
image second = "bg02.bmp" slot 0 at 0, 0
image third = "bg03.bmp" slot 0 at 0, 0
saved var pages = 0

block main
    ShowWindow
    ChangeImage first
    pages = 1
    > 一ページ目。##
    page
    ChangeImage second
    pages = 2
    > 二ページ目。##
    page
    ChangeImage third
    pages = 3
    > 三ページ目。##
    page
end
)";

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope = std::make_unique<CHeadlessScope>(dir, 32);
        Platform().SetTraceFile(dir.File("trace.txt"));
        int depth = 0;
        ASSERT_TRUE(Platform().Display().Open(true, 0, &depth));
        SetBackBuffer(Platform().Display().BackBuffer());
        ResetFrameDirtyRegion();
        SetBackBuffer(Platform().Display().BackBuffer());

        config.Load();
        config.SetDataPath(dir.Path().c_str());
        config.SetSystemVoicePath(dir.Path().c_str());
        config.SetScriptVoicePath(dir.Path().c_str());
        Platform().Files().MakeDirs(dir.Path() + "save");
        config.SetSavePath((dir.Path() + "save").c_str());
        config.bgmLevel = config.seLevel = config.voiceLevel = 4;
        config.effects = 1;
        config.fullScreen = 0;
        config.textSpeed = 1;
        config.balance = 0;
        config.movie = 0;
        g_config = &config;

        CArcWriter g;
        auto solid = [&](const char* n, int w, int h, uint32_t c) { g.Add(n, SolidPicture(w, h, c)); };
        auto keyed = [&](const char* n, int w, int h, uint32_t c) { g.Add(n, KeyedPicture(w, h, c)); };
        solid("sg000", 640, 480, 0x000000);
        solid("sg001", 640, 480, 0x101010);
        solid("sg002", 640, 480, 0xF0F0E0);
        // the cursor: white, keyed by its black bottom-left pixel
        g.Add("sg004", textfixture::Picture(32, 32, [](int x, int y) {
                  return (x == 0 && y == 31) ? textfixture::Rgb{0, 0, 0} : textfixture::Rgb{255, 255, 255};
              }));
        keyed("sg005", 674, 128, 0x8080C0);
        g.Add("sg006", SolidAlphaPicture(472, 552, kPanelColour, 128));
        keyed("sg007", 228, 26, 0xE0E0E0);
        solid("sg010", 640, 480, kSettingsBackColour);
        solid("sg011", 748, 84, 0xC0C040);
        keyed("sg012", 232, 36, 0xF0F0F0);
        solid("sg013", 640, 480, kSaveBackColour);
        solid("sg015", 640, 480, kSaveBackColour);
        solid("sg014", 580, 118, 0x605040);
        solid("sg016", 580, 118, 0x605040);
        solid("sg017", 640, 480, 0x405080);
        solid("sg018", 180, 528, 0xA0A0F0);
        g.Add("sg022", SolidAlphaPicture(632, 130, 0x102060, 160));
        keyed("sg023", 162, 18, 0xF0F060);
        solid("sg024", 584, 108, 0x404040);
        g.Add("sg025", SolidAlphaPicture(128, 137, 0x1E5A1E, 200));
        keyed("sg026", 768, 140, 0xC04040);
        keyed("sg027", 48, 24, 0xDCDCDC);
        keyed("sg028", 280, 24, 0xDCDCDC);
        for (int i = 0; i < 9; ++i)
            solid(("ed00" + std::to_string(i)).c_str(), 640, 480, 0x202000 + i);
        solid("bg01", 640, 480, kPage1Colour);
        solid("bg02", 640, 480, kPage2Colour);
        solid("bg03", 640, 480, kPage3Colour);
        ASSERT_TRUE(g.Write(dir.File("graphic.arc")));
        // the transition engine needs its mask archive open (the crossfade reads no mask)
        CArcWriter masks;
        masks.Add("top_to_bottom", SolidPicture(16, 16, 0x808080));
        ASSERT_TRUE(masks.Write(dir.File("mask.arc")));

        auto tone = [] { return BuildWave16(1, 22050, std::vector<int16_t>(22050, 1000)); };   // 1 s
        CArcWriter se, voice, music;
        for (const char* n : {"se000", "se001", "se002"})
            se.Add(n, tone());
        for (const char* n : {"svo0000", "svo0001", "svo0002", "svo0003", "svo0004", "svo0005", "svo0011"})
            voice.Add(n, tone());
        // the looping pieces outlast a test (a loop's seek back is traced)
        music.Add("bgm00", tone());
        for (const char* n : {"bgm01_i", "bgm11_i"})
            music.Add(n, BuildWave16(1, 8000, std::vector<int16_t>(800, 300)));
        for (const char* n : {"bgm01", "bgm11"})
            music.Add(n, BuildWave16(1, 8000, std::vector<int16_t>(8000 * 60, 300)));
        ASSERT_TRUE(se.Write(dir.File("se.arc")));
        ASSERT_TRUE(voice.Write(dir.File("sysvoice.arc")));
        ASSERT_TRUE(voice.Write(dir.File("scrvoice.arc")));
        ASSERT_TRUE(music.Write(dir.File("sound.arc")));

        StoryCompileResult r = CompileStory("main.story", kStory);
        for (const auto& d : r.diagnostics)
            ADD_FAILURE() << d.Format();
        ASSERT_TRUE(r.ok);
        ASSERT_TRUE(WriteFileBytes(dir.File("main.sct"), std::string(r.script.begin(), r.script.end())));

        g_soundManager = new CSoundManager();
        ASSERT_EQ(g_soundManager->Init(nullptr), 1);
        g_soundManager->SetBgmEnabled(1);
        g_soundManager->SetBgmVolume(VolumeOfLevel(4));
        g_soundManager->SetSeEnabled(1);
        g_soundManager->SetSeVolume(VolumeOfLevel(4));
        g_soundManager->SetVoiceEnabled(1);
        g_soundManager->SetVoiceVolume(VolumeOfLevel(4));
        StopSkipping();

        // the program's own messages, served as the window procedure serves them
        Platform().Window().SetProc([this](uint32_t msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
            messages.push_back(msg);
            if (!app)
                return 0;
            switch (msg) {
            case WM_APP_QUIT_CONFIRM: app->OpenQuitConfirm(); return 0;
            case WM_APP_SAVE_SCREEN: app->OpenSaveScreen(); return 0;
            case WM_APP_LOAD_SCREEN: app->OpenLoadScreen(); return 0;
            case WM_APP_SETTINGS: app->OpenSettings(); return 0;
            case WM_APP_MOUSEMOVE: app->OnMouseMove(int16_t(lParam & 0xFFFF), int16_t((lParam >> 16) & 0xFFFF)); return 0;
            case WM_DESTROY:
                if (onDestroy)
                    onDestroy();
                return 0;
            default: return Platform().Window().DefProc(msg, wParam, lParam);
            }
        });
        Platform().Window().Create("test");
    }

    void TearDown() override
    {
        if (app) {
            delete app;   // also the compositor, the transition engine, the save data, the archives
            app = nullptr;
            g_app = nullptr;
        }
        if (g_soundManager) {
            g_soundManager->StopAll();
            g_soundManager->Shutdown();
            delete g_soundManager;
            g_soundManager = nullptr;
        }
        StopSkipping();
        Platform().Window().SetProc(nullptr);
        g_config = nullptr;
    }

    CHeadlessPlatform& Platform() { return scope->Platform(); }

    // Start-up as the program does it: the object, the display's surfaces, then Initialize.
    void StartApp()
    {
        app = new CApp();
        g_app = app;
        app->CreateSurfaces();
        app->Initialize();
    }

    // One pass of the frame loop: window messages, the sleep, Update, then draw and present.
    void Frame(uint32_t ms = 10)
    {
        CWindow& w = Platform().Window();
        CMessage m;
        while (w.Peek() && w.Get(m))
            w.Dispatch(m);
        Platform().Sleep(ms);
        app->Update();
        if (g_moviePlaying)
            return;
        app->FlushDirty();
        app->Draw(Platform().Display().BackBuffer());
        MarkFrameDirty(nullptr);
        if (WasBackBufferDrawn()) {
            Platform().Display().Present();
            ClearBackBufferDrawn();
        }
    }
    // Frames until `done` holds; false when `limitMs` of program time ran out first.
    bool RunUntil(const std::function<bool()>& done, uint32_t limitMs = 20000)
    {
        for (uint32_t t = 0; t < limitMs; t += 10) {
            if (done())
                return true;
            Frame();
        }
        return done();
    }
    void RunFor(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 10)
            Frame();
    }
    bool Busy() const { return g_transition && g_transition->busy; }
    void WhileBusy()
    {
        for (int i = 0; i < 1000 && Busy(); ++i)
            Frame();
    }
    // A new title object in place of the current one, its crossfade played.
    CTitle* NewTitle()
    {
        delete app->title;
        app->title = new CTitle();
        WhileBusy();
        return app->title;
    }

    // From the start to a title that takes input (the logo sequence and the title's crossfade).
    void ToTitle()
    {
        StartApp();
        ASSERT_TRUE(RunUntil([&] { return app->Mode() == kModeTitle && app->title && !Busy(); }));
    }
    // From the title's first button to the story's first page, waiting for the click.
    void ToStory()
    {
        ToTitle();
        Click(300, 354);
        ASSERT_TRUE(RunUntil([&] { return app->story && !Busy() && app->story->CanSave(); }));
    }

    void Move(int x, int y) { app->OnMouseMove(x, y); }
    void Click(int x, int y)
    {
        app->OnMouseMove(x, y);
        app->OnLButtonDown(x, y);
        app->OnLButtonUp(x, y);
    }
    void Key(int key)
    {
        app->OnKeyDown(key);
        app->OnKeyUp(key);
    }

    std::string Layer0() const
    {
        CSprite* s = g_screen ? g_screen->layers[0] : nullptr;
        return (s && s->Name()) ? s->Name() : "";
    }
    std::string SystemSe() const { return g_soundManager->NameOf(kChannelSystemSe); }
    std::string SystemVoice() const { return g_soundManager->NameOf(kChannelSystemVoice); }
    // The source rectangle's top of a sprite piece (-1 when the piece is clear).
    static int PieceTop(CSprite* s, int i)
    {
        const Rect* r = s ? s->PieceRect(i) : nullptr;
        return r ? r->top : -1;
    }
    static int PieceLeft(CSprite* s, int i)
    {
        const Rect* r = s ? s->PieceRect(i) : nullptr;
        return r ? r->left : -1;
    }
    // The presented frame's pixel as 0xRRGGBB.
    uint32_t PresentedAt(int x, int y)
    {
        const CPixelSurface* p = Platform().Display().Presented();
        if (!p)
            return 0xFFFFFFFF;
        uint8_t r = 0, g = 0, b = 0;
        p->Format().Unpack(p->GetPixel(x, y), r, g, b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
    std::string SaveFile(int slot) const { return dir.Path() + "save/" + CSaveData::SlotFileName(slot); }

    CTempDir dir;
    std::unique_ptr<CHeadlessScope> scope;
    CConfig config;
    CApp* app = nullptr;
    std::vector<uint32_t> messages;
    std::function<void()> onDestroy;
};

}  // namespace appfixture
