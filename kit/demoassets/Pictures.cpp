// The screens' pictures: logo, cursor, menu bar, dialog, settings, save/load, title, name entry,
// message window, choices, status panel, extras. Every piece sheet is cut from the same
// backdrop the screen's background uses, so a piece drawn over its background fits seamlessly.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "kit/demoassets/Art.h"

namespace {

const Rgba kInk = RGB(34, 38, 78);
const Rgba kCream = RGB(252, 247, 236);
const Rgba kCoral = RGB(240, 112, 116);
const Rgba kCoralDark = RGB(196, 74, 86);
const Rgba kTeal = RGB(56, 160, 168);
const Rgba kGrey = RGB(150, 150, 160);

// Passed around as a plain int. Button handles Disabled in its default branch, so any other
// unknown value is drawn greyed as well.
enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

TextStyle Label(float size, const Rgba& colour, float bold = 0.4f)
{
    TextStyle s;
    s.size = size;
    s.colour = colour;
    s.bold = bold;
    return s;
}

// The common pill button; the label is centred.
void Button(Canvas& c, float l, float t, float r, float b, const std::string& text, int state, float size = 18,
            float radius = 10)
{
    // A pressed button loses its shadow and moves its label by 1.5 pixels, so it looks pushed in.
    float off = state == Pressed ? 1.5f : 0;
    // The face stops 2 pixels short on the right and 3 at the bottom, leaving room for the shadow.
    // Each state stays inside l, t, r, b, so the sheets can cut all of them with one rectangle.
    if (state != Pressed) c.FillRoundRect(l + 2, t + 3, r, b, radius, RGB(0, 0, 20, 0.25f));
    switch (state) {
    case Normal:
        c.FillRoundRectV(l, t, r - 2, b - 3, radius, RGB(255, 253, 248), RGB(236, 228, 212));
        c.StrokeRoundRect(l + 0.5f, t + 0.5f, r - 2.5f, b - 3.5f, radius, 1.2f, RGB(190, 170, 150));
        break;
    case Hover:
        c.FillRoundRectV(l, t, r - 2, b - 3, radius, RGB(255, 150, 140), kCoral);
        c.StrokeRoundRect(l + 0.5f, t + 0.5f, r - 2.5f, b - 3.5f, radius, 1.5f, RGB(255, 230, 200));
        break;
    case Pressed:
        c.FillRoundRectV(l + 1, t + 2, r - 1, b - 1, radius, kCoralDark, RGB(170, 60, 74));
        c.StrokeRoundRect(l + 1.5f, t + 2.5f, r - 1.5f, b - 1.5f, radius, 1.5f, RGB(255, 200, 180));
        break;
    default:
        c.FillRoundRectV(l, t, r - 2, b - 3, radius, RGB(206, 206, 212), RGB(180, 180, 188));
        break;
    }
    // Dark text goes on the pale normal face, white on the coral hover and pressed faces.
    Rgba col = state == Normal ? kInk : (state == Disabled ? RGB(130, 130, 140) : RGB(255, 255, 255));
    TextStyle st = Label(size, col);
    DrawTextCentred(c, l + off, t + off, r - 2 + off, b - 3 + off, text, st);
}

// A soft paper backdrop with a pattern of faint circles (tambourine jingles) and a title band.
void Backdrop(Canvas& c, const Rgba& top, const Rgba& bottom, uint32_t seed)
{
    // Sets the size itself, so callers can pass an empty canvas. The circles depend only on seed,
    // so a background and its piece sheet match as long as both use the same seed and colours.
    c.Resize(640, 480);
    // The gradient leans a little to the right. At the bottom right corner the sum is 576, past
    // 560, so the clamp holds it at the bottom colour.
    c.Paint([&](float x, float y) { return Mix(top, bottom, Clamp01((y + x * 0.15f) / 560)); });
    for (int i = 0; i < 26; ++i) {
        float x = Hash01(i, 1, seed) * 640, y = Hash01(i, 2, seed) * 480, r = 14 + Hash01(i, 3, seed) * 50;
        // The distance to the circle's edge, less 1.5, gives a ring 3 pixels wide; the box is 3
        // pixels larger than the circle so the outer edge isn't clipped.
        c.FillShape(x - r - 3, y - r - 3, x + r + 3, y + r + 3,
                    [&](float px, float py) { return std::fabs(SdCircle(px, py, x, y, r)) - 1.5f; },
                    RGB(255, 255, 255, 0.22f));
    }
}

void Heading(Canvas& c, const std::string& jp, const std::string& en, float x = 34, float y = 22)
{
    TextStyle st = Label(30, kInk, 0.8f);
    DrawText(c, x, y, jp, st);
    TextStyle e = Label(13, kCoralDark, 0.2f);
    DrawText(c, x + 4, y + 38, en, e);
    c.FillRoundRect(x, y + 58, x + 150, y + 61, 1.5f, kCoral);
}


void Solid(Picture& p, const Rgba& k)
{
    p.canvas.Resize(640, 480);
    p.canvas.Clear(k);
}

// ---- logo, cursor, menu bar ----

void Logo(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(640, 480);
    c.Paint([](float, float y) { return Mix(RGB(255, 255, 255), RGB(244, 242, 236), y / 480); });
    float cx = 320, cy = 190;
    c.FillShape(cx - 64, cy - 64, cx + 64, cy + 64,
                [&](float x, float y) { return std::fabs(SdCircle(x, y, cx, cy, 52)) - 7; }, kCoral);
    // Eight jingles, 45 degrees apart, sit on the middle of the 14-pixel ring, each with a small
    // highlight up and to the left.
    for (int i = 0; i < 8; ++i) {
        float a = i * 3.14159f / 4;
        float x = cx + 52 * std::cos(a), y = cy + 52 * std::sin(a);
        c.FillCircle(x, y, 9, RGB(250, 210, 90));
        c.FillCircle(x - 2, y - 2, 3, RGB(255, 250, 220));
    }
    c.FillCircle(cx, cy, 30, RGB(255, 246, 226));
    TextStyle st = Label(26, kInk, 0.6f);
    st.face = Face::Mincho;
    DrawTextCentred(c, 0, cy - 14, 640, cy + 14, "B", st);
    TextStyle name = Label(40, kInk, 0.8f);
    DrawTextCentred(c, 0, 280, 640, 330, "Brindlecove", name);
    TextStyle sub = Label(16, RGB(120, 120, 130), 0);
    DrawTextCentred(c, 0, 336, 640, 356, "ブリンドルコーヴ", sub);
}

void Cursor(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(32, 32);
    // Black is the key here: what stays exactly black is the part outside the arrow, and
    // KeepOffBlack at the end keeps dark drawn pixels apart from it.
    c.Clear(RGB(0, 0, 0));
    std::vector<float> arrow = {2, 1, 2, 23, 7.5f, 18.5f, 11.5f, 27, 15.5f, 25, 11.5f, 17, 18.5f, 17};
    std::vector<float> shadow = arrow;
    // The list holds x and y in turn, so adding to every entry shifts the shadow right and down
    // alike.
    for (size_t i = 0; i < shadow.size(); ++i) shadow[i] += 1.5f;
    c.FillPolygon(shadow, RGB(30, 30, 50, 0.5f));
    c.FillPolygon(arrow, kInk);
    // Slightly smaller than the arrow, so a rim of ink is left as its outline.
    std::vector<float> inner = {3.8f, 5, 3.8f, 19.2f, 8, 15.5f, 12.3f, 24.3f, 13.5f, 23.8f, 9.5f, 15.4f, 14.6f, 15.4f};
    c.FillPolygon(inner, RGB(255, 255, 255));
    c.FillPolygon({3.8f, 5, 3.8f, 10, 7, 8.5f}, kCoral);
    KeepOffBlack(c);
}

void MenuBar(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(674, 128);
    c.Clear(RGB(0, 0, 0));
    struct Col { float x, w; const char* label; bool on; };
    // The columns must add up to the sheet's 674 pixels. The two skip entries appear twice, the
    // second time switched on.
    const Col cols[] = {{0, 80, "セーブ", false},   {80, 80, "ロード", false},          {160, 80, "設定", false},
                        {240, 80, "スキップ", false}, {320, 80, "既読スキップ", false},  {400, 80, "スキップ", true},
                        {480, 80, "既読スキップ", true}, {560, 80, "タイトル", false},  {640, 34, "×", false}};
    for (int row = 0; row < 4; ++row)
        for (const Col& k : cols) {
            float l = k.x + 2, t = row * 32 + 3, r = k.x + k.w - 2, b = row * 32 + 29;
            Rgba top = RGB(52, 58, 110), bottom = RGB(30, 34, 72);
            Rgba text = RGB(255, 255, 255);
            // The teal of a switched-on entry survives only in row 0, because the hover, pressed
            // and grey rows replace it below. The small dot is what marks it in all four rows.
            if (k.on) { top = RGB(70, 150, 160); bottom = RGB(40, 110, 120); }
            if (row == 1) { top = RGB(255, 150, 140); bottom = kCoral; }
            if (row == 2) { top = kCoralDark; bottom = RGB(160, 56, 70); }
            if (row == 3) { top = RGB(90, 92, 110); bottom = RGB(70, 72, 88); text = RGB(150, 150, 160); }
            c.FillRoundRectV(l, t, r, b, 8, top, bottom);
            c.StrokeRoundRect(l + 0.5f, t + 0.5f, r - 0.5f, b - 0.5f, 8, 1, RGB(255, 255, 255, 0.35f));
            // size() counts bytes, three for each kana or kanji in UTF-8. The four-character skip
            // label is 12 bytes and keeps size 14; the six-character one is 18 bytes and drops to
            // 12.
            float size = std::string(k.label).size() > 12 ? 12 : 14;
            if (k.w < 40) size = 18;
            TextStyle st = Label(size, text, 0.3f);
            float off = row == 2 ? 1 : 0;
            DrawTextCentred(c, l + off, t + off, r + off, b + off, k.label, st);
            if (k.on) c.FillCircle(l + 7, t + 13, 2.5f, RGB(255, 240, 150));
        }
    KeepOffBlack(c);
}

// ---- confirmation dialog ----

const char* const kQuestions[4] = {"ロードしますか？", "セーブしますか？", "ゲームを終了しますか？",
                                   "タイトルに戻りますか？"};

// Draws one question in its own band, 138 pixels high; four bands make the 552 of the panel sheet.
// Without the panel only the two buttons are drawn, which is how DialogButtons gets its looks.
void DialogPanelBand(Canvas& c, int kind, int yesState, int noState, bool withPanel)
{
    float y0 = 138.0f * kind;
    if (withPanel) {
        c.FillRoundRect(6, y0 + 8, 470, y0 + 136, 16, RGB(0, 0, 30, 0.35f));
        c.FillRoundRectV(2, y0 + 2, 466, y0 + 130, 16, RGB(255, 252, 246, 0.96f), RGB(242, 234, 220, 0.96f));
        c.StrokeRoundRect(6, y0 + 6, 462, y0 + 126, 13, 1.5f, RGB(240, 150, 140, 0.9f));
        TextStyle st = Label(22, kInk, 0.5f);
        DrawTextCentred(c, 0, y0 + 30, 468, y0 + 62, kQuestions[kind], st);
    }
    // DialogButtons cuts at these same places (x 177 and 234, y 89, sizes 50x26 and 64x26), so
    // moving a button means changing both.
    Button(c, 177, y0 + 89, 227, y0 + 115, "はい", yesState, 14, 8);
    Button(c, 234, y0 + 89, 298, y0 + 115, "いいえ", noState, 14, 8);
}

void DialogPanels(Picture& p)
{
    p.canvas.Resize(472, 552);
    for (int k = 0; k < 4; ++k) DialogPanelBand(p.canvas, k, Normal, Normal, true);
}

void DialogButtons(Picture& p)
{
    Canvas& c = p.canvas;
    // 228 is two sets of a 50-pixel yes and a 64-pixel no: hover first, then pressed.
    c.Resize(228, 26);
    c.Clear(RGB(0, 0, 0));
    // each look cut from a panel band so its edges match the panel behind it
    Canvas band(472, 138);
    auto look = [&](int yes, int no, int srcX, int w, int dstX) {
        // The band is reused, so it is emptied each time; otherwise the previous look would show
        // through soft edges.
        band.Clear(RGB(0, 0, 0, 0));
        // A paper-toned patch under the buttons, so their soft edges and shadows blend into a
        // colour like the panel's rather than into black.
        band.FillRect(170, 84, 305, 120, RGB(248, 243, 233));
        DialogPanelBand(band, 0, yes, no, false);
        Canvas piece = Crop(band, srcX, 89, w, 26);
        c.CopyFrom(piece, 0, 0, w, 26, dstX, 0);
    };
    look(Hover, Normal, 177, 50, 0);
    look(Normal, Hover, 234, 64, 50);
    look(Pressed, Normal, 177, 50, 114);
    look(Normal, Pressed, 234, 64, 164);
    // the corners stay keyed: clear what lies outside the pills
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 228; ++x) {
            // Finds the pill that column x belongs to: x = 120 gives 114 to 164, the pressed yes.
            float l = x < 50 ? 0 : (x < 114 ? 50 : (x < 164 ? 114 : 164));
            float r = x < 50 ? 50 : (x < 114 ? 114 : (x < 164 ? 164 : 228));
            // A positive distance means the pixel's centre lies outside the rounded shape, so the
            // patch colour there is replaced by the black key.
            if (SdRoundRect(x + 0.5f, y + 0.5f, l + 0.5f, 0.5f, r - 0.5f, 25.5f, 8) > 0) {
                float* q = c.At(x, y);
                q[0] = q[1] = q[2] = 0;
                q[3] = 1;
            }
        }
    KeepOffBlack(c);
}

