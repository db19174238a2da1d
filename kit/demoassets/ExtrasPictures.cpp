// Extras pictures (menu, gallery, scene list, music room) and the registry of every picture.
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "kit/demoassets/Art.h"

// Builds the pictures of the extras screens and keeps one table from picture name to the function
// that paints it. The table is filled once, on the first request, and holds closures only; pixels
// are made when MakePicture finds a name and runs its closure on the caller's Picture. Each screen
// has a backdrop function and small item painters, used first for the whole screen with items at
// rest and then for a sheet of cuts in other states. A cut is painted at its real screen position
// on a copy of the backdrop and copied out, so it carries the right surroundings. Page sheets take
// finished event pictures from g_lookup when it is set and has them, and paint them otherwise.
void UiButton(Canvas& c, float l, float t, float r, float b, const std::string& text, int state, float size);
void UiBackdrop(Canvas& c, const Rgba& top, const Rgba& bottom, uint32_t seed);
void UiHeading(Canvas& c, const std::string& jp, const std::string& en);
void MakeSystemPictures(std::map<std::string, std::function<void(Picture&)>>& m);

const char* const kSceneTitles[12] = {"坂道の約束", "教室の日直",   "屋上の風",   "夜の電話",   "海辺の午後",     "星降る夜",
                                      "澄香の手紙", "千歳の涙",     "大悟の秘密", "七日目の朝", "ふたりの帰り道", "タンバリン"};
// In music-room button order (the fourth and fifth buttons are bgm04 and bgm03).
const char* const kTrackTitles[16] = {"星の降る坂道", "十二月の風", "教室の午後", "屋上へ",       "ゆるやかな時間", "夜の電話",
                                      "潮騒",         "胸のざわめき", "ひだまり",   "すれ違い",     "約束",           "タンバリンの朝",
                                      "こもれび",     "夜空のむこう", "七日目",     "夜想"};

