#include "app/Program.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/Display.h"
#include "app/Gamepad.h"
#include "app/ReportError.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "save/SaveData.h"
#include "screens/App.h"
#include "screens/SelfVoicing.h"
#include "sound/SoundManager.h"

namespace {
// "ディスプレイの設定を16 ﾋﾞｯﾄ以上にしてください。" / "エラーメッセージ"
const char kLowDepthText[] =
    "\x83\x66\x83\x42\x83\x58\x83\x76\x83\x8C\x83\x43\x82\xCC\x90\xDD\x92\xE8\x82\xF0\x31\x36\x20\xCB\xDE\xAF\xC4"
    "\x88\xC8\x8F\xE3\x82\xC9\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42";
const char kErrorCaption[] = "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57";

// Trace lines that time the start: the first presented frame and the first presented frame of
// the title, each with the wall clock (ms since the epoch) and the program's clock.
void TraceMilestones()
{
    static bool firstFrame = false, title = false;
    const bool atTitle = g_app && g_app->Mode() == kModeTitle;
    if (firstFrame && (title || !atTitle))
        return;
    const long long wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const std::string at = " wall " + std::to_string(wall) + " ms, ticks " + std::to_string(CPlatform::Get().Ticks());
    if (!firstFrame) {
        firstFrame = true;
        CPlatform::Get().Trace(("first frame presented:" + at + "\n").c_str());
    }
    if (atTitle && !title) {
        title = true;
        CPlatform::Get().Trace(("title presented:" + at + "\n").c_str());
    }
}

// After this many passes without a presented frame the loop rests instead of polling every
// millisecond: it sleeps until input or the earliest deadline a screen asked for (the click
// icon's next frame, a timed wait, a sound fade's next step), at most kIdleWaitMs. An animation
// that draws on a rhythm of its own and asks for nothing is never more than half its period
// late: the rest grows with the time nothing has changed.
constexpr int kQuietPasses = 20;

bool g_startInStory = false;

// What the title hands the story: a black background in layer 0 (shown at once here), the
// crossfade as the kind of the next change, and the cursor shown.
void EnterStoryAtOnce()
{
    if (g_screen) {
        g_screen->SetTransitionKind(0);
        g_screen->CreateLayer(0, "sg001", 1, 0, 0, 0);
        g_screen->SetTransitionKind(1);
    }
    g_app->ShowCursorSprite();
    g_app->mode = kModeStory;
}
constexpr uint32_t kIdleWaitMs = 250;

// What the frame loop carries from pass to pass.
struct LoopState {
    CMessage m;
    int quietPasses = 0;   // passes in a row that presented nothing
    uint32_t lastChange = 0;
    int awake = -1;        // what the screen was last told: 1 kept awake, 0 may sleep
};
LoopState g_loop;

// How long the loop may rest before the next idle pass. While the movie plays the loop rests
// longer; the movie is drawn on this thread, so a real window wakes often enough for its
// frame rate. A screen that has shown nothing new for a while lets the loop rest until input
// or the next frame time (wait set); otherwise it rests a millisecond.
uint32_t RestBeforePass(LoopState& s, bool& wait)
{
    CPlatform& p = CPlatform::Get();
    const uint32_t deadline = p.TakeWakeWithin(kIdleWaitMs);
    wait = false;
    if (g_moviePlaying)
        return p.IsHeadless() ? 100 : 10;
    if (s.quietPasses > kQuietPasses) {
        wait = true;
        return std::max<uint32_t>(1, std::min<uint32_t>(deadline, (p.Ticks() - s.lastChange) / 2));
    }
    return 1;
}

// The idle pass: one frame of the current screen, drawn and presented when something changed.
void IdlePass(LoopState& s)
{
    CPlatform& p = CPlatform::Get();
    int presented = p.Display().PresentCount();
    PadTick(p.Ticks());
    if (g_app) {
        g_app->Update();
        g_selfVoicing.Update();
        // while a power suspension would be refused the screen must not blank either
        const int keep = g_app->MayPowerSuspend() == 0 ? 1 : 0;
        if (keep != s.awake) {
            s.awake = keep;
            p.KeepScreenAwake(keep != 0);
        }
    }
    if (!g_moviePlaying)
        DrawAndPresent();
    if (p.Display().PresentCount() == presented) {
        ++s.quietPasses;
    } else {
        s.quietPasses = 0;
        s.lastChange = p.Ticks();
    }
}

void StartLoop(LoopState& s)
{
    CPlatform::Get().Window().ShowCursor(false);
    s.lastChange = CPlatform::Get().Ticks();
}

int MainLoop()
{
    CPlatform& p = CPlatform::Get();
    CWindow& w = p.Window();
    LoopState& s = g_loop;
    for (;;) {
        if (w.Peek()) {
            if (!w.Get(s.m))
                break;
            w.Dispatch(s.m);
            continue;
        }
        bool wait = false;
        const uint32_t rest = RestBeforePass(s, wait);
        if (wait)
            p.WaitIdle(rest);
        else
            p.Sleep(rest);
        IdlePass(s);
    }
    return static_cast<int>(s.m.wParam);
}

void Shutdown();
}  // namespace