// ---- settings ----

const char* const kSettingRows[7] = {"BGM音量", "音声音量", "効果音量", "画面モード", "画面効果", "文字表示", "バランス表示"};
// Labels for setting rows 3 to 6, so a row r is looked up as r - 3.
const char* const kSwitchLabels[4][2] = {{"ウィンドウ", "フル"}, {"オフ", "オン"}, {"通常", "瞬間"}, {"オフ", "オン"}};
const char* const kLevelLabels[5] = {"OFF", "1", "2", "3", "MAX"};

// Shared by the settings screen and its indicator sheet. Any change here reaches both, which keeps
// the cut pieces free of visible seams.
Canvas SettingsBackdrop()
{
    Picture tmp;
    Backdrop(tmp.canvas, RGB(236, 246, 250), RGB(214, 232, 244), 101);
    Canvas& c = tmp.canvas;
    Heading(c, "設定", "SETTINGS");
    c.FillRoundRect(40, 192, 610, 420, 14, RGB(255, 255, 255, 0.55f));
    return c;
}

// The pill is 56x24 inside a 62x28 cell. The chosen and plain looks fill the same outline, so a
// chosen piece laid on the background covers the plain one.
void DrawSettingCell(Canvas& c, float l, float t, const std::string& text, bool chosen)
{
    if (chosen) {
        c.FillRoundRectV(l + 3, t + 2, l + 59, t + 26, 8, RGB(90, 190, 196), kTeal);
        c.StrokeRoundRect(l + 3.5f, t + 2.5f, l + 58.5f, t + 25.5f, 8, 1.2f, RGB(220, 255, 255));
        // More than 6 bytes means more than two Japanese characters, which need the smaller size
        // to fit.
        DrawTextCentred(c, l + 3, t + 2, l + 59, t + 26, text, Label(text.size() > 6 ? 12 : 14, RGB(255, 255, 255)));
    } else {
        c.FillRoundRect(l + 3, t + 2, l + 59, t + 26, 8, RGB(255, 255, 255, 0.85f));
        c.StrokeRoundRect(l + 3.5f, t + 2.5f, l + 58.5f, t + 25.5f, 8, 1, RGB(170, 190, 200));
        DrawTextCentred(c, l + 3, t + 2, l + 59, t + 26, text, Label(text.size() > 6 ? 12 : 14, RGB(90, 100, 120), 0.2f));
    }
}

