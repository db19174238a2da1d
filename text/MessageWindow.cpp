/*
 * Keeps one page of story text as bytes and draws it glyph by glyph onto a colour-keyed layer over
 * the window frame. ShowText appends to sourceText; TickText then reads tokens from readPos,
 * breaks lines, stores characters in pageLines and blends them onto textLayer until a wait, a
 * pause or the end. So sourceText drives the writing, while pageLines holds the result that
 * RedrawPage and NewPage work from. Glyph drawing passes through shared state: _RenderGlyph fills
 * coverage_, and the blend after it reads coverage_, fontIndex and currentSlot_. A text-only
 * window runs the same path without layers.
 */
#include "text/MessageWindow.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Encoding.h"
#include "platform/Fonts.h"
#include "platform/PixelSurface.h"
#include "platform/Platform.h"
#include "text/GlyphBlend.h"
#include "text/TextCodes.h"
#include "text/WrapRule.h"

// The scratch of a row is six times w by three times h, because a full-width glyph is two w wide
// and is drawn at triple size. Row 2 has w 10 and h 20, so a 60 x 60 scratch reduces to 20 x 20
// counts.
const TextFontRow kTextFonts[kTextFontCount] = {
    {6, 12, 12, 18, 36, 36},     {8, 16, 16, 22, 48, 48},     {10, 20, 20, 26, 60, 60},
    {11, 22, 22, 28, 66, 66},    {12, 24, 24, 30, 72, 72},    {14, 28, 28, 34, 84, 84},
    {16, 32, 32, 38, 96, 96},    {18, 36, 36, 42, 108, 108},  {20, 40, 40, 46, 120, 120},
    {22, 44, 44, 50, 132, 132},  {24, 48, 48, 54, 144, 144},  {26, 52, 52, 58, 156, 156},
};

namespace {

// "ＭＳ ゴシック"
const char kGothicFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

constexpr int kFrameSlot = 7;
constexpr int kFrameX = 4, kFrameY = 346;
constexpr int kTextOffsetX = 48, kTextOffsetY = 46;   // text layer over the frame picture
constexpr int kNameOffsetX = 48, kNameOffsetY = 8;    // name layer over the frame picture
// Milliseconds each icon frame stays, indexed by iconFrame; one full round takes 3400.
constexpr uint32_t kIconDelays[9] = {500, 500, 500, 500, 100, 400, 100, 400, 400};

uint32_t Now() { return CPlatform::Get().Ticks(); }

// Passes null through, so a text-only window reaches _BlendGlyph with no destination and draws
// nothing.
CPixelSurface* SurfaceOf(CSprite* s) { return s ? s->GetSurface() : nullptr; }

// A blank, colour-keyed layer: black as a new surface is (which the key makes transparent),
// so its memory is not touched until text is drawn on it.
CSprite* NewLayer(int w, int h, int x, int y)
{
    // Null comes back only when the sprite itself cannot be made; one whose blank surface failed
    // is still placed and returned. The window deletes its layers in the destructor.
    CSprite* s = NewSprite(0);
    if (!s)
        return nullptr;
    if (s->CreateBlank(Size{w, h}, 1))
        s->SetColorKeyCorner(0);
    s->x = x;
    s->y = y;
    return s;
}

bool IsFullWidthSpace(const uint8_t* ch, int n) { return n == 2 && ch[0] == 0x81 && ch[1] == 0x40; }

// A lead byte right before the terminator counts as one byte, so a walk over the string cannot
// step past its end.
int CharBytes(const uint8_t* p) { return (IsSjisLead(p[0]) && p[1]) ? 2 : 1; }

int ClampSpeed(int speed) { return std::clamp(speed, 0, 4); }

}  // namespace

