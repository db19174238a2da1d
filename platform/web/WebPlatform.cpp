/*
 * Carries the game's requests to the page through objects and functions kept on Module; a hook the
 * page has not set is skipped. The audio calls share one context, Module.SDL2.audioContext.
 * WebPrepareAudio has to come before SDL opens its sound, because it leaves an existing context
 * alone, and WebAudioRest does nothing until there is one.
 */
#include "platform/web/WebPlatform.h"

#ifdef __EMSCRIPTEN__

#include <SDL.h>
#include <emscripten.h>

#include <string>

#include "platform/Encoding.h"
#include "platform/Movie.h"

std::unique_ptr<CMoviePlayer> CWebPlatform::OpenMovie(const std::string& path) { return OpenWebMovie(*this, path); }

void CWebPlatform::FitCanvas(int w, int h)
{
    if (Window().Handle() && w > 0 && h > 0)
        SDL_SetWindowSize(Window().Handle(), w, h);
}

void WebRequestFullScreen(bool on)
{
    EM_ASM({ if (Module.tbFullScreen) Module.tbFullScreen($0); }, on ? 1 : 0);
}

// A callback of 1024 frames asks for 1024 / 44100, about 0.023 seconds.
void WebPrepareAudio(int frames)
{
    // in seconds at the usual rate: the browser rounds it to a buffer size of its device
    EM_ASM({
        const AC = window.AudioContext || window.webkitAudioContext;
        const SDL2 = Module['SDL2'] = Module['SDL2'] || {};
        if (!AC || SDL2.audioContext)
            return;
        SDL2.audioContext = new AC({latencyHint : $0 / 44100});
        autoResumeAudioContext(SDL2.audioContext);
    }, frames);
}

// Only a running context is suspended, and tbAudioRests counts a rest once the browser has
// completed it.
void WebAudioRest(bool rest)
{
    EM_ASM({
        const ctx = Module['SDL2'] && Module['SDL2'].audioContext;
        if (!ctx)
            return;
        if (!$0)
            ctx.resume();
        else if (ctx.state === 'running')
            ctx.suspend().then(() => { Module.tbAudioRests = (Module.tbAudioRests || 0) + 1; });
    }, rest ? 1 : 0);
}

void CWebPlatform::MessageBox(const char* sjisText, const char* sjisCaption)
{
    std::string t = SjisToUtf8(sjisText ? sjisText : ""), c = SjisToUtf8(sjisCaption ? sjisCaption : "");
    TraceUtf8((c + ": " + t + "\n").c_str());
    EM_ASM({ if (Module.tbMessage) Module.tbMessage(UTF8ToString($0), UTF8ToString($1)); }, c.c_str(), t.c_str());
}

#endif