void SettingsBackground(Picture& p)
{
    Canvas c = SettingsBackdrop();
    for (int r = 0; r < 7; ++r) {
        // Rows are 30 pixels apart from 206, so the last is at 386. SettingsIndicators repeats
        // these positions as numbers and must follow any change.
        float y = 206 + 30.0f * r;
        DrawText(c, 62, y + 4, kSettingRows[r], Label(17, kInk, 0.4f));
        if (r < 3)
            for (int i = 0; i < 5; ++i) DrawSettingCell(c, 280 + 62.0f * i, y, kLevelLabels[i], false);
        else {
            DrawSettingCell(c, 360, y, kSwitchLabels[r - 3][0], false);
            DrawSettingCell(c, 480, y, kSwitchLabels[r - 3][1], false);
        }
    }
    Button(c, 336, 426, 436, 468, "OK", Normal, 18);
    Button(c, 472, 426, 624, 468, "キャンセル", Normal, 18);
    p.canvas = c;
}

void SettingsIndicators(Picture& p)
{
    Canvas base = SettingsBackdrop();
    Canvas& c = p.canvas;
    c.Resize(748, 84);
    // Draws the chosen cell at its real place on a fresh copy of the backdrop and then cuts it
    // out, so the pattern behind it is the one found on screen at that spot.
    auto cell = [&](int sx, int sy, float bx, float by, const std::string& text) {
        Canvas tmp = base;
        DrawSettingCell(tmp, bx, by, text, true);
        c.CopyFrom(tmp, int(bx), int(by), 62, 28, sx, sy);
    };
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 5; ++i) cell(62 * i, 28 * row, 280 + 62.0f * i, 206 + 30.0f * row, kLevelLabels[i]);
    // Setting rows 3 to 5, starting at 206 + 3 * 30 = 296, fill the columns at 310 and 372.
    for (int sw = 0; sw < 3; ++sw) {
        cell(310, 28 * sw, 360, 296 + 30.0f * sw, kSwitchLabels[sw][0]);
        cell(372, 28 * sw, 480, 296 + 30.0f * sw, kSwitchLabels[sw][1]);
    }
    // The sheet is 84 pixels high, room for three cells of 28, so the fourth switch goes into a
    // column of its own with its two choices stacked.
    cell(434, 0, 360, 386, kSwitchLabels[3][0]);
    cell(434, 28, 480, 386, kSwitchLabels[3][1]);
    auto button = [&](int sx, int sy, float l, float t, float r, float b, const char* text, int state) {
        Canvas tmp = base;
        Button(tmp, l, t, r, b, text, state, 18);
        c.CopyFrom(tmp, int(l), int(t), int(r - l), int(b - t), sx, sy);
    };
    // Two rows of 42 fill the same 84 pixels: hover above, pressed below. The cancel pieces start
    // at 596 and are 152 wide, ending at 748, the sheet's width.
    button(496, 0, 336, 426, 436, 468, "OK", Hover);
    button(496, 42, 336, 426, 436, 468, "OK", Pressed);
    button(596, 0, 472, 426, 624, 468, "キャンセル", Hover);
    button(596, 42, 472, 426, 624, 468, "キャンセル", Pressed);
}

