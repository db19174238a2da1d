// The save (kind 0) and load (kind 1) screen: three pages of ten slots and the resume slot,
// each used slot showing when it was saved and the in-game day. A chosen row is confirmed
// through the dialog; the application then saves or loads `chosenSlot`.
#include <cstring>
#include <vector>

#include "base/Program.h"
#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "save/SaveData.h"
#include "screens/Overlays.h"
#include "sound/SoundManager.h"
#include "text/MessageWindow.h"

namespace {

// Lets the player pick a slot by mouse or keyboard and has the choice confirmed. Open loads the
// pictures, reads which slots are used and draws the row texts into an off-screen sheet; pieces
// cut from that sheet and from the button picture then give each row its look. Keyboard input is
// turned into mouse calls at a button's corner, so both follow one path. While a dialog exists it
// receives the input instead, and its answer is read after a button release, right click or key
// release. The result is left in outcome and chosenSlot for the owner.
constexpr int kButtonCount = 15;
constexpr int kResumeRow = 10;
constexpr int kFirstTab = 11;
constexpr int kBack = 14;
constexpr int kRowTextWidth = 330, kRowTextHeight = 16;
constexpr int kTextFont = 1;
constexpr int kFullAdvance = 14;   // the row font is narrower than its cell
constexpr Rect kNoticeRect{166, 458, 578, 480};   // under the resume row

// Button indices used throughout: 0 to 9 the slot rows, 10 the resume row, 11 to 13 the page tabs,
// 14 back. The resume row keeps the 34-pixel pitch of the others (88 + 34 * 10 = 428), which is
// why the code can place all eleven rows with one formula.
struct ButtonTable {
    Rect r[kButtonCount];
    constexpr ButtonTable() : r()
    {
        for (int i = 0; i < 10; ++i)
            r[i] = {166, 88 + 34 * i, 578, 116 + 34 * i};
        r[kResumeRow] = {166, 428, 578, 456};
        r[11] = {172, 37, 228, 87};
        r[12] = {236, 37, 292, 87};
        r[13] = {298, 37, 354, 87};
        r[kBack] = {5, 271, 101, 305};
    }
};
constexpr ButtonTable kButtons;

struct Colour {
    uint8_t r, g, b;
};
// [kind][0 normal, 1 hover and pressed]
const Colour kTextColours[2][2] = {
    {{137, 22, 253}, {255, 255, 255}},
    {{107, 107, 107}, {253, 131, 194}},
};

// Includes the resume row, so callers that mean slot rows alone have to exclude index 10
// themselves.
bool IsRow(int b) { return b >= 0 && b <= kResumeRow; }
bool IsTab(int b) { return b >= kFirstTab && b < kFirstTab + 3; }

void PlaySe(const char* name)
{
    if (g_soundManager)
        g_soundManager->PlaySystemSe(name, 0);
}

// Two digits of v (a byte field) from the digit table.
void AppendDigits(std::string& out, unsigned v, int count)
{
    // Filled from the right, so short values get leading zeros and digits beyond count are
    // dropped: 7 with count 2 gives "07", 123 gives "23". The count must not exceed the 8 bytes of
    // buf.
    static const char kDigits[] = "0123456789";
    char buf[8];
    for (int i = count - 1; i >= 0; --i) {
        buf[i] = kDigits[v % 10];
        v /= 10;
    }
    out.append(buf, static_cast<size_t>(count));
}

}  // namespace

// Any nonzero argument becomes 1, because kind is used directly as an index into kTextColours.
CSaveLoadScreen::CSaveLoadScreen(int k) : kind(k == 0 ? 0 : 1) { SetButtonRects(kButtons.r, kButtonCount); }

CSaveLoadScreen::~CSaveLoadScreen() { _Close(); }

