// Mode 2: the opening movie "op.mpg". While it plays the frame loop draws nothing; the movie
// draws its newest frame straight into the display's back buffer and presents it.
#include <algorithm>
#include <cmath>
#include <memory>

#include "config/Config.h"
#include "platform/Movie.h"
#include "platform/Platform.h"
#include "screens/App.h"
#include "screens/Overlays.h"

struct CMovie::Impl {
    std::unique_ptr<CMoviePlayer> player;
    int32_t savedVolume = -1;   // the volume found at opening, put back at the end
};

CMovie::CMovie() : impl(new Impl) {}

CMovie::~CMovie()
{
    Stop();
    delete impl;
}

void CMovie::Start()
{
    Stop();
    CPlatform& p = CPlatform::Get();
    const char* path = g_config ? g_config->DataFile("op.mpg") : "op.mpg";
    impl->player = p.OpenMovie(path);
    CMoviePlayer* m = impl->player.get();
    if (!m) {
        nextMode = kModeTitle;
        return;
    }
    double pos = 0;
    if (m->GetPosition(&pos) && m->Duration() - pos < 1.0)
        m->SetPosition(0);
    if (!m->GetVolume(&impl->savedVolume))
        impl->savedVolume = -1;
    // a movie without sound has no volume to set; that is no reason to skip it
    if (m->HasAudio() && !m->SetVolume(VolumeOfLevel(g_config ? g_config->bgmLevel : 4))) {
        Stop();
        nextMode = kModeTitle;
        return;
    }
    p.Sleep(100);
    if (!m->Run()) {
        Stop();
        nextMode = kModeTitle;
        return;
    }
    g_moviePlaying = true;
    p.Sleep(100);
}

void CMovie::Stop()
{
    if (impl && impl->player) {
        CMoviePlayer* m = impl->player.get();
        m->Stop();
        if (m->HasAudio() && impl->savedVolume != -1)
            m->SetVolume(impl->savedVolume);
        impl->player.reset();
    }
    g_moviePlaying = false;
}

int CMovie::Update()
{
    CMoviePlayer* m = impl->player.get();
    if (!m || nextMode != kModeMovie)
        return nextMode;
    double pos = 0;
    // a failed position query counts as still playing
    if (m->GetPosition(&pos) && pos >= m->Duration()) {
        nextMode = kModeTitle;
        return nextMode;
    }
    CDisplayDevice& d = CPlatform::Get().Display();
    if (CPixelSurface* back = d.BackBuffer())
        if (m->RenderFrame(back))
            d.Present();
    // an idle frame loop wakes for the next frame, or for the end
    const double next = m->NextFrameDue(), end = m->Duration();
    const double at = next >= 0 ? std::min(next, end) : end;
    CPlatform& p = CPlatform::Get();
    p.WakeBy(p.Ticks() + static_cast<uint32_t>(std::ceil(std::max(at - pos, 0.0) * 1000)));
    return nextMode;
}

void CMovie::OnLButtonUp(int, int)
{
    if (impl->player)
        impl->player->Stop();
    nextMode = kModeTitle;
}

void CMovie::OnKeyUp(int key)
{
    if (key == VK_RETURN)
        OnLButtonUp(0, 0);
}

void CMovie::FlushDirty() {}
