#include "app/Program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Display.h"
#include "app/Gamepad.h"
#include "app/ReportError.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Audio.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "save/SaveData.h"
#include "screens/App.h"
#include "screens/SelfVoicing.h"
#include "sound/SoundManager.h"
#include "text/WrapRule.h"

namespace {
// "ディスプレイの設定を16 ﾋﾞｯﾄ以上にしてください。" / "エラーメッセージ"
const char kLowDepthText[] =
    "\x83\x66\x83\x42\x83\x58\x83\x76\x83\x8C\x83\x43\x82\xCC\x90\xDD\x92\xE8\x82\xF0\x31\x36\x20\xCB\xDE\xAF\xC4"
    "\x88\xC8\x8F\xE3\x82\xC9\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42";
const char kErrorCaption[] = "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57";

// Lines of the trace file (never the terminal) that time the start: the first presented frame
// and the first presented frame of the title, each with the wall clock (ms since the epoch) and
// the program's clock.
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
        CPlatform::Get().TraceDetail(("first frame presented:" + at + "\n").c_str());
    }
    if (atTitle && !title) {
        title = true;
        CPlatform::Get().TraceDetail(("title presented:" + at + "\n").c_str());
    }
}

bool g_startInStory = false;
CGameManifest g_game;
bool g_noGame = false;   // no folder held the game: the report stays on the screen, no mode runs

// "ゲームのデータが見つかりません。"
const char kNoGameText[] = "\x83\x51\x81\x5B\x83\x80\x82\xCC\x83\x66\x81\x5B\x83\x5E\x82\xAA\x8C\xA9\x82\xC2"
                           "\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42";

// The game is in none of the folders looked in: say which, and which settings file named them.
void ReportNoGame()
{
    std::string folders;
    for (const std::string& d : g_config->missingGameIn)
        folders += (folders.empty() ? "" : ", ") + d;
    const std::string settings = std::string("settings file: ") + g_config->iniPath;
    const std::string looked = "no graphic.arc of the game \"" + g_game.id + "\" in: " + folders;
    std::fprintf(stderr, "Tamberin: the game's data was not found. %s; %s. Set DataPath there to the game's data folder.\n",
                 settings.c_str(), looked.c_str());
    std::fflush(stderr);
    // the screen and the log take Shift-JIS; a name the code page lacks stays as it is
    auto sjis = [](const std::string& utf8) {
        std::string out;
        return Utf8ToSjis(utf8, out) ? out : utf8;
    };
    // no screen has shown a picture yet: the report gets a base layer of its own to be drawn on
    if (g_screen && !g_screen->layers[0])
        g_screen->layers[0] = NewSprite(0);
    ReportError(kNoGameText, sjis(settings).c_str(), sjis(looked).c_str());
    g_noGame = true;
}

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

// The frame loop's rest. A pass that presented nothing, dispatched no message and had nothing
// fall due is quiet (every timed thing asks to be woken by its next deadline: a logo step, a
// transition's next step, the text's next character; a story that ran a command asks for now,
// so its next command comes on the next pass). After kQuietPasses quiet passes in a row the loop
// sleeps until input or the earliest deadline asked for, at most kIdleWaitMs. What asks is late
// only by the system's wake-up; an animation that asks for nothing is at most half its period
// late (the rest grows with the time nothing has changed), and never more than kIdleWaitMs.
constexpr int kQuietPasses = 20;
constexpr uint32_t kIdleWaitMs = 250;
constexpr uint32_t kMovieWaitMs = 10;

class CFrameLoop {
public:
    explicit CFrameLoop(CPlatform& p) : p_(p), lastChange_(p.Ticks()) {}

    // A message was dispatched: what it changes is drawn on the next pass, without a rest.
    void NoteMessage() { message_ = true; }

    // One idle pass: the rest it is owed, then one frame (update, draw, present).
    void Pass()
    {
        bool wait = false;
        const uint32_t ms = RestTime(wait);
        if (wait)
            p_.WaitIdle(ms);
        else
            p_.Sleep(ms);
        Frame();
    }

