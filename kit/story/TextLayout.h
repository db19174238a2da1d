// Follows the message window's line breaking over the story's text commands, so that the
// compiler can warn about text that will not fit the three-line window at the font in use.
#pragma once

#include <string>
#include <string_view>

#include "kit/story/Lexer.h"
#include "text/WrapRule.h"

namespace story {

class CTextLayout {
public:
    static constexpr int kDefaultFont = 2;
    static constexpr int kFonts = 12;

    explicit CTextLayout(WrapRule rule = WrapRule::Bytes) : rule_(rule) {}

    void NewPage();                 // clears the page; the window returns to font 2
    void SelectFont(int index);     // a constant index 0..11
    void Forget();                  // unknown state (a call, a computed font) until the next page
    // One text command (Shift-JIS, text codes in it); warns at `pos` about overflow.
    void Text(std::string_view sjis, Pos pos, CDiagnostics& diag);

    // For joining branches: keep the state that has used more of the page.
    bool FullerThan(const CTextLayout& o) const;

private:
    bool known_ = true;
    bool stopped_ = false;   // after #P / #M nothing more is written on this page
    int line_ = 0, column_ = 0, penX_ = 0, penY_ = 0;
    int font_ = kDefaultFont;
    size_t sourceLen_ = 0;
    bool endsPlus_ = false;
    bool warned_ = false;    // one overflow warning per page is enough
    bool cutWarned_ = false; // and one warning of a cut word
    bool afterWord_ = false;
    WrapRule rule_ = WrapRule::Bytes;
    void _NewLine();
};

}  // namespace story
