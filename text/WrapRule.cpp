#include "text/WrapRule.h"

#include <string>

#include "config/GameManifest.h"
#include "text/TextCodes.h"

namespace {
WrapRule g_wrapRule = WrapRule::Bytes;
}

WrapRule GameWrapRule(const std::string& dataDir)
{
    return ReadGameManifest(dataDir).wrapWords ? WrapRule::Words : WrapRule::Bytes;
}

void SetWrapRule(WrapRule rule) { g_wrapRule = rule; }
WrapRule CurrentWrapRule() { return g_wrapRule; }

int WordLength(const uint8_t* ch, bool* lastHangs)
{
    int len = 0;
    bool hangs = false;
    for (const uint8_t* p = ch; IsWordByte(*p);) {
        if (*p == '#') {
            const uint8_t d = p[1];
            if (d == '#' || d == '+') {
                p += 2;
                continue;
            }
            if (d >= '0' && d <= '9') {
                p += (p[2] >= '0' && p[2] <= '9') ? 3 : 2;
                continue;
            }
            if (d == 'P' || d == 'p' || d == 'M' || d == 'm')
                break;   // nothing is written past these
        }
        hangs = IsHangingChar(p, 1);
        ++len;
        ++p;
    }
    if (lastHangs)
        *lastHangs = hangs;
    return len;
}

LineBreak BreakAt(WrapRule rule, int column, const uint8_t* ch, int n, bool afterWord)
{
    if (rule == WrapRule::Words && n == 1) {
        // the blank that ends a full line is left at its end, so the next line starts with a word
        if (ch[0] == ' ' && column >= kLineLimitBytes)
            return LineBreak::Hang;
        if (IsWordByte(ch[0]) && !afterWord && column > 0) {
            bool hangs = false;
            const int len = WordLength(ch, &hangs);
            const int room = kLineLimitBytes + (hangs ? 1 : 0);
            // a word longer than a whole line is broken at the line end as before
            if (column + len > room && len <= room)
                return LineBreak::Before;
        }
    }
    if (column >= kLineLimitBytes)
        return IsHangingChar(ch, n) ? LineBreak::Hang : LineBreak::Before;
    if (column >= kLineLimitBytes - n && IsOpeningBracket(ch, n))
        return LineBreak::Before;
    return LineBreak::None;
}
