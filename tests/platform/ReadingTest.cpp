// Readings given to the synthesiser: kana for labels, a name plate line and numbers, Latin runs
// apart for the English voice.
#include <gtest/gtest.h>

#include "platform/Encoding.h"
#include "platform/Reading.h"
#include "platform/Speech.h"
#include "tests/support/TestSupport.h"

namespace {
// Flattens the speech runs into one string, such as "en:BGM|ja:オンリョウ|", so that a single
// comparison covers the language, text and order of the runs. SpeechParts takes Shift-JIS, hence
// the conversion.
std::string Parts(const std::string& utf8)
{
    std::string s;
    for (const SpeechRun& r : SpeechParts(Utf8ToSjis(utf8)))
        s += std::string(r.latin ? "en:" : "ja:") + r.utf8 + "|";
    return s;
}
}  // namespace

TEST(Reading, NumbersReadAsJapaneseNumbers)
{
    // Covers the sound changes (サンビャク, ロッピャク, ハッセン), イチ being spoken before マン but not before a
    // lone セン, silent zeros as in 2027, leading zeros dropped, and a value too large for 32 bits.
    const struct {
        const char* digits;
        const char* kana;
    } cases[] = {
        {"0", "ゼロ"},           {"7", "ナナ"},           {"10", "ジュウ"},         {"25", "ニジュウゴ"},
        {"100", "ヒャク"},       {"300", "サンビャク"},   {"608", "ロッピャクハチ"}, {"800", "ハッピャク"},
        {"1000", "セン"},        {"3000", "サンゼン"},    {"8000", "ハッセン"},     {"2027", "ニセンニジュウナナ"},
        {"10000", "イチマン"},   {"10000000", "イッセンマン"}, {"120000", "ジュウニマン"},
        {"100000000", "イチオク"}, {"1000000000000", "イッチョウ"}, {"007", "ナナ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberReading(c.digits), c.kana) << c.digits;
}

TEST(Reading, LatinRunsAreCutOutForTheEnglishVoice)
{
    // Digits join a Latin run only beside letters: F1 is English, 25 stays Japanese. Punctuation
    // is kept inside a run but not at its end, so "!" goes to the Japanese side. Full-width
    // letters come out as plain ones.
    const struct {
        const char* text;
        const char* runs;
    } cases[] = {
        {"Tamberin Demo", "en:Tamberin Demo|"},
        {"BGM音量", "en:BGM|ja:音量|"},
        {"ＯＫ", "en:OK|"},
        {"「Hello, world!」と言った", "ja:「|en:Hello, world|ja:!」と言った|"},
        {"F1キー", "en:F1|ja:キー|"},
        {"25日", "ja:25日|"},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const SpeechRun& r : SplitLatinRuns(c.text))
            got += std::string(r.latin ? "en:" : "ja:") + r.utf8 + "|";
        EXPECT_EQ(got, c.runs) << c.text;
    }
}

TEST(Reading, WordsGoToTheSynthesiserAsKana)
{
    if (!ReadingAnalyserFound())
        GTEST_SKIP() << "no morphological analyser with a UTF-8 dictionary on this machine";
    // Particles keep their spelling, ヲ and ヘ, and 5日 is read as number plus ニチ.
    const struct {
        const char* text;
        const char* spoken;
    } cases[] = {
        {"設定", "ja:セッテイ|"},
        {"終了", "ja:シュウリョウ|"},
        {"戻る", "ja:モドル|"},
        {"再開", "ja:サイカイ|"},
        {"音量", "ja:オンリョウ|"},
        {"設定画面", "ja:セッテイガメン|"},
        // a name plate line as the page is read: the name, "、", the words in their brackets
        {"千歳、「海辺を探そう」", "ja:チトセ、「ウミベヲサガソウ」|"},
        {"大晦日まで、あと5日。", "ja:オオミソカマデ、アトゴニチ。|"},
        {"２０２７年", "ja:ニセンニジュウナナネン|"},
        {"十二月二十五日。", "ja:ジュウニガツニジュウゴニチ。|"},
        {"BGM音量 最大", "en:BGM|ja:オンリョウ サイダイ|"},
        {"Tamberin Demoへようこそ", "en:Tamberin Demo|ja:ヘヨウコソ|"},
        {"はじめから", "ja:ハジメカラ|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parts(c.text), c.spoken) << c.text;

    // names the dictionary reads otherwise are read as the game gives them
    EXPECT_EQ(Parts("澄香、「……あ、湊太君。おはよう」"), "ja:キヨシコウ、「……ア、ミナトフトシクン。オハヨウ」|");
    CTempDir dir;
    // Mixes the accepted forms: tab or spaces between word and reading, CRLF, blank lines and #
    // comments, plus a word with no reading. 湊太 and 湊 are both listed, and the longer must win in
    // 湊太君.
    ASSERT_TRUE(WriteFileBytes(dir.File("readings.txt"), "# the cast\n澄香\tスミカ\r\n\n湊太  ソウタ # the hero\n湊 ミナト\nlonely\n"));
    LoadWordReadings(dir.File("readings.txt"));
    EXPECT_EQ(Parts("澄香、「……あ、湊太君。おはよう」"), "ja:スミカ、「……ア、ソウタクン。オハヨウ」|");
    // Loading replaces the earlier list, so a missing file brings back the dictionary's readings.
    LoadWordReadings(dir.File("missing.txt"));
    EXPECT_EQ(Parts("澄香、「……あ、湊太君。おはよう」"), "ja:キヨシコウ、「……ア、ミナトフトシクン。オハヨウ」|");
}

// Without the dictionary the text goes on as it is, its numbers still read.
TEST(Reading, AMissingDictionaryLeavesTheText)
{
    // The chosen dictionary outlasts this test. The checks are EXPECTs, so a failure still reaches
    // the last line, which sets it again.
    UseReadingDictionary("/nonexistent/dictionary");
    EXPECT_FALSE(ReadingAnalyserFound());
    EXPECT_EQ(KanaReading("設定は25"), "設定はニジュウゴ");
    EXPECT_EQ(Parts("OK、設定"), "en:OK|ja:、設定|");
    UseReadingDictionary("");
}