CMessageWindow::CMessageWindow(bool textOnly) : textOnly_(textOnly)
{
    if (!textOnly_) {
        if (g_screen) {
            g_screen->CreateLayer(kFrameSlot, "sg022", false, kFrameX, kFrameY, false);
            frame_ = g_screen->layers[kFrameSlot];
        }
        textLayer = NewLayer(kTextAreaRect.Width(), kTextAreaRect.Height(), kTextAreaRect.left, kTextAreaRect.top);
        nameLayer = NewLayer(kNameRect.Width(), kNameRect.Height(), kNameRect.left, kNameRect.top);
        textShadow = nameShadow = true;
        _SetSlot(kSlotShadow, 8, 8, 8, true);
        icon = NewSprite(1);
        if (icon)
            icon->Load("sg023", false, kIconRect.left, kIconRect.top, true, 0);
        CSprite* f = Frame();
        windowRect = {kFrameX, kFrameY, kFrameX + (f ? f->width : 0), kFrameY + (f ? f->height : 0)};
        // Comes after windowRect is set, because hiding the window marks that rectangle dirty.
        SetWindowVisible(false);
    }
    SelectFont(2);
    _SetSlot(kSlotText, 255, 255, 255, true);
    _SetSlot(kSlotName, 255, 255, 255, true);
    textState = kTextFinished;
    charDelay = 50;
    autoText = false;
}

CMessageWindow::~CMessageWindow()
{
    _CloseChoices();
    DeleteSprite(textLayer);
    DeleteSprite(nameLayer);
    DeleteSprite(icon);
    // the frame belongs to the compositor's slot; the story empties the slots it used
}

// The compositor may empty or refill the slot at any time, so the remembered pointer is only
// compared with the slot's present content and is given out while both still agree. Callers must
// be ready for null.
CSprite* CMessageWindow::Frame() const
{
    if (!frame_ || !g_screen || g_screen->layers[kFrameSlot] != frame_)
        return nullptr;
    return frame_;
}

// ---- colours ----

void CMessageWindow::_SetSlot(int slot, uint8_t r, uint8_t g, uint8_t b, bool force)
{
    // A depth of 0 marks a slot that has not been packed yet, so it is filled in even when the
    // colour asked for equals the stored one.
    ColorSlot& s = slots_[slot];
    if (!force && s.depth != 0 && s.r == r && s.g == g && s.b == b)
        return;
    s.r = r;
    s.g = g;
    s.b = b;
    // A one-pixel surface is made just to learn the pixel format that new surfaces have now; its
    // depth is stored so that _Packed can tell when the packed value no longer fits.
    std::unique_ptr<CPixelSurface> probe = CreateSurface(1, 1);
    s.depth = probe->Format().depth;
    s.packed = probe->Format().Pack(r, g, b);
}

uint32_t CMessageWindow::_Packed(int slot, const CPixelSurface* dest)
{
    // Repacks only when the destination's depth differs from the one the slot was packed for, so
    // drawing many glyphs on the same layer costs one comparison each.
    ColorSlot& s = slots_[slot];
    if (dest && dest->Format().depth != s.depth) {
        s.depth = dest->Format().depth;
        s.packed = dest->Format().Pack(s.r, s.g, s.b);
    }
    return s.packed;
}

void CMessageWindow::SetTextColor(uint8_t r, uint8_t g, uint8_t b, bool force) { _SetSlot(kSlotText, r, g, b, force); }
void CMessageWindow::SetNameColor(uint8_t r, uint8_t g, uint8_t b, bool force) { _SetSlot(kSlotName, r, g, b, force); }
void CMessageWindow::SetShadowColor(uint8_t r, uint8_t g, uint8_t b) { _SetSlot(kSlotShadow, r, g, b, false); }

void CMessageWindow::GetTextColor(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    r = slots_[kSlotText].r;
    g = slots_[kSlotText].g;
    b = slots_[kSlotText].b;
}

void CMessageWindow::GetShadowColor(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    r = slots_[kSlotShadow].r;
    g = slots_[kSlotShadow].g;
    b = slots_[kSlotShadow].b;
}

void CMessageWindow::GetNameColor(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    r = slots_[kSlotName].r;
    g = slots_[kSlotName].g;
    b = slots_[kSlotName].b;
}

// ---- fonts and glyphs ----

