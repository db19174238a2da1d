#include "platform/sdl/SdlPlatform.h"
#include "platform/sdl/SdlX11.h"
#include "platform/web/WebPlatform.h"

#include <SDL.h>
#include <signal.h>
#include <time.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Audio.h"
#include "platform/Encoding.h"
#include "platform/Fonts.h"
#include "platform/Gamepad.h"
#include "platform/Movie.h"
#include "platform/sdl/SdlRenderer.h"

// A termination signal (SIGTERM, SIGINT) asks the program to close as its own quit path does:
// the system record is written and everything shuts down in order.
namespace {
volatile std::sig_atomic_t g_terminationAsked = 0;
void OnTerminationSignal(int) { g_terminationAsked = 1; }
}  // namespace

// ---- key translation ----

static uint32_t VirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return static_cast<uint32_t>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<uint32_t>('0' + (k - SDLK_0));
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    case SDLK_F3: return VK_F3;
    case SDLK_F4: return VK_F4;
    case SDLK_F5: return VK_F5;
    case SDLK_F6: return VK_F6;
    case SDLK_F7: return VK_F7;
    case SDLK_F8: return VK_F8;
    case SDLK_F9: return VK_F9;
    case SDLK_F10: return VK_F10;
    case SDLK_F11: return VK_F11;
    case SDLK_F12: return VK_F12;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    default: return 0;
    }
}

// ---- window ----

CSdlWindow::~CSdlWindow()
{
    for (auto& [id, pad] : pads_)
        SDL_GameControllerClose(pad);
    pads_.clear();
    if (virtualPad_)
        SDL_JoystickClose(virtualPad_);
    if (virtualIndex_ >= 0)
        SDL_JoystickDetachVirtual(virtualIndex_);
    if (window_)
        SDL_DestroyWindow(window_);
}

bool CSdlWindow::Create(const char* sjisCaption)
{
    SDL_Rect usable{0, 0, 1280, 960};
    SDL_GetDisplayUsableBounds(0, &usable);
    // the largest integer multiple of the frame that fits comfortably on the desktop
    int scale = 1;
    while (640 * (scale + 1) <= usable.w * 9 / 10 && 480 * (scale + 1) <= usable.h * 9 / 10)
        ++scale;
    std::string caption = SjisToUtf8(sjisCaption ? sjisCaption : "");
    window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window_)
        return false;
    windowedW_ = 640 * scale;
    windowedH_ = 480 * scale;
    windowedX_ = usable.x + (usable.w - windowedW_) / 2;
    windowedY_ = usable.y + (usable.h - windowedH_) / 2;
    SDL_SetWindowMinimumSize(window_, 320, 240);
    SDL_StopTextInput();
    exists_ = true;
    return true;
}

void CSdlWindow::SetIcon(const uint8_t* rgba, int w, int h)
{
    CWindow::SetIcon(rgba, w, h);
    if (!window_ || icon_.empty())
        return;
    // RGBA32: the bytes R, G, B, A in memory, whatever the byte order
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon_.data(), iconW_, iconH_, 32, iconW_ * 4,
                                                        SDL_PIXELFORMAT_RGBA32);
    if (!s)
        return;
    SDL_SetWindowIcon(window_, s);   // SDL copies the pixels
    SDL_FreeSurface(s);
}

void CSdlWindow::Destroy()
{
    if (!exists_)
        return;
    CWindow::Destroy();   // WM_DESTROY first: the program releases its surfaces and display
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

void CSdlWindow::_MeasureRealSize()
{
    if (!X11WindowSize(window_, realW_, realH_))
        realW_ = realH_ = 0;
}

void CSdlWindow::FitToMode(bool fullScreen)
{
    if (!window_)
        return;
    // a window manager carries out SDL's requests; on a bare X server nobody does
    if (!X11HasWindowManager(window_)) {
        if (fullScreen) {
            SDL_Rect r{0, 0, 0, 0};
            SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &r);
            X11PlaceWindow(window_, r.x, r.y, r.w, r.h);
        } else {
            // back where the window was: SDL took the full-screen size for the window's own
            SDL_SetWindowSize(window_, windowedW_, windowedH_);
            SDL_SetWindowPosition(window_, windowedX_, windowedY_);
            X11PlaceWindow(window_, windowedX_, windowedY_, windowedW_, windowedH_);
        }
    }
    _MeasureRealSize();
}