void SettingsMarker(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(232, 36);
    c.Clear(RGB(0, 0, 0));
    // Only an outline and a small arrow are drawn. The inside stays black, the key, so the setting
    // row behind can show.
    c.StrokeRoundRect(2, 3, 224, 33, 10, 2.2f, kCoral);
    c.FillPolygon({4, 11, 14, 18, 4, 25}, kCoral);
    KeepOffBlack(c);
}

// ---- save / load ----

struct SaveLook {
    Rgba top, bottom, rowNormal, hoverTop, hoverBottom;
    const char* title;
    const char* en;
};
// Index 0 is save and 1 is load. The kind passed to the functions below is used as this index
// without a check, so it must be 0 or 1.
const SaveLook kSaveLooks[2] = {
    {RGB(246, 240, 255), RGB(226, 214, 246), RGB(255, 255, 255, 0.9f), RGB(160, 110, 240), RGB(120, 70, 210), "セーブ",
     "SAVE"},
    {RGB(240, 246, 240), RGB(214, 230, 220), RGB(255, 255, 255, 0.9f), RGB(70, 80, 110), RGB(40, 46, 74), "ロード",
     "LOAD"},
};

Canvas SaveBackdrop(int kind)
{
    const SaveLook& L = kSaveLooks[kind];
    Picture tmp;
    // Each kind has its own seed, 111 or 112, so the save and load pieces can't be swapped between
    // the screens without a visible seam.
    Backdrop(tmp.canvas, L.top, L.bottom, 111 + kind);
    Canvas& c = tmp.canvas;
    DrawText(c, 430, 30, L.title, Label(32, kInk, 0.8f));
    DrawText(c, 434, 70, L.en, Label(13, kCoralDark, 0.2f));
    return c;
}

void SaveRow(Canvas& c, int kind, float t, int state)
{
    const SaveLook& L = kSaveLooks[kind];
    if (state == Normal) {
        c.FillRoundRect(166, t, 578, t + 28, 8, L.rowNormal);
        c.StrokeRoundRect(166.5f, t + 0.5f, 577.5f, t + 27.5f, 8, 1, RGB(190, 180, 210));
    } else {
        // Pressed starts from the hover's bottom colour darkened by a fifth, so the whole row
        // turns darker without colours of its own.
        Rgba a = state == Hover ? L.hoverTop : Mix(L.hoverBottom, RGB(0, 0, 0), 0.2f);
        c.FillRoundRectV(166, t, 578, t + 28, 8, a, L.hoverBottom);
        c.StrokeRoundRect(166.5f, t + 0.5f, 577.5f, t + 27.5f, 8, 1.3f, RGB(255, 255, 255, 0.7f));
    }
    TextStyle st = Label(13, state == Normal ? RGB(140, 130, 160) : RGB(255, 255, 255), 0.2f);
    DrawText(c, 180, t + 7, "DATE", st);
}