// The screen owns the dialog, the sprites and the text renderer. Pointers are reset along with the
// deletes, so a second call finds nothing left to free.
void CSaveLoadScreen::_Close()
{
    delete dialog;
    dialog = nullptr;
    dialogOpen = 0;
    background = DeleteSprite(background);
    buttons = DeleteSprite(buttons);
    rowText = DeleteSprite(rowText);
    delete text;
    text = nullptr;
}

bool CSaveLoadScreen::Enabled(int b) const
{
    if (b < 0 || b >= kButtonCount)
        return false;
    // When saving, empty slots are valid targets, so just the resume row is shut out. When
    // loading, a row needs a game in its slot, while tabs and back stay available.
    if (kind == 0)
        return b != kResumeRow;
    if (IsRow(b))
        return slotUsed[SlotOfRow(b)] != 0;
    return true;
}

// Rows count within the page: row 4 on page 2 is slot 24. The resume row maps to the same slot on
// every page.
int CSaveLoadScreen::SlotOfRow(int row) const { return row == kResumeRow ? kResumeSlot : page * 10 + row; }

std::string CSaveLoadScreen::RowText(int slot) const
{
    if (slot < 0 || slot >= kSlotCount || !slotUsed[slot] || !g_saveData)
        return {};
    std::vector<uint8_t> state, script;
    // The text uses bytes 0 to 8 of the state block, so a shorter block is treated like an
    // unreadable slot and gives an empty row.
    if (!g_saveData->ReadSlot(slot, state, script, false) || state.size() < 9)
        return {};
    std::string t;
    // The year is stored low byte first: 0xE8, 0x07 gives 0x07E8, shown as 2024.
    AppendDigits(t, state[0] | (state[1] << 8), 4);
    t += '/';
    AppendDigits(t, state[2], 2);
    t += '/';
    AppendDigits(t, state[3], 2);
    t += ' ';
    AppendDigits(t, state[4], 2);
    t += ':';
    AppendDigits(t, state[5], 2);
    t += "        ";
    // A value of 255 in byte 8 selects the question-mark date; otherwise bytes 6 and 7 each supply
    // one digit of the day.
    if (state[8] == 255) {
        t += "??\x8C\x8E ??\x93\xFA";   // "??月 ??日"
    } else {
        t += "12\x8C\x8E ";              // "12月 "
        AppendDigits(t, state[6], 1);
        AppendDigits(t, state[7], 1);
        t += "\x93\xFA";                 // "日"
    }
    return t;
}

void CSaveLoadScreen::SaveFailed(bool refused)
{
    // Confirming the dialog had set outcome to 1; it has to return to 0 for the screen to count as
    // open again. The slot table is read before the rows are drawn because RowText depends on it.
    outcome = 0;
    if (g_saveData)
        g_saveData->SlotsInUse(slotUsed);
    _RenderRows();
    notice.Show(refused ? kTextSaveRefused : kTextSaveFailed, kNoticeRect);
    dirty.Add(&kFullFrame);
    RepostMousePosition();
}

void CSaveLoadScreen::Open()
{
    // Order matters below: the rows can be drawn only once slotUsed, the text renderer, the sheet
    // and the page number are all in place.
    background = NewSprite(0);
    background->Load(kind == 0 ? "sg013" : "sg015", 1, 0, 0, 0, 0);
    buttons = NewSprite(12);
    buttons->Load(kind == 0 ? "sg014" : "sg016", 1, 0, 0, 0, 0);
    if (g_saveData)
        g_saveData->SlotsInUse(slotUsed);
    text = new CMessageWindow(true);
    text->SelectFont(kTextFont);
    rowText = NewSprite(11);
    // The sheet holds 3 looks of 11 rows, 33 bands of 16 pixels, 528 pixels high.
    if (rowText->CreateBlank(Size{kRowTextWidth, 3 * 11 * kRowTextHeight}, 1))
        rowText->visible = 1;
    int last = g_saveData ? g_saveData->LastSlot() : 0;
    page = last >= 21 ? 2 : last >= 11 ? 1 : 0;
    _ShowPieces();
    _RenderRows();
    _LayoutRows();
    dirty.Add(&kFullFrame);
}

