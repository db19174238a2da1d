// The game in a browser. The page (web/shell/tamberin.js) has put the game's data in /game,
// the face in /fonts and the browser's stored settings and saves in /persist before this runs;
// afterwards the page calls tb_web_frame for every pass of the frame loop.
#include <emscripten.h>
#include <unistd.h>

#include <cstdlib>

#include "app/Display.h"
#include "app/Program.h"
#include "app/ProgramKeys.h"
#include "app/ReportError.h"
#include "platform/web/WebPlatform.h"

namespace {
CWebPlatform* g_web = nullptr;
}

extern "C" EMSCRIPTEN_KEEPALIVE int tb_web_frame() { return WebFramePass(); }
// The browser left full screen by itself (Esc, or its own F11): the game's setting follows, as
// if the player had switched to the window.
extern "C" EMSCRIPTEN_KEEPALIVE void tb_web_left_full_screen()
{
    if (g_web && !g_display.IsWindowed())
        SwitchScreenMode();
}
extern "C" EMSCRIPTEN_KEEPALIVE void tb_web_hidden() { WebPageHidden(); }
extern "C" EMSCRIPTEN_KEEPALIVE void tb_web_resize(int w, int h)
{
    if (g_web)
        g_web->FitCanvas(w, h);
}

int main()
{
    // settings and saves where the page keeps them across visits
    setenv("XDG_CONFIG_HOME", "/persist/config", 1);
    setenv("XDG_DATA_HOME", "/persist/data", 1);
    if (chdir("/game") != 0)
        return 1;
    // lives as long as the page: main returns while the game goes on
    static CWebPlatform platform;
    if (!platform.Ok()) {
        ReportStartupFailure("cannot start in this browser (" + platform.InitError() + ")", kCheckDisplay);
        return 1;
    }
    CPlatform::Set(&platform);
    g_web = &platform;
    int code = StartProgram();
    if (code >= 0)
        return code;
    EM_ASM({ Module.tbStarted(); });
    return 0;
}
