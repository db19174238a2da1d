/*
 * Lets libvorbisfile decode from a CFileRegion, and turns a processor fault inside a called
 * function into a false result. The callbacks receive the region as their data source and
 * translate its 1 and 0 results into the stdio conventions the library expects. The region must
 * therefore outlive a decoder opened on it. The fault guard uses one handler for the whole process
 * and a separate jump target for each thread.
 */
#include "sound/OggSource.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sound/FileRegion.h"

namespace {

size_t OggRead(void* buffer, size_t size, size_t count, void* source)
{
    auto* r = static_cast<CFileRegion*>(source);
    if (!r || size == 0)
        return 0;
    int64_t want = int64_t(size) * int64_t(count);
    int64_t left = r->Remaining();
    if (want > left)
        want = left;
    // The result counts whole items, as with fread. For size 4 and count 10 with 30 bytes left, 28
    // bytes are read and 7 is returned.
    want -= want % int64_t(size);
    if (want <= 0 || !r->Read(buffer, want))
        return 0;
    return static_cast<size_t>(want) / size;
}

int OggSeek(void* source, ogg_int64_t offset, int origin)
{
    auto* r = static_cast<CFileRegion*>(source);
    // The library finds the end with offset 0, where the region's backward count and the forward
    // count of stdio agree.
    return r && r->Seek(static_cast<int32_t>(offset & 0xFFFFFFFF), origin) ? 0 : -1;
}

int OggClose(void* source)
{
    if (auto* r = static_cast<CFileRegion*>(source))
        r->Seek(0, 0);
    return 0;
}

long OggTell(void* source)
{
    auto* r = static_cast<CFileRegion*>(source);
    return r ? static_cast<long>(r->Tell()) : -1;
}

}  // namespace

const ov_callbacks kOggRegionCallbacks = {OggRead, OggSeek, OggClose, OggTell};

bool OggOpen(CFileRegion& region, OggVorbis_File& vf)
{
    std::memset(&vf, 0, sizeof vf);
    // A failed open cleans up vf itself, so only a successful one needs ov_clear.
    return ov_open_callbacks(&region, &vf, nullptr, 0, kOggRegionCallbacks) >= 0;
}

int ReadOggInfo(CFileRegion& region, WaveFormatEx& format, int64_t& dataBytes)
{
    OggVorbis_File vf;
    if (!OggOpen(region, vf))
        return 0;
    vorbis_info* vi = ov_info(&vf, -1);
    if (!vi || vi->channels < 1 || vi->rate < 1) {
        ov_clear(&vf);
        return 0;
    }
    format = WaveFormatEx{};
    format.formatTag = kWaveFormatPcm;
    format.channels = static_cast<uint16_t>(vi->channels);
    format.samplesPerSec = static_cast<uint32_t>(vi->rate);
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<uint16_t>(vi->channels * 2);
    format.avgBytesPerSec = static_cast<uint32_t>(vi->channels * vi->rate * 2);
    format.extraSize = 0;
    // The total counts frames over all logical streams: 44100 stereo frames are 44100 * 2 * 2 =
    // 176400 bytes. An error is negative and gives 0.
    ogg_int64_t total = ov_pcm_total(&vf, -1);
    dataBytes = total > 0 ? int64_t(total) * vi->channels * 2 : 0;
    // This also runs OggClose, which leaves the region at its start for the next decoder.
    ov_clear(&vf);
    return 1;
}

// ---- fault guard ----

namespace {

// Thread-local, because a jump is valid only on the thread whose stack holds the buffer.
thread_local sigjmp_buf* t_guard = nullptr;
constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[sizeof kGuardedSignals / sizeof kGuardedSignals[0]];

void OnFault(int sig, siginfo_t* info, void* uc)
{
    if (sigjmp_buf* jb = t_guard) {
        t_guard = nullptr;
        siglongjmp(*jb, 1);
    }
    // not ours: hand it to whoever handled it before
    for (size_t k = 0; k < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++k) {
        if (kGuardedSignals[k] != sig)
            continue;
        const struct sigaction& prev = g_previous[k];
        if (prev.sa_flags & SA_SIGINFO) {
            if (prev.sa_sigaction) {
                prev.sa_sigaction(sig, info, uc);
                return;
            }
        } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
            return;
        }
        // There is no earlier handler to call, so the earlier setting is put back and the signal
        // raised under it. SA_NODEFER keeps the signal unblocked here, so raise delivers it at
        // once.
        sigaction(sig, &prev, nullptr);
        raise(sig);
        return;
    }
}

void InstallFaultHandler()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < sizeof kGuardedSignals / sizeof kGuardedSignals[0]; ++k)
        sigaction(kGuardedSignals[k], &sa, &g_previous[k]);
}

}  // namespace

bool CallWithFaultGuard(void (*fn)(void*), void* ctx)
{
    static std::once_flag once;
    // Installed once only: a second pass would save OnFault in g_previous, and an unclaimed fault
    // would then call itself without end.
    std::call_once(once, InstallFaultHandler);
    sigjmp_buf jb;
    sigjmp_buf* outer = t_guard;
    // Zero on the direct call, 1 when OnFault jumps back. The saved outer target lets guarded
    // calls nest. Frames inside fn are dropped without running destructors.
    if (sigsetjmp(jb, 1) != 0) {
        t_guard = outer;
        return false;
    }
    t_guard = &jb;
    fn(ctx);
    t_guard = outer;
    return true;
}
