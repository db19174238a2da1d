// The choice menu of the message window: up to three buttons in compositor slot 6 with their
// texts in a sprite of the window's own, driven by the mouse through the button map and by
// the Up, Down and Enter keys.
#include <cstring>

#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Encoding.h"
#include "platform/Platform.h"
#include "text/MessageWindow.h"

namespace {

// SetPiece with the source rectangle given by value.
inline void SetPieceAt(CSprite* s, int index, Rect src, int x, int y) { s->SetPiece(index, &src, x, y); }

constexpr int kButtonSlot = 6;
// Button i covers y from 154 + 56 * i, 36 high, so the third spans 266 to 302.
constexpr int kButtonX = 30, kButtonTop = 154, kButtonStep = 56, kButtonW = 584, kButtonH = 36;
// The text origin is the button's corner plus (80, 10), matching kButtonTextX and the first
// kStateTextY.
constexpr int kTextX = 110, kTextTop = 164;
// The height of 234 holds nine rows of 26: three choices in three states each.
constexpr int kTextSpriteW = 544, kTextSpriteH = 234, kTextRowH = 26;
constexpr int kButtonTextX = 80;   // where a button's text area starts in the button picture
// The button picture stacks its states 36 apart, and the text starts 10 below the top of each: 10,
// 36 + 10, 72 + 10.
constexpr int kStateTextY[3] = {10, 46, 82};

void PlaySystemSe(const char* sound)
{
    if (g_textPlaySystemSe)
        g_textPlaySystemSe(sound);
}

// A synthetic mouse move at the cursor and a redraw request, so that hover states follow the
// cursor at once.
void RepostMousePosition()
{
    CWindow& w = CPlatform::Get().Window();
    int x = 0, y = 0;
    if (!w.GetCursorPos(x, y))
        return;
    w.Post(WM_APP_MOUSEMOVE, 0, MakeLParam(x, y));
    w.Post(WM_APP_REDRAW, 0, 0);
}

// A lead byte right before the terminator counts as one byte, so a walk through the text cannot
// step over its end.
int CharBytes(const uint8_t* p) { return (IsSjisLead(p[0]) && p[1]) ? 2 : 1; }

}  // namespace

CSprite* CMessageWindow::ButtonSprite() const
{
    // The pointer is only compared with the slot, not followed, so a button sprite that has been
    // taken out of the slot gives null here.
    if (!buttonSprite_ || !g_screen || g_screen->layers[kButtonSlot] != buttonSprite_)
        return nullptr;
    return buttonSprite_;
}

bool CMessageWindow::AddChoice(const char* text, int value)
{
    // At most 60 bytes fit beside the terminator. A longer text is refused whole, not cut, as is a
    // fourth choice.
    if (choiceCount >= kMaxChoices || !text || std::strlen(text) > kChoiceTextSize - 1)
        return false;
    std::strcpy(choiceTexts[choiceCount], text);
    choiceValues[choiceCount] = value;
    ++choiceCount;
    return true;
}

// The buttons and the text rows: a long text runs past its button to the text sprite's edge.
Rect CMessageWindow::_ChoiceMenuRect() const
{
    // An empty menu still gives the area of one button. With three choices the bottom is 154 + 56
    // * 2 + 36 = 302, and the right edge is the text's 654, not the button's 614.
    int n = choiceCount > 0 ? choiceCount : 1;
    int right = kButtonX + kButtonW > kTextX + kTextSpriteW ? kButtonX + kButtonW : kTextX + kTextSpriteW;
    return {kButtonX, kButtonTop, right, kButtonTop + kButtonStep * (n - 1) + kButtonH};
}