void SaveTab(Canvas& c, int page, bool selected)
{
    // The tabs are unevenly spaced, 64 then 62 pixels, so their places are listed rather than
    // computed. SaveButtons has the same list and must agree.
    float l = page == 0 ? 172 : (page == 1 ? 236 : 298), t = 37;
    if (selected) c.FillRoundRectV(l + 2, t + 2, l + 54, t + 48, 10, kCoral, kCoralDark);
    else c.FillRoundRect(l + 2, t + 2, l + 54, t + 48, 10, RGB(255, 255, 255, 0.85f));
    c.StrokeRoundRect(l + 2.5f, t + 2.5f, l + 53.5f, t + 47.5f, 10, 1, RGB(200, 180, 190));
    DrawTextCentred(c, l + 2, t + 2, l + 54, t + 48, std::to_string(page + 1),
                    Label(22, selected ? RGB(255, 255, 255) : kInk, 0.6f));
}

void SaveBack(Canvas& c, int state) { Button(c, 5, 271, 101, 305, "戻る", state, 16); }

void SaveBackground(Picture& p, int kind)
{
    Canvas c = SaveBackdrop(kind);
    // Ten slots, 34 pixels apart from 88; the last ends at 422, just above the resume row at 428.
    // The small boxes stay blank here, and their numbers come from SaveButtons.
    for (int i = 0; i < 10; ++i) {
        SaveRow(c, kind, 88 + 34.0f * i, Normal);
        c.FillRoundRect(106, 88 + 34.0f * i, 138, 116 + 34.0f * i, 6, RGB(255, 255, 255, 0.6f));
    }
    SaveRow(c, kind, 428, Normal);
    c.FillRoundRect(100, 428, 160, 456, 6, RGB(255, 255, 255, 0.6f));
    DrawTextCentred(c, 100, 428, 160, 456, "再開", Label(15, kCoralDark, 0.5f));
    for (int pg = 0; pg < 3; ++pg) SaveTab(c, pg, false);
    SaveBack(c, Normal);
    p.canvas = c;
}

void SaveButtons(Picture& p, int kind)
{
    Canvas base = SaveBackdrop(kind);
    Canvas& c = p.canvas;
    // The layout in the sheet: two row looks at the top left, 30 slot numbers in two lines from y
    // = 56, the tabs from x = 412, and the back button from x = 480 below them.
    c.Resize(580, 118);
    for (int s = 0; s < 2; ++s) {
        Canvas tmp = base;
        SaveRow(tmp, kind, 88, s == 0 ? Hover : Pressed);
        c.CopyFrom(tmp, 166, 88, 412, 28, 0, 28 * s);
    }
    for (int k = 0; k < 30; ++k) {
        int row = k % 10;
        // Each number is drawn in the slot where it will appear, since the backdrop differs from
        // row to row.
        Canvas tmp = base;
        tmp.FillRoundRect(106, 88 + 34.0f * row, 138, 116 + 34.0f * row, 6, RGB(255, 255, 255, 0.6f));
        char num[8];
        std::snprintf(num, sizeof num, "%02d", k + 1);
        DrawTextCentred(tmp, 106, 88 + 34.0f * row, 138, 116 + 34.0f * row, num, Label(16, kInk, 0.5f));
        // Fifteen numbers to a line. For k = 17 the label is 18, cut from slot row 7 at y = 326
        // and placed at x = 64, y = 84.
        c.CopyFrom(tmp, 106, 88 + 34 * row, 32, 28, 32 * (k % 15), 56 + 28 * (k / 15));
    }
    for (int pg = 0; pg < 3; ++pg) {
        Canvas tmp = base;
        SaveTab(tmp, pg, true);
        int l = pg == 0 ? 172 : (pg == 1 ? 236 : 298);
        // Only the selected look is stored, because the background already holds the plain tabs.
        c.CopyFrom(tmp, l, 37, 56, 50, 412 + 56 * pg, 0);
    }
    for (int s = 0; s < 2; ++s) {
        Canvas tmp = base;
        SaveBack(tmp, s == 0 ? Hover : Pressed);
        // The two looks of 34 pixels start right under the 50-pixel tabs and end at 118, the
        // sheet's height.
        c.CopyFrom(tmp, 5, 271, 96, 34, 480, 50 + 34 * s);
    }
}

// ---- title ----

const char* const kTitleButtons[6] = {"はじめから", "つづきから", "設定", "名前入力", "おまけ", "終了"};

Canvas TitleBackdrop()
{
    // Everything on the title screen except the buttons. TitleButtons cuts its pieces from this
    // same picture, so panel and scenery continue behind each button.
    Canvas c;
    PaintBackground(c, 6);
    // the game's name
    TextStyle big = Label(64, RGB(255, 248, 232), 1.2f);
    big.face = Face::Mincho;
    big.shadow = 3;
    big.shadowColour = RGB(10, 10, 40, 0.7f);
    big.outline = 1.5f;
    big.outlineColour = RGB(80, 60, 120, 0.8f);
    DrawTextCentred(c, 0, 70, 640, 150, "タンバリン", big);
    TextStyle sub = Label(20, RGB(255, 220, 200), 0.3f);
    sub.shadow = 2;
    DrawTextCentred(c, 0, 160, 640, 186, "～ 十二月の七日間 ～", sub);
    TextStyle en = Label(14, RGB(220, 220, 255), 0);
    DrawTextCentred(c, 0, 192, 640, 210, "Tamberin Demo  -  seven days of December", en);
    // a panel behind the buttons
    c.FillRoundRect(246, 324, 636, 474, 14, RGB(20, 24, 60, 0.45f));
    return c;
}

