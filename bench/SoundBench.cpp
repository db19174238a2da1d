// Sound: Ogg streaming throughput (decoding a piece through the controllers' callbacks, and
// playing it through the streaming ring on the virtual clock) and mixing eight buffers, against
// one memcpy of a 32-bit 640x480 frame (bench/BenchCommon.h); "core_share" is the part of one
// core the work takes when the sound plays in real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/BenchCommon.h"
#include "kit/SoundWriter.h"
#include "platform/Audio.h"
#include "platform/headless/HeadlessPlatform.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "sound/DSoundCtrl.h"
#include "sound/OggSource.h"
#include "sound/FileRegion.h"

namespace {

constexpr int kSeconds = 10;
constexpr size_t kPieceBytes = size_t(44100) * 4 * kSeconds;

const std::string& Piece()
{
    static std::string ogg = [] {
        std::string out;
        EncodeOgg(2, 44100, SineWave(2, 44100, 440, 44100 * kSeconds, 10000), 0.4f, out);
        return out;
    }();
    return ogg;
}

std::string ArchivePath()
{
    static std::string path = [] {
        std::string p = "/tmp/tamberin-soundbench.arc";
        CArcWriter w;
        w.Add("bgm00", Piece());
        w.Write(p);
        return p;
    }();
    return path;
}

// The row's counters against one 32-bit frame memcpy, and its share of one core while the
// sound plays in real time (`audioSeconds` of sound per iteration).
void Ratio(benchmark::State& state, std::chrono::steady_clock::time_point t0, double audioSeconds)
{
    const double ns = bench::SinceNs(t0);
    bench::Report(state, ns, int64_t(state.iterations()), bench::FrameMemcpyNs(32), 0);
    if (state.iterations() > 0)
        state.counters["core_share"] = ns / double(state.iterations()) / (audioSeconds * 1e9);
}

// Decoding the whole piece with the controllers' own callbacks over an archive member.
void BM_OggDecodeThroughRegion(benchmark::State& state)
{
    CArcFile arc;
    arc.Open(ArchivePath().c_str());
    std::vector<char> out(kPieceBytes);
    bench::FrameMemcpyNs(32);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        uint32_t size = 0;
        std::unique_ptr<CArcStream> s(arc.OpenMember("bgm00", &size));
        CFileRegion r;
        r.Attach(s.get(), size);
        OggVorbis_File vf;
        OggOpen(r, vf);
        size_t at = 0;
        long n;
        while (at + 4096 <= out.size() && (n = ov_read(&vf, out.data() + at, 4096, 0, 2, 1, nullptr)) > 0)
            at += size_t(n);
        ov_clear(&vf);
        benchmark::DoNotOptimize(out.data());
    }
    Ratio(state, t0, kSeconds);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_OggDecodeThroughRegion)->Unit(benchmark::kMillisecond);

// The streaming path end to end: the piece plays through the ring while the virtual clock runs
// (the worker refills every 250 ms, the mixer follows the clock).
void BM_OggStreamingPlayback(benchmark::State& state)
{
    CPlatform* previous = CPlatform::Exists() ? &CPlatform::Get() : nullptr;
    CHeadlessPlatform platform;
    CPlatform::Set(&platform);
    bench::FrameMemcpyNs(32);
    auto t0 = std::chrono::steady_clock::now();
    {
        CDSoundCtrl ds;
        ds.Create(nullptr);
        CArcFile arc;
        arc.Open(ArchivePath().c_str());
        for (auto _ : state) {
            uint32_t size = 0;
            std::unique_ptr<CArcStream> s(arc.OpenMember("bgm00", &size));
            int slot = ds.LoadSound(s.get(), size, nullptr, 0);
            ds.SetVolume(slot, 0);
            ds.Play(slot, 0);
            for (int ms = 0; ms < kSeconds * 1000; ms += 5)
                platform.Sleep(5);
            ds.Stop(slot);
            ds.DeleteSound(slot);
        }
        Ratio(state, t0, kSeconds);
    }
    CPlatform::Set(previous);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPieceBytes));
}
BENCHMARK(BM_OggStreamingPlayback)->Unit(benchmark::kMillisecond);

// Mixing: eight looping 16-bit stereo buffers (two of them resampled from 22,050 Hz, one panned,
// all at some attenuation) into one second of output.
constexpr int kMixFrames = 44100;

void BM_MixEightBuffers(benchmark::State& state)
{
    CHeadlessPlatform platform;
    CAudioDevice& dev = *platform.Audio();
    std::vector<std::unique_ptr<CAudioBuffer>> bufs;
    for (int i = 0; i < 8; ++i) {
        uint32_t rate = i < 2 ? 22050 : 44100;
        std::unique_ptr<CAudioBuffer> b;
        dev.CreateBuffer(rate * 4, MakePcmFormat(2, rate, 16), &b);
        void *p1, *p2;
        uint32_t n1, n2;
        b->Lock(0, 0, &p1, &n1, &p2, &n2, kAudioLockEntireBuffer);
        auto sine = SineWave(2, int(rate), 200.0 + 50 * i, int(rate), 4000);
        std::memcpy(p1, sine.data(), n1);
        b->Unlock(p1, n1, nullptr, 0);
        b->SetVolume(-100 * i);
        if (i == 3)
            b->SetPan(-2000);
        b->Play(kAudioPlayLooping);
        bufs.push_back(std::move(b));
    }
    std::vector<int16_t> out(size_t(kMixFrames) * 2);
    bench::FrameMemcpyNs(32);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int at = 0; at < kMixFrames; at += 1024)
            dev.Mix(out.data() + size_t(at) * 2, std::min(1024, kMixFrames - at));
        benchmark::DoNotOptimize(out.data());
    }
    Ratio(state, t0, double(kMixFrames) / 44100);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMixFrames) * 4 * 8);
}
BENCHMARK(BM_MixEightBuffers)->Unit(benchmark::kMicrosecond);

}  // namespace
