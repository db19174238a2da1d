// Speech synthesis for self-voicing: Japanese text read aloud by espeak-ng's library, from
// kana readings (platform/Reading.h), with Latin runs in an English voice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Reading.h"

// The Shift-JIS text spoken into a RIFF WAVE image (16-bit mono PCM at the synthesiser's
// rate). False when there is nothing to say, or no synthesiser or Japanese voice. Main thread
// only; the work is done before it returns, so a headless run stays the same every time.
bool SpeakToWave(const std::string& sjisText, std::string& wave);

// True where the text is handed to the system's own synthesiser, which speaks it by itself
// (the browser's): SpeakBySystem says it, and SpeakToWave makes no wave.
bool SpeechBySystem();
// Hands the text to the system's synthesiser at a volume in hundredths of a decibel (as a
// sound buffer's: the same gain). False where there is none or nothing to say.
bool SpeakBySystem(const std::string& sjisText, int32_t hundredthsDb);
// Whether what SpeakBySystem handed over is still being said.
bool SystemSpeaking();
// Cuts off what the system's synthesiser is saying or has queued; nothing elsewhere.
void StopSystemSpeech();

// What SpeakToWave gives the synthesiser for the text: Latin runs as they are, the Japanese
// runs as their kana readings.
std::vector<SpeechRun> SpeechParts(const std::string& sjisText);
