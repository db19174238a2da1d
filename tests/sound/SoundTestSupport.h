// Fixtures of the sound tests: a headless platform whose trace goes to a file, archives of
// sound members built in the test, and helpers to run virtual time and read the captured mix.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <ogg/ogg.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/SoundWriter.h"
#include "platform/Audio.h"
#include "resource/ArcFile.h"
#include "resource/ArcWriter.h"
#include "tests/support/TestSupport.h"

class SoundFixture : public ::testing::Test {
protected:
    SoundFixture() : scope_(dir_)
    {
        tracePath_ = dir_.File("trace.txt");
        scope_.Platform().SetTraceFile(tracePath_);
    }
    ~SoundFixture() override { scope_.Platform().SetTraceFile(""); }

    CHeadlessPlatform& Platform() { return scope_.Platform(); }
    CAudioDevice& Audio() { return *scope_.Platform().Audio(); }
    const CTempDir& Dir() const { return dir_; }

    // Trace text written so far (UTF-8).
    std::string Traces() { return ReadFileBytes(tracePath_); }
    bool Traced(const std::string& utf8) { return Traces().find(utf8) != std::string::npos; }
    void ClearTraces() { Platform().SetTraceFile(tracePath_); }

    // Writes an archive of the given members into the temp dir and returns its path.
    std::string WriteArchive(const std::string& name, const std::map<std::string, std::string>& members)
    {
        CArcWriter w;
        for (auto& [n, bytes] : members)
            EXPECT_TRUE(w.Add(n, bytes)) << w.Error();
        std::string path = dir_.File(name);
        EXPECT_TRUE(w.Write(path)) << w.Error();
        return path;
    }

    // Advances the virtual clock in 1 ms frames (as the frame loop does), calling `each` per frame.
    template <class F>
    void Run(uint32_t ms, F each)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            Platform().Sleep(1);
            each();
        }
    }
    void Run(uint32_t ms)
    {
        Run(ms, [] {});
    }

    // Starts capturing into a file of the temp dir; Captured() stops and reads it.
    void StartCapture() { ASSERT_TRUE(Audio().StartCapture(dir_.File("capture.wav"))); }
    std::vector<int16_t> Captured()
    {
        Audio().StopCapture();
        WaveData w;
        EXPECT_TRUE(ParseWave(ReadFileBytes(dir_.File("capture.wav")), w));
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, 44100);
        return w.Samples16();
    }

private:
    CTempDir dir_;
    CHeadlessScope scope_;
    std::string tracePath_;
};

// Index of the first stereo frame with a non-zero sample, or -1.
inline long FirstSound(const std::vector<int16_t>& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i])
            return long(i / 2);
    return -1;
}

// The counting test signal of `frames` stereo frames starting at `first`, as WAVE bytes.
inline std::string CountingWave(int frames, int first) { return BuildWave16(2, 44100, CountingSamples(2, frames, first)); }

// An Ogg stream whose last page claims `claimedSamples` (its granule position rewritten, the
// page's checksum made good again), as a damaged or badly written file does.
inline std::string WithClaimedLength(std::string ogg, int64_t claimedSamples)
{
    size_t last = ogg.rfind("OggS");
    if (last == std::string::npos || ogg.size() - last < 27)
        return ogg;
    auto* page = reinterpret_cast<unsigned char*>(&ogg[last]);
    for (int k = 0; k < 8; ++k)
        page[6 + k] = static_cast<unsigned char>(uint64_t(claimedSamples) >> (8 * k));
    long header = 27 + page[26];
    ogg_page og;
    og.header = page;
    og.header_len = header;
    og.body = page + header;
    og.body_len = static_cast<long>(ogg.size() - last) - header;
    ogg_page_checksum_set(&og);
    return ogg;
}

// Bytes the heap holds now (ordinary and mapped blocks); 0 where the allocator does not say
// (under a sanitizer).
inline int64_t HeapInUse()
{
    struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}
inline bool HeapIsMeasured() { return HeapInUse() > 0; }
