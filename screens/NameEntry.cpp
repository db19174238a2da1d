// Mode 4: the hero's name. Two fields of up to six full-width characters filled through the
// input method, whose composition the screen draws itself (the converted clause highlighted),
// a blinking caret, OK and Cancel. The input method is open exactly while a field has the focus.
#include <algorithm>
#include <cstring>

#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "graphics/Surface.h"
#include "platform/Encoding.h"
#include "platform/Platform.h"
#include "save/SaveData.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"
#include "text/MessageWindow.h"

namespace {

// Keeps two name buffers of 12 Shift-JIS bytes and a caret counted in characters, and turns input
// method messages, keys and mouse events into edits of them. Composition text is copied from the
// window, painted into one long strip and shown in pieces from the caret on; result text is
// spliced into the active buffer. SetTextFocus must run before SetIme, because SetIme looks at
// textFocus to decide whether it may act. Handlers collect changed areas in dirty for FlushDirty,
// and StoreNames ends the screen by setting nextMode, which Update returns.
const Rect kNameButtons[2] = {{336, 316, 436, 358}, {472, 316, 624, 358}};
const Rect kButtonStrip{336, 316, 624, 358};
const Rect kNameRow{0, 228, 640, 260};
const Rect kFamilyArea{42, 206, 303, 281};
const Rect kGivenArea{335, 206, 596, 281};
// Source areas inside the button picture. Their sizes must match kNameButtons: 436 - 336 = 100 and
// 624 - 472 = 152 pixels wide, both 42 high. The pressed looks repeat the same two widths from x =
// 252.
const Rect kHighlightLook[2] = {{0, 0, 100, 42}, {100, 0, 252, 42}};
const Rect kPressedLook[2] = {{252, 0, 352, 42}, {352, 0, 504, 42}};

constexpr int kFamilyColumn = 77;
constexpr int kGivenColumn = 369;
constexpr int kTextRow = 228;
// Text is 32 pixels high, so wrapped composition rows have a gap of 2 pixels between them.
constexpr int kRowStep = 34;
constexpr int kFieldChars = 6;
constexpr int kFieldBytes = 12;
constexpr int kCompositionChars = 30;
constexpr int kRedrawChars = 15;
// Width of one byte; a full-width character takes two bytes and so 32 pixels.
constexpr int kCellWidth = 16;
// One character wider than a name, so a composition begun with the caret after the sixth character
// still has a cell in the first row.
constexpr int kRowPixels = 224;   // seven full-width characters
constexpr int kCompositionPieces = 8;
constexpr int kNameFont = 6;
constexpr uint32_t kBlinkMs = 500;
constexpr uintptr_t kImnSetOpenStatus = 8;

constexpr int kKeyBack = 8, kKeyTab = 9, kKeyEnter = 13, kKeyShift = 16;
constexpr int kKeyLeft = 37, kKeyRight = 39, kKeyDelete = 46;

// The field that had the focus when the focus last moved to a button.
int g_rememberedField = 0;
// The highlight of the converted clause: pure blue in the surfaces' format.
uint32_t g_highlightColour = 255;

uint32_t Now() { return CPlatform::Get().Ticks(); }

void PlaySe(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemSe(name, 0);
}

// A lead byte right before the terminator counts as one byte, so a walk over the text cannot step
// past its end.
int CharLen(const char* p) { return (IsSjisLead(uint8_t(p[0])) && p[1]) ? 2 : 1; }

int CountChars(const char* p)
{
    int n = 0;
    while (*p) {
        p += CharLen(p);
        ++n;
    }
    return n;
}

// Byte offset of character `n` (or of the end when the text is shorter).
int ByteOfChar(const char* text, int n)
{
    const char* p = text;
    for (int i = 0; i < n && *p; ++i)
        p += CharLen(p);
    return int(p - text);
}

// The right and bottom edges count as inside: x = 303 still hits kFamilyArea.
bool InsideEdges(const Rect& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

CSprite* Background() { return g_screen ? g_screen->layers[0] : nullptr; }

}  // namespace

CNameEntry::CNameEntry() = default;

CNameEntry::~CNameEntry()
{
    // Finish normally frees everything; this covers an object deleted without it
    delete renderer;
    renderer = nullptr;
    for (CSprite** s : {&familySprite, &givenSprite, &compositionSprite, &buttonSprite, &caretSprite})
        *s = DeleteSprite(*s);
}

void CNameEntry::Start()
{
    if (g_screen) {
        if (g_screen->layers[0])
            g_screen->ChangeLayer(0, "sg019", 1, 0, 0, 0, -1, -1, -1, -1);
        else
            g_screen->CreateLayer(0, "sg019", 1, 0, 0, 0);
    }
    buttonSprite = NewSprite(1);
    buttonSprite->Load("sg020", 1, 0, 0, 0, 0);
    caretSprite = NewSprite(0);
    caretSprite->Load("sg021", 1, 0, kTextRow, 0, 0);
    caretSprite->SetColorKeyCorner(2);

    renderer = new CMessageWindow(true);
    renderer->SelectFont(kNameFont);
    familySprite = NewSprite(0);
    // 192 pixels hold the six characters of a field at 32 pixels each.
    familySprite->CreateBlank(Size{192, 32}, 1);
    familySprite->x = kFamilyColumn;
    familySprite->y = kTextRow;
    familySprite->visible = 1;
    givenSprite = NewSprite(0);
    givenSprite->CreateBlank(Size{192, 32}, 1);
    givenSprite->x = kGivenColumn;
    givenSprite->y = kTextRow;
    givenSprite->visible = 1;
    compositionSprite = NewSprite(kCompositionPieces);
    // One unwrapped strip: 30 characters of 32 pixels make 960. RenderComposition cuts it into
    // rows by showing parts of it as separate pieces.
    compositionSprite->CreateBlank(Size{960, 32}, 0);
    compositionSprite->visible = 1;

    if (g_saveData) {
        std::memcpy(familyName, g_saveData->FamilyName(), kFieldBytes);
        std::memcpy(givenName, g_saveData->GivenName(), kFieldBytes);
        // A name that fills all 12 bytes brings no terminator with it, so one is set by hand.
        familyName[kFieldBytes] = givenName[kFieldBytes] = 0;
    }
    RenderNames();

    activeField = 1;
    // Switching off first stores field 1 in g_rememberedField, and switching on reads it back. The
    // variable outlives this object, so without the first call the screen could open with no field
    // or with one left from an earlier visit.
    SetTextFocus(false);
    SetTextFocus(true);

    // Must be set before the call, since SetIme returns at once while it is false. The text focus
    // must be on by now too, or the input method would stay closed.
    imeEnabled_ = true;
    SetIme(true);
    PlaceCaret(-1);

    CPixelSurface* s = familySprite->GetSurface();
    // With two bytes per pixel blue is the low five bits, at most 31; otherwise it is taken as the
    // low eight bits, at most 255.
    g_highlightColour = (s && s->Format().bytesPerPixel == 2) ? 31 : 255;
    SetButtonRects(kNameButtons, 2);
    dirty.Add(&kFullFrame);
}

void CNameEntry::Finish()
{
    delete renderer;
    // The destructor deletes renderer again, which does nothing once it is null.
    renderer = nullptr;
    for (CSprite** s : {&familySprite, &givenSprite, &compositionSprite, &buttonSprite, &caretSprite})
        *s = DeleteSprite(*s);
    // disabling the input method for the window closes it with it
    imeEnabled_ = false;
    // Called directly because SetIme(false) does nothing while a field has the focus.
    CPlatform::Get().Window().EnableTextInput(false);
    SetIme(false);
}

int CNameEntry::Update()
{
    // Toggles the caret when its time is up. PlaceCaret also moves blinkTime on, so after each
    // move or edit the caret stays visible for a full 500 ms.
    if (textFocus == 1 && caretSprite && Now() >= blinkTime) {
        caretSprite->visible = caretSprite->visible ? 0 : 1;
        blinkTime = Now() + kBlinkMs;
        Rect r = _CaretRect();
        dirty.Add(&r);
    }
    if (textFocus == 1 && caretSprite)
        CPlatform::Get().WakeBy(blinkTime);   // an idle frame loop wakes for the next blink
    return nextMode;
}

// ---- focus, input method and caret ----

void CNameEntry::SetIme(bool open)
{
    if (!imeEnabled_)
        return;   // no input method context
    CWindow& w = CPlatform::Get().Window();
    if (textFocus == 0) {
        if (!open && w.TextInputEnabled()) {
            w.EnableTextInput(false);
            // a composition in progress goes with the closed input method
            if (composition[0]) {
                composition[0] = 0;
                std::memset(attributes, 0, sizeof attributes);
                RenderComposition();
            }
        }
    } else if (open && !w.TextInputEnabled()) {
        w.EnableTextInput(true);
    }
}

// Switching off leaves activeField as it is and remembers it. A value of 0 is not remembered, so
// repeated calls while a button has the focus don't lose the field to return to.
void CNameEntry::SetTextFocus(bool on)
{
    if (on)
        activeField = g_rememberedField;
    else if (activeField != 0)
        g_rememberedField = activeField;
    textFocus = on ? 1 : 0;
    if (caretSprite)
        caretSprite->visible = on ? 1 : 0;
    dirty.Add(&kNameRow);
}

// The caret goes before the first character, whatever the field holds. Call this after
// SetTextFocus(true), which would replace activeField with the remembered field.
void CNameEntry::FocusField(int field)
{
    activeField = field;
    caret = 0;
    PlaceCaret(-1);
}

Rect CNameEntry::_CaretRect() const
{
    if (!caretSprite)
        return Rect{0, 0, 0, 0};
    return Rect{caretSprite->x, caretSprite->y, caretSprite->x + caretSprite->width,
                caretSprite->y + caretSprite->height};
}

// Puts the caret sprite at the insertion point for -1, or else at a byte offset within the
// composition. The composition starts at the caret, so the offset grows by two bytes for each
// character before it; a row holds 14 bytes.
void CNameEntry::PlaceCaret(int position)
{
    const int column0 = activeField == 1 ? kFamilyColumn : kGivenColumn;
    int x = column0 + 32 * caret, row = 0;
    if (position != -1) {
        int b = position + 2 * caret;
        if (b == 0) {
            x = column0;
        } else if (b % 14 != 0) {
            x = column0 + kCellWidth * (b % 14);
            row = b / 14;
        } else {
            // A full row keeps the caret at its right end instead of starting the next one. With
            // caret 2, position 10 gives b = 14: x is column0 + 224 in row 0. Position 12 gives b
            // = 16: x is column0 + 32 in row 1.
            x = column0 + kRowPixels;
            row = b / 14 - 1;
        }
    }
    blinkTime = Now() + kBlinkMs;
    if (!caretSprite)
        return;
    // the old place is redrawn too, so no caret is left behind
    Rect old = _CaretRect();
    Rect oldStrip{0, old.top, 640, old.top + 32};
    dirty.Add(&oldStrip);
    caretSprite->x = x;
    caretSprite->y = kTextRow + kRowStep * row;
    caretSprite->visible = 1;
    Rect strip{0, caretSprite->y, 640, caretSprite->y + 32};
    dirty.Add(&strip);
}

// ---- drawing the names and the composition ----

void CNameEntry::RenderNames()
{
    if (renderer)
        renderer->SetTextColor(255, 255, 255);
    struct {
        CSprite* sprite;
        const char* text;
        int x;
    } fields[2] = {{familySprite, familyName, kFamilyColumn}, {givenSprite, givenName, kGivenColumn}};
    for (auto& f : fields) {
        if (!f.sprite)
            continue;
        // Clearing comes before the test for text, so a name that has become empty leaves no old
        // characters on its sprite.
        f.sprite->Fill(0, nullptr);
        if (f.text[0] && renderer)
            renderer->DrawString(f.text, Background(), f.x, kTextRow, f.sprite, 0, 0);
    }
    dirty.Add(&kFullFrame);
}

void CNameEntry::RenderComposition()
{
    dirty.Add(&kFullFrame);
    if (!compositionSprite)
        return;
    // With the pieces cleared first, an empty composition can return early and nothing of the
    // previous one stays on the screen.
    for (int j = 0; j < kCompositionPieces; ++j)
        compositionSprite->ClearPiece(j);
    const int bytes = int(std::strlen(composition));
    if (bytes == 0)
        return;
    CPixelSurface* surface = compositionSprite->GetSurface();
    const uint32_t white = surface ? surface->Format().Pack(255, 255, 255) : 0xFFFFFF;
    compositionSprite->Fill(0, nullptr);
    // each byte is a 16-pixel cell; the normal and the highlighted characters go into two
    // lines, each with blanks where the other has characters
    std::string normal, highlighted;
    for (int i = 0; i < bytes;) {
        int n = CharLen(composition + i);
        bool lit = attributes[i] == 1 || attributes[i] == 3;
        for (int k = 0; k < n; ++k) {
            Rect cell{kCellWidth * (i + k), 0, kCellWidth * (i + k + 1), 32};
            compositionSprite->Fill(lit ? g_highlightColour : white, &cell);
        }
        // Both lines keep the same byte length, so their columns agree. For three full-width
        // characters with the middle one converted, normal is character, two blanks, character,
        // and highlighted is two blanks, character, two blanks; the highlighted cells span x = 32
        // to 64.
        std::string ch(composition + i, size_t(n)), blanks(size_t(n), ' ');
        normal += lit ? blanks : ch;
        highlighted += lit ? ch : blanks;
        i += n;
    }
    if (renderer) {
        renderer->SetTextColor(8, 8, 8);
        renderer->DrawString(normal.c_str(), Background(), 0, 0, compositionSprite, 0, 0);
        renderer->SetTextColor(255, 255, 255);
        renderer->DrawString(highlighted.c_str(), Background(), 0, 0, compositionSprite, 0, 0);
    }
    // the strip goes on from the caret to the end of row 0, then seven characters a row; each
    // piece ends where the composition does
    const int column0 = activeField == 1 ? kFamilyColumn : kGivenColumn;
    const int total = bytes * kCellWidth;
    int from = 0;
    for (int j = 0; j < kCompositionPieces; ++j) {
        // With caret 2 the first piece is (7 - 2) * 32 = 160 pixels wide and the next starts at x
        // = 160 of the strip. In the longest case, caret 6 and 960 pixels, the first takes 32 and
        // the other 928 need five rows, so eight pieces are enough.
        int width = j == 0 ? (7 - caret) * 32 : kRowPixels;
        if (from >= total || width <= 0) {
            compositionSprite->ClearPiece(j);
        } else {
            Rect src{from, 0, std::min(from + width, total), 32};
            int x = j == 0 ? column0 + 32 * caret : column0;
            compositionSprite->SetPiece(j, &src, x, kTextRow + kRowStep * j);
        }
        from += std::max(width, 0);
    }
}

// ---- input method messages ----

intptr_t CNameEntry::OnImeMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case WM_IME_COMPOSITION:
        // A message that carries a result is handled as a result alone, even if it has composition
        // flags as well.
        if (lParam & GCS_RESULTSTR)
            _Result();
        else
            _Composition(lParam);
        break;
    case WM_IME_ENDCOMPOSITION:
        if (compositionSprite)
            for (int j = 0; j < kCompositionPieces; ++j)
                compositionSprite->ClearPiece(j);
        composition[0] = 0;
        dirty.Add(&kFullFrame);
        // Brings the caret back from its place inside the composition to the insertion point,
        // which InsertResult has already moved past any inserted text.
        PlaceCaret(-1);
        break;
    case WM_IME_NOTIFY:
        // The input method's open state has changed; SetIme turns text input back on if a field
        // has the focus and it is off.
        if (wParam == kImnSetOpenStatus)
            SetIme(true);
        break;
    default:
        break;
    }
    return 0;
}