// Slot numbers of the page and its tab; piece 0 (the active button) cleared.
void CSaveLoadScreen::_ShowPieces()
{
    if (!buttons)
        return;
    buttons->ClearPiece(0);
    for (int row = 0; row < 10; ++row) {
        int k = page * 10 + row;
        // Slot numbers are 32x28 cells, 15 to a line, starting at y 56 of the button picture. Slot
        // 17 on page 1 is column 2 of the second line: x 64 to 96, y 84 to 112.
        Rect src{32 * (k % 15), 56 + 28 * (k / 15), 32 * (k % 15) + 32, 84 + 28 * (k / 15)};
        buttons->SetPiece(1 + row, &src, 106, 88 + 34 * row);
    }
    Rect tab{412 + 56 * page, 0, 468 + 56 * page, 50};
    buttons->SetPiece(11, &tab, kButtons.r[kFirstTab + page].left, kButtons.r[kFirstTab + page].top);
}

// Each row's text three times: normal over the background, hover and pressed over the
// button picture's row looks.
void CSaveLoadScreen::_RenderRows()
{
    // CreateSurfaces and RestoreSurfaces call this too, so it must cope with a sheet that has no
    // surface.
    if (!rowText || !text || !rowText->GetSurface())
        return;
    rowText->Fill(0, nullptr);
    for (int row = 0; row <= kResumeRow; ++row) {
        std::string t = RowText(SlotOfRow(row));
        if (t.empty())
            continue;
        // Bands 0 to 10 are normal, 11 to 21 hover, 22 to 32 pressed; the pressed text of row 3 is
        // in band 25, at y 400. The source points match the pixels that end up behind the text: it
        // sits 88 right of and 6 below a row's corner (254 - 166, 94 - 88), and the pressed look
        // starts 28 lower, hence 34.
        struct Pass {
            CSprite* source;
            int sx, sy, destRow, colour;
        } passes[3] = {
            {background, 254, 94 + 34 * row, row, 0},
            {buttons, 88, 6, row + 11, 1},
            {buttons, 88, 34, row + 22, 1},
        };
        for (const Pass& p : passes) {
            const Colour& c = kTextColours[kind][p.colour];
            text->SetTextColor(c.r, c.g, c.b, true);
            int x = 0, sx = p.sx;
            const char* s = t.c_str();
            while (*s) {
                unsigned char lead = static_cast<unsigned char>(*s);
                // A Shift-JIS lead byte takes its trail byte along. The s[1] test keeps a lone
                // lead byte at the end from carrying the loop past the terminator.
                int n = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && s[1] ? 2 : 1;
                char one[3] = {s[0], n == 2 ? s[1] : '\0', '\0'};
                text->DrawString(one, p.source, sx, p.sy, rowText, x, kRowTextHeight * p.destRow);
                // Characters are drawn one at a time to force the pitch: 14 pixels for two-byte
                // ones, 7 for the rest. x and sx move together so that each character is combined
                // with the background belonging to its own place.
                int step = n == 2 ? kFullAdvance : kFullAdvance / 2;
                x += step;
                sx += step;
                s += n;
            }
        }
    }
}

// Every row piece in its normal look.
void CSaveLoadScreen::_LayoutRows()
{
    if (!rowText)
        return;
    // Only the source rectangles change here, not the sheet, so undoing a hover or press costs no
    // text drawing.
    for (int row = 0; row <= kResumeRow; ++row) {
        Rect src{0, kRowTextHeight * row, kRowTextWidth, kRowTextHeight * (row + 1)};
        rowText->SetPiece(row, &src, 254, 94 + 34 * row);
    }
}