void CSdlWindow::RememberWindowedPlace()
{
    if (!window_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_HIDDEN)))
        return;
    int w = 0, h = 0;
    if (!X11WindowSize(window_, w, h))
        SDL_GetWindowSize(window_, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    windowedW_ = w;
    windowedH_ = h;
    SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
}

void CSdlWindow::DrawableSize(int& w, int& h) const
{
    w = 640;
    h = 480;
    if (SDL_Renderer* r = SDL_GetRenderer(window_))
        SDL_GetRendererOutputSize(r, &w, &h);
    // the window never shows more than it really has: SDL may believe a resize that never
    // happened (full screen without a window manager)
    if (realW_ > 0 && realH_ > 0) {
        w = std::min(w, realW_);
        h = std::min(h, realH_);
    }
}

void CSdlWindow::ToFrame(int wx, int wy, int& fx, int& fy) const
{
    // window coordinates are in points; the presentation rectangle in output pixels
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_Renderer* r = SDL_GetRenderer(window_);
    if (r && SDL_GetRendererOutputSize(r, &ow, &oh) == 0 && ww > 0 && wh > 0) {
        wx = wx * ow / ww;
        wy = wy * oh / wh;
    }
    fx = pw_ > 0 ? static_cast<int>(static_cast<int64_t>(wx - px_) * 640 / pw_) : wx;
    fy = ph_ > 0 ? static_cast<int>(static_cast<int64_t>(wy - py_) * 480 / ph_) : wy;
}

bool CSdlWindow::GetCursorPos(int& x, int& y)
{
    if (!window_)
        return false;
    int wx, wy;
    SDL_GetMouseState(&wx, &wy);
    ToFrame(wx, wy, x, y);
    return true;
}

void CSdlWindow::SetCursorPos(int x, int y)
{
    if (!window_)
        return;
    int ww = 0, wh = 0, ow = 640, oh = 480;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (SDL_Renderer* r = SDL_GetRenderer(window_))
        SDL_GetRendererOutputSize(r, &ow, &oh);
    int px = px_ + x * pw_ / 640, py = py_ + y * ph_ / 480;
    if (ow > 0 && oh > 0)
        SDL_WarpMouseInWindow(window_, px * ww / ow, py * wh / oh);
}

bool CSdlWindow::CursorInClient()
{
    return window_ && (SDL_GetMouseFocus() == window_);
}

void CSdlWindow::EnableTextInput(bool on)
{
    CWindow::EnableTextInput(on);
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

bool CSdlWindow::AttachVirtualPad()
{
    if (virtualPad_)
        return true;
    virtualIndex_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, kPadAxes, kPadButtons, 0);
    if (virtualIndex_ < 0)
        return false;
    // buttons and axes in the controller interface's own order
    if (!SDL_IsGameController(virtualIndex_)) {
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(virtualIndex_), guid, sizeof guid);
        std::string map = std::string(guid) +
                          ",Virtual pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
                          "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,"
                          "lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";
        SDL_GameControllerAddMapping(map.c_str());
    }
    virtualPad_ = SDL_JoystickOpen(virtualIndex_);
    return virtualPad_ != nullptr;
}