namespace {

const Rgba kInk = RGB(34, 38, 78);
// The order matters: sheet loops pass a plain counter as the state, so 0, 1 and 2 must stay
// resting, hover and pressed.
enum { Normal, Hover, Pressed };

// ---- menu ----
const char* const kMenuLabels[4] = {"ギャラリー", "シーン回想", "音楽鑑賞", "戻る"};
// Left, top, right, bottom. The first three are 136 by 44 and the last is 118 by 40; the sheet in
// sg051 is sized from these numbers, so moving a button is free but resizing one changes that
// layout.
const float kMenuRects[4][4] = {{404, 126, 540, 170}, {404, 200, 540, 244}, {404, 274, 540, 318}, {418, 416, 536, 456}};

Canvas MenuBackdrop()
{
    // The canvas starts at 0 by 0, so the background painter has to size it before any shape or
    // text is drawn.
    Canvas c;
    PaintBackground(c, 5, Tint{RGB(255, 220, 200, 0.2f), 1.0f});
    c.FillRoundRect(380, 90, 566, 340, 16, RGB(255, 255, 255, 0.45f));
    TextStyle st;
    st.size = 40;
    st.bold = 1;
    st.colour = RGB(255, 255, 255);
    st.shadow = 2;
    st.shadowColour = RGB(20, 40, 80, 0.6f);
    DrawText(c, 40, 40, "おまけ", st);
    // The style is reused: only size and weight change, while colour and shadow carry over from
    // the title.
    st.size = 14;
    st.bold = 0;
    DrawText(c, 46, 92, "EXTRAS", st);
    return c;
}

void MenuButton(Canvas& c, int i, int state)
{
    const float* r = kMenuRects[i];
    UiButton(c, r[0], r[1], r[2], r[3], kMenuLabels[i], state, i == 3 ? 16 : 17);
}

// ---- gallery ----
const float kTabRects[7][4] = {{30, 416, 76, 460},   {84, 416, 130, 460},  {138, 420, 184, 464}, {194, 418, 240, 462},
                               {253, 418, 299, 462}, {313, 414, 359, 458}, {369, 416, 415, 460}};
// Place j sits at column j % 3 and row j / 3, so j = 5 is at (310, 181). Places are 130 by 98 on
// steps of 146 and 116, which leaves gaps of 16 and 18 pixels.
const float kPlaceX[3] = {18, 164, 310}, kPlaceY[3] = {65, 181, 297};

Canvas GalleryBackdrop()
{
    Canvas c;
    UiBackdrop(c, RGB(44, 50, 96), RGB(24, 26, 60), 131);
    TextStyle st;
    st.size = 28;
    st.bold = 0.8f;
    st.colour = RGB(255, 250, 236);
    DrawText(c, 24, 16, "ギャラリー", st);
    c.FillRoundRect(8, 56, 452, 404, 12, RGB(255, 255, 255, 0.08f));
    return c;
}

// Takes a corner instead of a place number, so it can draw straight onto the full screen or at (0,
// 0) on a cropped 130 by 98 tile.
void LockedPlace(Canvas& c, float l, float t)
{
    c.FillRoundRect(l, t, l + 130, t + 98, 6, RGB(60, 66, 110));
    // The half-pixel inset keeps the one-pixel outline within the 130 by 98 tile, so cropping does
    // not trim it.
    c.StrokeRoundRect(l + 0.5f, t + 0.5f, l + 129.5f, t + 97.5f, 6, 1, RGB(130, 140, 190));
    TextStyle st;
    st.size = 34;
    st.bold = 0.6f;
    st.colour = RGB(120, 130, 180);
    DrawTextCentred(c, l, t, l + 130, t + 98, "?", st);
}

// p counts from 0 and the label from 1. The two-pixel inset leaves a rim of backdrop inside the
// rectangle, which is why cuts of a tab must come from a painted backdrop.
void Tab(Canvas& c, int p, bool selected)
{
    const float* r = kTabRects[p];
    if (selected) c.FillRoundRectV(r[0] + 2, r[1] + 2, r[2] - 2, r[3] - 2, 10, RGB(255, 150, 140), RGB(220, 90, 100));
    else c.FillRoundRect(r[0] + 2, r[1] + 2, r[2] - 2, r[3] - 2, 10, RGB(255, 255, 255, 0.85f));
    TextStyle st;
    st.size = 20;
    st.bold = 0.6f;
    st.colour = selected ? RGB(255, 255, 255) : kInk;
    DrawTextCentred(c, r[0], r[1], r[2], r[3], std::to_string(p + 1), st);
}

// The rectangle is 142 by 38 at (460, 16); sg053 repeats those numbers when it cuts the lit look
// out, so both must change together.
void SlideButton(Canvas& c, bool on)
{
    if (on) c.FillRoundRectV(460, 16, 602, 54, 10, RGB(90, 200, 200), RGB(50, 150, 160));
    else c.FillRoundRect(460, 16, 602, 54, 10, RGB(255, 255, 255, 0.85f));
    TextStyle st;
    st.size = 15;
    st.bold = 0.4f;
    st.colour = on ? RGB(255, 255, 255) : kInk;
    DrawTextCentred(c, 460, 16, 602, 54, on ? "スライドショー ON" : "スライドショー", st);
}

void GalleryBack(Canvas& c, int state) { UiButton(c, 480, 416, 596, 456, "戻る", state, 16); }

// ---- scene list ----
Canvas SceneBackdrop()
{
    Canvas c;
    PaintBackground(c, 1, Tint{RGB(160, 140, 255, 0.35f), 0.8f});
    c.FillRoundRect(370, 16, 630, 396, 14, RGB(10, 12, 40, 0.45f));
    TextStyle st;
    st.size = 30;
    st.bold = 0.8f;
    st.colour = RGB(255, 250, 236);
    st.shadow = 2;
    DrawText(c, 30, 30, "シーン回想", st);
    st.size = 14;
    st.bold = 0;
    DrawText(c, 34, 72, "SCENE REPLAY", st);
    return c;
}

void SceneEntry(Canvas& c, int i, int state, bool unlocked)
{
    // Rows are 30 apart but 28 high: the first starts at 28 and the twelfth (i = 11) at 358,
    // ending at 386, still inside the dark panel that stops at 396.
    float l = 384, t = 28 + 30.0f * i;
    Rgba top = state == Normal ? RGB(255, 255, 255, 0.9f) : (state == Hover ? RGB(255, 150, 140) : RGB(200, 80, 92));
    Rgba bottom = state == Normal ? RGB(236, 232, 246, 0.9f) : (state == Hover ? RGB(236, 110, 116) : RGB(160, 56, 70));
    c.FillRoundRectV(l + 1, t + 1, l + 231, t + 27, 8, top, bottom);
    TextStyle st;
    st.size = 15;
    st.bold = 0.4f;
    st.colour = state == Normal ? kInk : RGB(255, 255, 255);
    char num[8];
    std::snprintf(num, sizeof num, "%02d", i + 1);
    DrawText(c, l + 10, t + 6, num, st);
    // A locked entry keeps its number and hides only the title.
    DrawText(c, l + 42, t + 6, unlocked ? kSceneTitles[i] : "？？？", st);
}

void SceneBack(Canvas& c, int state) { UiButton(c, 478, 418, 598, 456, "戻る", state, 16); }

// ---- music room ----
Canvas MusicBackdrop()
{
    Canvas c;
    PaintBackground(c, 4, Tint{RGB(255, 200, 160, 0.2f), 1.0f});
    c.FillRoundRect(64, 26, 300, 430, 14, RGB(10, 12, 40, 0.55f));
    c.FillRoundRect(440, 330, 626, 424, 14, RGB(10, 12, 40, 0.55f));
    TextStyle st;
    st.size = 30;
    st.bold = 0.8f;
    st.colour = RGB(255, 250, 236);
    st.shadow = 2;
    DrawText(c, 360, 40, "音楽鑑賞", st);
    st.size = 14;
    st.bold = 0;
    DrawText(c, 364, 82, "MUSIC ROOM", st);
    return c;
}

void Track(Canvas& c, int i, bool selected)
{
    // Rows are 22 high on a step of 24, so the sixteenth (i = 15) starts at 397 and ends at 419,
    // inside the panel that ends at 430.
    float l = 77, t = 37 + 24.0f * i;
    // An unselected track draws no plate, only text over the panel.
    if (selected) c.FillRoundRectV(l, t, l + 210, t + 22, 6, RGB(255, 160, 140), RGB(226, 100, 110));
    TextStyle st;
    st.size = 14;
    st.bold = selected ? 0.5f : 0.2f;
    st.colour = selected ? RGB(255, 255, 255) : RGB(220, 220, 240);
    char num[8];
    std::snprintf(num, sizeof num, "%02d", i + 1);
    DrawText(c, l + 6, t + 4, num, st);
    DrawText(c, l + 34, t + 4, kTrackTitles[i], st);
}

void MusicButton(Canvas& c, int which, int state)
{
    // 0 play (474,352,528,414), 1 previous (534,364,570,404), 2 next (572,364,608,404), 3 back (287,436,357,480)
    const float r[4][4] = {{474, 352, 528, 414}, {534, 364, 570, 404}, {572, 364, 608, 404}, {287, 436, 357, 480}};
    const float* k = r[which];
    Rgba top = state == Normal ? RGB(255, 252, 246) : (state == Hover ? RGB(255, 150, 140) : RGB(200, 80, 92));
    Rgba bottom = state == Normal ? RGB(230, 224, 214) : (state == Hover ? RGB(236, 110, 116) : RGB(160, 56, 70));
    Rgba ink = state == Normal ? kInk : RGB(255, 255, 255);
    c.FillRoundRectV(k[0] + 2, k[1] + 2, k[2] - 2, k[3] - 2, 10, top, bottom);
    float cx = (k[0] + k[2]) * 0.5f, cy = (k[1] + k[3]) * 0.5f;
    // The triangle reaches 8 left and 12 right of centre so that its visual weight, not its box,
    // looks centred. For the play button the centre is (501, 383) and the corners are (493, 371),
    // (513, 383) and (493, 395).
    if (which == 0) c.FillPolygon({cx - 8, cy - 12, cx + 12, cy, cx - 8, cy + 12}, ink);
    if (which == 1) c.FillPolygon({cx + 7, cy - 9, cx - 8, cy, cx + 7, cy + 9}, ink);
    if (which == 2) c.FillPolygon({cx - 7, cy - 9, cx + 8, cy, cx - 7, cy + 9}, ink);
    if (which == 3) {
        TextStyle st;
        st.size = 16;
        st.bold = 0.4f;
        st.colour = ink;
        DrawTextCentred(c, k[0], k[1], k[2], k[3], "戻る", st);
    }
}

// The thumbnails are reduced copies of the finished event pictures.
std::function<const Canvas*(const std::string&)> g_lookup;

// Page sheet: row j (98 high) holds place j's thumbnail, columns 0 / 130 / 260 its normal,
// hover and pressed looks; each look sits on the backdrop that lies under that place.
void PageSheet(Picture& p, int page)
{
    // Painted once and only cropped from afterwards, so all 27 tiles share the same backdrop.
    Canvas base = GalleryBackdrop();
    Canvas& c = p.canvas;
    c.Resize(390, 882);
    for (int j = 0; j < 9; ++j) {
        // Pages hold nine pictures each. On page 6, k runs from 54 to 62, so places 0 to 3 show
        // pictures and places 4 to 8 fall past the 58 names and become locked tiles.
        int k = page * 9 + j;
        int row = j / 3, col = j % 3;
        if (k >= 58) {
            // A locked place looks the same in all three columns, yet each column is filled so the
            // sheet has no empty cells.
            for (int s = 0; s < 3; ++s) {
                Canvas tmp = Crop(base, int(kPlaceX[col]), int(kPlaceY[row]), 130, 98);
                LockedPlace(tmp, 0, 0);
                c.CopyFrom(tmp, 0, 0, 130, 98, 130 * s, 98 * j);
            }
            continue;
        }
        // Declared outside the if because ev may point at it until the thumbnail has been scaled.
        Canvas full;
        // The lookup may be unset or may return null; both lead to painting the picture here. A
        // pointer it does return is only borrowed and must stay valid until DrawScaled is done.
        const Canvas* ev = g_lookup ? g_lookup(kGalleryNames[k]) : nullptr;
        if (!ev) {
            PaintEventPicture(full, kGalleryNames[k], k);
            ev = &full;
        }
        // 124 by 92 leaves a three-pixel margin on each side of the 130 by 98 tile, where the
        // border goes.
        Canvas thumb(124, 92);
        thumb.DrawScaled(*ev, 0, 0, 124, 92);
        for (int s = 0; s < 3; ++s) {
            Canvas tmp = Crop(base, int(kPlaceX[col]), int(kPlaceY[row]), 130, 98);
            tmp.Draw(thumb, 3, 3);
            // The hover and pressed tints cover just the thumbnail and come before the border, so
            // the border colour stays untinted.
            if (s == 1) tmp.FillRect(3, 3, 127, 95, RGB(255, 255, 255, 0.15f));
            if (s == 2) tmp.FillRect(3, 3, 127, 95, RGB(0, 0, 0, 0.22f));
            Rgba border = s == 0 ? RGB(255, 255, 255, 0.9f) : (s == 1 ? RGB(255, 150, 140) : RGB(200, 70, 90));
            tmp.StrokeRoundRect(2, 2, 128, 96, 3, s == 0 ? 2 : 4, border);
            c.CopyFrom(tmp, 0, 0, 130, 98, 130 * s, 98 * j);
        }
    }
}

}   // namespace

