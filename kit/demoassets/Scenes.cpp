// Scene backgrounds, the three characters, event pictures and the staff roll.
#include <cmath>
#include <cstring>

#include "kit/demoassets/Art.h"

namespace {

// Three-stop gradient: t = 0 gives a, 0.5 gives b, 1 gives c, so t = 0.25 lies halfway between a
// and b. There is no clamp here; callers keep t within 0 to 1.
Rgba Lerp3(const Rgba& a, const Rgba& b, const Rgba& c, float t)
{
    return t < 0.5f ? Mix(a, b, t * 2) : Mix(b, c, (t - 0.5f) * 2);
}

// horizon is the y where the bottom colour is reached. With 300, row 150 has the mid colour, and
// rows below 300 stay at the bottom colour because t is clamped. It must not be zero.
void Sky(Canvas& c, const Rgba& top, const Rgba& mid, const Rgba& bottom, float horizon)
{
    c.Paint([&](float, float y) { return Lerp3(top, mid, bottom, Clamp01(y / horizon)); });
}

void Clouds(Canvas& c, uint32_t seed, float yTop, float yBottom, const Rgba& col, float amount)
{
    // amount lowers the noise level at which cloud begins: 0.45 starts it at n = 0.55 and reaches
    // full strength at 0.80. The larger divisor on x stretches the clouds sideways.
    c.Paint([&](float x, float y) {
        if (y < yTop || y > yBottom) return Rgba{0, 0, 0, 0};
        // Fades in over the top 40 rows and out over the last 60, so the cut-off at yTop and
        // yBottom leaves no hard edge.
        float band = Smooth(yTop, yTop + 40, y) * (1 - Smooth(yBottom - 60, yBottom, y));
        float n = Fbm(x / 160.0f, y / 55.0f, seed, 5);
        float a = Smooth(1 - amount, 1 - amount + 0.25f, n) * band;
        Rgba k = col;
        k.a = a * col.a;
        return k;
    });
}

void Stars(Canvas& c, uint32_t seed, float yMax, int count)
{
    // Each property of star i takes its own hash channel under one seed. The same seed repeats the
    // same sky, and a higher count adds stars without moving the earlier ones.
    for (int i = 0; i < count; ++i) {
        float x = Hash01(i, 1, seed) * c.width, y = Hash01(i, 2, seed) * yMax;
        float s = 0.4f + Hash01(i, 3, seed) * 1.1f;
        float tw = Hash01(i, 4, seed);
        Rgba col = Mix(RGB(255, 255, 255), RGB(255, 230, 190), Hash01(i, 5, seed));
        col.a = 0.5f + tw * 0.5f;
        c.FillCircle(x, y, s, col, 1.2f);
        // Radii run from 0.4 to 1.5, so this picks out the largest stars, a little over a quarter
        // of them, for a halo.
        if (s > 1.2f) c.Glow(x, y, s * 5, RGB(200, 220, 255, 0.25f));
    }
}

// Ridge line of hills: filled below y = base + noise.
void Hills(Canvas& c, uint32_t seed, float base, float amp, float freq, const Rgba& top, const Rgba& bottom)
{
    c.Paint([&](float x, float y) {
        // The second noise coordinate is fixed, so the noise depends on x alone and gives one
        // height per column. y grows downwards, so subtracting lifts the ridge above base by up to
        // about amp. freq is a divisor: a larger value makes wider hills.
        float ridge = base - amp * Fbm(x / freq, 0.5f, seed, 4);
        // Coverage passes from 0 to 1 within one pixel around the ridge, with 0.5 exactly on it,
        // which smooths the outline.
        float cov = Clamp01(y - ridge + 0.5f);
        Rgba k = Mix(top, bottom, Clamp01((y - ridge) / 120.0f));
        k.a *= cov;
        return k;
    });
}

void Vignette(Canvas& c, float strength)
{
    float cx = c.width * 0.5f, cy = c.height * 0.5f;
    c.Paint([&](float x, float y) {
        // Distance is scaled by the half size: 1 at the middle of each side and about 1.41 in the
        // corners. Darkening starts at 0.7, so the centre keeps its colours.
        float d = std::hypot((x - cx) / cx, (y - cy) / cy);
        return Rgba{0.02f, 0.02f, 0.05f, Smooth(0.7f, 1.5f, d) * strength};
    });
}

void Window(Canvas& c, float l, float t, float r, float b, const Rgba& skyTop, const Rgba& skyBottom, uint32_t seed)
{
    // The frame is a larger rectangle laid down first; the sky then covers all but a 6 pixel
    // border.
    c.FillRect(l - 6, t - 6, r + 6, b + 6, RGB(236, 232, 222));
    c.FillShape(l, t, r, b, [&](float x, float y) { return SdRoundRect(x, y, l, t, r, b, 0); },
                [&](float, float y) { return Mix(skyTop, skyBottom, Clamp01((y - t) / (b - t))); });
    // a few clouds through the window
    for (int i = 0; i < 4; ++i) {
        // A cloud is four overlapping puffs at offsets -20, -6, 8 and 22 from cx. Their centres
        // are held at least 10 pixels inside the left and right edges, so a cloud near a side
        // bunches up there.
        float cx = l + (r - l) * Hash01(i, 7, seed), cy = t + (b - t) * (0.2f + 0.5f * Hash01(i, 8, seed));
        for (int k = 0; k < 4; ++k)
            c.FillEllipse(std::min(r - 10, std::max(l + 10, cx + k * 14 - 20)), cy + (k % 2) * 4, 18, 10,
                          RGB(255, 255, 255, 0.55f), 2);
    }
    float mx = (l + r) * 0.5f, my = (t + b) * 0.5f;
    // The bars come after the clouds, otherwise the clouds would float in front of the window
    // cross.
    c.FillRect(mx - 3, t, mx + 3, b, RGB(236, 232, 222));
    c.FillRect(l, my - 3, r, my + 3, RGB(236, 232, 222));
}

void PaintHillRoad(Canvas& c)
{
    // Painted from back to front: sky, sun, clouds, two ridges, houses, road, shade, then poles
    // and wires. Later calls cover earlier ones, so their order is the depth of the scene.
    Sky(c, RGB(74, 58, 128), RGB(238, 122, 84), RGB(255, 204, 128), 300);
    c.Glow(470, 250, 160, RGB(255, 236, 170, 0.8f));
    c.FillCircle(470, 250, 34, RGB(255, 246, 214), 1.5f);
    Clouds(c, 11, 40, 220, RGB(255, 170, 150, 0.7f), 0.45f);
    Hills(c, 21, 300, 70, 260, RGB(150, 84, 110), RGB(110, 60, 90));
    Hills(c, 22, 340, 50, 180, RGB(96, 52, 78), RGB(70, 40, 64));
    // houses along the road
    for (int i = 0; i < 9; ++i) {
        // Houses stand 78 pixels apart with up to 20 of jitter; base alternates between 372 and
        // 378 so the row is not ruler straight.
        float x = i * 78.0f - 10 + Hash01(i, 1, 5) * 20, w = 52 + Hash01(i, 2, 5) * 20;
        float h = 50 + Hash01(i, 3, 5) * 30, base = 372 + (i % 2) * 6;
        // Leaves a gap for the road. House 3 starts between 224 and 244 and house 4 between 302
        // and 322, so both drop out; house 5 starts at 380 or later and stays.
        if (x > 200 && x < 380) continue;
        c.FillRect(x, base - h, x + w, base + 20, RGB(58, 36, 56));
        c.FillPolygon({x - 6, base - h, x + w * 0.5f, base - h - 26, x + w + 6, base - h}, RGB(50, 30, 50));
        if (Hash01(i, 4, 5) > 0.3f) c.FillRect(x + 12, base - h + 16, x + 24, base - h + 30, RGB(255, 214, 130));
    }
    // road climbing towards the sun
    c.FillPolygon({200, 480, 440, 480, 330, 340, 306, 340}, RGB(84, 64, 80));
    // The centre marking narrows from 14 pixels to 2 while the road narrows from 240 to 24. Both
    // must taper towards the same far point or the perspective breaks.
    c.FillPolygon({312, 480, 326, 480, 319, 342, 317, 342}, RGB(250, 220, 170, 0.7f));
    // Darkens the foreground from row 360 down. It runs before the poles, so they keep their flat
    // colour.
    c.Paint([&](float, float y) { return Rgba{0.25f, 0.1f, 0.2f, Smooth(360, 480, y) * 0.6f}; });
    // poles and wires
    for (int i = 0; i < 3; ++i) {
        float x = 150 + i * 170.0f, top = 150 + i * 28.0f;
        c.FillRect(x, top, x + 6, 480, RGB(40, 24, 40));
        c.FillRect(x - 22, top + 14, x + 28, top + 19, RGB(40, 24, 40));
    }
    for (int w = 0; w < 3; ++w) {
        std::vector<float> line;
        c.FillShape(0, 120, 640, 260, [&](float x, float y) {
            // The squared sine has a period of 170 pixels, the same as the pole spacing, so the
            // wire hangs up to 22 pixels lower in each span and is back up near the crossbars. The
            // x term slopes the wire down to the right, and w sets the three wires 9 pixels apart.
            float sag = 160 + w * 9 + 22 * std::sin(x / 170.0f * 3.14159f) * std::sin(x / 170.0f * 3.14159f) + x * 0.1f;
            // Negative values count as inside the shape, so this makes a line about 1.4 pixels
            // thick, measured vertically.
            return std::fabs(y - sag) - 0.7f;
        }, RGB(40, 24, 40, 0.9f));
    }
}

void PaintClassroom(Canvas& c)
{
    c.Paint([&](float, float y) { return Mix(RGB(246, 232, 206), RGB(226, 206, 176), y / 480.0f); });
    Window(c, 20, 70, 180, 300, RGB(120, 180, 240), RGB(210, 232, 250), 31);
    Window(c, 200, 70, 300, 300, RGB(120, 180, 240), RGB(210, 232, 250), 32);
    // blackboard
    c.FillRect(330, 90, 632, 250, RGB(120, 92, 60));
    c.FillRect(338, 98, 624, 242, RGB(40, 84, 64));
    c.Paint([&](float x, float y) {
        // Limits the chalk haze to the green area inside the wooden border; a transparent result
        // leaves the pixel alone.
        if (x < 338 || x > 624 || y < 98 || y > 242) return Rgba{0, 0, 0, 0};
        return Rgba{1, 1, 1, Fbm(x / 30, y / 30, 41, 3) * 0.08f};
    });
    TextStyle chalk;
    chalk.face = Face::Gothic;
    chalk.size = 26;
    chalk.colour = RGB(240, 240, 230, 0.85f);
    DrawText(c, 362, 116, "12月25日(木)", chalk);
    chalk.size = 18;
    DrawText(c, 362, 160, "日直  朝霧", chalk);
    DrawText(c, 362, 190, "冬休みの課題を忘れずに", chalk);
    c.FillRect(330, 250, 632, 258, RGB(150, 120, 86));
    // floor
    c.FillShape(0, 330, 640, 480, [](float x, float y) { return 330 - y + 0 * x; },
                [&](float x, float y) {
                    // Draws a dark seam 2 pixels wide every 48 pixels. The y term shifts the
                    // pattern 0.8 pixels left per row, which slants the planks.
                    float plank = std::fmod(x + (y - 330) * 0.8f, 48.0f) < 2 ? 0.85f : 1.0f;
                    Rgba k = Mix(RGB(190, 140, 96), RGB(150, 100, 66), (y - 330) / 150.0f);
                    // Scales the three colour channels and leaves alpha alone, so the seams darken
                    // the floor without letting the wall show through.
                    k.r *= plank; k.g *= plank; k.b *= plank;
                    return k;
                });
    // desks in rows
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            // Rows grow towards the viewer: scales 0.7, 0.95 and 1.2 at y = 350, 398 and 446. Desk
            // spacing widens with them, from 104 to about 120 and 135 pixels. The far row is drawn
            // first so that nearer desks cover it.
            float s = 0.7f + row * 0.25f;
            float cx = 80 + col * 130 * (0.8f + row * 0.12f) - row * 30, y = 350 + row * 48;
            float w = 70 * s, h = 10 * s;
            c.FillRect(cx - w * 0.5f, y, cx + w * 0.5f, y + h, RGB(210, 170, 120));
            c.FillRect(cx - w * 0.5f + 4, y + h, cx - w * 0.5f + 8, y + h + 40 * s, RGB(120, 120, 130));
            c.FillRect(cx + w * 0.5f - 8, y + h, cx + w * 0.5f - 4, y + h + 40 * s, RGB(120, 120, 130));
        }
    // afternoon light from the windows
    c.FillPolygon({20, 70, 300, 70, 520, 480, 120, 480}, RGB(255, 240, 200, 0.14f), 30);
}