void TitleButtonAt(Canvas& c, int i, int state)
{
    // Two columns and three rows, filled left to right: button 3 is in the right column at y = 332
    // + 46 = 378.
    float l = i % 2 == 0 ? 256 : 450, t = 332 + 46.0f * (i / 2);
    Button(c, l + 2, t + 3, l + 178, t + 42, kTitleButtons[i], state, 18, 12);
}

void TitleBackground(Picture& p)
{
    Canvas c = TitleBackdrop();
    for (int i = 0; i < 6; ++i) TitleButtonAt(c, i, Normal);
    p.canvas = c;
}

void TitleButtons(Picture& p)
{
    Canvas base = TitleBackdrop();
    Canvas& c = p.canvas;
    // Twelve pieces of 180x44 in one column, the six hover looks first.
    c.Resize(180, 528);
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 6; ++i) {
            Canvas tmp = base;
            TitleButtonAt(tmp, i, s == 0 ? Hover : Pressed);
            // The same places as in TitleButtonAt, in whole pixels; the two must change together.
            int l = i % 2 == 0 ? 256 : 450, t = 332 + 46 * (i / 2);
            // The pressed look of button 2 lands at 264 + 88 = 352.
            c.CopyFrom(tmp, l, t, 180, 44, 0, 264 * s + 44 * i);
        }
}

// ---- name entry ----

Canvas NameBackdrop()
{
    // Holds the heading, the hint and the two empty fields, but no buttons, so that the background
    // and the sheet can add them in different states.
    Picture tmp;
    Backdrop(tmp.canvas, RGB(255, 244, 236), RGB(246, 222, 214), 121);
    Canvas& c = tmp.canvas;
    Heading(c, "主人公の名前", "NAME ENTRY");
    TextStyle hint = Label(15, RGB(110, 100, 110), 0.1f);
    DrawText(c, 44, 150, "名字と名前を入力してください（全角６文字まで）", hint);
    for (int f = 0; f < 2; ++f) {
        float l = f == 0 ? 42 : 335;
        c.FillRoundRect(l + 4, 210, l + 265, 284, 12, RGB(80, 40, 50, 0.18f));
        c.FillRoundRectV(l, 206, l + 261, 281, 12, RGB(70, 70, 110), RGB(50, 50, 86));
        c.StrokeRoundRect(l + 1, 207, l + 260, 280, 11, 1.5f, RGB(255, 200, 190));
        DrawText(c, l + 10, 188, f == 0 ? "姓" : "名", Label(15, kCoralDark, 0.5f));
        c.FillRect(l + 34, 262, l + 228, 264, RGB(255, 255, 255, 0.35f));
    }
    return c;
}

// Draws both buttons even when the sheet wants one; the caller's cut then leaves the other out.
void NameButtons(Canvas& c, int okState, int cancelState)
{
    Button(c, 336, 316, 436, 358, "OK", okState, 18);
    Button(c, 472, 316, 624, 358, "キャンセル", cancelState, 18);
}

void NameBackground(Picture& p)
{
    Canvas c = NameBackdrop();
    NameButtons(c, Normal, Normal);
    p.canvas = c;
}

void NameButtonSheet(Picture& p)
{
    Canvas base = NameBackdrop();
    Canvas& c = p.canvas;
    // 504 is twice 100 + 152: OK and cancel under the pointer, then the same pair pressed.
    c.Resize(504, 42);
    auto look = [&](int ok, int cancel, int srcX, int w, int dstX) {
        Canvas tmp = base;
        NameButtons(tmp, ok, cancel);
        c.CopyFrom(tmp, srcX, 316, w, 42, dstX, 0);
    };
    look(Hover, Normal, 336, 100, 0);
    look(Normal, Hover, 472, 152, 100);
    look(Pressed, Normal, 336, 100, 252);
    look(Normal, Pressed, 472, 152, 352);
}

void Caret(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(4, 32);
    c.Clear(RGB(0, 0, 0));
    // The bar has straight edges on whole pixels, so the picture should hold only pure white and
    // the black key, and KeepOffBlack isn't called.
    c.FillRect(1, 0, 3, 32, RGB(255, 255, 255));
}

// ---- message window, choices, status panel ----

void Frame(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(632, 130);
    // These fills are partly transparent, and the picture is registered as AM so that its alpha is
    // stored and the scene shows through the window.
    c.FillRoundRectV(2, 22, 630, 128, 14, RGB(18, 24, 64, 0.78f), RGB(10, 14, 40, 0.86f));
    c.StrokeRoundRect(4, 24, 628, 126, 12, 1.5f, RGB(200, 210, 255, 0.7f));
    c.StrokeRoundRect(8, 28, 624, 122, 9, 1, RGB(255, 180, 170, 0.35f));
    // name plate behind the name layer (48, 8) 120x26: a quiet band, so an empty plate reads
    // as part of the frame
    c.FillRoundRectV(40, 6, 178, 36, 9, RGB(40, 46, 96, 0.85f), RGB(24, 28, 66, 0.9f));
    c.FillRoundRect(48, 33, 170, 35, 1, RGB(240, 112, 116, 0.9f));
    // corner jingles
    for (int i = 0; i < 3; ++i) c.FillCircle(600 - i * 12.0f, 36, 3, RGB(250, 210, 90, 0.8f));
}