namespace {

void GalleryPictures(std::map<std::string, std::function<void(Picture&)>>& m)
{
    m["sg050"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        p.canvas = MenuBackdrop();
        for (int i = 0; i < 4; ++i) MenuButton(p.canvas, i, Normal);
    };
    m["sg051"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        // The sheet has hover in the upper row and pressed in the lower. Three buttons of 136 put
        // the last one at x = 408, and its 118 pixels end at the sheet width of 526.
        Canvas base = MenuBackdrop();
        p.canvas.Resize(526, 88);
        for (int i = 0; i < 4; ++i)
            for (int s = 0; s < 2; ++s) {
                // A fresh copy per look, so nothing of an earlier button or state shows through
                // soft edges or translucent fills.
                Canvas tmp = base;
                MenuButton(tmp, i, s == 0 ? Hover : Pressed);
                const float* r = kMenuRects[i];
                int w = int(r[2] - r[0]), h = int(r[3] - r[1]);
                p.canvas.CopyFrom(tmp, int(r[0]), int(r[1]), w, h, i < 3 ? 136 * i : 408, h * s);
            }
    };
    m["sg052"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        p.canvas = GalleryBackdrop();
        // The resting screen shows every place locked and no tab selected; the filled places come
        // from the page sheets.
        for (int j = 0; j < 9; ++j) LockedPlace(p.canvas, kPlaceX[j % 3], kPlaceY[j / 3]);
        for (int t = 0; t < 7; ++t) Tab(p.canvas, t, false);
        SlideButton(p.canvas, false);
        GalleryBack(p.canvas, Normal);
    };
    m["sg053"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        Canvas base = GalleryBackdrop();
        // Seven tabs of 46 by 44 take the top 322 pixels. Below them, at y = 44, lie the slideshow
        // button (142 wide) and two looks of the back button (116 each): 142 + 232 = 374 wide and
        // 44 + 40 = 84 high.
        p.canvas.Resize(374, 84);
        for (int t = 0; t < 7; ++t) {
            Canvas tmp = base;
            Tab(tmp, t, true);
            p.canvas.CopyFrom(tmp, int(kTabRects[t][0]), int(kTabRects[t][1]), 46, 44, 46 * t, 0);
        }
        Canvas tmp = base;
        SlideButton(tmp, true);
        p.canvas.CopyFrom(tmp, 460, 16, 142, 38, 0, 44);
        for (int s = 0; s < 2; ++s) {
            Canvas b = base;
            GalleryBack(b, s == 0 ? Hover : Pressed);
            p.canvas.CopyFrom(b, 480, 416, 116, 40, 142 + 116 * s, 44);
        }
    };
    m["sg100"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        Canvas base = GalleryBackdrop();
        p.canvas.Resize(142, 550);
        // These are the corners of places 4 to 8, moved 6 left and 5 up: place 4 at (164, 181)
        // gives (158, 176). Each 142 by 110 cover therefore hides the whole 130 by 98 place and a
        // rim around it, on the five places that have no picture on the last page.
        const float at[5][2] = {{158, 176}, {304, 176}, {12, 292}, {158, 292}, {304, 292}};
        for (int k = 0; k < 5; ++k) {
            Canvas tmp = Crop(base, int(at[k][0]), int(at[k][1]), 142, 110);
            tmp.FillRoundRect(4, 4, 138, 106, 8, RGB(30, 32, 60));
            tmp.StrokeRoundRect(6, 6, 136, 104, 6, 1.2f, RGB(90, 96, 140));
            tmp.Line(30, 30, 112, 80, 1.5f, RGB(70, 76, 120));
            tmp.Line(112, 30, 30, 80, 1.5f, RGB(70, 76, 120));
            p.canvas.CopyFrom(tmp, 0, 0, 142, 110, 0, 110 * k);
        }
    };
    m["sg056"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        p.canvas = SceneBackdrop();
        for (int i = 0; i < 12; ++i) SceneEntry(p.canvas, i, Normal, false);
        SceneBack(p.canvas, Normal);
    };
    m["sg057"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        Canvas base = SceneBackdrop();
        // Three states of 232 give the width of 696. Twelve rows of 28 end at y = 336, where the
        // two 38-high back button looks begin, giving 374.
        p.canvas.Resize(696, 374);
        for (int i = 0; i < 12; ++i)
            for (int s = 0; s < 3; ++s) {
                Canvas tmp = base;
                SceneEntry(tmp, i, s, true);
                // The source step is 30, as on screen, but the target step is 28, so the gaps
                // between entries are dropped.
                p.canvas.CopyFrom(tmp, 384, 28 + 30 * i, 232, 28, 232 * s, 28 * i);
            }
        for (int s = 0; s < 2; ++s) {
            Canvas tmp = base;
            SceneBack(tmp, s == 0 ? Hover : Pressed);
            p.canvas.CopyFrom(tmp, 478, 418, 120, 38, 120 * s, 336);
        }
    };
    m["sg066"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        p.canvas = MusicBackdrop();
        for (int i = 0; i < 16; ++i) Track(p.canvas, i, false);
        for (int b = 0; b < 4; ++b) MusicButton(p.canvas, b, Normal);
    };
    m["sg067"] = [](Picture& p) {
        p.kind = PicKind::CM24;
        Canvas base = MusicBackdrop();
        Canvas& c = p.canvas;
        c.Resize(216, 458);
        // Resize leaves transparent pixels; this makes the areas that no cut covers opaque black.
        c.Clear(RGB(0, 0, 0));
        for (int i = 0; i < 16; ++i) {
            Canvas tmp = base;
            Track(tmp, i, true);
            // Sixteen rows of 22 end at y = 352, exactly where the button cuts start.
            c.CopyFrom(tmp, 77, 37 + 24 * i, 210, 22, 0, 22 * i);
        }
        struct Cut { int which, state, sx, sy, w, h, dx, dy; };
        // The smaller buttons are staggered to share the space: hover looks of 1 and 2 sit at y =
        // 352, their pressed looks at y = 392 and one cell of 36 further right. The last cut ends
        // at 180 + 36 = 216, the sheet width, and the back button at 414 + 44 = 458, its height.
        const Cut cuts[] = {{0, Hover, 474, 352, 54, 62, 0, 352},   {0, Pressed, 474, 352, 54, 62, 54, 352},
                            {1, Hover, 534, 364, 36, 40, 108, 352}, {1, Pressed, 534, 364, 36, 40, 144, 392},
                            {2, Hover, 572, 364, 36, 40, 144, 352}, {2, Pressed, 572, 364, 36, 40, 180, 392},
                            {3, Hover, 287, 436, 70, 44, 0, 414},   {3, Pressed, 287, 436, 70, 44, 70, 414}};
        for (const Cut& k : cuts) {
            Canvas tmp = base;
            MusicButton(tmp, k.which, k.state);
            c.CopyFrom(tmp, k.sx, k.sy, k.w, k.h, k.dx, k.dy);
        }
        KeepOffBlack(c);
        // No cut reaches this bottom right pixel. It is set after KeepOffBlack so that it ends up
        // exactly black whatever that call did to it.
        float* q = c.At(215, 457);   // the key corner
        q[0] = q[1] = q[2] = 0;
    };
}

}   // namespace