void PaintRooftop(Canvas& c)
{
    Sky(c, RGB(40, 110, 210), RGB(110, 176, 240), RGB(200, 230, 250), 330);
    Clouds(c, 51, 30, 300, RGB(255, 255, 255, 0.9f), 0.5f);
    // town far below
    Hills(c, 52, 318, 20, 90, RGB(150, 170, 190), RGB(130, 150, 170));
    c.FillRect(0, 330, 640, 480, RGB(170, 170, 168));
    c.Paint([&](float x, float y) {
        // Keeps the concrete grain off the sky; 330 matches the top of the roof slab above.
        if (y < 330) return Rgba{0, 0, 0, 0};
        return Rgba{0.3f, 0.3f, 0.3f, Fbm(x / 12, y / 12, 53, 3) * 0.25f};
    });
    // fence
    for (int x = -20; x < 660; x += 26)
        c.Line(float(x), 200, float(x + 60), 330, 2, RGB(90, 120, 110, 0.8f)),
        c.Line(float(x + 60), 200, float(x), 330, 2, RGB(90, 120, 110, 0.8f));
    // The rails cover rows 194 to 202 and 326 to 334, hiding the ends of the wire mesh, which runs
    // from 200 to 330. Moving the mesh means moving the rails too.
    c.FillRect(0, 194, 640, 202, RGB(80, 110, 100));
    c.FillRect(0, 326, 640, 334, RGB(80, 110, 100));
    for (int x = 10; x < 640; x += 120) c.FillRect(float(x), 190, float(x + 7), 334, RGB(70, 96, 88));
    // water tank
    c.FillRect(470, 120, 600, 250, RGB(200, 200, 196));
    // Centred on the top edge of the tank and as wide as the tank, so the flat rectangle reads as
    // a cylinder.
    c.FillEllipse(535, 120, 65, 14, RGB(220, 220, 216));
    c.FillRect(490, 250, 500, 330, RGB(120, 120, 120));
    c.FillRect(570, 250, 580, 330, RGB(120, 120, 120));
}

