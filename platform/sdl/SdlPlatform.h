// The SDL2 backend: the real program's window, input and audio.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/SharpScale.h"
#include "platform/ScriptedInput.h"

#include <array>
#include <map>
#include <vector>

struct SDL_Window;
struct _SDL_GameController;
struct _SDL_Joystick;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

class CSdlPlatform;

class CSdlWindow : public CWindow {
public:
    explicit CSdlWindow(CSdlPlatform& p) : platform_(p) {}
    ~CSdlWindow() override;
    bool Create(const char* sjisCaption) override;
    void Destroy() override;
    bool GetCursorPos(int& x, int& y) override;
    void SetCursorPos(int x, int y) override;
    bool CursorInClient() override;
    void EnableTextInput(bool on) override;
    void SetIcon(const uint8_t* rgba, int w, int h) override;
    void PadButton(int button, bool down) override;
    void PadAxis(int axis, int value) override;
    // A virtual controller for scripted pad input; it arrives as a hot-plugged one.
    bool AttachVirtualPad();

    SDL_Window* Handle() const { return window_; }
    // After a switch between window and full screen: where no window manager resizes the
    // window, the backend places it itself (the whole display, or the window's own place).
    void FitToMode(bool fullScreen);
    // Before a switch to full screen: the window's place and size as the player left them, for
    // FitToMode to give back (the server's own idea of the size: SDL's may be one nobody carried out).
    void RememberWindowedPlace();
    // The size the window really has on the screen, in output pixels: what the frame is
    // scaled into. SDL's own idea of it can differ where nobody carried out a resize.
    void DrawableSize(int& w, int& h) const;
    // Window pixels -> frame pixels through the last presentation rectangle.
    void ToFrame(int wx, int wy, int& fx, int& fy) const;
    void SetPresentRect(int x, int y, int w, int h)
    {
        px_ = x;
        py_ = y;
        pw_ = w;
        ph_ = h;
    }

protected:
    void PumpEvents() override;

private:
    void Translate(const SDL_Event& e);
    void _MeasureRealSize();
    CSdlPlatform& platform_;
    int realW_ = 0, realH_ = 0;   // the server's size of the window, 0 when not known
    int windowedX_ = 0, windowedY_ = 0, windowedW_ = 640, windowedH_ = 480;   // window mode, without a window manager
    SDL_Window* window_ = nullptr;
    int px_ = 0, py_ = 0, pw_ = 640, ph_ = 480;
    int lastX_ = 0, lastY_ = 0;
    bool altHeld_ = false;
    std::map<int, _SDL_GameController*> pads_;   // open controllers by instance id
    std::map<int, std::array<int, 6>> padAxes_;    // the axis positions last posted, by instance id
    int virtualIndex_ = -1;
    _SDL_Joystick* virtualPad_ = nullptr;
};

class CSdlDisplay : public CDisplayDevice {
public:
    explicit CSdlDisplay(CSdlPlatform& p) : platform_(p) {}
    ~CSdlDisplay() override;
    bool Open(bool windowed, int fullScreenDepth, int* chosenDepth) override;
    void Close() override;
    bool IsOpen() const override { return back_ != nullptr; }
    bool IsWindowed() const override { return windowed_; }
    int DesktopDepth() const override;
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    CPixelSurface* Primary() override { return primary_.get(); }
    CPixelSurface* BackBuffer() override { return back_.get(); }
    HRESULT_T Present() override;

private:
    CSdlPlatform& platform_;
    bool windowed_ = true;
    int depth_ = 32;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // the frame at a whole multiple of its size, for a sharp scale to sizes between multiples
    SDL_Texture* sharp_ = nullptr;
    int sharpScale_ = 0;
    bool _DrawSharp(int x, int y, int w, int h);
    // SDL's software renderer: the sharp scale drawn straight at the size shown
    bool _DrawSharpSoftware(int x, int y, int w, int h);
    CSharpScale sharpSoftware_;
    std::vector<uint32_t> frame32_;   // the frame at 32 bits, for the sharp scale from other depths
    std::unique_ptr<CPixelSurface> primary_, back_;
};

class CSdlPlatform : public CPlatform {
public:
    CSdlPlatform();
    ~CSdlPlatform() override;
    bool Ok() const { return ok_; }
    // Why the window system could not start (when not Ok).
    const std::string& InitError() const { return initError_; }

    const char* Name() const override { return "sdl"; }
    bool IsHeadless() const override { return false; }
    uint32_t Ticks() override;
    void Sleep(uint32_t ms) override;
    void WorkerSleep(uint32_t ms) override;
    void WaitIdle(uint32_t ms) override;

    CSdlWindow& Window() override { return window_; }
    CSdlDisplay& Display() override { return display_; }
    CAudioDevice* Audio() override;
    CFontDevice& Fonts() override { return *fonts_; }
    std::unique_ptr<CMoviePlayer> OpenMovie(const std::string& path) override;
    void MessageBox(const char* text, const char* caption) override;
    void KeepScreenAwake(bool on) override;

    void SetInput(std::unique_ptr<CScriptedInput> input);
    CScriptedInput* Input() { return input_.get(); }
    uint32_t InputStart() const { return inputStart_; }

private:
    bool ok_ = false;
    std::string initError_;
    CSdlWindow window_;
    CSdlDisplay display_;
    std::unique_ptr<CAudioDevice> audio_;
    bool audioTried_ = false;
    std::unique_ptr<CFontDevice> fonts_;
    std::unique_ptr<CScriptedInput> input_;
    uint32_t inputStart_ = 0;
};