void SetStartInStory(bool on) { g_startInStory = on; }

void DrawAndPresent()
{
    if (!g_app || !g_display.BackBuffer())
        return;
    g_app->FlushDirty();
    HRESULT_T r = g_app->Draw(g_display.BackBuffer());
    MarkFrameDirty(nullptr);
    if (r == TB_ERR_SURFACELOST)
        g_display.RestoreLost();
    if (WasBackBufferDrawn()) {
        HRESULT_T pr = g_display.Present();
        ClearBackBufferDrawn();
        TraceMilestones();
        if (pr != TB_OK)
            g_display.RestoreLost();
    }
}

void InitSound()
{
    if (g_soundManager)
        return;
    g_soundManager = new CSoundManager();
    if (!g_soundManager->Init())
        return;
    g_soundManager->SetBgmEnabled(1);
    g_soundManager->SetBgmVolume(VolumeOfLevel(g_config->bgmLevel));
    g_soundManager->SetSeEnabled(1);
    g_soundManager->SetSeVolume(VolumeOfLevel(g_config->seLevel));
    g_soundManager->SetVoiceEnabled(1);
    g_soundManager->SetVoiceVolume(VolumeOfLevel(g_config->voiceLevel));
}

void ShutdownSound()
{
    if (!g_soundManager)
        return;
    g_soundManager->StopAll();
    g_soundManager->Shutdown();
    delete g_soundManager;
    g_soundManager = nullptr;
}

int StartProgram()
{
    CPlatform& p = CPlatform::Get();
    // 1. one instance only: a second one ends at once, showing nothing
    if (!p.AcquireSingleInstance("Tamberin"))
        return 0;
    // 3. settings (a failed load leaves the record as the loader left it)
    g_config = new CConfig();
    g_config->Load();
    ResetPad();
    g_selfVoicing.Start(g_config->selfVoicing != 0);
    // 4. the application object
    g_app = new CApp();
    // 5. the main window (and the sound manager)
    p.Window().SetProc(MainWindowProc);
    if (!g_display.CreateMainWindow()) {
        ReportStartupFailure("cannot create the game window", kCheckDisplay);
        delete g_app;
        g_app = nullptr;
        delete g_config;
        g_config = nullptr;
        return 1;
    }
    // 6. the display, in a window or full screen
    if (g_config->fullScreen == 0) {
        if (!g_display.Open(1)) {
            if (g_lowDepth) {
                p.MessageBox(kLowDepthText, kErrorCaption);
                p.Window().Destroy();
                return 0;
            }
            ReportStartupFailure("cannot draw into the game window", kCheckDisplay);
            p.Window().Destroy();
            return 1;
        }
    } else {
        if (!g_display.Open(0) || p.Display().ScreenWidth() != 640) {
            g_app->ReleaseSurfaces();
            if (!g_display.ToggleWindowed())
                return 0;
            g_config->fullScreen = 0;
        }
    }
    // 7., 8. the application's surfaces and its own sprites, the compositor and the save data
    g_app->CreateSurfaces();
    g_app->Initialize();
    if (g_startInStory)
        EnterStoryAtOnce();
    StartLoop(g_loop);
    return -1;
}

int RunProgram()
{
    int code = StartProgram();
    if (code >= 0)
        return code;
    code = MainLoop();
    Shutdown();
    return code;
}

namespace {
void Shutdown()
{
    // in reverse
    CPlatform::Get().Window().ShowCursor(true);
    delete g_app;
    g_app = nullptr;
    delete g_config;
    g_config = nullptr;
    g_selfVoicing.Reset();
    ShutdownSound();
}
}  // namespace

#ifdef __EMSCRIPTEN__
// In a browser the page's event loop is the frame loop: each call drains the messages and runs
// one idle pass, and says when to call again (ms; 0 at the next animation frame). Input wakes
// the page at once, so a long rest costs no latency. -1 once the program has ended.
int WebFramePass()
{
    CPlatform& p = CPlatform::Get();
    CWindow& w = p.Window();
    LoopState& s = g_loop;
    if (!g_app)
        return -1;
    while (w.Peek()) {
        if (!w.Get(s.m)) {
            Shutdown();
            return -1;
        }
        w.Dispatch(s.m);
    }
    IdlePass(s);
    bool wait = false;
    const uint32_t rest = RestBeforePass(s, wait);
    return wait || g_moviePlaying ? static_cast<int>(rest) : 0;
}

void WebPageHidden()
{
    // a closed tab runs no shutdown: the system record (read marks, flags) is written when the
    // page is hidden, which comes before it closes
    if (g_saveData)
        g_saveData->WriteSystem();
}
#endif