void CMessageWindow::SelectFont(int index)
{
    // rows above the table are not defined; they leave the font as it is
    if (index == fontIndex || index < 0 || index >= kTextFontCount)
        return;
    const TextFontRow& row = kTextFonts[index];
    fontIndex = index;
    // Height and width are tripled to match the 3x3 blocks that ComputeCoverage counts. The two
    // buffers below must be resized together with the font, since both are addressed with this
    // row's dimensions.
    font_ = CPlatform::Get().Fonts().CreateFont(kGothicFace, 3 * row.h, 3 * row.w);
    scratch_.assign(static_cast<size_t>(row.scratchW) * row.scratchH, 0);
    coverage_.assign(static_cast<size_t>(2 * row.w) * row.h, 0);
    advance_ = row.advance;
    lineHeight_ = row.lineHeight;
}

void CMessageWindow::_RenderGlyph(const uint8_t* ch, int n)
{
    const TextFontRow& row = kTextFonts[fontIndex];
    // a page draws the same few characters again and again (and whole again for the backlog
    // and each finished page): each is rendered once per font row, for every window (the face
    // is the one the font device finds, the same all through the program)
    const uint32_t code = uint32_t(fontIndex) << 17 | uint32_t(font_ ? 1 : 0) << 16 | uint32_t(ch[0]) << 8 |
                          (n == 2 ? ch[1] : 0);
    // The key packs the font row, whether a font exists, and the two character bytes: "a" (0x61)
    // in row 2 with a font gives 0x56100. Because the row is part of the key, a stored block has
    // the size coverage_ needs. The map is per thread and so needs no lock.
    thread_local std::unordered_map<uint32_t, std::vector<uint8_t>> glyphs;
    if (auto it = glyphs.find(code); it != glyphs.end()) {
        coverage_ = it->second;
        return;
    }
    // Coverage counts non-zero pixels, so the scratch starts empty for each glyph; without a font
    // it stays empty and the glyph comes out blank.
    std::fill(scratch_.begin(), scratch_.end(), 0);
    if (font_)
        CPlatform::Get().Fonts().DrawChar(font_, ch[0], n == 2 ? ch[1] : 0, scratch_.data(), row.scratchW,
                                          row.scratchH, row.scratchW, 0, 0);
    ComputeCoverage(scratch_.data(), row.scratchW, row.w, row.h, coverage_.data());
    // A full cache is emptied as a whole. The current glyph is already in coverage_ at this point,
    // so it is not lost.
    if (glyphs.size() >= kGlyphCacheSize)
        glyphs.clear();
    glyphs.emplace(code, coverage_);
}

// Draws whatever _RenderGlyph left in coverage_, in the colour of currentSlot_; both must be set
// for this glyph first.
void CMessageWindow::_BlendGlyph(CPixelSurface* dest, int x, int y, const CPixelSurface* source, int sx, int sy)
{
    if (!dest)
        return;
    const TextFontRow& row = kTextFonts[fontIndex];
    BlendCoverage(*dest, x, y, source, sx, sy, coverage_.data(), 2 * row.w, row.h, _Packed(currentSlot_, dest));
}

void CMessageWindow::_DrawGlyphWithShadow(CPixelSurface* dest, int x, int y, const CPixelSurface* source, int sx,
                                          int sy, bool shadow, int restoreSlot)
{
    // The shadow goes first, two pixels right and down, and the text covers it. The source
    // position moves by the same two pixels, so edges mix with the picture that lies beneath them.
    // The text's own soft edges mix with that picture too, not with the shadow already drawn.
    if (shadow) {
        currentSlot_ = kSlotShadow;
        _BlendGlyph(dest, x + 2, y + 2, source, sx + 2, sy + 2);
    }
    currentSlot_ = restoreSlot;
    _BlendGlyph(dest, x, y, source, sx, sy);
}

// Draws in the colour currentSlot_ holds at the call, without a shadow, and leaves the page's pen
// and column alone.
void CMessageWindow::DrawString(const char* text, CSprite* source, int sourceX, int sourceY, CSprite* destination,
                                int x, int y)
{
    if (!text)
        return;
    CPixelSurface* dest = SurfaceOf(destination);
    const CPixelSurface* src = SurfaceOf(source);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        int n = CharBytes(p);
        _RenderGlyph(p, n);
        _BlendGlyph(dest, x, y, src, sourceX, sourceY);
        int step = n == 2 ? advance_ : advance_ / 2;
        x += step;
        sourceX += step;
        p += n;
    }
}