// Shows button b hovered (state 1) or pressed (2) in piece 0 and its text row.
static void ShowState(CSprite* buttons, CSprite* rowText, int b, int state)
{
    // Tabs match neither branch and so have no hover or pressed look. The text band must change
    // together with the row look, since its pixels were drawn over that look.
    if (IsRow(b)) {
        int top = 88 + 34 * b;
        Rect look{0, state == 2 ? 28 : 0, 412, state == 2 ? 56 : 28};
        if (buttons)
            buttons->SetPiece(0, &look, 166, top);
        int r = b + (state == 2 ? 22 : 11);
        Rect src{0, kRowTextHeight * r, kRowTextWidth, kRowTextHeight * (r + 1)};
        if (rowText)
            rowText->SetPiece(b, &src, 254, 94 + 34 * b);
    } else if (b == kBack && buttons) {
        Rect look{480, state == 2 ? 84 : 50, 576, state == 2 ? 118 : 84};
        buttons->SetPiece(0, &look, kButtons.r[kBack].left, kButtons.r[kBack].top);
    }
}

void CSaveLoadScreen::OnMouseMove(int x, int y)
{
    if (dialog) {
        dialog->OnMouseMove(x, y);
        return;
    }
    // Everything goes back to normal first, then at most one button is highlighted, with a pressed
    // one taking precedence over a hovered one.
    CButtonMap::OnMouseMove(x, y);
    if (buttons)
        buttons->ClearPiece(0);
    _LayoutRows();
    int shown = -1;
    if (activeIndex != -1 && Enabled(activeIndex)) {
        ShowState(buttons, rowText, activeIndex, 2);
        shown = activeIndex;
    } else if (hoverIndex != -1 && Enabled(hoverIndex)) {
        ShowState(buttons, rowText, hoverIndex, 1);
        // The keyboard continues from wherever the mouse last hovered over an enabled button.
        keyHighlight = hoverIndex;
        shown = hoverIndex;
    }
    // The previous buttons are marked as well as the current ones, otherwise their old highlight
    // would stay on the display.
    for (int b : {lastHover, lastPressed, hoverIndex, activeIndex})
        if (b != -1)
            dirty.Add(&kButtons.r[b]);
    // The sound plays when the highlight reaches a different button, not on each movement within
    // it; tabs stay silent.
    if (shown != -1 && !IsTab(shown) &&
        ((shown == hoverIndex && hoverIndex != lastHover) || (shown == activeIndex && activeIndex != lastPressed)))
        PlaySe("se000");
    lastHover = hoverIndex;
    lastPressed = activeIndex;
}

void CSaveLoadScreen::OnLButtonDown(int x, int y)
{
    if (dialog) {
        dialog->OnLButtonDown(x, y);
        return;
    }
    CButtonMap::OnLButtonDown(x, y);
    if (activeIndex != -1 && Enabled(activeIndex) && !IsTab(activeIndex)) {
        ShowState(buttons, rowText, activeIndex, 2);
        dirty.Add(&kButtons.r[activeIndex]);
    }
    lastPressed = activeIndex;
}

void CSaveLoadScreen::_EvaluateDialog()
{
    // Answer 0 means the question is still open. Yes sets outcome to 1, with chosenSlot already
    // filled in when the dialog was opened; no merely removes the dialog and leaves the screen
    // open.
    if (!dialog || dialog->answer == 0)
        return;
    if (dialog->answer == 1)
        outcome = 1;
    delete dialog;
    dialog = nullptr;
    dialogOpen = 0;
    dirty.Add(&kFullFrame);
}