bool CMessageWindow::ShowChoices()
{
    if (choiceCount <= 0)
        return false;
    if (!ButtonSprite() && g_screen) {
        // Each choice owns three pieces, one per state: piece 3 * i + st shows button i in state
        // st, all at the same place on screen.
        CSprite* s = NewSprite(3 * choiceCount);
        s->Load("sg024", false, kButtonX, kButtonTop, false, 0, g_screen->LayerRoom(kButtonSlot));
        for (int i = 0; i < choiceCount; ++i)
            for (int st = 0; st < 3; ++st)
                SetPieceAt(s, 3 * i + st, Rect{0, kButtonH * st, kButtonW, kButtonH * st + kButtonH}, kButtonX,
                            kButtonTop + kButtonStep * i);
        if (g_screen->layers[kButtonSlot])
            DeleteSprite(g_screen->layers[kButtonSlot]);
        g_screen->layers[kButtonSlot] = s;
        buttonSprite_ = s;
        // Transition kind 0 applies to this one ShowLayer call. The kind in force before is put
        // back right after it.
        int kind = g_screen->kind;
        g_screen->SetTransitionKind(0);
        g_screen->ShowLayer(kButtonSlot, true);
        g_screen->SetTransitionKind(kind);
    }
    // Must come after the button sprite is in its slot, because the text is blended against that
    // sprite's picture. _ChoiceLayout then needs both sprites.
    _BuildChoiceText();
    _ChoiceLayout();

    Rect menu = _ChoiceMenuRect();
    dirty.Add(&menu);
    for (int i = 0; i < choiceCount; ++i)
        choiceRects_[i] = {kButtonX, kButtonTop + kButtonStep * i, kButtonX + kButtonW,
                           kButtonTop + kButtonStep * i + kButtonH};
    SetButtonRects(choiceRects_, choiceCount);
    Reset();
    chosenValue = -1;
    // Mode 1 means the menu is taking input. The hover, press and key handlers test for it, and a
    // pick changes it to 2.
    choiceMode = 1;
    keyHighlight = -1;
    lastHovered = lastPressed = -1;
    RepostMousePosition();
    return true;
}

void CMessageWindow::_BuildChoiceText()
{
    DeleteSprite(choiceTextSprite);
    choiceTextSprite = NewSprite(choiceCount);
    if (!choiceTextSprite)
        return;
    if (choiceTextSprite->CreateBlank(Size{kTextSpriteW, kTextSpriteH}, 1)) {
        choiceTextSprite->Fill(0, nullptr);
        choiceTextSprite->SetColorKeyCorner(0);
    }
    choiceTextSprite->visible = 1;
    CPixelSurface* dest = choiceTextSprite->GetSurface();
    CSprite* buttons = ButtonSprite();
    const CPixelSurface* back = buttons ? buttons->GetSurface() : nullptr;

    // The text and name colour slots are borrowed for white and yellow. They are saved whole and
    // written back at the end, so the page's own colours survive the menu.
    ColorSlot savedText = slots_[kSlotText], savedName = slots_[kSlotName];
    SetTextColor(255, 255, 255);
    SetNameColor(255, 255, 0);
    for (int i = 0; i < choiceCount; ++i) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(choiceTexts[i]);
        int x = 0;
        for (int c = 0; c < kChoiceTextSize && p[c];) {
            int n = CharBytes(p + c);
            // Each character is rendered once, and its coverage is then blended three times, once
            // per state row. Only the pressed state takes the name slot, which holds yellow here.
            _RenderGlyph(p + c, n);
            for (int st = 0; st < 3; ++st) {
                currentSlot_ = st == 2 ? kSlotName : kSlotText;
                // The background is sampled from the spot of the button picture that the glyph
                // will cover on screen, so its edges mix with the right state. The pressed row of
                // the third choice is row 8, at y 208, mixed with the picture from y 82.
                _BlendGlyph(dest, x, kTextRowH * (3 * i + st), back, kButtonTextX + x, kStateTextY[st]);
            }
            // One-byte characters take half the full-width advance: 10 pixels when advance_ is 20.
            x += n == 2 ? advance_ : advance_ / 2;
            c += n;
        }
    }
    currentSlot_ = kSlotText;
    slots_[kSlotText] = savedText;
    slots_[kSlotName] = savedName;
}

