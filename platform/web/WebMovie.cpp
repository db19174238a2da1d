// The movie through the browser's own video element: the page made one for every converted
// movie before the game started (web/shell/tamberin-page.js), so its length is known when the
// game opens it. Frames are drawn into a canvas of the frame's size and copied into the
// target surface; the sound plays from the element at the volume asked for.
#include "platform/web/WebPlatform.h"

#ifdef __EMSCRIPTEN__

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Movie.h"
#include "platform/PixelSurface.h"

namespace {

// Every movie is scaled to this size, whatever its own, and rgba_ is sized to match: 640 * 480 * 4
// = 1228800 bytes.
constexpr int kMovieWidth = 640;
constexpr int kMovieHeight = 480;

// clang-format off
EM_JS(double, tb_movie_open, (const char* path), {
    const m = Module.tbMovies && Module.tbMovies[UTF8ToString(path)];
    if (!m || !(m.duration > 0)) return 0;
    m.pause();
    m.currentTime = 0;
    m.tbFrames = 0;
    m.tbShown = -1;
    return m.duration;
});
// Like the calls below, this looks the element up without a check: a player exists only after
// tb_movie_open found the path and a positive length.
EM_JS(int, tb_movie_has_audio, (const char* path), {
    const m = Module.tbMovies[UTF8ToString(path)];
    return m.tbHasAudio ? 1 : 0;
});
// play() answers with a promise that the browser may reject, for instance before the first click;
// the catch turns that into a log line in place of an unhandled rejection.
EM_JS(void, tb_movie_play, (const char* path, int on), {
    const m = Module.tbMovies[UTF8ToString(path)];
    if (on) { const p = m.play(); if (p) p.catch((e) => Module.printErr('the movie would not play: ' + e)); }
    else m.pause();
});
// The element leaves its paused state as soon as play() is called, so a movie still loading
// already counts as running.
EM_JS(int, tb_movie_running, (const char* path), {
    const m = Module.tbMovies[UTF8ToString(path)];
    return !m.paused && !m.ended ? 1 : 0;
});
EM_JS(double, tb_movie_position, (const char* path), { return Module.tbMovies[UTF8ToString(path)].currentTime; });
EM_JS(void, tb_movie_seek, (const char* path, double s), { Module.tbMovies[UTF8ToString(path)].currentTime = s; });
EM_JS(void, tb_movie_volume, (const char* path, double v), { Module.tbMovies[UTF8ToString(path)].volume = v; });
// RGBA of the newest frame into rgba (w*h*4 bytes); 0 when no new frame is there to show
EM_JS(int, tb_movie_frame, (const char* path, uint8_t* rgba, int w, int h), {
    const m = Module.tbMovies[UTF8ToString(path)];
    if (m.readyState < 2 || m.currentTime === m.tbShown) return 0;
    if (!Module.tbMovieCanvas) {
        // One canvas serves all movies and keeps the size of the first call, so every caller must
        // pass the same w and h.
        Module.tbMovieCanvas = document.createElement('canvas');
        Module.tbMovieCanvas.width = w;
        Module.tbMovieCanvas.height = h;
        // Each frame is read back with getImageData, and this hint asks the browser for a canvas
        // suited to that.
        Module.tbMovieContext = Module.tbMovieCanvas.getContext('2d', { willReadFrequently: true });
    }
    const c = Module.tbMovieContext;
    c.drawImage(m, 0, 0, w, h);
    const px = c.getImageData(0, 0, w, h).data;
    HEAPU8.set(px, rgba);
    m.tbShown = m.currentTime;
    m.tbFrames++;
    return 1;
});
EM_JS(int, tb_movie_frames, (const char* path), { return Module.tbMovies[UTF8ToString(path)].tbFrames; });
// clang-format on

class CWebMoviePlayer : public CMoviePlayer {
public:
    // The body must use file_, since the parameter has been moved from by then.
    CWebMoviePlayer(std::string file, double duration) : file_(std::move(file)), duration_(duration)
    {
        hasAudio_ = tb_movie_has_audio(file_.c_str()) != 0;
        rgba_.resize(size_t(kMovieWidth) * kMovieHeight * 4);
    }
    // The element belongs to the page and outlives the player, so it is paused here or its sound
    // would play on.
    ~CWebMoviePlayer() override { tb_movie_play(file_.c_str(), 0); }