// ---- writing ----

void CMessageWindow::ShowText(const char* text)
{
    char work[kSourceTextSize];
    size_t len = ExpandTextMacros(text, work, sizeof work);
    size_t have = std::strlen(sourceText);
    if (have == 0) {
        std::memcpy(sourceText, work, len + 1);
    } else {
        // A text added to a page starts a new line unless the earlier text ends in the join code.
        // At column 0 of a later line the break has already happened, for instance after a hanging
        // stop, and a second one would leave an empty line.
        bool joined = have >= 2 && sourceText[have - 2] == '#' && sourceText[have - 1] == '+';
        if (!joined && (column != 0 || line == 0))
            _NewLine();
        // what does not fit the page buffer is dropped, whole characters at a time
        size_t room = kSourceTextSize - 1 - have, take = 0;
        while (take < len) {
            size_t n = (IsSjisLead(uint8_t(work[take])) && work[take + 1]) ? 2 : 1;
            if (take + n > room)
                break;
            take += n;
        }
        std::memcpy(sourceText + have, work, take);
        sourceText[have + take] = 0;
    }
    // Has to follow the append, since it looks at how sourceText ends now. It gets the raw text
    // because the expanded copy may already have lost its closing wait.
    _KeepClosingWait(text);
    textState = kTextWriting;
    // Zero makes the first character due at the very next tick instead of after a delay.
    nextCharTime = 0;
    iconFrame = 0;
    static const uint32_t kAutoStart[5] = {5000, 4000, 3000, 2000, 2000};
    autoTextStart = Now() + kAutoStart[ClampSpeed(autoSpeedIndex)];
}

// A text cut short at the page buffer still ends with its click wait: without it the page
// would be passed over before the player has seen it.
void CMessageWindow::_KeepClosingWait(const char* text)
{
    // Comparing bytes from the end is enough here: "#" is 0x23, which cannot be the second byte of
    // a Shift-JIS character.
    size_t raw = text ? std::strlen(text) : 0;
    if (raw < 2 || text[raw - 2] != '#' || text[raw - 1] != '#')
        return;
    size_t total = std::strlen(sourceText);
    if (total >= 2 && sourceText[total - 2] == '#' && sourceText[total - 1] == '#')
        return;
    // the last whole character that leaves room for "##", never before what is written already
    const size_t limit = kSourceTextSize - 1 - 2;
    size_t p = 0;
    while (p < total) {
        size_t n = (IsSjisLead(uint8_t(sourceText[p])) && sourceText[p + 1]) ? 2 : 1;
        if (p + n > limit)
            break;
        p += n;
    }
    // The reader is already beyond the place where the wait would go. Writing there would end the
    // text before readPos, so the buffer is left as it is.
    if (p < static_cast<size_t>(readPos))
        return;
    sourceText[p] = '#';
    sourceText[p + 1] = '#';
    sourceText[p + 2] = 0;
}

void CMessageWindow::_NewLine()
{
    // The count is not held within the page; _WriteText checks it before it stores a character.
    line += 1;
    column = 0;
    penX = 0;
    penY += lineHeight_;
}