void PaintRoomNight(Canvas& c)
{
    // The x term tilts the gradient, making the right side darker. At the bottom right the sum
    // passes 600, hence the clamp.
    c.Paint([&](float x, float y) { return Mix(RGB(40, 44, 78), RGB(26, 26, 52), Clamp01((y + x * 0.2f) / 600)); });
    // window with the moon
    c.FillRect(380, 60, 600, 260, RGB(70, 70, 100));
    c.FillShape(390, 70, 590, 250, [](float x, float y) { return SdRoundRect(x, y, 390, 70, 590, 250, 0); },
                [&](float, float y) { return Mix(RGB(20, 30, 80), RGB(60, 70, 140), (y - 70) / 180); });
    c.Glow(520, 130, 70, RGB(220, 230, 255, 0.5f));
    c.FillCircle(520, 130, 26, RGB(250, 248, 230), 1.5f);
    // Covers most of the moon with a disc in a night sky colour, shifted 11 right and 6 up,
    // leaving a crescent. If the pane gradient or the glow changes, this colour has to be matched
    // again or the cover shows.
    c.FillCircle(531, 124, 24, RGB(44, 54, 112), 1.5f);
    for (int i = 0; i < 20; ++i)
        c.FillCircle(395 + Hash01(i, 1, 61) * 190, 75 + Hash01(i, 2, 61) * 170, 0.9f, RGB(255, 255, 255, 0.8f));
    // The window bar follows the stars so that none of them shows in front of it.
    c.FillRect(487, 70, 493, 250, RGB(70, 70, 100));
    // curtains
    c.FillPolygon({360, 40, 410, 40, 400, 290, 352, 300}, RGB(110, 70, 100));
    c.FillPolygon({572, 40, 622, 40, 630, 300, 582, 290}, RGB(110, 70, 100));
    // bed
    c.FillRoundRect(20, 300, 340, 420, 12, RGB(90, 100, 150));
    c.FillRoundRect(30, 280, 130, 330, 16, RGB(200, 200, 230));
    c.FillRect(20, 410, 340, 480, RGB(60, 50, 70));
    // desk and lamp
    c.FillRect(420, 330, 640, 350, RGB(120, 86, 70));
    c.FillRect(430, 350, 444, 480, RGB(90, 64, 56));
    // The light pool goes down before the shade and stand, which then stay crisp on top of it.
    c.Glow(470, 320, 150, RGB(255, 210, 140, 0.45f));
    c.FillPolygon({448, 280, 492, 280, 500, 306, 440, 306}, RGB(255, 222, 160));
    c.FillRect(466, 306, 472, 330, RGB(80, 80, 80));
    // bookshelf
    c.FillRect(170, 60, 330, 250, RGB(80, 60, 64));
    for (int s = 0; s < 3; ++s)
        for (int b = 0; b < 9; ++b) {
            // Nine books at a pitch of 16.5 end at x = 323, inside the case, which ends at 330.
            float x = 178 + b * 16.5f, y = 70 + s * 60;
            Rgba k = Mix(RGB(150, 90, 90), RGB(90, 120, 160), Hash01(b, s, 62));
            // The random part moves the top edge alone; the bottom stays at y + 52, so the books
            // differ in height but stand on one shelf line.
            c.FillRect(x, y + Hash01(b, s, 63) * 10, x + 13, y + 52, k);
        }
    Vignette(c, 0.5f);
}

// The water is filled down to row 380, while the sand edge waves between 346 and 374, so no gap
// opens between them. The foam repeats the same sine 2 pixels lower; a change to the shoreline has
// to be made in both curves.
void PaintSeaside(Canvas& c)
{
    Sky(c, RGB(70, 150, 230), RGB(150, 206, 246), RGB(230, 244, 252), 250);
    Clouds(c, 71, 40, 220, RGB(255, 255, 255, 0.85f), 0.42f);
    c.FillShape(0, 250, 640, 380, [](float, float y) { return 250 - y; },
                [&](float x, float y) {
                    float t = (y - 250) / 130;
                    Rgba k = Mix(RGB(40, 120, 190), RGB(80, 180, 210), t);
                    float sp = ValueNoise(x / 6, y / 2, 72);
                    // Turns the peaks of the noise into glints. The blend grows from 0 at 0.86 to
                    // 0.7 at a noise value of 1. The noise is stretched along x, so the glints are
                    // wider than they are high.
                    if (sp > 0.86f) k = Mix(k, RGB(255, 255, 255), (sp - 0.86f) * 5);
                    return k;
                });
    c.Glow(320, 250, 200, RGB(255, 255, 255, 0.3f));
    // sand
    c.FillShape(0, 340, 640, 480, [](float x, float y) { return 360 + 14 * std::sin(x / 90) - y; },
                [&](float x, float y) {
                    Rgba k = Mix(RGB(236, 220, 180), RGB(214, 190, 150), (y - 350) / 130);
                    // Hashing whole pixel coordinates gives each pixel its own grain, at most 0.06
                    // darker, that is the same on every repaint.
                    float n = Hash01(int(x), int(y), 73) * 0.06f;
                    k.r -= n; k.g -= n; k.b -= n;
                    return k;
                });
    // foam
    c.FillShape(0, 340, 640, 380, [](float x, float y) { return std::fabs(y - (362 + 14 * std::sin(x / 90))) - 3; },
                RGB(255, 255, 255, 0.8f), 2);
    // a distant lighthouse
    c.FillPolygon({560, 250, 570, 180, 580, 180, 590, 250}, RGB(240, 240, 240));
    c.FillRect(568, 196, 582, 206, RGB(220, 80, 70));
    c.FillRect(566, 170, 584, 182, RGB(200, 70, 60));
}