void CSaveLoadScreen::OnLButtonUp(int x, int y)
{
    if (dialog) {
        dialog->OnLButtonUp(x, y);
        _EvaluateDialog();
        return;
    }
    CButtonMap::OnLButtonUp(x, y);
    if (buttons)
        buttons->ClearPiece(0);
    _LayoutRows();
    if (hoverIndex != -1 && Enabled(hoverIndex))
        ShowState(buttons, rowText, hoverIndex, 1);
    for (int b : {lastHover, lastPressed, hoverIndex})
        if (b != -1)
            dirty.Add(&kButtons.r[b]);
    lastHover = hoverIndex;
    lastPressed = activeIndex;
    int b = activeIndex;
    if (b != -1 && Enabled(b)) {
        if (b == kBack) {
            PlaySe("se002");
            outcome = 2;
            RepostMousePosition();
        } else {
            PlaySe("se001");
            if (IsRow(b)) {
                // the dialog sits on a picture of this screen as it is now
                CSprite* snap = NewSprite(0);
                // The picture is taken while dialog is still null, so Draw puts just this screen
                // into it.
                if (snap->CreateBlank(Size{kFrameWidth, kFrameHeight}, 0))
                    Draw(snap->GetSurface());
                chosenSlot = SlotOfRow(b);
                if (notice.Shown()) {
                    notice.Clear();
                    dirty.Add(&kNoticeRect);
                }
                dialog = new CConfirmDialog();
                // The two classes number their kinds the other way round: saving is 0 here but
                // question 1 in the dialog.
                dialog->Open(kind == 0 ? 1 : 0, snap);
                DeleteSprite(snap);
                dialogOpen = 1;
            } else {
                page = b - kFirstTab;
                _RenderRows();
                _LayoutRows();
                _ShowPieces();
                if (hoverIndex != -1 && Enabled(hoverIndex))
                    ShowState(buttons, rowText, hoverIndex, 1);
                dirty.Add(&kFullFrame);
            }
        }
    }
    RepostMousePosition();
}

void CSaveLoadScreen::OnRButtonDown()
{
    if (dialog) {
        dialog->OnRButtonDown();
        _EvaluateDialog();
        return;
    }
    PlaySe("se002");
    outcome = 2;
    RepostMousePosition();
}

void CSaveLoadScreen::OnKeyDown(int key)
{
    if (dialog) {
        dialog->OnKeyDown(key);
        return;
    }
    if (key == VK_RETURN || key == VK_SPACE) {
        if (keyHighlight >= 0)
            OnLButtonDown(kButtons.r[keyHighlight].left, kButtons.r[keyHighlight].top);
    } else if (key == VK_LEFT || key == VK_RIGHT) {
        // Paging wraps around at both ends. The highlight and the remembered buttons are dropped,
        // as they referred to rows of the page being left.
        page = key == VK_LEFT ? (page == 0 ? 2 : page - 1) : (page == 2 ? 0 : page + 1);
        keyHighlight = lastHover = lastPressed = -1;
        hoverIndex = activeIndex = -1;
        _RenderRows();
        _LayoutRows();
        _ShowPieces();
        dirty.Add(&kFullFrame);
    } else if (key == VK_UP || key == VK_DOWN) {
        // the mouse may have left the highlight on the resume row or a tab: the keys go
        // from there as from nothing highlighted
        int h = (keyHighlight >= 0 && keyHighlight <= 9) || keyHighlight == kBack ? keyHighlight : -1;
        if (key == VK_UP) {
            if (h == -1 || h == 0)
                h = kBack;
            else
                h = h == kBack ? 9 : h - 1;
            // Disabled rows are skipped, and running out of rows lands on back. When loading with
            // rows 0 and 4 used, down goes from 0 to 4 and then to back; up from back starts at 9
            // and stops at 4.
            if (h != kBack) {
                while (h >= 0 && !Enabled(h))
                    --h;
                if (h < 0)
                    h = kBack;
            }
        } else {
            if (h == -1 || h == kBack)
                h = 0;
            else
                h = h >= 9 ? kBack : h + 1;
            if (h != kBack) {
                while (h <= 9 && !Enabled(h))
                    ++h;
                if (h > 9)
                    h = kBack;
            }
        }
        keyHighlight = h;
        // Moving a pretend mouse to the button's corner reuses the hover drawing, dirty marking
        // and sound.
        OnMouseMove(kButtons.r[h].left, kButtons.r[h].top);
    }
}

