/*
 * Creates the main window, opens the display device in a window or full screen, and keeps the
 * surfaces that frames are drawn to and presented from. CreateMainWindow comes first, then Open;
 * ToggleWindowed runs Close and Open again with the mode flipped. Whenever the back buffer
 * changes, SetBackBuffer passes the new pointer on to the drawing code. DrawAndPresent calls
 * Present for a drawn frame and RestoreLost when drawing or presenting fails.
 */
#include "app/Display.h"

#include "app/Program.h"
#include "app/ProgramIcon.h"
#include "config/Config.h"
#include "platform/Encoding.h"
#include "platform/Png.h"
#include "graphics/DirtyRect.h"
#include "screens/App.h"
#include "graphics/Surface.h"
#include "sound/SoundManager.h"

CDisplay g_display;
int g_fullScreenDepth = 0;
bool g_lowDepth = false;
const char* const kProductTitle = kDefaultGameTitle;

int CDisplay::CreateMainWindow()
{
    CPlatform& p = CPlatform::Get();
    CDisplayDevice& dev = p.Display();
    // the window is centred on the screen, as the frame loop expects at start
    windowX = (dev.ScreenWidth() - 640) / 2;
    // A 1920x1080 screen gives 640 and 300; one smaller than 640x480 gives negative offsets.
    windowY = (dev.ScreenHeight() - 480) / 2;
    // the game's own title and icon, from its manifest; a title the window's code page cannot
    // hold gives way to the game's id
    const CGameManifest& game = PlayedGame();
    std::string caption;
    if (!Utf8ToSjis(game.title, caption))
        caption = game.id;
    if (!p.Window().Create(caption.c_str()))
        return 0;
    CPngImage icon;
    // An icon that is unnamed, unreadable or of zero width falls through to the drawn program
    // icon.
    if (!game.icon.empty() && ReadPng(g_config->DataFile(game.icon.c_str()), icon) && icon.width > 0)
        p.Window().SetIcon(icon.rgba.data(), icon.width, icon.height);
    else
        p.Window().SetIcon(ProgramIconPixels().data(), kProgramIconSize, kProgramIconSize);
    InitSound();
    // name entry switches text input on while it needs it
    p.Window().EnableTextInput(false);
    return 1;
}

int CDisplay::Open(int windowedArg)
{
    CDisplayDevice& dev = CPlatform::Get().Display();
    // Stored before anything can fail, so a failed Open(0) still leaves 0 here and StartProgram's
    // ToggleWindowed then flips it to window mode.
    windowed = windowedArg;
    directDraw = &dev;
    if (windowed) {
        // a 5-5-5 desktop reports depth 15 but has 16 bits per pixel
        const int depth = dev.DesktopDepth();
        const int bitsPerPixel = depth == 15 ? 16 : depth;
        if (bitsPerPixel < 16) {
            // StartProgram reads this flag to tell a shallow desktop, such as depth 8, from other
            // failures and show its own message.
            g_lowDepth = true;
            return 0;
        }
        if (!dev.Open(true, 0, nullptr))
            return 0;
        clientRect = {0, 0, 640, 480};
    } else {
        if (g_fullScreenDepth) {
            if (!dev.Open(false, g_fullScreenDepth, nullptr))
                return 0;
        } else {
            // Tried in this order; the first depth accepted is remembered, and later full-screen
            // opens try that one alone.
            static const int depths[] = {24, 32, 16};
            bool ok = false;
            for (int d : depths) {
                if (dev.Open(false, d, nullptr)) {
                    g_fullScreenDepth = d;
                    ok = true;
                    break;
                }
            }
            if (!ok) {
                g_fullScreenDepth = 0;
                return 0;
            }
        }
    }
    primary = dev.Primary();
    backBuffer = dev.BackBuffer();
    if (!backBuffer)
        return 0;
    FillSurface(backBuffer, nullptr, 0);
    SetBackBuffer(backBuffer);
    return 1;
}

void CDisplay::Close()
{
    if (directDraw)
        directDraw->Close();
    backBuffer = nullptr;
    primary = nullptr;
    directDraw = nullptr;
    // The drawing code must not keep a pointer to a surface of the closed device.
    SetBackBuffer(nullptr);
}

int CDisplay::ToggleWindowed()
{
    windowed = !windowed;
    Close();
    int r = Open(windowed);
    SetBackBuffer(backBuffer);
    // setting the cursor where it is makes the window system send a fresh mouse move
    CWindow& w = CPlatform::Get().Window();
    int x, y;
    if (w.GetCursorPos(x, y))
        w.Post(WM_MOUSEMOVE, 0, MakeLParam(x, y));
    return r;
}

int CDisplay::RestoreLost()
{
    // Restore runs only on a surface that exists and is lost; the first failure ends the attempt
    // with 0.
    if (primary && primary->IsLost() && primary->Restore() != TB_OK)
        return 0;
    if (backBuffer && backBuffer->IsLost() && backBuffer->Restore() != TB_OK)
        return 0;
    SetBackBuffer(backBuffer);
    // Without an application object there is nothing more to restore, which counts as success.
    return g_app ? (g_app->RestoreSurfaces() ? 1 : 0) : 1;
}

int CDisplay::OnMove()
{
    if (!windowed)
        return 0;
    clientRect = {0, 0, 640, 480};
    return 1;
}

HRESULT_T CDisplay::Present()
{
    if (!directDraw)
        return TB_ERR_GENERIC;
    return directDraw->Present();
}

void CDisplay::MouseToScreen(int x, int y, int* outX, int* outY)
{
    // Full screen prefers the window's cursor position to the passed point, which is used only if
    // that query fails.
    if (!windowed) {
        int cx, cy;
        if (CPlatform::Get().Window().GetCursorPos(cx, cy)) {
            *outX = cx;
            *outY = cy;
            return;
        }
    }
    *outX = x;
    *outY = y;
}
