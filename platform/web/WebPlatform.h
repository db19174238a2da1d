// The browser backend: the SDL one compiled to WebAssembly (SDL draws through WebGL and plays
// through Web Audio), with what a page does differently: no single-instance lock and no
// screen-saver calls, the movie played by the browser's own video element, settings and
// saves kept in the browser's IndexedDB (the page copies the files there after every
// completed write).
#pragma once

#ifdef __EMSCRIPTEN__

#include "platform/sdl/SdlPlatform.h"

class CWebPlatform : public CSdlPlatform {
public:
    const char* Name() const override { return "web"; }
    bool AcquireSingleInstance(const char*) override { return true; }
    void KeepScreenAwake(bool) override {}
    std::unique_ptr<CMoviePlayer> OpenMovie(const std::string& path) override;
    void MessageBox(const char* sjisText, const char* sjisCaption) override;
    // The page's size changed (CSS pixels): the window, and so the canvas, takes it.
    void FitCanvas(int w, int h);
};

// Full screen of the page, asked of the browser (granted at the next click or key) or left.
void WebRequestFullScreen(bool on);

// The page's sound output made before SDL opens its own on it: the browser's output buffer as
// long as a callback of `frames` (its default is a few milliseconds, which wakes the browser's
// audio processes some hundred times a second for nothing the game needs).
void WebPrepareAudio(int frames);

// The page's sound output stopped while nothing is heard (the browser's audio processes rest
// too), or started again.
void WebAudioRest(bool rest);

// The movie the page converted for the browser, in place of the file the game names
// (op.mpg is played as op.webm); null when the page has none.
std::unique_ptr<CMoviePlayer> OpenWebMovie(CPlatform& platform, const std::string& path);

#endif
