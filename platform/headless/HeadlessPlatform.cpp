#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/Audio.h"
#include "platform/Fonts.h"
#include "platform/Movie.h"

// ---- CVirtualClock ----

uint32_t CVirtualClock::Now()
{
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<uint32_t>(now_);
}

void CVirtualClock::Advance(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_);
    // a worker still busy with its last step finishes it first: it reads the time for its next
    // sleep, which must not move under it
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return static_cast<int>(sleeping_.size()) >= workers_; });
    now_ += ms;
    cv_.notify_all();
    // wait for the workers that came due; a worker stuck elsewhere must not hang the run for
    // ever, but a slow one (a sanitizer's thread start on a loaded machine) must be waited for
    cv_.wait_for(lock, std::chrono::seconds(30), [&] {
        if (static_cast<int>(sleeping_.size()) < workers_)
            return false;
        return sleeping_.empty() || *sleeping_.begin() > now_;
    });
}

void CVirtualClock::WorkerSleep(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_);
    uint64_t deadline = now_ + (ms ? ms : 1);
    auto it = sleeping_.insert(deadline);
    cv_.notify_all();
    cv_.wait(lock, [&] { return now_ >= deadline; });
    sleeping_.erase(it);
}

void CVirtualClock::WorkerStarted()
{
    std::lock_guard<std::mutex> lock(m_);
    ++workers_;
}

void CVirtualClock::WorkerEnded()
{
    std::lock_guard<std::mutex> lock(m_);
    --workers_;
    cv_.notify_all();
}

// ---- window and display ----

void CHeadlessWindow::PumpEvents()
{
    if (CScriptedInput* in = platform_.Input())
        in->Pump(*this, platform_.Display(), platform_.Ticks() - platform_.InputStart());
}

bool CHeadlessDisplay::Open(bool windowed, int fullScreenDepth, int* chosenDepth)
{
    if (!windowed) {
        if (!fullScreenAvailable)
            return false;
        // full screen uses the requested depth; the desktop's stands when none was remembered
        depth_ = fullScreenDepth ? fullScreenDepth : desktopDepth_;
    } else {
        // a window always draws at the desktop's depth, whatever full screen used before
        depth_ = desktopDepth_;
    }
    if (chosenDepth)
        *chosenDepth = depth_ == 15 ? 16 : depth_;
    windowed_ = windowed;
    CPixelFormat f = CPixelFormat::FromDepth(depth_);
    primary_ = std::make_unique<CPixelSurface>(640, 480, f);
    back_ = std::make_unique<CPixelSurface>(640, 480, f);
    return true;
}

void CHeadlessDisplay::Close()
{
    back_.reset();
    primary_.reset();
}

HRESULT_T CHeadlessDisplay::Present()
{
    if (!primary_ || !back_)
        return TB_ERR_GENERIC;
    if (primary_->IsLost() || back_->IsLost())
        return TB_ERR_SURFACELOST;
    primary_->BltFast(0, 0, *back_, nullptr, 0);
    KeepPresented(*back_);
    return TB_OK;
}

// ---- platform ----

CHeadlessPlatform::CHeadlessPlatform(int depth) : window_(*this), display_(depth)
{
    audio_ = CreateHeadlessAudioDevice(*this);
    fonts_ = CreateFontDevice();
}

CHeadlessPlatform::~CHeadlessPlatform()
{
    audio_.reset();
}

std::unique_ptr<CMoviePlayer> CHeadlessPlatform::OpenMovie(const std::string& path)
{
    return OpenMovieFile(*this, path);
}

void CHeadlessPlatform::MessageBox(const char* text, const char* caption)
{
    Trace((std::string("MessageBox -> ") + (caption ? caption : "") + ": " + (text ? text : "") + "\n").c_str());
}

void CHeadlessPlatform::WaitIdle(uint32_t ms)
{
    if (!restLikeAWindow_)
        return Sleep(1);
    if (input_)
        ms = std::min<uint32_t>(ms, input_->MsUntilNext(Ticks() - inputStart_));
    if (ms > 0)
        Sleep(ms);
}

void CHeadlessPlatform::SetInput(std::unique_ptr<CScriptedInput> input)
{
    input_ = std::move(input);
    inputStart_ = Ticks();
}