void PaintStarSky(Canvas& c)
{
    Sky(c, RGB(8, 12, 40), RGB(30, 40, 96), RGB(90, 80, 140), 420);
    // the milky way
    c.Paint([&](float x, float y) {
        // Vertical distance from a slanted line through (100, 80), in units of 90 pixels. The band
        // is brightest on the line and gone 90 pixels above or below it.
        float d = std::fabs((y - 80) - (x - 100) * 0.45f) / 90;
        float n = Fbm(x / 70, y / 70, 81, 5);
        return Rgba{0.8f, 0.82f, 1.0f, Clamp01(1 - d) * Smooth(0.35f, 0.8f, n) * 0.35f};
    });
    // Stars may reach row 380, below the highest parts of the ridge, so the hills have to be drawn
    // after them to hide the overlap.
    Stars(c, 82, 380, 260);
    c.Line(120, 70, 230, 120, 1.5f, RGB(255, 255, 255, 0.8f));
    // The glow sits on the lower right end of the line, which turns the line into a shooting star
    // with a bright head.
    c.Glow(230, 120, 10, RGB(255, 255, 255, 0.9f));
    Hills(c, 83, 400, 60, 220, RGB(20, 24, 44), RGB(12, 14, 28));
    // a lone tree
    c.FillRect(486, 330, 494, 372, RGB(14, 16, 30));
    c.FillCircle(490, 318, 26, RGB(14, 16, 30));
    c.FillCircle(474, 330, 18, RGB(14, 16, 30));
    c.FillCircle(508, 330, 18, RGB(14, 16, 30));
}

}   // namespace

// The alpha of the tint colour is the strength of the effect, not a transparency. With brightness
// 1, a tint channel of 0.5 and alpha 0.4, a value of 0.6 is toned to 0.495 and ends at 0.558. The
// pixel's own alpha is not changed.
void ApplyTint(Canvas& c, const Tint& t)
{
    const float tc[3] = {t.colour.r, t.colour.g, t.colour.b};
    for (size_t i = 0; i < c.px.size(); i += 4) {
        float* p = &c.px[i];
        for (int k = 0; k < 3; ++k) {
            float v = p[k] * t.brightness;
            // The factor runs from 0.45 for a missing tint channel to 1.2 for a full one, so a
            // strong tint can brighten as well as darken.
            float toned = v * (0.45f + 0.75f * tc[k]);
            v += (toned - v) * t.colour.a;
            // Caps colour at the pixel's alpha, the rule for premultiplied colour, where a larger
            // value would be invalid. The floor of 0 catches negative results.
            p[k] = std::min(std::max(v, 0.0f), p[3]);
        }
    }
}

void PaintBackground(Canvas& c, int which, const Tint& tint)
{
    // Sets the size and wipes the canvas, so a background has to come before anything else in a
    // picture. The other painters rely on the fixed 640 by 480 coordinates.
    c.Resize(640, 480);
    c.Clear(RGB(0, 0, 0));
    switch (which) {
    case 1: PaintHillRoad(c); break;
    case 2: PaintClassroom(c); break;
    case 3: PaintRooftop(c); break;
    case 4: PaintRoomNight(c); break;
    case 5: PaintSeaside(c); break;
    // Scene 6 lands here, and so does any number outside 1 to 5.
    default: PaintStarSky(c); break;
    }
    // Zero tint strength with brightness 1 would leave the pixels as they are, so the pass over
    // the whole canvas is skipped.
    if (tint.colour.a > 0 || tint.brightness != 1.0f) ApplyTint(c, tint);
}

// ---- characters ----