// Copies the window's composition, its converted clause and its cursor, all counted in bytes, and
// limits each to the local buffer before drawing. The cursor is clamped because PlaceCaret does no
// range check of its own.
void CNameEntry::_Composition(intptr_t)
{
    CWindow& w = CPlatform::Get().Window();
    const std::string& text = w.compositionText;
    size_t len = std::min(text.size(), sizeof composition - 1);
    std::memcpy(composition, text.data(), len);
    composition[len] = 0;
    std::memset(attributes, 0, sizeof attributes);
    for (int i = std::max(0, w.compositionClauseStart); i < w.compositionClauseEnd && i < int(len); ++i)
        attributes[i] = 1;
    int cursor = std::clamp(w.compositionCursor, 0, int(len));

    int chars = CountChars(composition);
    if (chars > kCompositionChars) {
        // cut after the 30th character; the input method carries on from the cut string, with
        // no clause converted
        int cut = ByteOfChar(composition, kCompositionChars);
        composition[cut] = 0;
        std::memset(attributes, 0, sizeof attributes);
        // The shortened text, clause and cursor are written back to the window so that its state
        // agrees with what is drawn.
        w.compositionText.assign(composition, size_t(cut));
        w.compositionClauseStart = w.compositionClauseEnd = 0;
        w.compositionCursor = cut;
        cursor = cut;
        chars = kCompositionChars;
    }
    RenderComposition();
    PlaceCaret(cursor);
    if (chars > kRedrawChars)
        w.Post(WM_APP_REDRAW, 0, 0);
}

