/*
 * Supplies the parts of the platform that do not depend on the backend: the window's message queue
 * and default handling, the copy of the last presented frame, the instance lock, tracing, idle
 * deadlines and thread priority. Posted messages wait in the queue until Get returns them and
 * Dispatch passes them to the window procedure, while Send calls it directly. A backend fills the
 * queue from PumpEvents. The process-wide pointer must be installed with Set before Get is used;
 * CreateSurface also works without it.
 */
#include "platform/Platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Gamepad.h"

static CPlatform* g_platform = nullptr;

// ---- CWindow ----

void CWindow::Destroy()
{
    if (!exists_)
        return;
    // Cleared before the message goes out, so a handler that calls Destroy again returns at once
    // and WM_DESTROY is sent once.
    exists_ = false;
    Send(WM_DESTROY);
}

void CWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    queue_.push_back({msg, wParam, lParam});
}

intptr_t CWindow::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // An installed procedure replaces the default handling entirely; it has to call DefProc itself
    // for messages it leaves alone.
    if (proc_)
        return proc_(msg, wParam, lParam);
    return DefProc(msg, wParam, lParam);
}

void CWindow::PostQuit(int exitCode)
{
    // The quit is a flag and not a queue entry, which lets messages posted after it still come out
    // first.
    quitPosted_ = true;
    quitCode_ = exitCode;
}

bool CWindow::Peek()
{
    // Events are pumped only when nothing is waiting already.
    if (head_ < queue_.size() || quitPosted_)
        return true;
    PumpEvents();
    return head_ < queue_.size() || quitPosted_;
}

bool CWindow::Get(CMessage& out)
{
    // Does not return until there is a message or a quit; a caller that must not wait asks Peek
    // first.
    while (!(head_ < queue_.size() || quitPosted_))
        PumpEvents();
    // posted messages come before the quit, as the system queue orders them
    if (head_ < queue_.size()) {
        // The message is copied out and the head moves on, so handlers may post more while it is
        // dispatched. The storage is emptied only once everything has been taken.
        out = queue_[head_++];
        if (head_ == queue_.size()) {
            queue_.clear();
            head_ = 0;
        }
        return true;
    }
    // The quit is delivered once, with its exit code in wParam; a later Get waits for new messages
    // again.
    quitPosted_ = false;
    out = {WM_QUIT, static_cast<uintptr_t>(quitCode_), 0};
    return false;
}

void CWindow::PadButton(int button, bool down) { Post(WM_APP_PAD_BUTTON, static_cast<uintptr_t>(button), down ? 1 : 0); }

void CWindow::PadAxis(int axis, int value)
{
    // a trigger reads 0..32767, as a controller reports it
    if (axis == kPadTriggerLeft || axis == kPadTriggerRight)
        value = value < 0 ? 0 : value;
    Post(WM_APP_PAD_AXIS, static_cast<uintptr_t>(axis), value);
}

intptr_t CWindow::DefProc(uint32_t msg, uintptr_t, intptr_t)
{
    switch (msg) {
    case WM_CLOSE:
        Destroy();
        return 0;
    case WM_NCHITTEST:
        return CursorInClient() ? HTCLIENT : HTCAPTION;
    case WM_NCACTIVATE:
        return 1;
    default:
        return 0;
    }
}

int CWindow::ShowCursor(bool show)
{
    // Calls add up: after two hides the count is -2 and two shows are needed to reach 0 again.
    cursorCount_ += show ? 1 : -1;
    return cursorCount_;
}

// ---- CDisplayDevice ----

void CDisplayDevice::ProvokeLost()
{
    if (Primary())
        Primary()->MarkLost();
    if (BackBuffer())
        BackBuffer()->MarkLost();
}

void CDisplayDevice::KeepPresented(const CPixelSurface& back)
{
    // The kept frame is reused until size or format changes, so a pointer from Presented can go
    // stale at such a change.
    if (!presented_ || presented_->Width() != back.Width() || presented_->Height() != back.Height() ||
        !(presented_->Format() == back.Format()))
        presented_ = std::make_unique<CPixelSurface>(back.Width(), back.Height(), back.Format());
    // Only the visible bytes of each row are copied, without the padding. Reading through the
    // const surface leaves the back buffer's version unchanged.
    for (int y = 0; y < back.Height(); ++y)
        std::memcpy(presented_->Row(y), back.Row(y), static_cast<size_t>(back.Width()) * back.Format().bytesPerPixel);
    ++presentCount_;
}

// ---- CPlatform ----

CPlatform::CPlatform() : files_(std::make_unique<CFileSystem>()) {}

CPlatform::~CPlatform()
{
    if (traceFile_)
        std::fclose(traceFile_);
    // Another platform may have been installed meanwhile; its pointer is left alone.
    if (g_platform == this)
        g_platform = nullptr;
}

// Needs a platform to be set; Exists tells whether one is.
CPlatform& CPlatform::Get() { return *g_platform; }
bool CPlatform::Exists() { return g_platform != nullptr; }
void CPlatform::Set(CPlatform* p) { g_platform = p; }

CFileSystem& CPlatform::Files() { return *files_; }

bool CPlatform::AcquireSingleInstance(const char* name)
{
    return AcquireInstanceLock(files_->ConfigDir(), name);
}