namespace {

struct Look {
    Rgba hair, hairShade, eyes, skin, uniform, uniformShade, accent;
    int style;   // 0 long hair, 1 short bob with side tails, 2 short boy's cut
};

const Look kLooks[3] = {
    {RGB(70, 44, 40), RGB(46, 28, 28), RGB(90, 60, 150), RGB(255, 226, 206), RGB(40, 50, 90), RGB(28, 34, 66),
     RGB(220, 60, 80), 0},
    {RGB(236, 176, 96), RGB(200, 134, 70), RGB(50, 130, 110), RGB(255, 230, 212), RGB(236, 236, 240),
     RGB(190, 196, 210), RGB(60, 110, 200), 1},
    {RGB(44, 44, 56), RGB(26, 26, 36), RGB(70, 60, 50), RGB(240, 206, 176), RGB(54, 60, 70), RGB(36, 40, 48),
     RGB(180, 160, 60), 2},
};

// All character shapes are written in a 280x440 frame and mapped through (ox, oy, s).
struct Pen {
    Canvas& c;
    float ox, oy, s;
    // Frame x = 140 is the middle of the figure. With cx = 420 and scale 1.3, ox is 238 and X(140)
    // gives 238 + 182 = 420.
    float X(float x) const { return ox + x * s; }
    float Y(float y) const { return oy + y * s; }
    // Position and radii are scaled, but soft is passed on unscaled, so edge softness stays the
    // same at any character size.
    void Ellipse(float x, float y, float rx, float ry, const Rgba& k, float soft = 1) const
    {
        c.FillEllipse(X(x), Y(y), rx * s, ry * s, k, soft);
    }
    void Circle(float x, float y, float r, const Rgba& k) const { c.FillCircle(X(x), Y(y), r * s, k); }
    // Takes the list by value because it overwrites the points with mapped ones. The list must
    // hold whole x, y pairs, since each step also touches v[i + 1].
    void Poly(std::vector<float> v, const Rgba& k) const
    {
        for (size_t i = 0; i < v.size(); i += 2) { v[i] = X(v[i]); v[i + 1] = Y(v[i + 1]); }
        c.FillPolygon(v, k);
    }
    void Line(float ax, float ay, float bx, float by, float w, const Rgba& k) const
    {
        // Keeps strokes at least one pixel wide: at s = 0.3 a width of 2 would shrink to 0.6 and
        // nearly vanish.
        c.Line(X(ax), Y(ay), X(bx), Y(by), std::max(1.0f, w * s), k);
    }
    // An arc of a circle from angle a0 to a1 (radians), as a stroke.
    void Arc(float cx, float cy, float r, float a0, float a1, float w, const Rgba& k) const
    {
        // Ten straight pieces stand in for the curve. Points stay in frame units because Line does
        // the mapping; mapping them here would apply it twice. As y grows downwards, angles
        // between pi and 2 pi lie on the upper half of the circle.
        int n = 10;
        for (int i = 0; i < n; ++i) {
            float t0 = a0 + (a1 - a0) * i / n, t1 = a0 + (a1 - a0) * (i + 1) / n;
            Line(cx + r * std::cos(t0), cy + r * std::sin(t0), cx + r * std::cos(t1), cy + r * std::sin(t1), w, k);
        }
    }
};

void Eye(const Pen& p, float x, float y, const Look& L, Expr e, bool left)
{
    Rgba line = RGB(40, 26, 30);
    // A happy eye is closed: one upward arch, then an early return so that no white, iris or lid
    // is drawn.
    if (e == Expr::Smile || e == Expr::Grin) {
        p.Arc(x, y + 8, 14, 3.4f, 6.0f, 3.6f, line);
        return;
    }
    float ry = e == Expr::Surprised ? 20 : (e == Expr::Sad ? 15 : 18);
    float rx = e == Expr::Surprised ? 14 : 13;
    // Overrides the height of 18 chosen above, giving narrowed eyes for these two expressions.
    if (e == Expr::Serious || e == Expr::Angry) ry = 13;
    // White, iris, pupil and highlights are stacked from large to small, all derived from rx and
    // ry, so a change of eye height carries through to every layer.
    p.Ellipse(x, y, rx + 1.5f, ry + 1.5f, RGB(255, 255, 255));
    p.Ellipse(x, y + 1, rx * 0.78f, ry * 0.8f, L.eyes);
    p.Ellipse(x, y + 3, rx * 0.42f, ry * 0.45f, Mix(L.eyes, RGB(20, 10, 30), 0.6f));
    p.Circle(x - rx * 0.3f, y - ry * 0.35f, rx * 0.28f, RGB(255, 255, 255));
    p.Circle(x + rx * 0.35f, y + ry * 0.3f, rx * 0.14f, RGB(255, 255, 255, 0.8f));
    // upper lid
    float tilt = (e == Expr::Sad ? -0.25f : (e == Expr::Angry ? 0.3f : 0.0f)) * (left ? 1 : -1);
    p.Line(x - rx - 2, y - ry * 0.7f + tilt * 10, x + rx + 2, y - ry * 0.7f - tilt * 10, 3.4f, line);
    (void)left;
}

void Brow(const Pen& p, float x, float y, Expr e, bool left, const Rgba& k)
{
    // Makes x + 10 * d the end nearest the nose for both brows, so one value of inner serves both.
    // Negative inner raises that end for a sad look, positive lowers it for a stern one.
    float d = left ? 1 : -1;
    float inner = 0;
    if (e == Expr::Sad) inner = -6;
    if (e == Expr::Angry || e == Expr::Serious) inner = 6;
    if (e == Expr::Surprised) y -= 5;
    p.Line(x - 10 * d, y, x + 10 * d, y + inner, 3, k);
}

void Mouth(const Pen& p, float x, float y, Expr e)
{
    Rgba line = RGB(150, 60, 70);
    switch (e) {
    case Expr::Smile:
    case Expr::Grin:
        p.Poly({x - 13, y - 2, x + 13, y - 2, x + 8, y + 9, x - 8, y + 9}, RGB(200, 80, 90));
        p.Ellipse(x, y + 5, 6, 3, RGB(240, 140, 150));
        break;
    case Expr::Surprised: p.Ellipse(x, y + 3, 6, 8, RGB(190, 70, 80)); break;
    // Uses the upper part of a circle centred below the mouth, so the corners turn down. The
    // default case uses the lower part of a circle centred above, a faint smile.
    case Expr::Sad: p.Arc(x, y + 10, 9, 3.7f, 5.7f, 2.4f, line); break;
    case Expr::Angry: p.Line(x - 9, y + 3, x + 9, y + 1, 2.6f, line); break;
    case Expr::Serious: p.Line(x - 7, y + 2, x + 7, y + 2, 2.4f, line); break;
    default: p.Arc(x, y - 6, 10, 0.5f, 2.64f, 2.4f, line); break;
    }
}

}   // namespace