// Checks the first six characters and inserts the result if they are all two bytes long. Later
// ones need no check: six full-width characters already fill the 12 bytes, so InsertResult never
// reaches a seventh.
void CNameEntry::_Result()
{
    const std::string& full = CPlatform::Get().Window().resultText;
    std::string result = full.substr(0, std::min<size_t>(full.size(), 2048));
    const char* p = result.c_str();
    for (int i = 0; i < kFieldChars && *p; ++i) {
        if (CharLen(p) != 2) {
            dirty.Add(&kFullFrame);   // half-width characters: the whole result is dropped
            return;
        }
        p += 2;
    }
    InsertResult(result.c_str());
    RenderNames();
    composition[0] = 0;
}

// Null while no field is active, as after Tab has moved on to the buttons; callers must test for
// it.
char* CNameEntry::_ActiveText()
{
    if (activeField == 1)
        return familyName;
    if (activeField == 2)
        return givenName;
    return nullptr;
}

// Builds the new name in a separate buffer from the text before the caret, the result and the old
// tail, because the tail is still read from the original. Whole characters are copied until 12
// bytes are full. With five characters, caret 2 and a result of three, the sizes are 4 + 6 = 10
// bytes, so one character of the tail fits, the last two are lost and the caret becomes 5.
void CNameEntry::InsertResult(const char* result)
{
    char* text = _ActiveText();
    if (!text || caret >= kFieldChars)
        return;
    char out[kFieldBytes + 1] = {};
    int before = ByteOfChar(text, caret);
    std::memcpy(out, text, size_t(before));
    int used = before, inserted = 0;
    for (const char* p = result; *p;) {
        int n = CharLen(p);
        if (used + n > kFieldBytes)
            break;
        std::memcpy(out + used, p, size_t(n));
        used += n;
        p += n;
        ++inserted;
    }
    for (const char* p = text + before; *p;) {
        int n = CharLen(p);
        if (used + n > kFieldBytes)
            break;
        std::memcpy(out + used, p, size_t(n));
        used += n;
        p += n;
    }
    // Copies all 13 bytes; the buffer began as zeros, so the terminator comes along.
    std::memcpy(text, out, sizeof out);
    caret += inserted;
    PlaceCaret(-1);
}

