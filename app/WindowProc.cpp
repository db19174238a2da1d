// The main window's procedure: window messages become calls on the application and display.
#include "app/Display.h"
#include "app/Gamepad.h"
#include "app/Program.h"
#include "app/ProgramKeys.h"
#include "app/ReportError.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "platform/Gamepad.h"
#include "screens/App.h"
#include "sound/SoundManager.h"

namespace {
// Set after a screen switch and when Tab is released while Alt is held. WM_MOUSEWHEEL clears it
// and drops that one message. It does not expire, so the next wheel message is dropped however
// late it comes.
bool g_ignoreNextWheel = false;
int g_lastX = 0, g_lastY = 0;

// Mouse messages pack the position in `lParam` as two signed 16-bit halves. They must be read as
// signed because a position left of or above the client area is negative: a low half of 0xFFFF is
// -1, not 65535.
void Convert(intptr_t lParam, int& x, int& y)
{
    g_display.MouseToScreen(LoWordSigned(lParam), HiWordSigned(lParam), &x, &y);
    g_lastX = x;
    g_lastY = y;
}

// The window/full-screen switch; the settings screen has stored the wanted state already.
intptr_t ToggleScreen()
{
    // The surfaces are let go before the display changes and made again by CreateSurfaces once it
    // has settled, so none is carried across the switch.
    if (g_app)
        g_app->ReleaseSurfaces();
    int ok = g_display.ToggleWindowed();
    CDisplayDevice& dev = CPlatform::Get().Display();
    // Full screen is kept only at a width of 640. With the setting at 1 and a width of 1024, say,
    // a second toggle undoes the switch and the setting goes back to 0. A first toggle that failed
    // takes the same path.
    if (!ok || (dev.ScreenWidth() != 640 && g_config && g_config->fullScreen == 1)) {
        if (g_app)
            g_app->ReleaseSurfaces();
        if (!g_display.ToggleWindowed())
            return 0;
        if (g_config)
            g_config->fullScreen = 0;
    }
    if (g_config)
        g_config->fullScreen = g_display.IsWindowed() ? 0 : 1;
    if (g_app)
        g_app->CreateSurfaces();
    g_ignoreNextWheel = true;
    return 0;
}
}  // namespace

bool WindowIgnoresNextWheel() { return g_ignoreNextWheel; }

// MainWindowProc calls this only after ProgramKeyMessage, which gets the raw `wParam` and can
// still tell the space bar from Enter.
uint32_t KeyOfMessage(uintptr_t wParam)
{
    // the space bar and Enter are one key for every screen
    return wParam == VK_SPACE ? VK_RETURN : static_cast<uint32_t>(wParam);
}