// Tokens: 0 end, 1 one-byte character, 2 two-byte character, 3 click wait, 4 pause, 5 "#P",
// 6 "#M". n is the character's width.
int CMessageWindow::_ReadToken(int& n)
{
    // Characters, waits and pauses are only looked at: readPos stays on them, and the caller or
    // AdvanceText moves it. Only a join code and a pause that has ended are stepped over here.
    const uint8_t* src = reinterpret_cast<const uint8_t*>(sourceText);
    if (pausing) {
        // a skip ends the pause at once, and the pause code is passed over as when it runs out
        if (!IsSkipping() && Now() < pauseUntil) {
            CPlatform::Get().WakeBy(pauseUntil);
            return 4;
        }
        pausing = false;
        readPos += pauseLength_;
    }
    for (;;) {
        if (readPos < 0 || readPos >= kSourceTextSize - 1)
            return 0;
        const uint8_t c = src[readPos];
        // Tested before the codes, so a lead byte takes the next byte with it even if that byte is
        // "#".
        if (IsSjisLead(c)) {
            if (src[readPos + 1] == 0)
                return 0;   // a lead byte cut off by the end of the text
            n = 2;
            return 2;
        }
        if (c == 0)
            return 0;
        if (c == '#') {
            const uint8_t c1 = src[readPos + 1];
            if (c1 == '#')
                return 3;
            if (c1 == '+') {
                // Takes no column and returns no token; reading goes on at once. The code stays in
                // sourceText, where ShowText looks for it at the end.
                readPos += 2;
                continue;
            }
            if (c1 >= '0' && c1 <= '9') {
                const uint8_t c2 = src[readPos + 2];
                // One or two digits give tenths of a second: "#05" waits 500 ms and is 3 bytes
                // long, "#5" before a letter waits 500 ms and is 2 long. The length is kept
                // because readPos moves only once the pause is over.
                int tenths = c1 - '0';
                pauseLength_ = 2;
                if (c2 >= '0' && c2 <= '9') {
                    tenths = tenths * 10 + (c2 - '0');
                    pauseLength_ = 3;
                }
                pausing = true;
                pauseUntil = Now() + 100u * static_cast<uint32_t>(tenths);
                return 4;
            }
            // Neither this code nor the next is ever stepped over, so each later tick reads it
            // again and the page stays paused until it is replaced.
            if (c1 == 'P' || c1 == 'p')
                return 5;
            if (c1 == 'M' || c1 == 'm')
                return 6;
        }
        n = 1;
        return 1;
    }
}

// Writes one character, or with all set everything up to the next wait, pause or end. The token
// that stops it decides textState.
void CMessageWindow::_WriteText(bool all)
{
    CPixelSurface* dest = SurfaceOf(textLayer);
    const CPixelSurface* back = SurfaceOf(Frame());
    do {
        int n = 0;
        int token = _ReadToken(n);
        if (token < 1 || token > 2) {
            textState = token == 0 ? kTextFinished : token == 3 ? kTextWaitClick : kTextPaused;
            break;
        }
        const uint8_t* ch = reinterpret_cast<const uint8_t*>(sourceText) + readPos;
        // The column counts bytes, not pixels, so lines break at the same place in every font.
        const LineBreak brk = BreakAt(CurrentWrapRule(), column, ch, n, afterWord_);
        const bool hangs = brk == LineBreak::Hang;
        if (brk == LineBreak::Before)
            _NewLine();
        if (line > 0 && column == 0 && IsFullWidthSpace(ch, n)) {
            // a full-width space does not start a continued line; what follows it is read as
            // usual (a code there acts as a code)
            readPos += 2;
            token = _ReadToken(n);
            if (token < 1 || token > 2) {
                textState = token == 0 ? kTextFinished : token == 3 ? kTextWaitClick : kTextPaused;
                break;
            }
            ch = reinterpret_cast<const uint8_t*>(sourceText) + readPos;
        }
        // a page longer than its buffer keeps writing on screen but stores nothing more
        if (line >= 0 && line < kPageLines && column + n <= kPageLineBytes)
            std::memcpy(&pageLines[line][column], ch, n);
        _RenderGlyph(ch, n);
        _DrawGlyphWithShadow(dest, penX, penY, back, penX + kTextOffsetX, penY + kTextOffsetY, textShadow, kSlotText);
        // A hanging character is drawn and stored past the limit, and only then does the line end.
        // With 49 half-width characters, one full-width and a stop, the stop takes columns 51 and
        // 52, and the next character starts the new line.
        if (hangs) {
            _NewLine();
        } else {
            penX += n == 2 ? advance_ : advance_ / 2;
            column += n;
        }
        // Handed to BreakAt with the next character, as the sign that the one before it was part
        // of a word.
        afterWord_ = n == 1 && IsWordByte(ch[0]);
        readPos += n;
        textState = kTextWriting;
    } while (all && textState == kTextWriting);
    dirty.Add(&kTextAreaRect);
}