void CSaveLoadScreen::OnKeyUp(int key)
{
    if (dialog) {
        dialog->OnKeyUp(key);
        _EvaluateDialog();
        return;
    }
    // Completes the press begun in OnKeyDown at the same corner, so the choice is made on release,
    // as with the mouse.
    if ((key == VK_RETURN || key == VK_SPACE) && keyHighlight >= 0)
        OnLButtonUp(kButtons.r[keyHighlight].left, kButtons.r[keyHighlight].top);
}

// The wheel does not turn pages; tabs and the left and right keys do.
void CSaveLoadScreen::OnWheelUp() {}
void CSaveLoadScreen::OnWheelDown() {}

void CSaveLoadScreen::FlushDirty()
{
    if (dialog)
        dialog->FlushDirty();
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}

HRESULT_T CSaveLoadScreen::Draw(CPixelSurface* target)
{
    HRESULT_T r = TB_OK;
    // Back to front: the row text must come after the button picture, whose highlight piece would
    // cover it. A failing sprite does not stop the others, and the last failure is what the caller
    // gets.
    for (CSprite* s : {background, buttons, rowText}) {
        if (!s)
            continue;
        HRESULT_T v = s->Draw(target);
        if (v != TB_OK)
            r = v;
    }
    if (HRESULT_T v = notice.Draw(target); v != TB_OK)
        r = v;
    if (dialog) {
        HRESULT_T v = dialog->Draw(target);
        if (v != TB_OK)
            r = v;
    }
    return r;
}

void CSaveLoadScreen::CreateSurfaces()
{
    CDisplayDevice* d = SpriteDisplay();
    for (CSprite* s : {background, buttons})
        if (s)
            s->CreateSurfaces(d);
    if (rowText) {
        // a blank picture has nothing to reload: the rows are drawn again
        rowText->CreateSurfaces(d);
        if (rowText->GetSurface())
            rowText->SetColorKeyCorner(0);
        _RenderRows();
    }
    if (text)
        text->CreateSurfaces();
    notice.CreateSurfaces();
    // Comes last because reopening draws this whole screen into a picture, which needs the
    // sprites, rows and notice to have their surfaces again.
    if (dialog)
        _ReopenDialog();
    dirty.Add(&kFullFrame);
}

// The dialog's panel was mixed with a picture of this screen: after a display change it is
// opened again over a new picture (and asks again), as the application does with its own.
void CSaveLoadScreen::_ReopenDialog()
{
    CConfirmDialog* d = dialog;
    // Draw would paint the old dialog into the new picture if the pointer stayed set, so it is
    // hidden for the length of the snapshot.
    dialog = nullptr;
    CSprite* snap = NewSprite(0);
    if (snap->CreateBlank(Size{kFrameWidth, kFrameHeight}, 0))
        Draw(snap->GetSurface());
    dialog = d;
    dialog->CreateSurfaces();
    dialog->Open(dialog->kind, snap);
    DeleteSprite(snap);
}

void CSaveLoadScreen::ReleaseSurfaces()
{
    for (CSprite* s : {background, buttons, rowText})
        if (s)
            s->ReleaseSurfaces();
    if (text)
        text->ReleaseSurfaces();
    notice.ReleaseSurfaces();
    if (dialog)
        dialog->ReleaseSurfaces();
}

void CSaveLoadScreen::RestoreSurfaces()
{
    for (CSprite* s : {background, buttons, rowText})
        if (s)
            s->RestoreSurfaces();
    if (text)
        text->RestoreSurfaces();
    notice.RestoreSurfaces();
    if (dialog)
        dialog->RestoreSurfaces();
    // The sheet's text exists nowhere but on its surface, so it is drawn again once the surfaces
    // it draws from have been restored.
    _RenderRows();
}