void CSdlWindow::PadButton(int button, bool down)
{
    if (!virtualPad_ || button < 0 || button >= kPadButtons)
        return CWindow::PadButton(button, down);
    SDL_JoystickSetVirtualButton(virtualPad_, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void CSdlWindow::PadAxis(int axis, int value)
{
    if (!virtualPad_ || axis < 0 || axis >= kPadAxes)
        return CWindow::PadAxis(axis, value);
    // a trigger's joystick axis spans the whole range for the controller's 0..32767
    if (axis == kPadTriggerLeft || axis == kPadTriggerRight)
        value = std::max(value, 0) * 2 - 32768;
    SDL_JoystickSetVirtualAxis(virtualPad_, axis, static_cast<Sint16>(std::clamp(value, -32768, 32767)));
}

void CSdlWindow::Translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
            int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            if (pads_.count(id))
                SDL_GameControllerClose(pad);   // announced twice: keep the first
            else {
                pads_[id] = pad;
                const char* name = SDL_GameControllerName(pad);
                platform_.TraceDetail((std::string("gamepad connected: ") + (name ? name : "?") + "\n").c_str());
            }
        }
        break;
    case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = pads_.find(e.cdevice.which);
        if (it != pads_.end()) {
            SDL_GameControllerClose(it->second);
            pads_.erase(it);
            padAxes_.erase(e.cdevice.which);
            platform_.TraceDetail("gamepad disconnected\n");
            Post(WM_APP_PAD_LOST);
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (e.cbutton.button < kPadButtons)
            Post(WM_APP_PAD_BUTTON, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN ? 1 : 0);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.axis < kPadAxes) {
            padAxes_[e.caxis.which][e.caxis.axis] = e.caxis.value;
            Post(WM_APP_PAD_AXIS, e.caxis.axis, e.caxis.value);
        }
        break;
    case SDL_QUIT:
        Post(WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            Post(WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            _MeasureRealSize();
            Post(WM_PAINT);
            break;
        case SDL_WINDOWEVENT_MOVED:
            Post(WM_MOVE);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Post(WM_ACTIVATEAPP, 1);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            altHeld_ = false;
            Post(WM_ACTIVATEAPP, 0);
            break;
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
            Send(WM_NCHITTEST);
            break;
        }
        break;
    case SDL_MOUSEMOTION: {
        ToFrame(e.motion.x, e.motion.y, lastX_, lastY_);
        Send(WM_NCHITTEST);
        Post(WM_MOUSEMOVE, 0, MakeLParam(lastX_, lastY_));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        ToFrame(e.button.x, e.button.y, lastX_, lastY_);
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_LEFT)
            Post(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0, MakeLParam(lastX_, lastY_));
        else if (e.button.button == SDL_BUTTON_RIGHT)
            Post(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, down ? 2 : 0, MakeLParam(lastX_, lastY_));
        break;
    }
    case SDL_MOUSEWHEEL: {
        int dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (dy == 0)
            break;
        int16_t delta = static_cast<int16_t>(dy > 0 ? 120 : -120);
        Post(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16, MakeLParam(lastX_, lastY_));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        uint32_t vk = VirtualKey(e.key.keysym.sym);
        bool down = e.type == SDL_KEYDOWN;
        if (vk == VK_MENU)
            altHeld_ = down;
        if (!vk)
            break;
        // while the input method composes, keys belong to it
        if (TextInputEnabled() && !compositionText.empty() && vk != VK_MENU)
            break;
        if (down && e.key.keysym.sym == SDLK_F4 && (e.key.keysym.mod & KMOD_ALT)) {
            Post(WM_CLOSE, 0, 0);
            break;
        }
        bool sys = vk == VK_MENU || altHeld_;
        intptr_t lp = down ? (e.key.repeat ? static_cast<intptr_t>(0x40000001) : 1) : static_cast<intptr_t>(0xC0000001u);
        Post(down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk, lp);
        break;
    }
    case SDL_TEXTEDITING: {
        compositionText = Utf8ToSjis(e.edit.text);
        // cursor and clause come in characters; convert to byte offsets of the Shift-JIS text
        auto byteOffset = [&](int chars) {
            size_t i = 0;
            int n = 0;
            while (i < compositionText.size() && n < chars) {
                i += IsSjisLead(static_cast<uint8_t>(compositionText[i])) ? 2 : 1;
                ++n;
            }
            return static_cast<int>(std::min(i, compositionText.size()));
        };
        compositionCursor = byteOffset(e.edit.start);
        compositionClauseStart = byteOffset(e.edit.start);
        compositionClauseEnd = byteOffset(e.edit.start + std::max(e.edit.length, 0));
        Post(compositionText.empty() ? WM_IME_ENDCOMPOSITION : WM_IME_STARTCOMPOSITION);
        Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
        break;
    }
    case SDL_TEXTINPUT: {
        resultText = Utf8ToSjis(e.text.text);
        compositionText.clear();
        Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        Post(WM_IME_ENDCOMPOSITION);
        break;
    }
    default:
        break;
    }
}