// A case that ends in `break` goes on to DefProc at the bottom; one that returns keeps the message
// from it, unless it calls DefProc itself. A message that comes while there is no application
// object skips the call on `g_app`.
intptr_t MainWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    CWindow& w = CPlatform::Get().Window();
    int x = 0, y = 0;
    switch (msg) {
    case WM_DESTROY:
        if (g_app)
            g_app->ReleaseSurfaces();
        g_display.Close();
        w.PostQuit(0);
        break;
    case WM_MOVE:
        g_display.OnMove();
        break;
    case WM_PAINT:
    case WM_APP_REDRAW:
        if (g_moviePlaying)
            break;
        MarkFrameDirty(&kFullFrame);
        if (!g_moviePlaying)
            DrawAndPresent();
        return 0;
    case WM_CLOSE:
        // A close with `lParam` 0, as the window's close button sends, opens the confirmation, or
        // is swallowed during a movie. A nonzero `lParam`, as tamberin-play posts, goes to
        // DefProc, whose standard answer is to destroy the window without asking.
        if (lParam == 0) {
            if (!g_moviePlaying && g_app)
                g_app->OpenQuitConfirm();
            return 0;
        }
        return w.DefProc(msg, wParam, 0);
    case WM_ACTIVATEAPP:
        g_display.active = static_cast<int>(wParam);
        MarkFrameDirty(&kFullFrame);
        if (wParam && g_soundManager)
            g_soundManager->ReapplyBgmVolume();
        if (!wParam) {
            // held keys and pad buttons send no release while another window has the input
            if (g_app)
                g_app->OnFocusLost();
            ResetPad();
        }
        break;
    case WM_NCHITTEST: {
        if (!g_display.IsWindowed())
            return HTCLIENT;
        intptr_t hit = w.DefProc(msg, wParam, lParam);
        // The system shows its cursor while the count is 0 or more, and each ShowCursor call moves
        // the count by one. The loops bring it below 0 over the client area and to at least 0 over
        // the frame, however many calls came before.
        if (hit == HTCLIENT) {
            while (w.CursorCount() >= 0)
                w.ShowCursor(false);
        } else {
            while (w.CursorCount() < 0)
                w.ShowCursor(true);
        }
        return hit;
    }
    case WM_NCACTIVATE:
        if (!g_display.IsWindowed() && g_moviePlaying)
            return 0;
        break;
    case WM_KEYDOWN:
        if (ProgramKeyMessage(msg, wParam, lParam))
            return 0;
        if (g_app)
            g_app->OnKeyDown(static_cast<int>(KeyOfMessage(wParam)));
        break;
    case WM_KEYUP:
        if (ProgramKeyMessage(msg, wParam, lParam))
            return 0;
        if (g_app)
            g_app->OnKeyUp(static_cast<int>(KeyOfMessage(wParam)));
        break;
    case WM_SYSKEYDOWN:
        if (ProgramKeyMessage(msg, wParam, lParam))
            return 0;
        break;
    case WM_SYSKEYUP:
        if (ProgramKeyMessage(msg, wParam, lParam))
            return 0;
        if (wParam == VK_TAB)
            g_ignoreNextWheel = true;
        else if (wParam == VK_MENU && g_app)
            g_app->OnKeyUp(VK_MENU);
        return w.DefProc(msg, wParam, lParam);
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing. Swallowing SC_KEYMENU keeps a press of Alt from starting menu mode.
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            return 0;
        break;
    case WM_CHAR:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_NOTIFY:
    case WM_IME_CHAR:
        return g_app ? g_app->OnImeMessage(msg, wParam, lParam) : w.DefProc(msg, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_APP_MOUSEMOVE:
        Convert(lParam, x, y);
        if (g_app)
            g_app->OnMouseMove(x, y);
        break;
    case WM_LBUTTONDOWN:
        Convert(lParam, x, y);
        // Destroy leads to WM_DESTROY above, which closes the display and posts the quit.
        if (g_errorShown) {
            w.Destroy();
            return 0;
        }
        if (g_app)
            g_app->OnLButtonDown(x, y);
        break;
    case WM_LBUTTONUP:
    case WM_APP_LBUTTONUP:
        Convert(lParam, x, y);
        if (g_app)
            g_app->OnLButtonUp(x, y);
        break;
    case WM_RBUTTONDOWN:
        if (g_app)
            g_app->OnRButtonDown();
        break;
    case WM_MOUSEWHEEL:
        if (g_ignoreNextWheel) {
            g_ignoreNextWheel = false;
            break;
        }
        if (g_app) {
            // The turn of the wheel is the signed high half of `wParam`: 0xFF88 there is -120 and
            // means down, 120 means up.
            if (HiWordSigned(static_cast<intptr_t>(wParam)) < 0)
                g_app->OnWheelDown();
            else
                g_app->OnWheelUp();
        }
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND && g_app && !g_app->MayPowerSuspend())
            return BROADCAST_QUERY_DENY;
        break;
    case WM_APP_TOGGLE_SCREEN:
        return ToggleScreen();
    case WM_APP_PAD_BUTTON:
    case WM_APP_PAD_AXIS:
    case WM_APP_PAD_LOST:
        OnPadMessage(msg, wParam, lParam);
        return 0;
    case WM_APP_SHOW_CURSOR:
        if (g_app)
            g_app->ShowCursorSprite();
        break;
    case WM_APP_HIDE_CURSOR:
        if (g_app)
            g_app->HideCursorSprite();
        break;
    case WM_APP_QUIT_CONFIRM:
        if (g_app)
            g_app->OpenQuitConfirm();
        break;
    case WM_APP_SAVE_SCREEN:
        if (g_app)
            g_app->OpenSaveScreen();
        break;
    case WM_APP_LOAD_SCREEN:
        if (g_app)
            g_app->OpenLoadScreen();
        break;
    case WM_APP_SETTINGS:
        if (g_app)
            g_app->OpenSettings();
        break;
    default:
        break;
    }
    return w.DefProc(msg, wParam, lParam);
}