// Places the figure with its middle at cx and the top of its frame at top. Layers go from back to
// front: rear hair, body, neck, clothes, face, features, front hair; swapping steps changes what
// hides what. The frame is 440 units high, so at scale 1.3 from row 60 it ends at 632 and runs off
// the bottom of a 480 row canvas.
void DrawCharacter(Canvas& c, int who, Expr e, float cx, float top, float scale)
{
    // who must not be negative: the remainder would keep the sign and index before the table.
    const Look& L = kLooks[who % 3];
    Pen p{c, cx - 140 * scale, top, scale};
    bool boy = L.style == 2;
    // hair behind the body
    if (L.style == 0) p.Poly({60, 90, 220, 90, 238, 330, 200, 360, 80, 360, 42, 330}, L.hairShade);
    if (L.style == 1) {
        p.Ellipse(50, 190, 22, 70, L.hairShade);
        p.Ellipse(230, 190, 22, 70, L.hairShade);
    }
    // body
    float shoulder = boy ? 120 : 106;
    // Mirrored around x = 140. At the lower edge the body spans 20 to 260 for the boy and 34 to
    // 246 for the others.
    p.Poly({140 - shoulder, 440, 140 - shoulder + 10, 300, 140 - 40, 262, 140 + 40, 262, 140 + shoulder - 10, 300,
            140 + shoulder, 440},
           L.uniform);
    p.Poly({140 - shoulder + 10, 300, 140 - shoulder + 30, 296, 140 - shoulder + 40, 440, 140 - shoulder, 440},
           L.uniformShade);
    p.Poly({140 + shoulder - 10, 300, 140 + shoulder - 30, 296, 140 + shoulder - 40, 440, 140 + shoulder, 440},
           L.uniformShade);
    // neck
    p.Poly({124, 220, 156, 220, 158, 270, 122, 270}, Mix(L.skin, RGB(200, 150, 130), 0.25f));
    if (who == 0) {   // sailor collar and ribbon
        p.Poly({96, 264, 140, 330, 184, 264, 214, 300, 140, 360, 66, 300}, RGB(240, 240, 246));
        p.Line(78, 298, 140, 352, 3, L.uniform);
        p.Line(202, 298, 140, 352, 3, L.uniform);
        p.Poly({140, 330, 112, 318, 116, 350}, L.accent);
        p.Poly({140, 330, 168, 318, 164, 350}, L.accent);
        // The knot follows the two ribbon loops to cover the point where they meet.
        p.Circle(140, 333, 7, Mix(L.accent, RGB(0, 0, 0), 0.2f));
    } else if (who == 1) {   // blouse with a tie and cardigan
        p.Poly({110, 262, 140, 300, 170, 262, 176, 440, 104, 440}, RGB(250, 250, 252));
        p.Poly({134, 292, 146, 292, 152, 380, 140, 392, 128, 380}, L.accent);
        p.Line(110, 262, 104, 440, 2, RGB(190, 196, 210));
        p.Line(170, 262, 176, 440, 2, RGB(190, 196, 210));
    } else {   // open jacket collar
        p.Poly({112, 262, 140, 320, 168, 262, 172, 440, 108, 440}, RGB(230, 230, 236));
        p.Poly({112, 262, 98, 280, 126, 360, 140, 320}, L.uniformShade);
        p.Poly({168, 262, 182, 280, 154, 360, 140, 320}, L.uniformShade);
        p.Circle(160, 400, 4, L.accent);
    }
    // face
    p.Ellipse(140, 150, 66, 78, L.skin);
    // A second, lower ellipse carries the chin down to 236, below the first one's 228, and
    // overlaps the top of the neck so no seam shows.
    p.Ellipse(140, 206, 46, 30, L.skin);
    // ears
    p.Ellipse(74, 160, 9, 16, Mix(L.skin, RGB(220, 160, 150), 0.3f));
    p.Ellipse(206, 160, 9, 16, Mix(L.skin, RGB(220, 160, 150), 0.3f));
    // cheeks
    if (!boy) {
        p.Ellipse(100, 190, 13, 7, RGB(255, 150, 150, 0.45f), 4);
        p.Ellipse(180, 190, 13, 7, RGB(255, 150, 150, 0.45f), 4);
    }
    // eyes, brows, mouth
    Eye(p, 108, 170, L, e, true);
    Eye(p, 172, 170, L, e, false);
    Brow(p, 108, 140, e, true, L.hairShade);
    Brow(p, 172, 140, e, false, L.hairShade);
    p.Line(140, 182, 138, 190, 2, RGB(220, 170, 150));
    Mouth(p, 140, 210, e);
    if (e == Expr::Sad) p.Ellipse(96, 196, 3, 6, RGB(150, 200, 255, 0.8f));
    // hair on top
    if (L.style == 0) {
        // Front hair has to follow the face. The low points of the fringe reach y = 150, past the
        // brows at 140, so locks fall across them.
        p.Ellipse(140, 100, 76, 64, L.hair);
        p.Poly({66, 110, 84, 150, 96, 122, 112, 150, 124, 118, 140, 146, 156, 118, 168, 150, 184, 122, 196, 150, 214, 110,
                200, 70, 80, 70},
               L.hair);
        // These side locks, like the side ellipses of the bob, cover the ears drawn earlier.
        p.Poly({64, 110, 50, 300, 76, 250, 84, 150}, L.hair);
        p.Poly({216, 110, 230, 300, 204, 250, 196, 150}, L.hair);
        p.Arc(140, 120, 60, 3.6f, 4.3f, 4, RGB(255, 255, 255, 0.25f));
        p.Poly({190, 70, 214, 60, 206, 86}, L.accent);   // hair clip
    } else if (L.style == 1) {
        p.Ellipse(140, 104, 74, 62, L.hair);
        p.Poly({68, 112, 88, 152, 104, 120, 124, 156, 140, 118, 158, 156, 176, 120, 192, 152, 212, 112, 196, 72, 84, 72},
               L.hair);
        p.Ellipse(70, 160, 16, 50, L.hair);
        p.Ellipse(210, 160, 16, 50, L.hair);
        p.Circle(62, 120, 9, L.accent);
        p.Circle(218, 120, 9, L.accent);
        p.Arc(140, 120, 58, 3.7f, 4.4f, 4, RGB(255, 255, 255, 0.3f));
    } else {
        p.Ellipse(140, 102, 72, 56, L.hair);
        p.Poly({70, 120, 78, 80, 100, 132, 112, 96, 130, 134, 146, 96, 162, 132, 180, 94, 194, 128, 212, 84, 212, 120,
                200, 60, 80, 60},
               L.hair);
        p.Poly({100, 56, 120, 30, 130, 62}, L.hair);
        p.Poly({150, 56, 176, 34, 178, 66}, L.hair);
    }
}

// ---- event pictures ----

const char* const kGalleryNames[58] = {
    "evmi021c", "evmi004a", "evmi004b", "evmi002e", "evmi002f", "evmi225a", "evmi201a", "evmi201b", "evmi202a",
    "evmi202b", "evmi203a", "evmi204a", "evmi204b", "evmi204c", "evmi205a", "evmi205b", "evmi206a", "evmi206b",
    "evmi206c", "evmi207a", "evmi207b", "evmi208a", "evmi209a", "evmi209b", "evmi210a", "evmi210b", "evmi211a",
    "evmi211b", "evmi212a", "evmi212b", "evmi213a", "evmi213b", "evmi106a", "evmi106b", "evmi107a", "evmi107b",
    "evmi107c", "evmi214a", "evmi214b", "evmi215a", "evmi215b", "evmi216a", "evmi217a", "evmi217b", "evmi217c",
    "evmi218a", "evmi219a", "evmi219b", "evmi220a", "evmi221a", "evmi221b", "evmi222a", "evmi222b", "evmi222c",
    "evmi223a", "evmi223b", "evmi223c", "evmi224a",
};