void CMessageWindow::_ChoiceLayout()
{
    CSprite* buttons = ButtonSprite();
    // Puts every entry back to normal. The input handlers call this first and then raise at most
    // one entry with _ShowChoiceState, so an old highlight cannot linger.
    for (int i = 0; i < choiceCount; ++i) {
        if (buttons) {
            SetPieceAt(buttons, 3 * i, Rect{0, 0, kButtonW, kButtonH}, kButtonX, kButtonTop + kButtonStep * i);
            buttons->ClearPiece(3 * i + 1);
            buttons->ClearPiece(3 * i + 2);
        }
        if (choiceTextSprite)
            SetPieceAt(choiceTextSprite, i, Rect{0, kTextRowH * 3 * i, kTextSpriteW, kTextRowH * 3 * i + kTextRowH},
                                       kTextX, kTextTop + kButtonStep * i);
    }
}

// Shows entry i in state st (0 normal, 1 hover, 2 pressed).
void CMessageWindow::_ShowChoiceState(int i, int st)
{
    if (i < 0 || i >= choiceCount)
        return;
    if (CSprite* buttons = ButtonSprite()) {
        // All three state pieces are cleared first, so that only the wanted one is drawn.
        for (int k = 0; k < 3; ++k)
            buttons->ClearPiece(3 * i + k);
        SetPieceAt(buttons, 3 * i + st, Rect{0, kButtonH * st, kButtonW, kButtonH * st + kButtonH}, kButtonX,
                          kButtonTop + kButtonStep * i);
    }
    if (choiceTextSprite) {
        // The text has a single piece per entry, and a state change moves its source row: entry 1
        // pressed is row 5, from y 130 to 156.
        int row = 3 * i + st;
        SetPieceAt(choiceTextSprite, i, Rect{0, kTextRowH * row, kTextSpriteW, kTextRowH * row + kTextRowH}, kTextX,
                                   kTextTop + kButtonStep * i);
    }
}

void CMessageWindow::SetChoicesVisible(bool on)
{
    if (CSprite* buttons = ButtonSprite())
        buttons->visible = on ? 1 : 0;
    if (choiceTextSprite)
        choiceTextSprite->visible = on ? 1 : 0;
    Rect menu = _ChoiceMenuRect();
    dirty.Add(&menu);
}

bool CMessageWindow::ChoicesVisible() const { return choiceTextSprite && choiceTextSprite->visible == 1; }

void CMessageWindow::ChoiceHover(int x, int y)
{
    if (choiceMode != 1 || !ChoicesVisible())
        return;
    OnMouseMove(x, y);
    _ChoiceLayout();
    // activeIndex counts as pressed only while the button is held, and a held entry takes
    // precedence over a hovered one.
    int hovered = hoverIndex, pressed = buttonDown ? activeIndex : -1;
    Rect menu = _ChoiceMenuRect();
    if (pressed >= 0) {
        _ShowChoiceState(pressed, 2);
        dirty.Add(&menu);
    } else if (hovered >= 0) {
        _ShowChoiceState(hovered, 1);
        dirty.Add(&menu);
        // The key highlight follows the mouse, so the arrow keys go on from the entry under the
        // cursor.
        keyHighlight = hovered;
    } else if (lastHovered >= 0 || lastPressed >= 0) {
        // The cursor has just left the entries. The menu is redrawn once to show the normal state,
        // and later moves outside cost nothing.
        dirty.Add(&menu);
        keyHighlight = -1;
    }
    // Sounds only when the entry changes, not on every move within it.
    if ((hovered >= 0 && hovered != lastHovered) || (pressed >= 0 && pressed != lastPressed))
        PlaySystemSe("se003");
    lastHovered = hovered;
    lastPressed = pressed;
}