std::string InstanceLockDir(const std::string& configDir, const std::string& gameId)
{
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // Only an absolute path to an existing folder is accepted. The error code form makes a failed
    // lookup count as no folder instead of throwing.
    if (run && *run == '/' && std::filesystem::is_directory(run, ec))
        return WithSlash(run) + gameId + "/";
    return configDir;
}

bool AcquireInstanceLock(const std::string& configDir, const char* name)
{
    // an advisory lock in the config directory: it goes away with the process, however it ends
    static int heldFd = -1;
    // flock belongs to the opened file, so a second open in this process would be refused by its
    // own first lock; the remembered descriptor prevents that.
    if (heldFd >= 0)
        return true;
    CFileSystem fs;
    fs.MakeDirs(configDir);
    std::string path = WithSlash(configDir) + name + ".lock";
    // Without O_CLOEXEC a program started from here would inherit the descriptor and could keep
    // the lock after this process ends.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;   // no lock possible (read-only config): run rather than refuse
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open on purpose: closing it would release the lock.
    heldFd = fd;
    return true;
}

uint32_t CPlatform::RandomSeed()
{
    using namespace std::chrono;
    const uint64_t us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Folds the upper half of the microsecond count into the lower, so both take part in the seed.
    return static_cast<uint32_t>(us ^ (us >> 32));
}

uint32_t CPlatform::WorkClock()
{
    using namespace std::chrono;
    // Wraps after about 49.7 days, so spans of time must be taken as unsigned differences.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CPlatform::SetTraceFile(const std::string& path)
{
    if (traceFile_)
        std::fclose(traceFile_);
    // An empty path turns the trace off, and a file that cannot be opened leaves it off too. An
    // existing file is emptied.
    traceFile_ = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
}

void CPlatform::TraceDetail(const char* sjisText)
{
#ifdef __EMSCRIPTEN__
    // a page has no terminal: its console, which no player reads, takes what a trace file would
    FILE* out = traceFile_ ? traceFile_ : stdout;
#else
    FILE* out = traceFile_;
    if (!out)
        return;
#endif
    std::string u = SjisToUtf8(sjisText ? sjisText : "");
    std::fputs(u.c_str(), out);
    std::fflush(out);
}

void CPlatform::Trace(const char* sjisText) { TraceUtf8(SjisToUtf8(sjisText ? sjisText : "").c_str()); }

void CPlatform::TraceUtf8(const char* utf8Text)
{
    const char* u = utf8Text ? utf8Text : "";
    std::fputs(u, stderr);
    if (traceFile_) {
        std::fputs(u, traceFile_);
        std::fflush(traceFile_);
    }
}

void CPlatform::WakeBy(uint32_t tick)
{
    // the earliest wins; ticks wrap, so compare by difference from now
    uint32_t now = Ticks();
    // With now at 0xFFFFFFF0, a deadline of 0x00000010 is 32 ms away and one of 0xFFFFFFFA is 10
    // ms away, so the second wins although its number is larger.
    if (!wakeAsked_ || int32_t(tick - now) < int32_t(wakeAt_ - now))
        wakeAt_ = tick;
    wakeAsked_ = true;
}

uint32_t CPlatform::TakeWakeWithin(uint32_t cap)
{
    if (!wakeAsked_)
        return cap;
    wakeAsked_ = false;
    // With a cap of 16, a deadline 5 ms ahead gives 5, one 40 ms ahead gives 16 and a passed one
    // gives 0. The request is already forgotten, so a waiter must ask again on its next pass.
    int32_t left = int32_t(wakeAt_ - Ticks());
    return left <= 0 ? 0 : std::min<uint32_t>(cap, uint32_t(left));
}

namespace {
// On Linux a nice value belongs to the thread (its task id), not to the whole process.
#ifdef __EMSCRIPTEN__
// a browser has no task ids; priorities are not the page's to set
id_t ThreadId() { return 0; }
#else
id_t ThreadId() { return static_cast<id_t>(syscall(SYS_gettid)); }
#endif
int ThreadNice() { return getpriority(PRIO_PROCESS, ThreadId()); }
}  // namespace

ThreadPriority RaiseThreadPriority()
{
    sched_param rt{};
    rt.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &rt) == 0)
        return ThreadPriority::RealTime;
    // the best nice value the limits allow, down from -10
    id_t tid = ThreadId();
    int now = ThreadNice();
    // Tries -10, -9 and so on, stopping below the present value; the first one accepted is the
    // strongest allowed.
    for (int nice = -10; nice < now; ++nice)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return ThreadPriority::Raised;
    return ThreadPriority::Normal;
}

ThreadPriority CurrentThreadPriority()
{
    int policy = 0;
    sched_param p{};
    if (pthread_getschedparam(pthread_self(), &policy, &p) == 0 && (policy == SCHED_RR || policy == SCHED_FIFO))
        return ThreadPriority::RealTime;
    return ThreadNice() < 0 ? ThreadPriority::Raised : ThreadPriority::Normal;
}

std::unique_ptr<CPixelSurface> CreateSurface(int width, int height)
{
    CPixelFormat f = CPixelFormat::FromDepth(32);
    // BltFast refuses surfaces of differing formats, so new ones follow the back buffer, or the
    // desktop depth before there is one, or 32 bits without a platform.
    if (g_platform && g_platform->Display().BackBuffer())
        f = g_platform->Display().BackBuffer()->Format();
    else if (g_platform)
        f = CPixelFormat::FromDepth(g_platform->Display().DesktopDepth());
    return std::make_unique<CPixelSurface>(width, height, f);
}