namespace {

void Tambourine(Canvas& c, float cx, float cy, float r, float glow)
{
    // The halo is drawn first so the drum sits on top of it; a glow of 0 leaves it out.
    if (glow > 0) c.Glow(cx, cy, r * 2.5f, RGB(255, 230, 160, glow));
    c.FillEllipse(cx, cy, r, r * 0.9f, RGB(250, 240, 220));
    // Taking the absolute distance to the ellipse and subtracting r * 0.09 leaves a ring centred
    // on the edge of the skin, 0.18 r wide in total.
    c.FillShape(cx - r - 8, cy - r - 8, cx + r + 8, cy + r + 8,
                [&](float x, float y) { return std::fabs(SdEllipse(x, y, cx, cy, r, r * 0.9f)) - r * 0.09f; },
                RGB(200, 120, 70));
    for (int i = 0; i < 8; ++i) {
        float a = i * 3.14159f / 4 + 0.2f;
        // Uses the same 0.9 flattening as the skin, which keeps the eight jingles on the rim. They
        // sit 45 degrees apart, turned by 0.2 radians.
        float x = cx + r * std::cos(a), y = cy + r * 0.9f * std::sin(a);
        c.FillCircle(x, y, r * 0.11f, RGB(250, 214, 100));
        c.FillCircle(x - r * 0.03f, y - r * 0.03f, r * 0.04f, RGB(255, 255, 230));
    }
    c.FillCircle(cx - r * 0.3f, cy - r * 0.3f, r * 0.25f, RGB(255, 255, 255, 0.35f), 8);
}

void Sparkles(Canvas& c, uint32_t seed, int n, const Rgba& k)
{
    for (int i = 0; i < n; ++i)
        c.Glow(Hash01(i, 1, seed) * 640, Hash01(i, 2, seed) * 480, 4 + Hash01(i, 3, seed) * 10, k);
}

// The pictures the story shows, each composed for its moment; false for the others.
bool PaintStoryPicture(Canvas& c, const std::string& n)
{
    // Repaints the whole scene and blurs it slightly. It has to run first in a branch: figures
    // drawn afterwards stay sharp, while anything drawn earlier would be erased.
    auto bg = [&](int which, Tint t = {}) {
        PaintBackground(c, which, t);
        c.BoxBlur(1);
    };
    const Tint warm{RGB(255, 190, 140, 0.35f), 1.0f}, cool{RGB(120, 150, 255, 0.35f), 0.95f},
        dusk{RGB(255, 150, 170, 0.4f), 0.9f}, dawn{RGB(255, 220, 180, 0.45f), 1.1f};
    if (n == "evmi021c") {   // the town at dusk from the hill road
        bg(1, warm);
        Sparkles(c, 21, 30, RGB(255, 220, 150, 0.5f));
    } else if (n == "evmi004a") {   // Sumika alone by the window
        bg(2, cool);
        DrawCharacter(c, 0, Expr::Sad, 420, 60, 1.3f);
    } else if (n == "evmi004b") {
        bg(2, warm);
        DrawCharacter(c, 0, Expr::Normal, 400, 40, 1.4f);
    } else if (n == "evmi002e") {   // Chitose on the windy rooftop
        bg(3);
        DrawCharacter(c, 1, Expr::Smile, 250, 40, 1.4f);
    } else if (n == "evmi002f") {
        bg(3, cool);
        DrawCharacter(c, 1, Expr::Surprised, 430, 70, 1.2f);
        // The arm is a thick line in canvas coordinates, so it does not follow the figure if that
        // is moved or scaled. Its colour repeats the skin of the second entry in kLooks.
        c.Line(300, 260, 120, 200, 14, RGB(255, 230, 212));   // pointing at the sea
    } else if (n == "evmi225a") {   // a phone ringing in the dark room
        bg(4, cool);
        c.Glow(320, 300, 220, RGB(180, 220, 255, 0.5f));
        c.FillRoundRect(250, 170, 390, 440, 18, RGB(30, 30, 40));
        c.FillRoundRectV(262, 190, 378, 410, 8, RGB(170, 220, 255), RGB(90, 150, 230));
        TextStyle t;
        t.size = 18;
        t.colour = RGB(255, 255, 255);
        DrawTextCentred(c, 262, 240, 378, 270, "大悟", t);
        t.size = 13;
        DrawTextCentred(c, 262, 280, 378, 300, "着信中…", t);
    } else if (n == "evmi201a" || n == "evmi201b") {   // Sumika's letter
        bg(2, n == "evmi201a" ? warm : dusk);
        DrawCharacter(c, 0, n == "evmi201a" ? Expr::Smile : Expr::Sad, 200, 50, 1.3f);
        c.FillRoundRect(330, 240, 600, 460, 6, RGB(255, 252, 240));
        for (int i = 0; i < 7; ++i) c.FillRect(350, 270 + i * 26.0f, 580, 271 + i * 26.0f, RGB(200, 190, 220));
        TextStyle t;
        t.face = Face::Mincho;
        t.size = 16;
        t.colour = RGB(70, 60, 110);
        DrawText(c, 356, 252, "あなたへ", t);
        DrawText(c, 356, 278, "いつも、そばにいてくれて", t);
        DrawText(c, 356, 304, "ありがとう。", t);
    } else if (n == "evmi202a" || n == "evmi202b") {   // the tambourine on the workbench
        bg(2, Tint{RGB(90, 90, 140, 0.5f), 0.7f});
        // Drawn before the bench so that the bench top hides the lower body. The tambourine moves
        // from x = 320 to 450 in this variant to make room.
        if (n == "evmi202b") DrawCharacter(c, 2, Expr::Grin, 170, 60, 1.2f);
        c.FillRect(0, 380, 640, 480, RGB(120, 86, 64));
        Tambourine(c, n == "evmi202a" ? 320.0f : 450.0f, 360, 90, 0.5f);
    } else if (n == "evmi203a") {   // footprints on the sand
        bg(5, warm);
        // The prints climb from row 470 to 380 and shrink from 9 to 5.4 in radius, leading the eye
        // into the distance. Odd ones are shifted by 14 to suggest left and right feet.
        for (int i = 0; i < 10; ++i)
            c.FillEllipse(140 + i * 42.0f + (i % 2) * 14, 470 - i * 10.0f, 9 - i * 0.4f, 5, RGB(180, 150, 110, 0.8f), 2);
    } else if (n == "evmi204a" || n == "evmi204b" || n == "evmi204c") {   // Chitose by the sea
        bg(5, n == "evmi204b" ? dusk : (n == "evmi204c" ? warm : Tint{}));
        Expr e = n == "evmi204a" ? Expr::Normal : (n == "evmi204b" ? Expr::Sad : Expr::Smile);
        DrawCharacter(c, 1, e, 320, 40, 1.45f);
    } else if (n == "evmi205a" || n == "evmi205b") {   // the concert under the stars
        bg(6, n == "evmi205a" ? Tint{} : dawn);
        DrawCharacter(c, 2, Expr::Grin, 150, 190, 0.7f);
        DrawCharacter(c, 1, Expr::Smile, 490, 190, 0.7f);
        DrawCharacter(c, 0, Expr::Smile, 320, 170, 0.75f);
        Tambourine(c, 400, 330, 34, 0.7f);
        Sparkles(c, 205, 40, RGB(255, 240, 200, 0.6f));
    } else {
        // Reached before any drawing has been done, so the canvas is unchanged and the caller can
        // compose its own picture.
        return false;
    }
    return true;
}

}   // namespace

