// The one interface to the operating system. The engine never knows which backend runs it:
// CSdlPlatform (a real window, real audio) or CHeadlessPlatform (virtual clock, scripted input,
// frame and audio capture).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PixelSurface.h"
#include "platform/Types.h"

class CAudioDevice;    // platform/Audio.h
class CFontDevice;     // platform/Fonts.h
class CMoviePlayer;    // platform/Movie.h
class CFileSystem;     // platform/Files.h

struct CMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

using WindowProc = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// The main window and its message queue. The backend turns OS events into window messages
// (mouse positions already in frame pixels, keys as virtual-key codes) when the queue is peeked.
class CWindow {
public:
    virtual ~CWindow() = default;

    // Create / destroy the window itself. Destroy sends WM_DESTROY synchronously, as a
    // destroyed window does.
    virtual bool Create(const char* sjisCaption) = 0;
    virtual void Destroy();
    bool Exists() const { return exists_; }

    void SetProc(WindowProc proc) { proc_ = std::move(proc); }
    void Post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    intptr_t Send(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    void PostQuit(int exitCode);
    // Peek: is a message waiting (pumps OS events first)? Get: take it; false for WM_QUIT.
    bool Peek();
    bool Get(CMessage& out);
    intptr_t Dispatch(const CMessage& msg) { return Send(msg.message, msg.wParam, msg.lParam); }
    // What DefWindowProc would do: WM_CLOSE destroys the window, WM_NCHITTEST reports the
    // area under the cursor, everything else returns 0.
    virtual intptr_t DefProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    // System cursor: ShowCursor semantics (a display count; shown while >= 0).
    int ShowCursor(bool show);
    int CursorCount() const { return cursorCount_; }
    // Cursor position in frame pixels; false when unknown.
    virtual bool GetCursorPos(int& x, int& y) = 0;
    virtual void SetCursorPos(int x, int y) = 0;
    // Is the cursor over the picture (client area) rather than the caption or frame?
    virtual bool CursorInClient() { return true; }

    // Text input for name entry: while enabled the backend delivers WM_IME_* messages.
    virtual void EnableTextInput(bool on) { textInput_ = on; }
    bool TextInputEnabled() const { return textInput_; }
    // The current composition (Shift-JIS) and result as the IME messages announce them.
    std::string compositionText, resultText;
    int compositionCursor = 0, compositionClauseStart = 0, compositionClauseEnd = 0;

    // A controller's button or axis as scripted input gives it. The headless window posts the
    // message a controller would; a real window feeds a virtual controller, so the input goes
    // the whole way through the window system.
    virtual void PadButton(int button, bool down);
    virtual void PadAxis(int axis, int value);

    // The program's icon: w x h pixels, 4 bytes each (R, G, B, A), rows top to bottom. The window
    // keeps a copy (a backend shows it on its title bar and task switcher; set it after Create).
    virtual void SetIcon(const uint8_t* rgba, int w, int h)
    {
        if (!rgba || w <= 0 || h <= 0)
            return;
        icon_.assign(rgba, rgba + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        iconW_ = w;
        iconH_ = h;
    }
    const std::vector<uint8_t>& Icon() const { return icon_; }
    int IconWidth() const { return iconW_; }
    int IconHeight() const { return iconH_; }

protected:
    virtual void PumpEvents() = 0;
    bool exists_ = false;
    std::vector<uint8_t> icon_;
    int iconW_ = 0, iconH_ = 0;

private:
    std::vector<CMessage> queue_;
    size_t head_ = 0;
    WindowProc proc_;
    int cursorCount_ = 0;
    bool textInput_ = false;
    bool quitPosted_ = false;
    int quitCode_ = 0;
};

// The display: a 640x480 back buffer presented in a window (scaled) or full screen.
class CDisplayDevice {
public:
    virtual ~CDisplayDevice() = default;
    // Open in a window or full screen at the given depth (0: try 24, then 32, then 16 in full
    // screen). Returns false when the mode cannot be set; *chosenDepth gets the depth used.
    virtual bool Open(bool windowed, int fullScreenDepth, int* chosenDepth) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsWindowed() const = 0;
    // Bits per pixel of the desktop (window mode draws in that format).
    virtual int DesktopDepth() const = 0;
    // Screen width as the program reads it (640 in full screen, the desktop width otherwise).
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual CPixelSurface* Primary() = 0;
    virtual CPixelSurface* BackBuffer() = 0;
    // Copy the whole back buffer to the screen.
    virtual HRESULT_T Present() = 0;
    // Test hook: both surfaces report lost until restored.
    virtual void ProvokeLost();
    // The frame as last presented (640x480), null before the first Present.
    const CPixelSurface* Presented() const { return presented_.get(); }
    int PresentCount() const { return presentCount_; }

protected:
    void KeepPresented(const CPixelSurface& back);

private:
    std::unique_ptr<CPixelSurface> presented_;
    int presentCount_ = 0;
};

// Glyph, audio and movie devices are created by the backends through these factories
// (defined beside each device).
class CPlatform {
public:
    virtual ~CPlatform();

    static CPlatform& Get();        // the process's platform
    static bool Exists();
    static void Set(CPlatform* p);  // installed by the entry point; not owned

    virtual const char* Name() const = 0;   // "sdl" or "headless"
    virtual bool IsHeadless() const = 0;

    // Milliseconds, wrapping as a 32-bit counter. Serves both tick counters the program reads.
    virtual uint32_t Ticks() = 0;
    // The random generator's seed at start-up: a real clock (the time of day to the
    // microsecond), so each session draws its own numbers. The headless backend gives its
    // virtual clock instead, so scripted runs repeat.
    virtual uint32_t RandomSeed();
    // Milliseconds by which the script machine bounds its own work inside one frame: a real
    // monotonic clock. The headless backend gives its virtual clock, which stands still while
    // the machine runs, so there only the instruction bound applies and runs stay repeatable.
    virtual uint32_t WorkClock();
    // Main thread: the frame loop's sleep (the headless clock advances here and only here).
    virtual void Sleep(uint32_t ms) = 0;
    // Other threads: sleep that follows the same clock. Threads that use it register first.
    virtual void WorkerSleep(uint32_t ms) = 0;
    // Main thread, when nothing is being drawn: rest up to `ms`, waking early when input
    // arrives. The headless clock keeps its 1 ms pass so that runs stay the same.
    virtual void WaitIdle(uint32_t ms) { (void)ms; Sleep(1); }
    // Frame-loop deadlines (main thread): what waits for a moment in time (the click icon's next
    // frame, the end of a timed wait, a sound fade's next step) asks to be woken by then, on
    // every pass it waits; an idle loop rests until the earliest, or until input.
    void WakeBy(uint32_t tick);
    // Milliseconds from now to the earliest deadline asked for since the last call (`cap` when
    // none is nearer, 0 when one has passed); forgets them.
    uint32_t TakeWakeWithin(uint32_t cap);
    virtual void WorkerStarted() {}
    virtual void WorkerEnded() {}

    virtual CWindow& Window() = 0;
    virtual CDisplayDevice& Display() = 0;
    virtual CAudioDevice* Audio() = 0;     // null when no audio device exists
    virtual CFontDevice& Fonts() = 0;
    virtual std::unique_ptr<CMoviePlayer> OpenMovie(const std::string& path) = 0;
    CFileSystem& Files();

    // Only one program instance may run; false when another holds the lock.
    virtual bool AcquireSingleInstance(const char* name);
    // Debugger output stand-in: Shift-JIS text, written to stderr as UTF-8 (and to the
    // trace file when one is set).
    virtual void Trace(const char* sjisText);
    // The same for text that is UTF-8 already (file paths, system and library messages).
    void TraceUtf8(const char* utf8Text);
    void SetTraceFile(const std::string& path);
    // A trace file was asked for (tamberin-play --trace): the engine then also notes what it
    // does (each story command that completes), which only a scripted run wants to read.
    bool TracingDetail() const { return traceFile_ != nullptr; }
    // Writes to the trace file only, not to stderr.
    void TraceDetail(const char* sjisText);
    // A point of the start worth timing (the first frame, the title): in the trace file only,
    // except where a page's own log is the place to time it from.
    virtual void TraceMilestone(const char* sjisText) { TraceDetail(sjisText); }

    // A modal message box (Shift-JIS); the headless backend only traces it.
    virtual void MessageBox(const char* sjisText, const char* sjisCaption) = 0;

    // Keeps the screen saver and display power saving away while on (playback that runs by
    // itself); off lets the desktop blank the screen again. Nothing where the desktop has no
    // such call.
    virtual void KeepScreenAwake(bool /*on*/) {}

protected:
    CPlatform();
    std::unique_ptr<CFileSystem> files_;
    FILE* traceFile_ = nullptr;
    bool wakeAsked_ = false;
    uint32_t wakeAt_ = 0;
};

// The single-instance lock, taken before anything else starts; it stays held until the
// process ends. False when another process holds it. Taking it again in the same process
// succeeds.
bool AcquireInstanceLock(const std::string& configDir, const char* name);
// Where the lock of the game `gameId` lives: the user's runtime folder ($XDG_RUNTIME_DIR/ID/),
// so that copies of one game started with different config folders still exclude each other
// while other games run beside it; the config folder when there is no usable runtime folder.
std::string InstanceLockDir(const std::string& configDir, const std::string& gameId);

// A surface in the display's current pixel format.
std::unique_ptr<CPixelSurface> CreateSurface(int width, int height);

// Raises the calling thread above the main loop, as far as the system allows: the lowest
// real-time round-robin class, else a better nice value, else nothing (a refusal is not an
// error: the thread runs on at normal priority). Returns what it got.
enum class ThreadPriority { Normal, Raised, RealTime };
ThreadPriority RaiseThreadPriority();
// What the calling thread runs at now.
ThreadPriority CurrentThreadPriority();
