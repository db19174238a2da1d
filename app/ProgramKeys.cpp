#include "app/ProgramKeys.h"

#include <ctime>

#include "app/Display.h"
#include "app/ReportError.h"
#include "config/Config.h"
#include "graphics/DirtyRect.h"
#include "platform/Platform.h"
#include "platform/Files.h"
#include "platform/Screenshot.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "screens/SelfVoicing.h"
#include "sound/SoundManager.h"

namespace {
// Alt+Enter used the Alt that is held: its release must not open the menu bar.
bool g_altUsed = false;
// The Enter of Alt+Enter: its release (with or without Alt by then) is not a screen's Enter.
bool g_enterUsed = false;

constexpr intptr_t kRepeatBit = 0x40000000;
}  // namespace

void SwitchScreenMode()
{
    if (g_moviePlaying || g_errorShown || !g_config)
        return;
    int want = g_display.IsWindowed() ? 1 : 0;
    g_config->fullScreen = want;
    g_config->WriteConfig(nullptr);
    // an open settings screen shows the new mode and would not switch back on OK
    if (g_app && g_app->settings) {
        CSettingsScreen& s = *g_app->settings;
        s.saved.fullScreen = s.edited.fullScreen = want;
        s.RefreshIndicators();
        s.dirty.Add(&kFullFrame);
    }
    CPlatform& p = CPlatform::Get();
    if (p.TracingDetail())
        p.TraceDetail(want ? "screen mode key: full screen\n" : "screen mode key: window\n");
    p.Window().Post(WM_APP_TOGGLE_SCREEN, VK_RETURN, 0);
}

void TakeScreenshot()
{
    CPlatform& p = CPlatform::Get();
    const CPixelSurface* frame = p.Display().Presented();
    if (!frame)
        return;
    std::string err;
    std::string path = SaveScreenshot(*frame, ScreenshotDir(p.Files().GameId()), std::time(nullptr), &err);
    if (path.empty()) {
        p.Trace(("screenshot -> " + err + "\n").c_str());
        return;
    }
    p.Trace(("screenshot: " + path + "\n").c_str());
    if (g_soundManager)
        g_soundManager->PlaySystemSe("se005", 0);
}

bool ProgramKeyMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    const bool sys = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
    const bool first = down && (lParam & kRepeatBit) == 0;
    switch (wParam) {
    case VK_MENU:
        if (first)
            g_altUsed = false;
        if (!down && g_altUsed) {
            g_altUsed = false;
            return true;
        }
        return false;
    case VK_RETURN:
        if (down && sys) {
            g_altUsed = g_enterUsed = true;
            if (first)
                SwitchScreenMode();
            return true;
        }
        if (!down && g_enterUsed) {
            g_enterUsed = false;
            return true;
        }
        if (down && g_enterUsed) {
            if (!first)
                return true;   // still the same Enter, held on
            g_enterUsed = false;
        }
        return false;
    case VK_F11:
        if (first)
            SwitchScreenMode();
        return true;
    case 'V':
        // a V typed into the name fields is a letter
        if (CPlatform::Get().Window().TextInputEnabled())
            return false;
        if (first)
            g_selfVoicing.Toggle();
        return true;
    case VK_F12:
    case VK_SNAPSHOT:
        if (first)
            TakeScreenshot();
        return true;
    default:
        return false;
    }
}
