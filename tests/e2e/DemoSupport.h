// The demo game driven through tamberin-play: a game directory of its own (settings file,
// saves, screenshots, captured audio and trace), runs of input scripts, and checks on what came
// out — pixels at known places, pictures against each other, loudness in time windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Png.h"
#include "tests/support/TestSupport.h"

namespace demo {

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The build directory (the play tool lives in app/main below it) and the demo data in it.
inline std::string BuildDir()
{
    return std::filesystem::path(PlayPath()).parent_path().parent_path().parent_path().string() + "/";
}
// TB_DEMO_DATA names another build's data (the sanitizer build makes none of its own).
inline std::string DataDir()
{
    const char* other = std::getenv("TB_DEMO_DATA");
    return other && *other ? std::filesystem::path(other).string() + "/" : BuildDir() + "demo/data/";
}

// Frames of the logo sequence (1000 + 2700 + 2000 ms) and the title's own crossfade: from here
// on the title takes clicks.
constexpr int kTitleReady = 7000;

// Where the title's buttons are clicked, and the menu bar's items.
struct At2 { int x, y; };
constexpr At2 kTitleStart{300, 354}, kTitleLoad{540, 354}, kTitleSettings{340, 400}, kTitleName{540, 400},
    kTitleExtras{340, 446}, kTitleQuit{540, 446};
constexpr At2 kMenuSave{166, 16}, kMenuLoad{246, 16}, kMenuSettings{326, 16}, kMenuSkip{406, 16},
    kMenuReadSkip{486, 16}, kMenuTitle{566, 16}, kMenuExit{623, 16};
constexpr At2 kChoiceFirst{320, 172}, kChoiceSecond{320, 228};

// Input-script lines.
inline std::string Click(At2 p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n"; }
inline std::string Move(At2 p) { return "move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n"; }
inline std::string Wait(int ms) { return "wait " + std::to_string(ms) + "\n"; }

struct Rgb {
    int r, g, b;
};

inline Rgb At(const CPngImage& img, int x, int y)
{
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    return {p[0], p[1], p[2]};
}

inline bool Near(Rgb a, Rgb b, int tol) { return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol; }

inline std::string Str(Rgb c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Mean absolute channel difference of two pictures over a rectangle (right/bottom exclusive).
inline double MeanDiff(const CPngImage& a, const CPngImage& b, int l = 0, int t = 0, int r = 640, int bt = 480)
{
    if (a.width != b.width || a.height != b.height || a.width == 0)
        return 1e9;
    double sum = 0;
    for (int y = t; y < bt; ++y)
        for (int x = l; x < r; ++x) {
            Rgb p = At(a, x, y), q = At(b, x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * (r - l) * (bt - t));
}

// Writes |a - b| (amplified) as a PNG into the build directory, for looking at a failed comparison.
inline std::string WriteDiff(const CPngImage& a, const CPngImage& b, const std::string& name)
{
    std::string dir = BuildDir() + "e2e-diff/";
    std::filesystem::create_directories(dir);
    CPngImage d;
    d.width = a.width;
    d.height = a.height;
    d.rgba.assign(a.rgba.size(), 255);
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            d.rgba[i + c] = static_cast<uint8_t>(std::min(255, 4 * std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]))));
    WritePngRgba(dir + name, d);
    return dir + name;
}

// A 16-bit PCM WAVE file as written by the audio capture.
struct CWave {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;   // interleaved

    bool Load(const std::string& path)
    {
        std::string b = ReadFileBytes(path);
        if (b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE"))
            return false;
        size_t p = 12;
        auto u32 = [&](size_t o) { return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 | uint32_t(uint8_t(b[o + 3])) << 24; };
        while (p + 8 <= b.size()) {
            uint32_t len = u32(p + 4);
            if (!b.compare(p, 4, "fmt ")) {
                channels = uint8_t(b[p + 10]);
                rate = int(u32(p + 12));
            } else if (!b.compare(p, 4, "data")) {
                size_t n = std::min<size_t>(len, b.size() - p - 8) / 2;
                samples.resize(n);
                std::memcpy(samples.data(), b.data() + p + 8, n * 2);
            }
            p += 8 + len + (len & 1);
        }
        return rate > 0 && channels > 0;
    }
    // Root mean square (full scale 32768) of the samples between two times in ms.
    double Rms(int fromMs, int toMs) const
    {
        if (!rate)
            return 0;
        size_t a = size_t(int64_t(fromMs) * rate / 1000) * channels, z = size_t(int64_t(toMs) * rate / 1000) * channels;
        z = std::min(z, samples.size());
        if (a >= z)
            return 0;
        double s = 0;
        for (size_t i = a; i < z; ++i)
            s += double(samples[i]) * samples[i];
        return std::sqrt(s / double(z - a)) / 32768.0;
    }
    int LengthMs() const { return rate ? int(int64_t(samples.size() / channels) * 1000 / rate) : 0; }
    // The root mean square of the difference of two captures of one rate, as Rms measures it.
    static double DiffRms(const CWave& a, const CWave& b, int fromMs, int toMs)
    {
        CWave d = a;
        size_t n = std::min(a.samples.size(), b.samples.size());
        d.samples.resize(n);
        for (size_t i = 0; i < n; ++i)
            d.samples[i] = static_cast<int16_t>(std::clamp(int(a.samples[i]) - int(b.samples[i]), -32768, 32767));
        return d.Rms(fromMs, toMs);
    }
};

// One player's game: a settings file in its own config directory, its saves, and the outputs
// of each run.
class CDemoGame {
public:
    // Settings keys of the [Config] section that differ from the ones below.
    explicit CDemoGame(std::map<std::string, std::string> overrides = {})
    {
        std::map<std::string, std::string> cfg = {
            {"BgmSwitch", "3"},  {"SESwitch", "3"},  {"VoiceSwitch", "4"},   {"EffectSwitch", "1"},
            {"FullScreen", "0"}, {"TextSpeed", "0"}, {"MovieSwitch", "0"}, {"BalanceSwitch", "1"}};
        for (auto& [k, v] : overrides)
            cfg[k] = v;
        std::string ini = "[Config]\n";
        for (auto& [k, v] : cfg)
            ini += k + "=" + v + "\n";
        ini += "[Path]\nDataPath=" + DataDir() + "\nVoicePath=" + DataDir() + "\nSaveDataPath=" + SaveDir() + "\n";
        std::filesystem::create_directories(d_.Path() + "config");
        std::filesystem::create_directories(SaveDir());
        WriteFileBytes(IniPath(), ini);
    }