// Removes the character at the caret, or the one before it for Backspace. Only Backspace moves the
// caret, since a forward deletion draws the tail up to it.
void CNameEntry::DeleteChar(bool forward)
{
    char* text = _ActiveText();
    if (!text)
        return;
    int count = CountChars(text);
    int at = forward ? caret : caret - 1;
    if ((forward && caret >= count) || (!forward && caret <= 0))
        return;
    int from = ByteOfChar(text, at);
    int n = CharLen(text + from);
    int len = int(std::strlen(text));
    std::memmove(text + from, text + from + n, size_t(len - from - n));
    // The move leaves out the terminator, so this supplies it and clears the rest. Deleting the
    // second of three characters moves bytes 4 and 5 to 2 and 3, then zeros bytes 4 to 12.
    std::memset(text + len - n, 0, size_t(kFieldBytes + 1 - (len - n)));
    RenderNames();
    if (!forward) {
        caret -= 1;
        PlaceCaret(-1);
    }
}

// An empty field is stored as its default name. Cancelling leaves the save data untouched, and
// both ways lead to the title.
void CNameEntry::StoreNames(bool ok)
{
    if (ok && g_saveData) {
        g_saveData->SetFamilyName(familyName[0] ? familyName : kDefaultFamilyName);
        g_saveData->SetGivenName(givenName[0] ? givenName : kDefaultGivenName);
    }
    nextMode = kModeTitle;
}

