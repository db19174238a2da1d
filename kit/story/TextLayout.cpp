/*
 * Walks a pen over one page of Shift-JIS text as the message window would and warns where the text
 * does not fit. Position, font and bytes used carry over from one Text call to the next, until
 * NewPage resets all but the wrap rule. Once the state is unknown, through Forget or a font index
 * out of range, Text does nothing until the next NewPage.
 */
#include "kit/story/TextLayout.h"

#include "platform/Encoding.h"
#include "text/WrapRule.h"

namespace story {

namespace {

struct FontRow {
    int h, advance, lineHeight;
};
const FontRow kFontRows[CTextLayout::kFonts] = {
    {12, 12, 18}, {16, 16, 22}, {20, 20, 26}, {22, 22, 28}, {24, 24, 30}, {28, 28, 34},
    {32, 32, 38}, {36, 36, 42}, {40, 40, 46}, {44, 44, 50}, {48, 48, 54}, {52, 52, 58},
};
// In pixels. At font 2, lines start at 0, 26 and 52, and the third ends at 72, so three fit; at
// font 4 the third would end at 60 + 24 = 84, so only two do.
constexpr int kTextWidth = 544, kTextHeight = 80;
constexpr int kLines = 3;
constexpr size_t kSourceLimit = 1023;
constexpr int kMacroBytes = 12;       // a hero name may take up to 12 bytes

}  // namespace

void CTextLayout::NewPage()
{
    const WrapRule rule = rule_;
    *this = CTextLayout();
    rule_ = rule;
}

void CTextLayout::SelectFont(int index)
{
    if (index >= 0 && index < kFonts)
        font_ = index;
    else
        known_ = false;
}

void CTextLayout::Forget() { known_ = false; }

bool CTextLayout::FullerThan(const CTextLayout& o) const
{
    // Unknown ranks as fuller than known, so a join that keeps the fuller state also keeps the
    // doubt.
    if (!known_ || !o.known_)
        return !known_;
    if (penY_ != o.penY_)
        return penY_ > o.penY_;
    return penX_ > o.penX_ || sourceLen_ > o.sourceLen_;
}

void CTextLayout::_NewLine()
{
    ++line_;
    column_ = 0;
    penX_ = 0;
    penY_ += kFontRows[font_].lineHeight;
}

void CTextLayout::Text(std::string_view sjis, Pos pos, CDiagnostics& diag)
{
    if (!known_ || stopped_ || warned_)
        return;
    // the window expands the hero-name macros before it lays the text out
    std::string text;
    for (size_t i = 0; i < sjis.size(); ++i) {
        uint8_t c = uint8_t(sjis[i]);
        if (IsSjisLead(c) && i + 1 < sjis.size()) {
            text.append(sjis.substr(i, 2));
            ++i;
            continue;
        }
        if (c == '#' && i + 2 < sjis.size()) {
            std::string m = Lower(sjis.substr(i + 1, 2));
            // The real names are not known here, so each of these two macros is measured at its
            // longest: six two-byte characters.
            if (m == "fn" || m == "sn") {
                for (int k = 0; k < kMacroBytes / 2; ++k)
                    text += "\x82\x60";
                i += 2;
                continue;
            }
            if (m == "nn") {
                i += 2;
                continue;
            }
        }
        text += char(c);
    }
    // A new command starts a new line unless the last one ended in "#+". When a wrap or hang has
    // just opened a line and nothing stands on it, that line is used instead of leaving it blank.
    if (sourceLen_ != 0 && !endsPlus_ && (column_ != 0 || line_ == 0))
        _NewLine();
    bool wasEmpty = sourceLen_ == 0;
    sourceLen_ += text.size();
    if (!text.empty() || wasEmpty)
        endsPlus_ = text.size() >= 2 && text.compare(text.size() - 2, 2, "#+") == 0;
    bool warned = false;
    // Counts bytes after macro expansion, summed over the page: 1023 passes, 1024 warns.
    if (sourceLen_ > kSourceLimit) {
        diag.Warning(pos, "the page's text is longer than 1023 bytes; start a new page");
        warned = warned_ = true;
    }
    const FontRow& f = kFontRows[font_];
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = uint8_t(text[i]);
        size_t n = 1;
        if (IsSjisLead(c)) {
            n = i + 1 < text.size() ? 2 : 1;
        } else if (c == '#' && i + 1 < text.size()) {
            char d = text[i + 1];
            if (d == '#' || d == '+') {
                i += 2;
                continue;
            }
            // A digit code is skipped as three bytes and takes no width. If the text ends sooner,
            // i passes the end and the loop stops.
            if (d >= '0' && d <= '9') {
                i += 3;
                continue;
            }
            if (d == 'P' || d == 'p' || d == 'M' || d == 'm') {
                stopped_ = true;
                return;
            }
        }
        std::string_view ch(text.data() + i, n);
        const uint8_t* at = reinterpret_cast<const uint8_t*>(text.c_str()) + i;
        const LineBreak brk = BreakAt(rule_, column_, at, int(n), afterWord_);
        const bool hangs = brk == LineBreak::Hang;
        if (brk == LineBreak::Before) {
            if (rule_ == WrapRule::Bytes && afterWord_ && n == 1 && IsWordByte(at[0]) && !cutWarned_ && !warned) {
                // name the word as the window will show it cut
                size_t start = i;
                // Widens from the break in both directions: for "see window" broken before the d,
                // i is 7, start becomes 4 and end 10, which names "window".
                while (start > 0 && IsWordByte(uint8_t(text[start - 1])))
                    --start;
                size_t end = i;
                while (end < text.size() && IsWordByte(uint8_t(text[end])))
                    ++end;
                diag.Warning(pos, "the word '" + text.substr(start, end - start) +
                                      "' is cut at the end of a line; \"Wrap=words\" under [Text] in game.ini "
                                      "keeps words whole");
                cutWarned_ = true;
            }
            _NewLine();
        }
        // A full-width space at the start of any line but the first takes no room. column_ stays
        // 0, so a run of them is skipped entirely.
        if (line_ > 0 && column_ == 0 && ch == "\x81\x40") {
            i += 2;
            continue;
        }
        // At font 2 a two-byte character takes 20 pixels and a single byte 10, so 27 full-width
        // characters reach 540 and a 28th would pass 544.
        int width = n == 2 ? f.advance : f.advance / 2;
        if (!warned) {
            if (line_ >= kLines || penY_ + f.h > kTextHeight) {
                diag.Warning(pos, "text overflows the message window: more than " +
                                      std::to_string(line_ >= kLines ? kLines : line_) + " lines at font " +
                                      std::to_string(font_));
                warned = true;
            } else if (penX_ + width > kTextWidth) {
                diag.Warning(pos, "text line is wider than the message window at font " + std::to_string(font_));
                warned = true;
            }
            // Carries the warning over to later calls, which then return at once; the rest of this
            // text is still walked, without further overflow warnings.
            warned_ = warned;
        }
        // A hanging character stays at the end of the current line; its width is not added,
        // because the pen moves on to the next line.
        if (hangs) {
            _NewLine();
        } else {
            penX_ += width;
            column_ += int(n);
        }
        // Kept between calls, so a word carried on after "#+" still counts as one word.
        afterWord_ = n == 1 && IsWordByte(at[0]);
        i += n;
    }
}

}  // namespace story
