// A lock and, on demand, a worker thread that calls ThreadStep once per period until the step
// asks to stop or the owner ends the thread. The streaming sound controllers refill their ring
// buffers this way; every controller uses the lock.
//
// Time comes from the platform: on the headless backend the worker sleeps on the virtual clock
// (registered as a worker), so the frame loop's sleeps drive it and a run is the same every time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CThreadCtrl {
public:
    CThreadCtrl();
    virtual ~CThreadCtrl();
    CThreadCtrl(const CThreadCtrl&) = delete;
    CThreadCtrl& operator=(const CThreadCtrl&) = delete;

    // Runs with the lock held; 1 to be called again.
    virtual int ThreadStep() { return 0; }

    // Process-wide: while on, ThreadCreate starts no thread and the owner runs each step itself
    // with OwnerStep, on its own thread and at the times it chooses (the fuzz targets, which
    // would otherwise spend an input on a thread start and the hand-overs to it).
    static void SetOwnerStepping(bool on);
    // One step as the worker runs it, the lock held; 1 while the step asks to be called again.
    // 0 when nothing is running (no ThreadCreate, ended, or a step that asked to stop).
    int OwnerStep();

    // 1 when the thread started.
    int ThreadCreate();
    // Ends the thread (waiting at most five periods); 0 when there is none or it did not end.
    // Must be called without the lock held.
    int StreamThreadEnd();
    void SetPeriod(int ms);
    // period = 100, no thread.
    void Reset();

    // The critical section (recursive, as the owner's operations nest).
    std::recursive_mutex& Lock() { return shared_->lock; }
    bool HasThread() const { return thread_.joinable() || ownerStepped_; }
    int Period();
    uint32_t ThreadId() const { return threadId_; }

private:
    // What the worker needs outlives the object: a worker that could not be joined never
    // steps again (running is 0) and only this block stays referenced.
    struct Shared {
        std::recursive_mutex lock;
        int running = 0;
        int period = 100;
        std::atomic<bool> finished{false};
    };
    static void ThreadMain(std::shared_ptr<Shared> shared, CThreadCtrl* self, uint32_t t0);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool ownerStepped_ = false;   // "running" without a thread: the owner steps
    uint32_t threadId_ = 0;
};