void CMessageWindow::ChoicePress(int x, int y)
{
    if (choiceMode == 1) {
        OnLButtonDown(x, y);
        _ChoiceLayout();
        if (activeIndex >= 0)
            _ShowChoiceState(activeIndex, 2);
        lastPressed = activeIndex;
        Rect menu = _ChoiceMenuRect();
        dirty.Add(&menu);
    }
    // Set outside a menu too, where the matching release turns the page.
    pressArmed = true;
}

void CMessageWindow::ChoiceRelease(int x, int y)
{
    if (choiceMode == 1) {
        OnLButtonUp(x, y);
        _ChoiceLayout();
        if (hoverIndex >= 0)
            _ShowChoiceState(hoverIndex, 1);
        lastHovered = hoverIndex;
        lastPressed = -1;
        Rect menu = _ChoiceMenuRect();
        dirty.Add(&menu);
        if (activeIndex >= 0 && activeIndex < choiceCount) {
            PlaySystemSe("se004");
            choiceMode = 2;
            // Must be read before _CloseChoices, which zeroes choiceValues.
            chosenValue = choiceValues[activeIndex];
            _CloseChoices();
        }
    } else if (textState == kTextWaitClick && pressArmed) {
        // Needs a press seen earlier by ChoicePress, so a stray release does not advance the text.
        AdvanceText();
    }
    pressArmed = false;
}

void CMessageWindow::ChoiceKeyDown(int key)
{
    if (choiceMode != 1 || choiceCount <= 0)
        return;
    if (key == VK_RETURN) {
        // Enter acts as the mouse button at the entry's top left corner: key down presses, and
        // ChoiceKeyUp releases and so picks.
        if (keyHighlight >= 0)
            ChoicePress(choiceRects_[keyHighlight].left, choiceRects_[keyHighlight].top);
        return;
    }
    if (key == VK_UP) {
        // With nothing highlighted, Up starts at the first entry and Down at the last. Neither
        // wraps round at the ends.
        if (keyHighlight < 0)
            keyHighlight = 0;
        else if (keyHighlight > 0)
            --keyHighlight;
    } else if (key == VK_DOWN) {
        if (keyHighlight < 0)
            keyHighlight = choiceCount - 1;
        else if (keyHighlight < choiceCount - 1)
            ++keyHighlight;
    } else {
        return;
    }
    ChoiceHover(choiceRects_[keyHighlight].left, choiceRects_[keyHighlight].top);
}

void CMessageWindow::ChoiceKeyUp(int key)
{
    if (choiceMode == 1 && key == VK_RETURN && keyHighlight >= 0 && keyHighlight < choiceCount)
        ChoiceRelease(choiceRects_[keyHighlight].left, choiceRects_[keyHighlight].top);
}

void CMessageWindow::_CloseChoices()
{
    // Taken before choiceCount is cleared, as the rectangle would otherwise shrink to one button
    // and leave the lower ones on screen.
    Rect menu = _ChoiceMenuRect();
    // If the slot no longer holds this window's sprite, nothing is deleted and the slot is left as
    // it is. Only the remembered pointer is dropped.
    if (CSprite* buttons = ButtonSprite()) {
        DeleteSprite(buttons);
        g_screen->layers[kButtonSlot] = nullptr;
    }
    buttonSprite_ = nullptr;
    choiceTextSprite = DeleteSprite(choiceTextSprite);
    bool hadMenu = choiceCount > 0;
    std::memset(choiceTexts, 0, sizeof choiceTexts);
    std::memset(choiceValues, 0, sizeof choiceValues);
    choiceCount = 0;
    SetButtonRects(choiceRects_, 0);
    Reset();
    if (hadMenu) {
        // the buttons lay outside the window: their area must be drawn again too
        dirty.Add(&menu);
        dirty.Add(&windowRect);
    }
}