// Call once a frame. It passes a click wait when skipping, writes what is due, and then brings the
// icon in line with the new state.
int CMessageWindow::TickText()
{
    if (textState == kTextFinished) {
        lastTickState_ = textState;
        return textState;
    }
    if (textState == kTextWaitClick) {
        if (!IsSkipping()) {
            lastTickState_ = textState;
            return textState;
        }
        // Writing goes on in this same call up to the next wait, so skipping passes one wait a
        // frame: "a##b##c" finishes on the third tick.
        AdvanceText();
    }
    // Auto mode takes precedence over both skipping and the instant text setting, and keeps
    // writing one character at a time.
    bool instant = (IsSkipping() || (g_config && g_config->textSpeed)) && !autoText;
    if (instant) {
        _WriteText(true);
    } else {
        uint32_t now = Now();
        if (now >= nextCharTime) {
            // Counted from now and not from the old deadline, so a late frame does not cause a
            // burst of characters.
            nextCharTime = now + static_cast<uint32_t>(charDelay);
            _WriteText(false);
        }
        if (textState == kTextWriting)
            CPlatform::Get().WakeBy(nextCharTime);   // an idle frame loop wakes for the next character
    }
    // Compares with the previous tick, which also catches an AdvanceText called in between. When a
    // skip runs from one wait straight into the next, the states are equal and the icon is left
    // alone.
    if (textState != lastTickState_) {
        if (textState == kTextWaitClick)
            _StartIcon();
        else if (lastTickState_ == kTextWaitClick)
            _HideIcon();
        dirty.Add(&kIconRect);
    }
    lastTickState_ = textState;
    return textState;
}

// Steps over the two bytes of the wait code. Outside a click wait it does nothing, so an extra
// click cannot move readPos into the text. The icon is taken away by the next TickText.
void CMessageWindow::AdvanceText()
{
    if (textState != kTextWaitClick)
        return;
    readPos += 2;
    textState = kTextWriting;
}

void CMessageWindow::_ShowIconFrame()
{
    if (!icon)
        return;
    // The frames lie side by side, 18 pixels wide: frame 3 covers x from 54 to 72.
    Rect src{18 * iconFrame, 0, 18 * iconFrame + 18, 18};
    icon->SetPiece(0, &src, kIconRect.left, kIconRect.top);
}

void CMessageWindow::_StartIcon()
{
    iconNext = Now() + 500;
    iconFrame = 0;
    _ShowIconFrame();
    if (icon)
        icon->visible = visible ? 1 : 0;
    dirty.Add(&kIconRect);
}

void CMessageWindow::_HideIcon()
{
    if (icon)
        icon->visible = 0;
    dirty.Add(&kIconRect);
}

// Shows the icon without touching its frame or deadline, unlike _StartIcon, which begins the
// animation again.
void CMessageWindow::_ShowIcon()
{
    if (icon)
        icon->visible = visible ? 1 : 0;
    dirty.Add(&kIconRect);
}

void CMessageWindow::TickIcon()
{
    if (textState != kTextWaitClick)
        return;
    uint32_t now = Now();
    // Moves on by at most one frame a call, however late it comes, and the new frame gets its full
    // time from now.
    if (now >= iconNext) {
        iconFrame = (iconFrame + 1) % 9;
        _ShowIconFrame();
        iconNext = now + kIconDelays[iconFrame];
        dirty.Add(&kIconRect);
    }
    CPlatform::Get().WakeBy(iconNext);   // an idle frame loop wakes for the next frame
}