    int Width() const override { return kMovieWidth; }
    int Height() const override { return kMovieHeight; }
    double Duration() const override { return duration_; }
    bool HasAudio() const override { return hasAudio_; }
    bool Run() override
    {
        tb_movie_play(file_.c_str(), 1);
        running_ = true;
        return true;
    }
    // The element keeps its position, so a later Run goes on from there.
    void Stop() override
    {
        tb_movie_play(file_.c_str(), 0);
        running_ = false;
    }
    // running_ stays true when the movie ends by itself and turns false only in Stop; GetPosition
    // relies on this to tell the end from a stop.
    bool IsRunning() const override { return running_ && tb_movie_running(file_.c_str()) != 0; }
    bool GetPosition(double* seconds) override
    {
        if (!seconds)
            return false;
        *seconds = tb_movie_position(file_.c_str());
        // the element stops a hair before its stated length: at its end it is at the end
        if (running_ && tb_movie_running(file_.c_str()) == 0 && *seconds > 0)
            *seconds = std::max(*seconds, duration_);
        return true;
    }
    // Limited to 0 through duration_; a seek also changes the element's time, which lets the next
    // RenderFrame see a new frame even while paused.
    bool SetPosition(double seconds) override
    {
        tb_movie_seek(file_.c_str(), std::clamp(seconds, 0.0, duration_));
        return true;
    }
    bool SetVolume(int32_t hundredthsDb) override
    {
        if (!hasAudio_)
            return false;
        // Hundredths of a decibel become the element's linear 0 to 1: -2000 gives 10^(-1) = 0.1,
        // and 0 gives 1. The lowest value is made true silence, as the formula would still leave
        // 0.00001.
        volume_ = std::clamp<int32_t>(hundredthsDb, -10000, 0);
        tb_movie_volume(file_.c_str(), volume_ <= -10000 ? 0.0 : std::pow(10.0, volume_ / 2000.0));
        return true;
    }
    bool GetVolume(int32_t* hundredthsDb) override
    {
        if (!hasAudio_ || !hundredthsDb)
            return false;
        *hundredthsDb = volume_;
        return true;
    }
    bool RenderFrame(CPixelSurface* target) override
    {
        // False also means that the element has nothing newer than the last copy; the target then
        // keeps its old picture.
        if (!target || !tb_movie_frame(file_.c_str(), rgba_.data(), kMovieWidth, kMovieHeight))
            return false;
        uint8_t* bits = nullptr;
        int pitch = 0;
        if (target->Lock(&bits, &pitch) != TB_OK)
            return false;
        const CPixelFormat f = target->Format();
        // A smaller target crops the frame at the right and bottom; a larger one keeps its
        // remaining pixels.
        const int w = std::min(kMovieWidth, target->Width()), h = std::min(kMovieHeight, target->Height());
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = &rgba_[size_t(y) * kMovieWidth * 4];
            // Rows are found through pitch, as the surface's rows may be longer than its visible
            // pixels.
            uint8_t* d = bits + size_t(y) * pitch;
            for (int x = 0; x < w; ++x, s += 4, d += f.bytesPerPixel) {
                const uint32_t p = f.Pack(s[0], s[1], s[2]);
                // The packed pixel is written low byte first, so one loop serves every pixel size:
                // at 2 bytes, 0x1234 is stored as 34 12.
                for (int b = 0; b < f.bytesPerPixel; ++b)
                    d[b] = static_cast<uint8_t>(p >> (8 * b));
            }
        }
        target->Unlock();
        return true;
    }
    int FramesDecoded() const override { return tb_movie_frames(file_.c_str()); }

private:
    std::string file_;
    double duration_ = 0;
    bool hasAudio_ = false;
    bool running_ = false;
    int32_t volume_ = 0;
    std::vector<uint8_t> rgba_;
};

}  // namespace

std::unique_ptr<CMoviePlayer> OpenWebMovie(CPlatform&, const std::string& path)
{
    // the converted file beside the one the game names, as the page knows it
    std::string file = path;
    // A dot counts as an extension only behind the last slash: "a.b/op" becomes "a.b/op.webm", not
    // "a.webm".
    const size_t dot = file.rfind('.'), slash = file.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        file.resize(dot);
    file += ".webm";
    // Relative names are put under /game/ without their leading "./", so "./op.mpg" is looked up
    // as "/game/op.webm".
    if (!file.empty() && file[0] != '/')
        file = "/game/" + (file.rfind("./", 0) == 0 ? file.substr(2) : file);
    const double duration = tb_movie_open(file.c_str());
    if (duration <= 0)
        return nullptr;
    return std::make_unique<CWebMoviePlayer>(file, duration);
}

#endif
