// Writers of the sound members the engine plays: RIFF WAVE (PCM) and Ogg Vorbis. Used by tests
// as fixture writers and by the demo build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One RIFF chunk: tag, little-endian length, bytes, and the pad byte after an odd length
// (padOdd false leaves it out, as some writers do).
std::string RiffChunk(std::string_view tag, std::string_view bytes, bool padOdd = true);
// The 16-byte PCM "fmt " body.
std::string WaveFormatBody(int channels, int rate, int bits, int formatTag = 1);
// "RIFF" length "WAVE" followed by the given chunks (already built with RiffChunk).
std::string RiffWave(std::string_view chunks);
// A plain PCM WAVE file: "fmt " then "data".
std::string BuildWave(int channels, int rate, int bits, std::string_view pcm);
std::string BuildWave16(int channels, int rate, const std::vector<int16_t>& interleaved);

// Reads a PCM WAVE file back (the first "fmt " and "data" chunks). False when it is not one.
struct WaveData {
    int channels = 0, rate = 0, bits = 0;
    std::string pcm;
    std::vector<int16_t> Samples16() const;   // 16-bit data as samples
};
bool ParseWave(std::string_view file, WaveData& out);

// Encodes 16-bit interleaved PCM as Ogg Vorbis (quality -0.1..1). False when the encoder is
// not available or fails.
bool EncodeOgg(int channels, int rate, const std::vector<int16_t>& interleaved, float quality, std::string& out);
bool HaveOggEncoder();

// Test signals: a sine (amplitude 0..32767) and a ramp that never repeats a value for 65,536
// frames (so a gap or repeat in playback shows).
std::vector<int16_t> SineWave(int channels, int rate, double hz, int frames, int amplitude);
std::vector<int16_t> CountingSamples(int channels, int frames, int first = 0);