void ClickIcon(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(162, 18);
    c.Clear(RGB(0, 0, 0));
    // Vertical offsets for nine 18-pixel frames. At the lowest, y is 11 and the tip reaches 16; at
    // the highest, y is 7 and the top is at 3, so no frame is clipped. The last offset equals the
    // first, which closes the loop.
    const float bob[9] = {0, 1, 2, 3, 2, 1, 0, -1, 0};
    for (int i = 0; i < 9; ++i) {
        float x = 18.0f * i + 9, y = 8 + bob[i];
        c.FillPolygon({x - 6, y - 4, x + 6, y - 4, x, y + 5}, RGB(255, 230, 150));
        c.FillPolygon({x - 3.5f, y - 2.5f, x + 3.5f, y - 2.5f, x, y + 2.5f}, RGB(255, 150, 120));
        if (i == 4 || i == 6) c.FillCircle(x + 5, y - 5, 1.6f, RGB(255, 255, 255));
    }
    KeepOffBlack(c);
    float* key = c.At(0, 0);   // the corner pixel is the key
    key[0] = key[1] = key[2] = 0;
}

void ChoiceButton(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(584, 108);
    for (int s = 0; s < 3; ++s) {
        float t = 36.0f * s;
        Rgba a = s == 0 ? RGB(30, 36, 84) : (s == 1 ? RGB(240, 120, 120) : RGB(170, 60, 76));
        Rgba b = s == 0 ? RGB(18, 22, 56) : (s == 1 ? RGB(200, 80, 96) : RGB(130, 40, 60));
        // A flat fill in the average of the two gradient colours comes first, so the corners
        // outside the rounded shape are filled and the row is a solid rectangle.
        c.FillRect(0, t, 584, t + 36, Mix(a, b, 0.5f));
        c.FillRoundRectV(1, t + 1, 583, t + 35, 8, a, b);
        c.StrokeRoundRect(2, t + 2, 582, t + 34, 7, 1.2f, RGB(255, 255, 255, s == 0 ? 0.5f : 0.8f));
        c.FillPolygon({40, t + 12, 52, t + 18, 40, t + 24}, s == 0 ? RGB(250, 210, 90) : RGB(255, 255, 255));
    }
}

void PanelBase(Picture& p)
{
    Canvas& c = p.canvas;
    // Only the fixed parts are drawn: the frame, the header and a dividing line. The area above
    // and below the line is left empty.
    c.Resize(128, 137);
    c.FillRoundRectV(2, 2, 126, 135, 12, RGB(255, 252, 244, 0.88f), RGB(240, 232, 218, 0.88f));
    c.StrokeRoundRect(3, 3, 125, 134, 11, 1.2f, RGB(240, 112, 116, 0.9f));
    c.FillRoundRect(8, 8, 120, 30, 8, RGB(240, 112, 116, 0.95f));
    DrawTextCentred(c, 8, 8, 120, 30, "CALENDAR", Label(12, RGB(255, 255, 255), 0.4f));
    c.FillRect(12, 68, 116, 69, RGB(200, 180, 170));
}

// Two circles side by side and a triangle pointing down, all scaled by s; the triangle is slightly
// wider than the circles' centres so that the joins are covered.
void Heart(Canvas& c, float x, float y, float s, const Rgba& k)
{
    c.FillCircle(x - s * 0.5f, y, s * 0.55f, k);
    c.FillCircle(x + s * 0.5f, y, s * 0.55f, k);
    c.FillPolygon({x - s * 1.02f, y + s * 0.15f, x + s * 1.02f, y + s * 0.15f, x, y + s * 1.2f}, k);
}

void Gauge(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(768, 140);
    c.Clear(RGB(0, 0, 0));
    for (int f = 0; f < 6; ++f) {
        // Six frames of 128 pixels, for balance values 0 to 5. The top 78 rows of each stay black
        // and so are keyed out.
        float ox = 128.0f * f;
        c.FillRoundRect(ox + 10, 78, ox + 118, 130, 8, RGB(255, 250, 240));
        c.StrokeRoundRect(ox + 10.5f, 78.5f, ox + 117.5f, 129.5f, 8, 1, RGB(200, 180, 170));
        Heart(c, ox + 24, 92, 7, RGB(120, 90, 200));    // Sumika
        Heart(c, ox + 104, 92, 7, RGB(240, 160, 60));   // Chitose
        c.FillRoundRect(ox + 18, 110, ox + 110, 116, 3, RGB(210, 200, 210));
        // Each step adds 18.4 pixels, so frame 5 reaches 92, the full length of the track, and
        // frame 0 has no fill.
        c.FillRoundRectV(ox + 18, 110, ox + 18 + 18.4f * f, 116, 3, RGB(150, 120, 220), RGB(150, 120, 220));
        // The marker travels from 22 to 106 within the frame, stopping 4 pixels short of either
        // end of the track.
        float mx = ox + 22 + 16.8f * f;
        c.FillPolygon({mx - 6, 104, mx + 6, 104, mx, 112}, kCoralDark);
        c.FillCircle(mx, 121, 3, kCoralDark);
        TextStyle st = Label(10, RGB(120, 110, 120), 0);
        DrawTextCentred(c, ox + 36, 85, ox + 92, 99, "バランス", st);
    }
    KeepOffBlack(c);
}