void CSdlWindow::PumpEvents()
{
    if (g_terminationAsked == 1) {
        g_terminationAsked = 2;
        Post(WM_CLOSE, 0, 1);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Translate(e);
#ifdef __EMSCRIPTEN__
    // A browser's controller is opened with no report of where its axes stand, so SDL takes the
    // first movement of each axis for its resting place and sends no event for it (the first
    // push of a stick or trigger would be lost): the positions are compared here as well.
    static_assert(kPadAxes == 6, "padAxes_ holds every axis");
    for (auto& [id, pad] : pads_) {
        std::array<int, kPadAxes>& last = padAxes_[id];
        for (int a = 0; a < kPadAxes; ++a) {
            const int v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
            if (v != last[size_t(a)]) {
                last[size_t(a)] = v;
                Post(WM_APP_PAD_AXIS, static_cast<uintptr_t>(a), v);
            }
        }
    }
#endif
    SDL_ShowCursor(CursorCount() >= 0 ? SDL_ENABLE : SDL_DISABLE);
    if (CScriptedInput* in = platform_.Input())
        in->Pump(*this, platform_.Display(), platform_.Ticks() - platform_.InputStart());
}

// ---- display ----

CSdlDisplay::~CSdlDisplay() { Close(); }

static uint32_t TextureFormat(int depth)
{
    switch (depth) {
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;   // bytes B, G, R as the surface holds them
    default: return SDL_PIXELFORMAT_RGB888;
    }
}

int CSdlDisplay::DesktopDepth() const
{
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0)
        return 32;
    int bpp = SDL_BITSPERPIXEL(m.format);
    if (bpp == 15 || bpp == 16)
        return bpp;
    return bpp >= 24 ? 32 : bpp;
}

int CSdlDisplay::ScreenWidth() const
{
    if (!windowed_)
        return 640;   // the frame fills the screen: the program sees a 640-wide display
    SDL_DisplayMode m;
    return SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.w : 640;
}

int CSdlDisplay::ScreenHeight() const
{
    if (!windowed_)
        return 480;
    SDL_DisplayMode m;
    return SDL_GetDesktopDisplayMode(0, &m) == 0 ? m.h : 480;
}

bool CSdlDisplay::Open(bool windowed, int fullScreenDepth, int* chosenDepth)
{
    SDL_Window* w = platform_.Window().Handle();
    if (!w)
        return false;
    windowed_ = windowed;
    if (!windowed)
        platform_.Window().RememberWindowedPlace();
#ifdef __EMSCRIPTEN__
    // in a page the window is the canvas, already as large as the page: full screen is the
    // browser's, which grants it only at a click or key
    WebRequestFullScreen(!windowed);
#else
    if (SDL_SetWindowFullscreen(w, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0 && !windowed)
        return false;
#endif
    depth_ = windowed ? DesktopDepth() : (fullScreenDepth ? fullScreenDepth : 24);
    if (depth_ < 15)
        return false;
    if (chosenDepth)
        *chosenDepth = depth_ == 15 ? 16 : depth_;
    if (!renderer_) {
        renderer_ = CreateFrameRenderer(w);
        if (!renderer_)
            return false;
    }
    if (texture_)
        SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, TextureFormat(depth_), SDL_TEXTUREACCESS_STREAMING, 640, 480);
    if (!texture_)
        return false;
    CPixelFormat f = CPixelFormat::FromDepth(depth_);
    primary_ = std::make_unique<CPixelSurface>(640, 480, f);
    back_ = std::make_unique<CPixelSurface>(640, 480, f);
    SDL_ShowWindow(w);
    // once shown: SDL applies the mode to the window as it maps it
    platform_.Window().FitToMode(!windowed);
    return true;
}

void CSdlDisplay::Close()
{
    back_.reset();
    primary_.reset();
    if (sharp_) {
        SDL_DestroyTexture(sharp_);
        sharp_ = nullptr;
        sharpScale_ = 0;
    }
    if (texture_) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
}

