// Macros and the character classes of line breaking.
#include <gtest/gtest.h>

#include <string>

#include "platform/Encoding.h"
#include "text/TextCodes.h"

namespace {

std::string Expand(const std::string& utf8, size_t size = 1024)
{
    std::string sjis = Utf8ToSjis(utf8);
    std::string out(size, '\0');
    size_t n = ExpandTextMacros(sjis.c_str(), out.data(), size);
    out.resize(n);
    return SjisToUtf8(out);
}

}  // namespace

TEST(TextMacros, ExpandsNamesCaseInsensitivelyAndLeavesOthers)
{
    SetTextMacro("fn", Utf8ToSjis("山田").c_str());
    SetTextMacro("sn", Utf8ToSjis("太郎").c_str());
    SetTextMacro("nn", nullptr);
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"#fn#snです", "山田太郎です"},
        {"#FN!", "山田!"},
        {"#xxと#nn.", "#xxと."},          // no such macro; "nn" has no value
        {"##fn", "#山田"},                // "##" is no macro name, "#fn" after it is
        {"表#fn", "表山田"},              // 表 ends in 0x5C: the "#" after it still starts a macro
        {"#f", "#f"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Expand(c.in), c.out) << c.in;
    // a lead byte whose trail byte would be "#" is one character, never a macro start
    std::string tricky = "\x81#fn";
    std::string out(16, '\0');
    out.resize(ExpandTextMacros(tricky.c_str(), out.data(), 16));
    EXPECT_EQ(out, "\x81#fn");
}

TEST(TextMacros, ExpansionStopsAtTheBufferWithoutSplittingCharacters)
{
    SetTextMacro("fn", Utf8ToSjis("山田").c_str());
    EXPECT_EQ(Expand("ab#fn", 6), "ab山");   // 5 bytes of room: "ab" + one kanji
    EXPECT_EQ(Expand("あいう", 6), "あい");
}

TEST(TextCodes, HangingAndOpeningSets)
{
    auto hangs = [](const char* utf8) {
        std::string s = Utf8ToSjis(utf8);
        return IsHangingChar(reinterpret_cast<const uint8_t*>(s.data()), int(s.size()));
    };
    auto opens = [](const char* utf8) {
        std::string s = Utf8ToSjis(utf8);
        return IsOpeningBracket(reinterpret_cast<const uint8_t*>(s.data()), int(s.size()));
    };
    for (const char* c : {"。", "、", "」", "』", "）", "ー", "　", "♪", "！", "？", ")", "!", "｡", "､"})
        EXPECT_TRUE(hangs(c)) << c;
    for (const char* c : {"あ", "「", "(", "a", "漢"})
        EXPECT_FALSE(hangs(c)) << c;
    for (const char* c : {"「", "『", "（", "【", "(", "[", "<", "{", "“"})
        EXPECT_TRUE(opens(c)) << c;
    for (const char* c : {"」", "あ", ")", "a"})
        EXPECT_FALSE(opens(c)) << c;
}