    // The rest owed before the next frame (ms), and whether input may end it early (wait).
    uint32_t RestTime(bool& wait)
    {
        const uint32_t deadline = p_.TakeWakeWithin(kIdleWaitMs);
        if (message_ || deadline == 0) {
            message_ = false;
            _Changed();
        }
        wait = false;
        if (g_moviePlaying) {
            // the movie is drawn on this thread: a window wakes for its next frame (which it asks
            // for) and at least every kMovieWaitMs
            if (p_.IsHeadless())
                return 100;
            wait = true;
            return std::clamp<uint32_t>(deadline, 1, kMovieWaitMs);
        }
        if (quietPasses_ > kQuietPasses) {
            wait = true;
            return std::max<uint32_t>(1, std::min<uint32_t>(deadline, (p_.Ticks() - lastChange_) / 2));
        }
        return 1;
    }

    void Frame()
    {
        const int presented = p_.Display().PresentCount();
        PadTick(p_.Ticks());
        if (g_app && !g_noGame) {
            g_app->Update();
            g_selfVoicing.Update();
            // while a power suspension would be refused the screen must not blank either
            const int keep = g_app->MayPowerSuspend() == 0 ? 1 : 0;
            if (keep != awake_) {
                awake_ = keep;
                p_.KeepScreenAwake(keep != 0);
            }
        }
        if (!g_moviePlaying)
            DrawAndPresent();
        if (p_.Display().PresentCount() == presented)
            ++quietPasses_;
        else
            _Changed();
    }

private:
    void _Changed()
    {
        quietPasses_ = 0;
        lastChange_ = p_.Ticks();
    }

    CPlatform& p_;
    int quietPasses_ = 0;   // passes in a row that presented nothing and had nothing due
    uint32_t lastChange_;
    int awake_ = -1;        // what the screen was last told: 1 kept awake, 0 may sleep
    bool message_ = false;  // a message was dispatched since the last pass
};

// The loop between passes: the running game's, which the page's event loop also drives.
std::unique_ptr<CFrameLoop> g_loop;
CMessage g_message;

void StartLoop()
{
    CPlatform::Get().Window().ShowCursor(false);
    g_loop = std::make_unique<CFrameLoop>(CPlatform::Get());
}

int MainLoop()
{
    CPlatform& p = CPlatform::Get();
    CWindow& w = p.Window();
    CFrameLoop& loop = *g_loop;
    for (;;) {
        if (w.Peek()) {
            if (!w.Get(g_message))
                break;
            w.Dispatch(g_message);
            loop.NoteMessage();
            continue;
        }
        loop.Pass();
    }
    return static_cast<int>(g_message.wParam);
}

void Shutdown();
}  // namespace

void SetStartInStory(bool on) { g_startInStory = on; }

CGameManifest IdentifyGame(CFileSystem& fs)
{
    CGameManifest m = ReadGameManifest(fs.GivenDataDir().empty() ? fs.GameDataDir() : fs.GivenDataDir());
    fs.SetGameId(m.id);
    return m;
}

const CGameManifest& PlayedGame() { return g_game; }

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
    g_game = IdentifyGame(p.Files());
    if (g_game.badId) {
        // without an id of its own the game would write into another game's folders
        ReportStartupFailure("the data folder's " + std::string(kManifestName) + " has no usable Id (" +
                                 g_game.problems.front() + ")",
                             "Run tamberin-kit check on the data folder");
        return 1;
    }
    // 1. one instance of each game only: a second one ends at once, showing nothing
    if (!p.AcquireSingleInstance("Tamberin"))
        return 0;
    // 3. settings (a failed load leaves the record as the loader left it)
    g_config = new CConfig();
    g_config->Load();
    // the game's own choices live beside its data
    SetWrapRule(GameWrapRule(g_config->dataPath));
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
    if (!g_config->missingGameIn.empty())
        ReportNoGame();
    else if (g_startInStory)
        EnterStoryAtOnce();
    StartLoop();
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
    g_loop.reset();
}
}  // namespace

#ifdef __EMSCRIPTEN__
// In a browser the page's event loop is the frame loop: each call drains the messages and runs
// one idle pass, and says when to call again (ms; 0 at the next animation frame). Input wakes
// the page at once, so a long rest costs no latency. -1 once the program has ended.
int WebFramePass()
{
    CWindow& w = CPlatform::Get().Window();
    if (!g_app || !g_loop)
        return -1;
    while (w.Peek()) {
        if (!w.Get(g_message)) {
            Shutdown();
            return -1;
        }
        w.Dispatch(g_message);
        g_loop->NoteMessage();
    }
    g_loop->Frame();
    // a sound begun in this pass starts a resting output at once
    if (CAudioDevice* a = CPlatform::Get().Audio())
        a->FramePass();
    bool wait = false;
    const uint32_t rest = g_loop->RestTime(wait);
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