HRESULT_T CSdlDisplay::Present()
{
    if (!renderer_ || !texture_ || !back_)
        return TB_ERR_GENERIC;
    if (back_->IsLost() || primary_->IsLost())
        return TB_ERR_SURFACELOST;
    SDL_UpdateTexture(texture_, nullptr, back_->Bits(), back_->Pitch());
    int ow = 640, oh = 480;
    platform_.Window().DrawableSize(ow, oh);
    // keep the aspect; unsmoothed at exact multiples of the frame, a sharp scale in between
    int dw, dh;
    if (ow * 480 >= oh * 640) {
        dh = oh;
        dw = oh * 640 / 480;
    } else {
        dw = ow;
        dh = ow * 480 / 640;
    }
    int scale = dw / 640;
    if (scale >= 1 && ow >= 640 * scale && oh >= 480 * scale && dw - 640 * scale < 640 / 8) {
        // close to a multiple: show the exact multiple, centred, rather than blur the picture
        dw = 640 * scale;
        dh = 480 * scale;
    }
    SDL_Rect dst{(ow - dw) / 2, (oh - dh) / 2, dw, dh};
    platform_.Window().SetPresentRect(dst.x, dst.y, dst.w, dst.h);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    bool multiple = dw % 640 == 0 && dh % 480 == 0;
    if (multiple || !_DrawSharp(dst.x, dst.y, dst.w, dst.h)) {
        SDL_SetTextureScaleMode(texture_, multiple ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
    primary_->BltFast(0, 0, *back_, nullptr, 0);
    KeepPresented(*back_);
    return TB_OK;
}

// Between whole multiples a smooth scale of the frame blurs every edge across several screen
// pixels. Instead the frame is blown up without smoothing to the next multiple and that is
// smoothed down to the size shown: edges stay sharp and only the pixels where two rows or
// columns meet are mixed. False when the renderer cannot draw into a texture.
bool CSdlDisplay::_DrawSharp(int x, int y, int w, int h)
{
    int scale = std::max((w + 639) / 640, (h + 479) / 480);
    if (scale < 2)
        return false;
    // drawn by the processor, the blown-up picture would cost a frame's time at a 4K screen's
    // multiple: the same scale is drawn in one pass at the size shown instead
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE))
        return _DrawSharpSoftware(x, y, w, h);
    if (!SDL_RenderTargetSupported(renderer_))
        return false;
    if (sharp_ && sharpScale_ != scale) {
        SDL_DestroyTexture(sharp_);
        sharp_ = nullptr;
    }
    if (!sharp_) {
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 640 * scale,
                                   480 * scale);
        if (!sharp_)
            return false;
        sharpScale_ = scale;
        SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    if (SDL_SetRenderTarget(renderer_, sharp_) != 0)
        return false;
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_Rect dst{x, y, w, h};
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
    return true;
}

bool CSdlDisplay::_DrawSharpSoftware(int x, int y, int w, int h)
{
    if (sharp_ && (sharpScale_ != -1 || sharpSoftware_.DstWidth() != w || sharpSoftware_.DstHeight() != h)) {
        SDL_DestroyTexture(sharp_);
        sharp_ = nullptr;
    }
    if (!sharp_) {
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!sharp_)
            return false;
        sharpScale_ = -1;   // marks the texture as the size shown
        sharpSoftware_.Prepare(640, 480, w, h);
    }
    const uint32_t* frame = reinterpret_cast<const uint32_t*>(back_->Bits());
    int pitch = back_->Pitch();
    if (depth_ != 32) {
        frame32_.resize(640 * 480);
        if (SDL_ConvertPixels(640, 480, TextureFormat(depth_), back_->Bits(), back_->Pitch(), SDL_PIXELFORMAT_RGB888,
                              frame32_.data(), 640 * 4) != 0)
            return false;
        frame = frame32_.data();
        pitch = 640 * 4;
    }
    void* pixels = nullptr;
    int dstPitch = 0;
    if (SDL_LockTexture(sharp_, nullptr, &pixels, &dstPitch) != 0)
        return false;
    sharpSoftware_.Scale(frame, pitch, static_cast<uint32_t*>(pixels), dstPitch);
    SDL_UnlockTexture(sharp_);
    SDL_Rect dst{x, y, w, h};
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
    return true;
}