void DayLabel(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(48, 24);
    c.Clear(RGB(0, 0, 0));
    c.FillRoundRect(0, 0, 48, 24, 6, RGB(255, 250, 240));
    DrawTextCentred(c, 0, 0, 48, 24, "12月", Label(18, kInk, 0.5f));
    KeepOffBlack(c);
    // The pill starts right at the corner, where a blended edge could leave a tint. The pixel is
    // set to the key colour last, after KeepOffBlack could have brightened it.
    c.At(0, 0)[0] = c.At(0, 0)[1] = c.At(0, 0)[2] = 0;
}

void Calendar(Picture& p)
{
    Canvas& c = p.canvas;
    c.Resize(280, 24);
    c.Clear(RGB(0, 0, 0));
    // Seven cells of 40 pixels for the days 25 to 31, with the first one in red.
    for (int i = 0; i < 7; ++i) {
        float ox = 40.0f * i;
        c.FillRoundRect(ox, 0, ox + 40, 24, 6, i == 0 ? RGB(255, 230, 230) : RGB(255, 250, 240));
        DrawText(c, ox + 3, 1, std::to_string(25 + i), Label(20, i == 0 ? kCoralDark : kInk, 0.6f));
        DrawText(c, ox + 26, 8, "日", Label(12, kInk, 0.2f));
    }
    KeepOffBlack(c);
    c.At(0, 0)[0] = c.At(0, 0)[1] = c.At(0, 0)[2] = 0;
}

}   // namespace

// ---- extras (ExtrasPictures.cpp draws the rest; shared helpers exported here) ----

void UiButton(Canvas& c, float l, float t, float r, float b, const std::string& text, int state, float size)
{
    // The corner radius isn't offered to callers; it stays at the default of 10.
    Button(c, l, t, r, b, text, state, size);
}
void UiBackdrop(Canvas& c, const Rgba& top, const Rgba& bottom, uint32_t seed) { Backdrop(c, top, bottom, seed); }
void UiHeading(Canvas& c, const std::string& jp, const std::string& en) { Heading(c, jp, en); }

// Returns a new canvas with the w by h area whose top left corner is at (l, t) in src; src is
// unchanged.
Canvas Crop(const Canvas& src, int l, int t, int w, int h)
{
    Canvas out(w, h);
    out.CopyFrom(src, l, t, w, h, 0, 0);
    return out;
}

void KeepOffBlack(Canvas& c)
{
    // Composite onto black first: keyed pictures are opaque.
    for (size_t i = 0; i < c.px.size(); i += 4) {
        float* q = &c.px[i];
        q[3] = 1;
        // The brightest channel decides. Up to 0.004, about 1/255, the pixel becomes exact black,
        // the key. Below 10/255 its blue is raised to 10/255, so (0, 0, 3) becomes (0, 0, 10) and
        // is no longer near the key. Brighter pixels keep their colour.
        float m = std::max(q[0], std::max(q[1], q[2]));
        if (m > 0.004f && m < 10 / 255.0f) q[2] = std::max(q[2], 10 / 255.0f);
        if (m <= 0.004f) q[0] = q[1] = q[2] = 0;
    }
}

// Fills the map with painters by name and paints nothing itself; a picture is drawn only when its
// entry is called. A name already in the map is replaced.
void MakeSystemPictures(std::map<std::string, std::function<void(Picture&)>>& m)
{
    auto add = [&](const char* name, PicKind kind, std::function<void(Picture&)> fn) {
        // kind and fn are captured by value because the entry runs long after add has returned.
        // The kind is set before painting, so a painter could still change it.
        m[name] = [kind, fn](Picture& p) {
            p.kind = kind;
            fn(p);
        };
    };
    add("sg000", PicKind::CM24, [](Picture& p) { Solid(p, RGB(0, 0, 0)); });
    add("sg001", PicKind::CM24, [](Picture& p) { Solid(p, RGB(0, 0, 0)); });
    add("sg002", PicKind::CM24, Logo);
    add("sg004", PicKind::BM24, Cursor);
    add("sg005", PicKind::CM24, MenuBar);
    // AM is used for the three pictures with translucent panels: the dialog, the message window
    // and the status panel. Those that need a see-through background without alpha are CM24 or
    // BM24 with black as the key.
    add("sg006", PicKind::AM, DialogPanels);
    add("sg007", PicKind::CM24, DialogButtons);
    add("sg010", PicKind::CM24, SettingsBackground);
    add("sg011", PicKind::CM24, SettingsIndicators);
    add("sg012", PicKind::CM24, SettingsMarker);
    // The 0 and 1 here select the save or load entry of kSaveLooks; a background and its button
    // sheet must be given the same number.
    add("sg013", PicKind::CM24, [](Picture& p) { SaveBackground(p, 0); });
    add("sg014", PicKind::CM24, [](Picture& p) { SaveButtons(p, 0); });
    add("sg015", PicKind::CM24, [](Picture& p) { SaveBackground(p, 1); });
    add("sg016", PicKind::CM24, [](Picture& p) { SaveButtons(p, 1); });
    add("sg017", PicKind::CM24, TitleBackground);
    add("sg018", PicKind::CM24, TitleButtons);
    add("sg019", PicKind::CM24, NameBackground);
    add("sg020", PicKind::CM24, NameButtonSheet);
    add("sg021", PicKind::BM24, Caret);
    add("sg022", PicKind::AM, Frame);
    add("sg023", PicKind::CM24, ClickIcon);
    add("sg024", PicKind::CM24, ChoiceButton);
    add("sg025", PicKind::AM, PanelBase);
    add("sg026", PicKind::CM24, Gauge);
    add("sg027", PicKind::CM24, DayLabel);
    add("sg028", PicKind::CM24, Calendar);
}