static void PageSheetFor(Picture& p, int page) { PageSheet(p, page); }

// An empty function is allowed and makes page sheets paint their own event pictures. The lookup is
// read when a sheet is painted, not when the table is built, so it can be set after the names were
// listed, but not while a sheet is being painted.
void SetEventLookup(std::function<const Canvas*(const std::string&)> fn) { g_lookup = std::move(fn); }

namespace {
// The first caller fills the map and concurrent callers wait for it. Afterwards the users below
// only read it, so they need no lock. Registering a name twice keeps the later painter.
std::map<std::string, std::function<void(Picture&)>>& Registry()
{
    static std::map<std::string, std::function<void(Picture&)>> m;
    static std::once_flag once;
    std::call_once(once, [] {
        MakeSystemPictures(m);
        GalleryPictures(m);
        for (int pg = 0; pg < 7; ++pg) {
            char name[8];
            std::snprintf(name, sizeof name, "sg%03d", 90 + pg);
            // The counter is captured by value because the closure runs long after the loop has
            // ended. Pages 0 to 6 become sg090 to sg096.
            m[name] = [pg](Picture& p) {
                p.kind = PicKind::CM24;
                PageSheetFor(p, pg);
            };
        }
        for (int b = 1; b <= 6; ++b) {
            char name[8];
            std::snprintf(name, sizeof name, "bg%02d", b);
            m[name] = [b](Picture& p) {
                p.kind = PicKind::CM8;
                PaintBackground(p.canvas, b);
            };
        }
        const char* prefix[3] = {"chA", "chB", "chC"};
        // Rows follow the prefixes. The fourth entry of the last row only fills the array: the
        // loop below stops at three for that character, so there is no chC4.
        const Expr exprs[3][4] = {{Expr::Normal, Expr::Smile, Expr::Sad, Expr::Surprised},
                                  {Expr::Normal, Expr::Smile, Expr::Angry, Expr::Surprised},
                                  {Expr::Normal, Expr::Grin, Expr::Serious, Expr::Normal}};
        for (int w = 0; w < 3; ++w)
            for (int e = 0; e < (w == 2 ? 3 : 4); ++e) {
                std::string name = std::string(prefix[w]) + char('1' + e);
                Expr ex = exprs[w][e];
                m[name] = [w, ex](Picture& p) {
                    p.kind = PicKind::AM;
                    // Resize clears to transparent, so whatever the character does not cover keeps
                    // zero alpha.
                    p.canvas.Resize(280, 440);
                    DrawCharacter(p.canvas, w, ex, 140, 0, 1.0f);
                };
            }
        for (int k = 0; k < 58; ++k) {
            std::string name = kGalleryNames[k];
            m[name] = [name, k](Picture& p) {
                p.kind = PicKind::CM24;
                // Name and index are the same pair that PageSheet passes when it paints for
                // itself, so a thumbnail shows the same picture with or without a lookup.
                PaintEventPicture(p.canvas, name, k);
            };
        }
        for (int i = 0; i < 9; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "ed%03d", i);
            m[name] = [i](Picture& p) {
                p.kind = PicKind::CM24;
                PaintStaffRoll(p.canvas, i);
            };
        }
    });
    return m;
}
}   // namespace

// The names come out unique and in string order, since the map is sorted by key. Listing them
// paints nothing.
std::vector<std::string> AllPictureNames()
{
    std::vector<std::string> names;
    for (auto& [k, v] : Registry()) names.push_back(k);
    return names;
}

// For an unknown name it returns false and leaves out untouched. Otherwise the name is set first
// and the painter then fills in the kind and the canvas, so a painter can rely on the name.
bool MakePicture(const std::string& name, Picture& out)
{
    auto& m = Registry();
    auto it = m.find(name);
    if (it == m.end()) return false;
    out.name = name;
    it->second(out);
    return true;
}