void PaintEventPicture(Canvas& c, const std::string& name, int index)
{
    // Composed pictures take precedence; any other name is built below from its number and letter.
    // In both cases index affects nothing but the printed number, counted from 1.
    if (PaintStoryPicture(c, name)) {
        TextStyle tag;
        tag.face = Face::Gothic;
        tag.size = 12;
        tag.colour = RGB(255, 255, 255, 0.35f);
        DrawText(c, 580, 460, std::to_string(index + 1), tag);
        return;
    }
    // The number picks the scene, the letter the moment within it.
    int num = std::atoi(name.c_str() + 4);
    int variant = name.back() - 'a';
    // Seeded by the number alone, so variants of one picture share background, cast and effect.
    // The letter changes tint, expression and framing.
    uint32_t seed = Hash32(uint32_t(num) * 131 + 7);
    int bg = 1 + int(seed % 6);
    Tint tint;
    const Rgba tints[4] = {RGB(255, 255, 255, 0), RGB(255, 190, 140, 0.35f), RGB(120, 150, 255, 0.35f),
                           RGB(255, 150, 200, 0.3f)};
    // Neighbouring letters get different tints: for 207, letter a gives index 3 and letter b gives
    // 208 % 4 = 0, which is no tint.
    tint.colour = tints[(variant + num) % 4];
    PaintBackground(c, bg, tint);
    // soft focus for the background of a close-up
    c.BoxBlur(2);
    // Each choice reads the seed from a different bit position, so that cast, pairing and effect
    // are not tied to the background number.
    int who = int((seed >> 8) % 3);
    int pair = (seed >> 12) % 3 == 0;
    const Expr exprs[4] = {Expr::Smile, Expr::Normal, Expr::Surprised, Expr::Sad};
    Expr e = exprs[(variant + (seed >> 4)) % 4];
    // The boy gets a grin in place of a sad face. This runs before the pair test, so a pair
    // picture whose who came out as 2 is affected as well, although he is not drawn there.
    if (who == 2 && e == Expr::Sad) e = Expr::Grin;
    if (pair) {
        DrawCharacter(c, 0, e, 210, 60 - variant * 6.0f, 1.05f);
        // The second figure takes its expression from the letter alone, so it can differ from the
        // first.
        DrawCharacter(c, 1, exprs[(variant + 1) % 4], 440, 70, 1.0f);
    } else {
        float sc = 1.35f + 0.1f * variant;
        // Even variants stand at x = 260; odd ones step 80 to the left or right, by a side fixed
        // in the seed. Together with the growing scale, 1.35, 1.45, 1.55, this sets the variants
        // apart.
        DrawCharacter(c, who, e, 260 + 80 * ((seed >> 16) % 3 == 0 ? -1.0f : 1.0f) * (variant % 2), 30, sc);
    }
    // light effects: petals, snow or sparkles
    int fx = (seed >> 20) % 3;
    for (int i = 0; i < 40; ++i) {
        // Positions depend on the seed, not the letter, so the particles stay in place when the
        // story steps through the variants of a picture.
        float x = Hash01(i, 1, seed) * 640, y = Hash01(i, 2, seed) * 480, s = 2 + Hash01(i, 3, seed) * 4;
        if (fx == 0) c.FillEllipse(x, y, s * 1.4f, s * 0.8f, RGB(255, 200, 220, 0.8f), 1.5f);
        else if (fx == 1) c.FillCircle(x, y, s * 0.6f, RGB(255, 255, 255, 0.85f), 1.5f);
        else c.Glow(x, y, s * 3, RGB(255, 250, 210, 0.6f));
    }
    Vignette(c, 0.35f);
    // a thin frame line and the picture number keep variants distinct at a glance
    TextStyle tag;
    tag.face = Face::Gothic;
    tag.size = 12;
    tag.colour = RGB(255, 255, 255, 0.35f);
    DrawText(c, 580, 460, std::to_string(index + 1), tag);
}

// ---- staff roll ----

void PaintStaffRoll(Canvas& c, int page)
{
    c.Resize(640, 480);
    float t = page / 8.0f;
    Rgba top = Mix(RGB(10, 14, 44), RGB(90, 140, 220), t), mid = Mix(RGB(40, 40, 100), RGB(250, 190, 160), t),
         bottom = Mix(RGB(80, 60, 120), RGB(255, 236, 200), t);
    c.Paint([&](float, float y) { return Lerp3(top, mid, bottom, y / 480); });
    // Stars thin out as the sky brightens: 200 on page 0, 100 on page 4, none on page 8. Their
    // seed changes with the page, while the hills keep theirs, so the ridge stays still and just
    // its colours shift.
    Stars(c, 90 + page, 300, int(200 * (1 - t)));
    Hills(c, 91, 420, 50, 200, Mix(RGB(20, 20, 40), RGB(70, 80, 110), t), Mix(RGB(10, 10, 24), RGB(50, 60, 90), t));
    static const char* const pages[9][4] = {
        {"Tamberin Demo", "", "", ""},
        {"シナリオ", "Tamberin Project", "", ""},
        {"キャラクター", "澄香  千歳  大悟", "", ""},
        {"グラフィック", "すべて手続き生成", "procedurally drawn", ""},
        {"音楽・効果音", "すべて合成", "synthesised by tb-demo-assets", ""},
        {"プログラム", "Tamberin Engine", "", ""},
        {"スペシャルサンクス", "遊んでくれたあなた", "", ""},
        {"制作", "Brindlecove", "", ""},
        {"おしまい", "Thank you for playing", "", ""},
    };
    TextStyle head;
    // Page 0 is the title card: larger, bolder, and placed in a lower and taller box than the
    // headings of the other pages.
    head.size = page == 0 ? 44 : 22;
    head.colour = RGB(255, 250, 236);
    head.shadow = 2;
    head.bold = page == 0 ? 1 : 0.5f;
    TextStyle body = head;
    // body and small start as copies of head, so they inherit its colour and shadow. Settings
    // meant for all three have to be made before this point.
    body.size = 30;
    body.bold = 0.6f;
    TextStyle small = head;
    small.size = 16;
    small.bold = 0;
    DrawTextCentred(c, 0, page == 0 ? 190 : 150, 640, page == 0 ? 250 : 180, pages[page][0], head);
    // Tests the first character, so a page without this line skips the draw call.
    if (pages[page][1][0]) DrawTextCentred(c, 0, 200, 640, 240, pages[page][1], body);
    if (pages[page][2][0]) DrawTextCentred(c, 0, 252, 640, 272, pages[page][2], small);
}
