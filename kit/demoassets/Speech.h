// Spoken voices for the demo: the text of every voice member and the speech synthesiser that says it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a speaker sounds: the synthesiser's voice (language and variant), pitch 0..99, speed in
// words per minute, and a gain in decibels applied after the level is evened out.
struct SpeechVoice {
    const char* voice;
    int pitch;
    int speed;
    float gainDb;
};

extern const SpeechVoice kSystemVoice;

// The kana text a voice member says (system voices by name, story voices prefix + number).
std::string SpokenText(const std::string& name);

// True when the synthesiser (espeak-ng) can be run.
bool SpeechAvailable();
// Says text in the given voice: 16-bit mono samples at rate. False when the synthesiser is missing
// or fails.
bool Speak(const std::string& text, const SpeechVoice& voice, std::vector<int16_t>& pcm, int& rate);

// One warning per run on standard error.
void WarnOnce(const std::string& message);
