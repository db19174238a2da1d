// The headless backend: a virtual clock that only the frame loop's sleep advances, scripted
// input, frames kept for capture, any of the four pixel formats.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Platform.h"
#include "platform/ScriptedInput.h"

// Time for every thread of a headless run. Worker threads sleep on it; the main thread's
// Sleep advances it and then waits until every worker that came due has run and gone back
// to sleep, so a run is the same every time.
class CVirtualClock {
public:
    uint32_t Now();
    void Advance(uint32_t ms);
    void WorkerSleep(uint32_t ms);
    void WorkerStarted();
    void WorkerEnded();

private:
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t now_ = 0;
    int workers_ = 0;                 // registered worker threads
    std::multiset<uint64_t> sleeping_;  // deadlines of the sleeping ones
};

class CHeadlessWindow : public CWindow {
public:
    explicit CHeadlessWindow(class CHeadlessPlatform& p) : platform_(p) {}
    bool Create(const char*) override
    {
        exists_ = true;
        return true;
    }
    bool GetCursorPos(int& x, int& y) override
    {
        x = cx_;
        y = cy_;
        return true;
    }
    void SetCursorPos(int x, int y) override
    {
        cx_ = x;
        cy_ = y;
    }

protected:
    void PumpEvents() override;

private:
    CHeadlessPlatform& platform_;
    int cx_ = 0, cy_ = 0;
};

class CHeadlessDisplay : public CDisplayDevice {
public:
    explicit CHeadlessDisplay(int depth) : desktopDepth_(depth), depth_(depth) {}
    bool Open(bool windowed, int fullScreenDepth, int* chosenDepth) override;
    void Close() override;
    bool IsOpen() const override { return back_ != nullptr; }
    bool IsWindowed() const override { return windowed_; }
    int DesktopDepth() const override { return desktopDepth_; }
    int ScreenWidth() const override { return windowed_ ? 1920 : screenWidthFull; }
    int ScreenHeight() const override { return windowed_ ? 1080 : 480; }
    CPixelSurface* Primary() override { return primary_.get(); }
    CPixelSurface* BackBuffer() override { return back_.get(); }
    HRESULT_T Present() override;

    // Test knobs: refuse full screen, or report another width after switching.
    bool fullScreenAvailable = true;
    int screenWidthFull = 640;

private:
    int desktopDepth_;   // what a window draws at
    int depth_;          // the current mode's
    bool windowed_ = true;
    std::unique_ptr<CPixelSurface> primary_, back_;
};

class CHeadlessPlatform : public CPlatform {
public:
    explicit CHeadlessPlatform(int depth = 32);
    ~CHeadlessPlatform() override;

    const char* Name() const override { return "headless"; }
    bool IsHeadless() const override { return true; }
    uint32_t Ticks() override { return clock_.Now(); }
    uint32_t RandomSeed() override { return clock_.Now(); }
    uint32_t WorkClock() override { return clock_.Now(); }
    void Sleep(uint32_t ms) override { clock_.Advance(ms); }
    // The 1 ms pass by default; with RestLikeAWindow, the whole rest, as a window with no input
    // sleeps it (woken early only for the scripted input's next action): the virtual clock then
    // shows any lateness the idle rest causes, repeatably.
    void WaitIdle(uint32_t ms) override;
    void RestLikeAWindow(bool on) { restLikeAWindow_ = on; }
    void WorkerSleep(uint32_t ms) override { clock_.WorkerSleep(ms); }
    void WorkerStarted() override { clock_.WorkerStarted(); }
    void WorkerEnded() override { clock_.WorkerEnded(); }

    CWindow& Window() override { return window_; }
    CHeadlessDisplay& Display() override { return display_; }
    CAudioDevice* Audio() override { return audio_.get(); }
    CFontDevice& Fonts() override { return *fonts_; }
    std::unique_ptr<CMoviePlayer> OpenMovie(const std::string& path) override;
    void MessageBox(const char* text, const char* caption) override;
    // Recorded (and traced), for tests and tamberin-play's trace.
    void KeepScreenAwake(bool on) override
    {
        screenAwakeCalls.push_back(on);
        TraceDetail(on ? "screen kept awake\n" : "screen may sleep\n");
    }
    std::vector<bool> screenAwakeCalls;

    // Scripted input starts counting when it is set (the start of the run).
    void SetInput(std::unique_ptr<CScriptedInput> input);
    CScriptedInput* Input() { return input_.get(); }
    uint32_t InputStart() const { return inputStart_; }

private:
    CVirtualClock clock_;
    CHeadlessWindow window_;
    CHeadlessDisplay display_;
    std::unique_ptr<CAudioDevice> audio_;
    std::unique_ptr<CFontDevice> fonts_;
    std::unique_ptr<CScriptedInput> input_;
    uint32_t inputStart_ = 0;
    bool restLikeAWindow_ = false;
};
