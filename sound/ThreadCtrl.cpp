#include "sound/ThreadCtrl.h"

#include <chrono>
#include <functional>

#include "platform/Platform.h"
#include "sound/SoundTrace.h"

namespace {

uint32_t Now()
{
    if (CPlatform::Exists())
        return CPlatform::Get().Ticks();
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void WorkerSleep(uint32_t ms)
{
    if (CPlatform::Exists())
        CPlatform::Get().WorkerSleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The owner's wait: on the main thread this is the frame loop's sleep, so on the headless
// clock the waiting itself lets the worker reach its next wake-up.
void OwnerSleep(uint32_t ms)
{
    if (CPlatform::Exists())
        CPlatform::Get().Sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::atomic<bool> g_ownerStepping{false};

}  // namespace

void CThreadCtrl::SetOwnerStepping(bool on) { g_ownerStepping = on; }

int CThreadCtrl::OwnerStep()
{
    std::lock_guard<std::recursive_mutex> lock(shared_->lock);
    if (!ownerStepped_ || shared_->running != 1)
        return 0;
    int result = ThreadStep();
    if (result != 1) {
        // as the worker leaves: the handle stays until the owner ends it
        shared_->running = 0;
        shared_->finished = true;
    }
    return result;
}

CThreadCtrl::CThreadCtrl() : shared_(std::make_shared<Shared>()) {}

CThreadCtrl::~CThreadCtrl()
{
    if (thread_.joinable() && !StreamThreadEnd()) {
        // it never steps again (running is 0); it leaves on its next wake-up
        thread_.detach();
    }
}

void CThreadCtrl::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(shared_->lock);
    shared_->period = 100;
    shared_->running = 0;
    threadId_ = 0;
}

void CThreadCtrl::SetPeriod(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(shared_->lock);
    shared_->period = ms;
}

int CThreadCtrl::Period()
{
    std::lock_guard<std::recursive_mutex> lock(shared_->lock);
    return shared_->period;
}

int CThreadCtrl::ThreadCreate()
{
    if (HasThread())
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(shared_->lock);
        shared_->running = 1;
        shared_->finished = false;
    }
    if (g_ownerStepping) {
        ownerStepped_ = true;
        return 1;
    }
    // registered here, not in the thread, so the clock waits for the first step
    if (CPlatform::Exists())
        CPlatform::Get().WorkerStarted();
    uint32_t t0 = Now();
    try {
        thread_ = std::thread(&CThreadCtrl::ThreadMain, shared_, this, t0);
    } catch (...) {
        if (CPlatform::Exists())
            CPlatform::Get().WorkerEnded();
        DebugTrace("CThreadCtrl::ThreadCreate -> スレッドの作成に失敗しました");
        std::lock_guard<std::recursive_mutex> lock(shared_->lock);
        shared_->running = 0;
        return 0;
    }
    threadId_ = static_cast<uint32_t>(std::hash<std::thread::id>()(thread_.get_id()));
    return 1;
}

void CThreadCtrl::ThreadMain(std::shared_ptr<Shared> sh, CThreadCtrl* self, uint32_t t0)
{
    // refills must not wait behind the main loop; where the system refuses, the worker runs at
    // normal priority (its steps are short and the ring holds about two seconds)
    RaiseThreadPriority();
    int result = 1;
    bool first = true;
    while (result == 1) {
        int running, period;
        {
            std::lock_guard<std::recursive_mutex> lock(sh->lock);
            if (sh->running != 1)
                break;   // ended while asleep: the object may be gone
            if (!first)
                t0 = Now();
            first = false;
            // a library's exception (memory running out) ends this worker as a fault does,
            // instead of the whole program
            try {
                result = self->ThreadStep();
            } catch (...) {
                DebugTrace("CThreadCtrl::ThreadMain -> stopped by an exception");
                result = 0;
            }
            running = sh->running;
            period = sh->period;
        }
        uint32_t t1 = Now();
        int64_t rest = int64_t(period) - int64_t(uint32_t(t1 - t0));
        if (rest > 0)
            WorkerSleep(static_cast<uint32_t>(rest));
        if (running != 1)
            break;
    }
    sh->finished = true;
    if (CPlatform::Exists())
        CPlatform::Get().WorkerEnded();
}

int CThreadCtrl::StreamThreadEnd()
{
    if (ownerStepped_) {
        ownerStepped_ = false;
        Reset();
        return 1;
    }
    if (!thread_.joinable())
        return 0;
    int period;
    {
        std::lock_guard<std::recursive_mutex> lock(shared_->lock);
        shared_->running = 0;
        period = shared_->period;
    }
    for (int waited = 0; !shared_->finished && waited < 5 * period; ++waited)
        OwnerSleep(1);
    if (!shared_->finished) {
        // a thread cannot be terminated safely here; it stays and leaves by itself
        DebugTrace("CThreadCtrl::StreamThreadEnd -> スレッドの停止に失敗しました");
        return 0;
    }
    thread_.join();
    Reset();
    return 1;
}