void CMessageWindow::NewPage()
{
    // Every line is searched, since a page may have text below an empty first line.
    bool hasText = false;
    for (int l = 0; l < kPageLines && !hasText; ++l)
        for (int c = 0; c < kPageLineBytes && !hasText; ++c)
            hasText = pageLines[l][c] != 0;
    // Must come before the clearing below: the backlog entry takes the lines, the voice name and
    // the font, all of which are then reset.
    if (hasText)
        FilePage();
    std::memset(pageLines, 0, sizeof pageLines);
    line = column = penX = penY = readPos = 0;
    afterWord_ = false;
    sourceText[0] = 0;
    voiceName[0] = 0;
    pausing = false;
    if (textLayer)
        textLayer->Fill(0, nullptr);
    dirty.Add(&windowRect);
    if (fontIndex != 2)
        SelectFont(2);
}

// Draws the stored lines in the font selected now, as pageLines keeps no font changes. Pen, column
// and readPos are not touched, so a page still being written can go on afterwards.
void CMessageWindow::RedrawPage()
{
    if (!textLayer)
        return;
    textLayer->Fill(0, nullptr);
    CPixelSurface* dest = SurfaceOf(textLayer);
    const CPixelSurface* back = SurfaceOf(Frame());
    for (int l = 0; l < kPageLines; ++l) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pageLines[l]);
        int x = 0, y = l * lineHeight_, c = 0;
        // A line may fill all its bytes without a terminator, so the byte limit is checked before
        // the byte is read.
        while (c < kPageLineBytes && p[c]) {
            int n = (IsSjisLead(p[c]) && c + 1 < kPageLineBytes && p[c + 1]) ? 2 : 1;
            _RenderGlyph(p + c, n);
            _DrawGlyphWithShadow(dest, x, y, back, x + kTextOffsetX, y + kTextOffsetY, textShadow, kSlotText);
            x += n == 2 ? advance_ : advance_ / 2;
            c += n;
        }
    }
    dirty.Add(&kTextAreaRect);
}

// ---- name plate ----

void CMessageWindow::ShowName(const char* text)
{
    char work[kSourceTextSize];
    ExpandTextMacros(text, work, sizeof work);
    // at most 12 bytes, whole characters
    size_t take = 0;
    while (work[take]) {
        size_t n = (IsSjisLead(uint8_t(work[take])) && work[take + 1]) ? 2 : 1;
        if (take + n > kNameSize - 1)
            break;
        take += n;
    }
    std::memcpy(name, work, take);
    name[take] = 0;
    // The name is laid out in steps made for row 2. The font stays selected afterwards, so text
    // that follows uses it as well.
    SelectFont(2);
    _DrawNameText();
    dirty.Add(&kNameRect);
}

void CMessageWindow::_DrawNameText()
{
    if (!name[0] || !nameLayer)
        return;
    CPixelSurface* dest = SurfaceOf(nameLayer);
    const CPixelSurface* back = SurfaceOf(Frame());
    int len = static_cast<int>(std::strlen(name));
    // Centres the name around x 60 at 10 pixels a byte: 4 bytes start at 40 and end at 80, and the
    // longest name of 12 bytes starts at 0.
    int x = 60 - (len / 2) * 10, bx = kNameOffsetX;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name);
    while (*p) {
        int n = CharBytes(p);
        _RenderGlyph(p, n);
        _DrawGlyphWithShadow(dest, x, 0, back, bx, kNameOffsetY, nameShadow, kSlotName);
        int step = n == 2 ? 20 : 10;
        x += step;
        bx += step;
        p += n;
    }
    // DrawString takes its colour from currentSlot_, so the name's colour must not be left there.
    currentSlot_ = kSlotText;
}

void CMessageWindow::ClearName()
{
    name[0] = 0;
    if (nameLayer)
        nameLayer->Fill(0, nullptr);
    dirty.Add(&windowRect);
}

void CMessageWindow::RedrawName()
{
    if (!nameLayer)
        return;
    nameLayer->Fill(0, nullptr);
    // The page may be in the middle of writing in another font, so that font is selected again
    // after the name is drawn.
    int font = fontIndex;
    SelectFont(2);
    _DrawNameText();
    SelectFont(font);
    dirty.Add(&kNameRect);
}

