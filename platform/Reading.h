// Readings of Japanese text for the speech synthesiser, whose Japanese voice knows kana only:
// a morphological analyser with its dictionary (MeCab and the IPA dictionary, UTF-8) gives
// each word's reading; numbers are read as Japanese numbers. Without the analyser or its
// dictionary the text is given back as it is (kana still reads; kanji do not).
#pragma once

#include <string>
#include <utility>
#include <vector>

// The katakana reading of UTF-8 Japanese text; punctuation and what has no reading stay.
std::string KanaReading(const std::string& utf8);
// Words the dictionary cannot know (the cast's names), read as given ahead of the analyser:
// pairs of UTF-8 word and its katakana reading. Replaces the words set before.
void SetWordReadings(const std::vector<std::pair<std::string, std::string>>& words);
// The words of a game's readings file: one word and its katakana reading a line, UTF-8,
// separated by blanks or a tab; '#' starts a comment. A missing file sets none. The file is
// read up to 64 KiB: a longer one is cut there.
void LoadWordReadings(const std::string& path);
// A whole number in ASCII digits read in katakana ("25" -> "ニジュウゴ"); very long digit
// strings are read digit by digit.
std::string NumberReading(const std::string& digits);
// True when the analyser and a UTF-8 dictionary were found (tried once).
bool ReadingAnalyserFound();
// The dictionary folder to use from now on ("" for where the system keeps it); tests point
// it at a folder without one.
void UseReadingDictionary(const std::string& dir);

// UTF-8 text cut into what each voice reads: Latin runs (ASCII and full-width letters,
// with the digits, blanks and marks inside a run) for an English voice, the rest as Japanese.
struct SpeechRun {
    bool latin;
    std::string utf8;   // Latin runs in ASCII
};
std::vector<SpeechRun> SplitLatinRuns(const std::string& utf8);