// ---- mouse and keys ----

void CNameEntry::_ShowLook(int button, bool pressed)
{
    if (!buttonSprite || button < 0 || button > 1)
        return;
    buttonSprite->SetPiece(0, pressed ? &kPressedLook[button] : &kHighlightLook[button], kNameButtons[button].left,
                           kNameButtons[button].top);
}

void CNameEntry::OnMouseMove(int x, int y)
{
    CButtonMap::OnMouseMove(x, y);
    // A pressed button takes precedence over a hovered one, both for which look is shown and for
    // its style.
    int shown = activeIndex != -1 ? activeIndex : hoverIndex;
    if (shown != -1) {
        _ShowLook(shown, activeIndex != -1);
        dirty.Add(&kButtonStrip);
        SetTextFocus(false);
        SetIme(false);
    } else if (lastHover != -1 || lastPressed != -1) {
        if (buttonSprite)
            buttonSprite->ClearPiece(0);
        dirty.Add(&kButtonStrip);
        SetTextFocus(true);
        SetIme(true);
    }
    if (hoverIndex != lastHover && hoverIndex != -1)
        PlaySe("se000");
    else if (activeIndex != lastPressed && activeIndex != -1)
        PlaySe("se000");
    lastHover = hoverIndex;
    lastPressed = activeIndex;
}