void CMessageWindow::SetVoiceName(const char* text)
{
    if (!text) {
        voiceName[0] = 0;
        return;
    }
    // strncpy writes no terminator when the name fills the space, hence the line after it.
    std::strncpy(voiceName, text, kVoiceNameSize - 1);
    voiceName[kVoiceNameSize - 1] = 0;
}

const char* CMessageWindow::VoiceName() const { return voiceName[0] ? voiceName : nullptr; }

void CMessageWindow::SetAutoText(bool on, int speed)
{
    static const int kDelays[5] = {130, 110, 90, 70, 50};
    autoText = on;
    // Speed 0 is the slowest at 130 ms a character; speed 4 equals the 50 ms used outside auto
    // mode.
    charDelay = on ? kDelays[ClampSpeed(speed)] : 50;
}

// ---- visibility and the screen protocol ----

void CMessageWindow::SetWindowVisible(bool on)
{
    visible = on;
    if (g_screen && Frame()) {
        // The frame is switched with transition kind 0, whatever kind the screen has set, and that
        // kind is put back for later changes.
        int kind = g_screen->kind;
        g_screen->SetTransitionKind(0);
        g_screen->ShowLayer(kFrameSlot, on);
        g_screen->SetTransitionKind(kind);
    }
    if (textLayer)
        textLayer->visible = on ? 1 : 0;
    if (nameLayer)
        nameLayer->visible = on ? 1 : 0;
    if (icon)
        icon->visible = (on && textState == kTextWaitClick) ? 1 : 0;
    dirty.Add(&windowRect);
}

// One failing sprite does not stop the others from being drawn; the first result other than TB_OK
// is what the caller gets.
HRESULT_T CMessageWindow::Draw(CPixelSurface* target)
{
    HRESULT_T first = TB_OK;
    auto draw = [&](CSprite* s) {
        if (!s)
            return;
        HRESULT_T r = s->Draw(target);
        if (first == TB_OK)
            first = r;
    };
    // Text and name appear only together with the frame, and the icon is left out in auto mode.
    // The choice texts do not depend on the frame and are drawn last, on top.
    CSprite* f = Frame();
    if (f && f->visible == 1) {
        draw(textLayer);
        draw(nameLayer);
        if (!autoText)
            draw(icon);
    }
    draw(choiceTextSprite);
    return first;
}

void CMessageWindow::CreateSurfaces()
{
    // Forced, because an unforced call skips an unchanged colour and _Packed compares only the
    // depth. The colours must be ready before the redraws below use them.
    for (int s = 0; s < 3; ++s)
        _SetSlot(s, slots_[s].r, slots_[s].g, slots_[s].b, true);
    for (CSprite* s : {textLayer, nameLayer, icon, choiceTextSprite})
        if (s)
            s->CreateSurfaces(SpriteDisplay());
    // blank layers come back uninitialised: clear them and take their key again
    for (CSprite* s : {textLayer, nameLayer})
        if (s) {
            s->Fill(0, nullptr);
            s->SetColorKeyCorner(0);
        }
    if (choiceTextSprite) {
        // the menu's texts are drawn again; its look and visibility stay as they were
        uint8_t shown = choiceTextSprite->visible;
        // The rebuild can leave no sprite behind, so the pointer is tested again before the
        // visibility is put back.
        _BuildChoiceText();
        _ChoiceLayout();
        if (choiceTextSprite)
            choiceTextSprite->visible = shown;
    }
    // Only bytes survive the loss of a surface, so page and name are drawn again from pageLines
    // and name, after their layers have been cleared.
    RedrawPage();
    RedrawName();
}

void CMessageWindow::ReleaseSurfaces()
{
    // The frame is missing from this list because the compositor's layer slot owns it.
    for (CSprite* s : {textLayer, nameLayer, icon, choiceTextSprite})
        if (s)
            s->ReleaseSurfaces();
}

void CMessageWindow::RestoreSurfaces()
{
    for (CSprite* s : {textLayer, nameLayer, icon, choiceTextSprite})
        if (s)
            s->RestoreSurfaces();
}

void CMessageWindow::FlushDirty()
{
    // Changes gathered since the last call go to the frame as one rectangle; when there are none,
    // nothing is marked.
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}