    // TB_E2E_KEEP=1 keeps every screenshot in the build directory's e2e-shots/<test>/
    ~CDemoGame()
    {
        const char* keep = std::getenv("TB_E2E_KEEP");
        if (!keep || !*keep || !std::filesystem::exists(d_.Path() + "out"))
            return;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string dst = BuildDir() + "e2e-shots/" + (info ? std::string(info->test_suite_name()) + "." + info->name() : "run") +
                          "/" + std::to_string(++Instances()) + "/";
        std::error_code ec;
        std::filesystem::create_directories(dst, ec);
        std::filesystem::copy(d_.Path() + "out", dst, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive, ec);
    }
    static int& Instances()
    {
        static int n = 0;
        return n;
    }

    std::string SaveDir() const { return d_.Path() + "save/"; }
    std::string IniPath() const { return d_.Path() + "config/Tamberin.ini"; }
    std::string Ini() const { return ReadFileBytes(IniPath()); }
    std::string Out(const std::string& name) const { return d_.Path() + "out/" + name; }
    std::string Dir() const { return d_.Path(); }

    // Runs one input script; returns the exit code. The run's audio and trace replace the last.
    int Play(const std::string& script, const std::string& extra = "")
    {
        std::string in = d_.File("in" + std::to_string(++runs_) + ".txt");
        WriteFileBytes(in, script);
        std::string cmd = PlayPath() + " --data " + Quote(DataDir()) + " --config " + Quote(d_.Path() + "config") +
                          " --save " + Quote(SaveDir()) + " --out " + Quote(d_.Path() + "out") + " --input " + Quote(in) +
                          " --audio " + Quote(d_.File("audio.wav")) + " --trace " + Quote(d_.File("trace.txt")) + " " + extra;
        output_.clear();
        return RunCommand(cmd, &output_);
    }
    const std::string& Output() const { return output_; }
    std::string Trace() const { return ReadFileBytes(d_.File("trace.txt")); }

    CPngImage Shot(const std::string& name) const
    {
        CPngImage img;
        EXPECT_TRUE(ReadPng(Out(name), img)) << "no screenshot " << name;
        if (img.width == 0) {
            img.width = 640;
            img.height = 480;
            img.rgba.assign(size_t(640) * 480 * 4, 0);
        }
        return img;
    }
    CWave Audio() const
    {
        CWave w;
        EXPECT_TRUE(w.Load(d_.File("audio.wav"))) << "no captured audio";
        return w;
    }

private:
    CTempDir d_;
    int runs_ = 0;
    std::string output_;
};

// Expects `img`'s pixel at (x, y) near `want`, naming the screenshot when it is not.
#define EXPECT_PIXEL(img, x, y, want, tol, shot)                                                                   \
    EXPECT_TRUE(::demo::Near(::demo::At(img, x, y), want, tol))                                                     \
        << shot << " at (" << x << "," << y << "): saw " << ::demo::Str(::demo::At(img, x, y)) << " expected " \
        << ::demo::Str(want)

// Expects two pictures to match within a mean difference, writing a diff PNG when they do not.
#define EXPECT_SAME_PICTURE(a, b, tol, name)                                                                   \
    do {                                                                                                       \
        double d_ = ::demo::MeanDiff(a, b);                                                                    \
        EXPECT_LE(d_, tol) << name << ": mean difference " << d_ << ", diff in " << ::demo::WriteDiff(a, b, name ".png"); \
    } while (0)

}  // namespace demo