// ---- platform ----

CSdlPlatform::CSdlPlatform() : window_(*this), display_(*this)
{
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    ok_ = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0;
    if (!ok_) {
        initError_ = SDL_GetError();
    } else if (!std::getenv("SDL_VIDEODRIVER")) {
        // with no display server SDL falls back to drawing into memory: the game would run
        // where nobody can see it, so that counts as no display unless asked for by name
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
            initError_ = std::string("no display server found; only the '") + driver + "' video driver started";
            SDL_Quit();
            ok_ = false;
        }
    }
    // a controller is welcome but not needed: without one (or without access to the devices)
    // the program runs on the mouse and keyboard
    if (ok_ && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        TraceDetail((std::string("CSdlPlatform -> no game controllers: ") + SDL_GetError() + "\n").c_str());
    fonts_ = CreateFontDevice();
}

CSdlPlatform::~CSdlPlatform()
{
    audio_.reset();
    display_.Close();
    if (ok_)
        SDL_Quit();
}

uint32_t CSdlPlatform::Ticks() { return SDL_GetTicks(); }
void CSdlPlatform::Sleep(uint32_t ms)
{
    // The frame loop's passes keep the millisecond rhythm the headless clock has: each sleep ends
    // a whole period after the last one ended, not after the pass's own work (a plain sleep of
    // 1 ms overshoots by a tenth, so a story's commands, one a pass, would run a tenth slower than
    // headless). After a longer gap (a rest, a slow frame) the rhythm starts again from now.
#ifdef __EMSCRIPTEN__
    // the browser's C library takes an absolute wake-up time for a relative one: a page sleeps
    // as asked (it rarely does: its frame loop is the page's own)
    SDL_Delay(ms);
#else
    thread_local int64_t nextWakeNs_ = 0;   // when the last sleep was to end
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const int64_t now = int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    if (now - nextWakeNs_ > 10'000'000 || nextWakeNs_ > now + 1'000'000'000)
        nextWakeNs_ = now;
    nextWakeNs_ += int64_t(ms) * 1'000'000;
    if (nextWakeNs_ <= now)
        return;
    t.tv_sec = time_t(nextWakeNs_ / 1'000'000'000);
    t.tv_nsec = long(nextWakeNs_ % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
#endif
}

void CSdlPlatform::WorkerSleep(uint32_t ms) { SDL_Delay(ms); }

void CSdlPlatform::WaitIdle(uint32_t ms)
{
    // scripted input has its own timetable: wake for its next action
    if (input_)
        ms = std::min<uint32_t>(ms, input_->MsUntilNext(Ticks() - inputStart_));
    if (ms == 0)
        return;
    SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}

CAudioDevice* CSdlPlatform::Audio()
{
    if (!audioTried_) {
        audioTried_ = true;
        audio_ = CreateSdlAudioDevice(*this);
    }
    return audio_.get();
}

std::unique_ptr<CMoviePlayer> CSdlPlatform::OpenMovie(const std::string& path) { return OpenMovieFile(*this, path); }

void CSdlPlatform::MessageBox(const char* text, const char* caption)
{
    std::string t = SjisToUtf8(text ? text : ""), c = SjisToUtf8(caption ? caption : "");
    Trace((std::string(caption ? caption : "") + ": " + (text ? text : "") + "\n").c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c.c_str(), t.c_str(), window_.Handle());
}

void CSdlPlatform::KeepScreenAwake(bool on)
{
    if (!ok_)
        return;
    if (on)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

void CSdlPlatform::SetInput(std::unique_ptr<CScriptedInput> input)
{
    input_ = std::move(input);
    // attached before the run, so that the controller is open when the first action comes
    if (input_ && input_->UsesPad() && !window_.AttachVirtualPad())
        Trace((std::string("CSdlPlatform -> no virtual controller: ") + SDL_GetError() + "\n").c_str());
    inputStart_ = Ticks();
}