void CNameEntry::OnLButtonDown(int x, int y)
{
    CButtonMap::OnLButtonDown(x, y);
    if (activeIndex != -1) {
        _ShowLook(activeIndex, true);
        dirty.Add(&kButtonStrip);
    }
    lastPressed = activeIndex;
    int field = InsideEdges(kFamilyArea, x, y) ? 1 : InsideEdges(kGivenArea, x, y) ? 2 : 0;
    if (field == 0)
        return;
    // Taking the focus away and giving it back closes the input method in between, which drops a
    // composition still in progress before the caret changes place.
    SetTextFocus(false);
    SetIme(false);
    SetTextFocus(true);
    SetIme(true);
    OnMouseMove(x, y);
    // Must come last: SetTextFocus(true), here and possibly inside OnMouseMove, sets activeField
    // to the remembered field, not the clicked one.
    FocusField(field);
    dirty.Add(&kFamilyArea);
    dirty.Add(&kGivenArea);
}

void CNameEntry::OnLButtonUp(int x, int y)
{
    // The base class settles hoverIndex and activeIndex first; the code below acts on its results,
    // with 0 for OK and 1 for Cancel.
    CButtonMap::OnLButtonUp(x, y);
    if (hoverIndex != -1) {
        _ShowLook(hoverIndex, false);
        dirty.Add(&kButtonStrip);
    }
    lastHover = hoverIndex;
    lastPressed = activeIndex;
    if (activeIndex == 0) {
        StoreNames(true);
        PlaySe("se001");
    } else if (activeIndex == 1) {
        StoreNames(false);
        PlaySe("se002");
    }
}

void CNameEntry::OnRButtonDown()
{
    StoreNames(false);
    PlaySe("se002");
}

void CNameEntry::OnKeyDown(int key)
{
    switch (key) {
    case kKeyBack:
        DeleteChar(false);
        break;
    case kKeyDelete:
        DeleteChar(true);
        break;
    case kKeyLeft:
        if (activeField != 0 && caret > 0) {
            caret -= 1;
            PlaceCaret(-1);
        }
        break;
    case kKeyRight:
        if (char* text = _ActiveText(); text && caret < CountChars(text)) {
            caret += 1;
            PlaceCaret(-1);
        }
        break;
    // Cycles family name, given name, OK, Cancel, and backwards with Shift. Buttons are reached by
    // passing their top left corner to OnMouseMove, so highlight, sound and focus follow the same
    // path as with the mouse.
    case kKeyTab: {
        const Rect& ok = kNameButtons[0];
        const Rect& cancel = kNameButtons[1];
        if (!shiftDown) {
            if (hoverIndex == 0) {
                OnMouseMove(cancel.left, cancel.top);
            } else if (hoverIndex == 1) {
                // The point (0, 0) lies outside both buttons, so this removes the highlight and
                // hands the focus back to the text.
                OnMouseMove(0, 0);
                SetTextFocus(true);
                FocusField(1);
            } else if (activeField == 1) {
                FocusField(2);
            } else {
                // Has to precede the clearing of activeField, so that the given name is remembered
                // as the field to return to.
                SetTextFocus(false);
                activeField = 0;
                OnMouseMove(ok.left, ok.top);
            }
        } else {
            if (hoverIndex == 1) {
                OnMouseMove(ok.left, ok.top);
            } else if (hoverIndex == 0) {
                OnMouseMove(0, 0);
                SetTextFocus(true);
                FocusField(2);
            } else if (activeField == 2) {
                FocusField(1);
            } else {
                activeField = 0;
                SetTextFocus(false);
                OnMouseMove(cancel.left, cancel.top);
            }
        }
        break;
    }
    case kKeyEnter:
        // Enter acts as a mouse press on the highlighted button; the choice itself is made in
        // OnKeyUp when the key is released.
        if (hoverIndex != -1)
            OnLButtonDown(kNameButtons[hoverIndex].left, kNameButtons[hoverIndex].top);
        break;
    case kKeyShift:
        shiftDown = 1;
        break;
    default:
        break;
    }
}

void CNameEntry::OnKeyUp(int key)
{
    // Without a press in progress the release is ignored, for instance when Enter was pressed with
    // no button highlighted.
    if (key == kKeyEnter && buttonDown && pressedIndex != -1)
        OnLButtonUp(kNameButtons[pressedIndex].left, kNameButtons[pressedIndex].top);
    else if (key == kKeyShift)
        shiftDown = 0;
}

// ---- screen protocol ----

void CNameEntry::FlushDirty()
{
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

HRESULT_T CNameEntry::Draw(CPixelSurface* target)
{
    HRESULT_T result = TB_OK;
    // Drawing order matters: the composition lies over the names and the caret over both. A
    // failing sprite doesn't stop the others, and the last failure is returned.
    for (CSprite* s : {familySprite, givenSprite, compositionSprite, caretSprite, buttonSprite}) {
        if (!s)
            continue;
        HRESULT_T r = s->Draw(target);
        if (r != TB_OK)
            result = r;
    }
    return result;
}

void CNameEntry::CreateSurfaces()
{
    CDisplayDevice* display = &CPlatform::Get().Display();
    for (CSprite* s : {familySprite, givenSprite, compositionSprite, caretSprite, buttonSprite})
        if (s)
            s->CreateSurfaces(display);
    if (caretSprite)
        caretSprite->SetColorKeyCorner(2);
    // the rendered texts live only on their surfaces: draw them again
    RenderNames();
    RenderComposition();
}

void CNameEntry::ReleaseSurfaces()
{
    for (CSprite* s : {familySprite, givenSprite, compositionSprite, caretSprite, buttonSprite})
        if (s)
            s->ReleaseSurfaces();
}

// Besides the sprites' own restoring, the names and the composition are rendered anew from the
// text buffers.
void CNameEntry::RestoreSurfaces()
{
    for (CSprite* s : {familySprite, givenSprite, compositionSprite, caretSprite, buttonSprite})
        if (s)
            s->RestoreSurfaces();
    RenderNames();
    RenderComposition();
}
