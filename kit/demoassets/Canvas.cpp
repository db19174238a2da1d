/*
 * Paints shapes, pictures and text into a canvas of four floats per pixel, with colour already
 * multiplied by alpha. Shapes are described by signed distances, negative inside, which FillShape
 * turns into soft-edged coverage and blends. Text goes through FreeType into a coverage mask,
 * which is widened for outlines and then stamped in layers; InitFonts must succeed before text is
 * drawn or measured. At the end the floats are converted to bytes, as plain colour, colour with
 * alpha, or alpha alone.
 */
#include "kit/demoassets/Canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>
#include <mutex>

// Each step can be undone within 32 bits, so different inputs never give the same result; zero
// stays zero. The unsigned multiplications wrap by design.
uint32_t Hash32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

float Hash01(int x, int y, uint32_t seed)
{
    // Hashing y with the seed before mixing in x keeps (x, y) and (y, x) from being tied together.
    // Negative coordinates wrap to large unsigned values, which is well defined.
    uint32_t h = Hash32(uint32_t(x) * 0x9E3779B1U ^ Hash32(uint32_t(y) * 0x85EBCA77U ^ seed));
    // Keeps 24 bits, as many as a float holds exactly, so the result runs from 0 to 1 with both
    // ends included.
    return (h & 0xFFFFFF) / float(0xFFFFFF);
}

float ValueNoise(float x, float y, uint32_t seed)
{
    // floor, not a plain cast, keeps the cells even across zero: x = -0.25 falls in cell -1 at
    // fraction 0.75.
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - ix, fy = y - iy;
    // The smoothing curve is flat at both ends, so neighbouring cells meet without a visible
    // crease along the grid.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = Hash01(ix, iy, seed), b = Hash01(ix + 1, iy, seed);
    float c = Hash01(ix, iy + 1, seed), d = Hash01(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Sums layers of noise, each finer and half as strong as the one before. octaves must be at least
// 1, since the sum is divided by the total weight.
float Fbm(float x, float y, uint32_t seed, int octaves)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += ValueNoise(x, y, seed + i * 1013) * amp;
        norm += amp;
        // A step slightly off 2 keeps the grid points of the layers from falling on top of each
        // other, which would show as a pattern.
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    // Brings the sum back to 0..1; three octaves weigh 0.5 + 0.25 + 0.125 = 0.875.
    return sum / norm;
}

float SdCircle(float px, float py, float cx, float cy, float r) { return std::hypot(px - cx, py - cy) - r; }

float SdEllipse(float px, float py, float cx, float cy, float rx, float ry)
{
    // good enough for drawing: scaled distance, corrected by the local gradient length
    float dx = (px - cx) / rx, dy = (py - cy) / ry;
    // k is 1 on the outline. With rx 10, ry 5 and a point 20 to the right of the centre, k is 2
    // and g is 0.1, giving a distance of 10.
    float k = std::sqrt(dx * dx + dy * dy);
    // At the centre the gradient vanishes and the division by k would fail, so the shorter radius
    // is returned as the depth.
    if (k < 1e-6f) return -std::min(rx, ry);
    float gx = dx / rx, gy = dy / ry;
    float g = std::sqrt(gx * gx + gy * gy) / k;
    return (k - 1) / std::max(g, 1e-6f);
}

float SdRoundRect(float px, float py, float l, float t, float r, float b, float radius)
{
    float cx = (l + r) * 0.5f, cy = (t + b) * 0.5f;
    // The box is shrunk by the radius, measured, and grown again by the final subtraction, which
    // rounds the corners. For a box 0..10 with radius 2 and the point (12, 5), qx is 4 and the
    // result is 2.
    float hx = (r - l) * 0.5f - radius, hy = (b - t) * 0.5f - radius;
    float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    // The root counts only outside the shrunk box and the min term only inside it, so one of the
    // two is always zero.
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SdCapsule(float px, float py, float ax, float ay, float bx, float by, float r)
{
    float pax = px - ax, pay = py - ay, bax = bx - ax, bay = by - ay;
    float d = bax * bax + bay * bay;
    // h is the nearest position along the segment, held to its ends. When both ends coincide it
    // stays 0 and the shape becomes a circle.
    float h = d > 0 ? Clamp01((pax * bax + pay * bay) / d) : 0;
    return std::hypot(pax - bax * h, pay - bay * h) - r;
}

float SdPolygon(float px, float py, const std::vector<float>& v)
{
    size_t n = v.size() / 2;
    float d = 1e30f;
    bool inside = false;
    // j trails i and starts at the last vertex, so the outline closes itself and the first point
    // need not be repeated.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float ax = v[2 * j], ay = v[2 * j + 1], bx = v[2 * i], by = v[2 * i + 1];
        float ex = bx - ax, ey = by - ay, wx = px - ax, wy = py - ay;
        float len = ex * ex + ey * ey;
        float h = len > 0 ? Clamp01((wx * ex + wy * ey) / len) : 0;
        float dx = wx - ex * h, dy = wy - ey * h;
        d = std::min(d, dx * dx + dy * dy);
        // Counts edges crossed by a ray to the right. The unequal comparison counts a shared
        // vertex once and rules out level edges, so by - ay is never zero here. The winding
        // direction does not matter, and doubly covered areas count as outside.
        if (((ay > py) != (by > py)) && (px < (bx - ax) * (py - ay) / (by - ay) + ax)) inside = !inside;
    }
    return (inside ? -1 : 1) * std::sqrt(d);
}

void Canvas::Clear(const Rgba& c)
{
    // Replaces what was there without blending, and multiplies by alpha to keep the stored form.
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r * c.a;
        px[i + 1] = c.g * c.a;
        px[i + 2] = c.b * c.a;
        px[i + 3] = c.a;
    }
}

void Canvas::Paint(const std::function<Rgba(float, float)>& paint)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples at the pixel centre. The callback returns colour not yet multiplied by
            // alpha; the lines below do that while laying it over the old pixel.
            Rgba c = paint(x + 0.5f, y + 0.5f);
            float* p = At(x, y);
            p[0] = p[0] * (1 - c.a) + c.r * c.a;
            p[1] = p[1] * (1 - c.a) + c.g * c.a;
            p[2] = p[2] * (1 - c.a) + c.b * c.a;
            p[3] = p[3] * (1 - c.a) + c.a;
        }
}

void Canvas::FillShape(float l, float t, float r, float b, const std::function<float(float, float)>& sd,
                       const std::function<Rgba(float, float)>& paint, float soft)
{
    // The box only limits the work; the distance function decides the shape. It is widened for the
    // soft edge and clipped to the canvas, so a box given too small would cut the shape off.
    int x0 = std::max(0, int(std::floor(l - soft - 1))), y0 = std::max(0, int(std::floor(t - soft - 1)));
    int x1 = std::min(width, int(std::ceil(r + soft + 1))), y1 = std::min(height, int(std::ceil(b + soft + 1)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float fx = x + 0.5f, fy = y + 0.5f;
            float d = sd(fx, fy);
            // soft is the width of the edge and must be above zero. With soft 1, distances -0.5, 0
            // and 0.5 give coverage 1, 0.5 and 0, so a straight side on a whole coordinate stays
            // sharp.
            float cov = Clamp01(0.5f - d / soft);
            if (cov <= 0) continue;
            Blend(x, y, paint(fx, fy), cov);
        }
}

void Canvas::FillRect(float l, float t, float r, float b, const Rgba& c)
{
    FillShape(l, t, r, b, [&](float x, float y) { return SdRoundRect(x, y, l, t, r, b, 0); }, c);
}

void Canvas::FillRoundRect(float l, float t, float r, float b, float radius, const Rgba& c)
{
    FillShape(l, t, r, b, [&](float x, float y) { return SdRoundRect(x, y, l, t, r, b, radius); }, c);
}

void Canvas::FillRoundRectV(float l, float t, float r, float b, float radius, const Rgba& top, const Rgba& bottom)
{
    FillShape(
        l, t, r, b, [&](float x, float y) { return SdRoundRect(x, y, l, t, r, b, radius); },
        [&](float, float y) { return Mix(top, bottom, Clamp01((y - t) / std::max(1.0f, b - t))); });
}

void Canvas::StrokeRoundRect(float l, float t, float r, float b, float radius, float w, const Rgba& c)
{
    // Taking the absolute distance turns the outline into a band of width w, half inside and half
    // outside the rectangle, hence the enlarged box.
    FillShape(l - w, t - w, r + w, b + w,
              [&](float x, float y) { return std::fabs(SdRoundRect(x, y, l, t, r, b, radius)) - w * 0.5f; }, c);
}

void Canvas::FillCircle(float cx, float cy, float rad, const Rgba& c, float soft)
{
    FillShape(cx - rad, cy - rad, cx + rad, cy + rad, [&](float x, float y) { return SdCircle(x, y, cx, cy, rad); }, c,
              soft);
}

void Canvas::FillEllipse(float cx, float cy, float rx, float ry, const Rgba& c, float soft)
{
    FillShape(cx - rx, cy - ry, cx + rx, cy + ry,
              [&](float x, float y) { return SdEllipse(x, y, cx, cy, rx, ry); }, c, soft);
}

void Canvas::Line(float ax, float ay, float bx, float by, float w, const Rgba& c)
{
    // w is the full width, so the capsule radius is half of it. The ends are round, and a line of
    // zero length gives a dot.
    FillShape(std::min(ax, bx) - w, std::min(ay, by) - w, std::max(ax, bx) + w, std::max(ay, by) + w,
              [&](float x, float y) { return SdCapsule(x, y, ax, ay, bx, by, w * 0.5f); }, c);
}

void Canvas::FillPolygon(const std::vector<float>& xy, const Rgba& c, float soft)
{
    // Starting from an inverted box means an empty point list leaves FillShape with nothing to
    // loop over.
    float l = 1e9f, t = 1e9f, r = -1e9f, b = -1e9f;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        l = std::min(l, xy[i]);
        r = std::max(r, xy[i]);
        t = std::min(t, xy[i + 1]);
        b = std::max(b, xy[i + 1]);
    }
    FillShape(l, t, r, b, [&](float x, float y) { return SdPolygon(x, y, xy); }, c, soft);
}

void Canvas::Glow(float cx, float cy, float rad, const Rgba& c)
{
    FillShape(cx - rad, cy - rad, cx + rad, cy + rad, [&](float x, float y) { return SdCircle(x, y, cx, cy, rad); },
              [&](float x, float y) {
                  // The distance is taken as a share of the radius, so the same fade serves every
                  // size; rad must not be zero.
                  float d = std::hypot(x - cx, y - cy) / rad;
                  Rgba k = c;
                  k.a = c.a * (1 - Smooth(0, 1, d)) ;
                  return k;
              });
}

void Canvas::Draw(const Canvas& src, int dx, int dy, float opacity)
{
    for (int y = 0; y < src.height; ++y) {
        int ty = y + dy;
        if (ty < 0 || ty >= height) continue;
        for (int x = 0; x < src.width; ++x) {
            int tx = x + dx;
            if (tx < 0 || tx >= width) continue;
            const float* s = src.At(x, y);
            float a = s[3] * opacity;
            if (a <= 0) continue;
            float* p = At(tx, ty);
            // The source is already multiplied by its alpha, so only opacity is applied.
            // Half-transparent white over black gives 0.5; multiplying by a again would darken it
            // to 0.25.
            p[0] = p[0] * (1 - a) + s[0] * opacity;
            p[1] = p[1] * (1 - a) + s[1] * opacity;
            p[2] = p[2] * (1 - a) + s[2] * opacity;
            p[3] = p[3] * (1 - a) + a;
        }
    }
}

void Canvas::CopyFrom(const Canvas& src, int sx, int sy, int w, int h, int dx, int dy)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ax = sx + x, ay = sy + y, bx = dx + x, by = dy + y;
            if (ax < 0 || ay < 0 || ax >= src.width || ay >= src.height) continue;
            if (bx < 0 || by < 0 || bx >= width || by >= height) continue;
            // Overwrites colour and alpha together, so transparent source pixels erase what lies
            // below, unlike Draw. Pixels outside either canvas are skipped one by one.
            std::memcpy(At(bx, by), src.At(ax, ay), sizeof(float) * 4);
        }
}

void Canvas::DrawScaled(const Canvas& src, int x0, int y0, int w, int h)
{
    float sx = float(src.width) / w, sy = float(src.height) / h;
    for (int y = 0; y < h; ++y) {
        int ty = y0 + y;
        if (ty < 0 || ty >= height) continue;
        // Each target pixel averages a block of source pixels. Halving 640 to 320 makes column 5
        // cover source columns 10 and 11. When enlarging, the block is kept at one pixel at least,
        // which repeats pixels without smoothing.
        int ya = int(y * sy), yb = std::max(ya + 1, int((y + 1) * sy));
        for (int x = 0; x < w; ++x) {
            int tx = x0 + x;
            if (tx < 0 || tx >= width) continue;
            int xa = int(x * sx), xb = std::max(xa + 1, int((x + 1) * sx));
            float acc[4] = {0, 0, 0, 0};
            int n = 0;
            for (int yy = ya; yy < yb && yy < src.height; ++yy)
                for (int xx = xa; xx < xb && xx < src.width; ++xx) {
                    const float* s = src.At(xx, yy);
                    for (int k = 0; k < 4; ++k) acc[k] += s[k];
                    ++n;
                }
            if (!n) continue;
            float* p = At(tx, ty);
            float a = acc[3] / n;
            // Averaging colour already multiplied by alpha keeps the hidden colour of transparent
            // pixels out of the result.
            for (int k = 0; k < 3; ++k) p[k] = p[k] * (1 - a) + acc[k] / n;
            p[3] = p[3] * (1 - a) + a;
        }
    }
}

// Blurs along rows, then along columns, with a running sum, so the cost per pixel does not grow
// with the radius.
void Canvas::BoxBlur(int radius)
{
    if (radius <= 0) return;
    std::vector<float> tmp(px.size());
    for (int pass = 0; pass < 2; ++pass) {
        bool horiz = pass == 0;
        int len = horiz ? width : height, lines = horiz ? height : width;
        for (int line = 0; line < lines; ++line) {
            for (int k = 0; k < 4; ++k) {
                float sum = 0;
                int count = 0;
                auto idx = [&](int i) {
                    int x = horiz ? i : line, y = horiz ? line : i;
                    return (size_t(y) * width + x) * 4 + k;
                };
                for (int i = -radius; i <= radius; ++i)
                    if (i >= 0 && i < len) { sum += px[idx(i)]; ++count; }
                for (int i = 0; i < len; ++i) {
                    // Divides by the pixels really inside the window, so edges do not darken. With
                    // radius 2 the first pixel averages three values; count cannot reach zero
                    // because the pixel itself is always included.
                    tmp[idx(i)] = sum / count;
                    int out = i - radius, in = i + radius + 1;
                    if (out >= 0) { sum -= px[idx(out)]; --count; }
                    if (in < len) { sum += px[idx(in)]; ++count; }
                }
            }
        }
        // Results go to tmp because the running sum still needs the unblurred values it will
        // subtract. The swap makes them the input of the second pass, and after that the final
        // image.
        px.swap(tmp);
    }
}

// Clamping comes first, since a value outside the range would wrap in a byte; 0.5 rounds to 128.
static uint8_t To8(float v) { return uint8_t(std::lround(Clamp01(v) * 255.0f)); }

std::vector<uint8_t> Canvas::Rgb8() const
{
    std::vector<uint8_t> out(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        // Alpha is dropped and the multiplied colour written as it is, so transparent parts look
        // as if laid over black.
        out[i * 3] = To8(px[i * 4]);
        out[i * 3 + 1] = To8(px[i * 4 + 1]);
        out[i * 3 + 2] = To8(px[i * 4 + 2]);
    }
    return out;
}

std::vector<uint8_t> Canvas::Rgba8() const
{
    std::vector<uint8_t> out(size_t(width) * height * 4);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        float a = px[i * 4 + 3];
        uint8_t a8 = To8(a);
        // Divides the alpha back out: stored 0.25 at alpha 0.5 becomes 128. Testing the rounded
        // alpha avoids division by zero and writes black where the pixel would be invisible
        // anyway.
        for (int k = 0; k < 3; ++k) out[i * 4 + k] = a8 ? To8(px[i * 4 + k] / a) : 0;
        out[i * 4 + 3] = a8;
    }
    return out;
}

std::vector<uint8_t> Canvas::Alpha8() const
{
    std::vector<uint8_t> out(size_t(width) * height);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) out[i] = To8(px[i * 4 + 3]);
    return out;
}

// ---- text ----

namespace {
FT_Library g_ft = nullptr;
// Indexed by the face number of the text style. A null entry makes RenderMask return an empty
// mask.
FT_Face g_faces[3] = {nullptr, nullptr, nullptr};
std::mutex g_ftLock;   // FreeType faces are not shared across threads

// One row per face, tried from left to right; the second path is the fallback.
const char* const kFacePaths[3][2] = {
    {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"},
    {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
    {"/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
};

// Expects well-formed UTF-8: the lead byte gives the length and each following byte adds six bits.
// E3 81 82 becomes 0x3042. The inner bound stops a cut-off last character from reading past the
// end.
std::vector<uint32_t> Decode(const std::string& s)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

struct Mask {
    int w = 0, h = 0, originX = 0;
    // Coverage from 0 to 1, row by row, w values to a row.
    std::vector<float> a;
};

// Coverage of the whole string; the em box top at row `pad`, pen start at column `pad`.
Mask RenderMask(const std::string& utf8, const TextStyle& st, int pad, float* advanceOut)
{
    // Held for the whole function, because loading a character overwrites the glyph slot of the
    // shared face.
    std::lock_guard<std::mutex> lock(g_ftLock);
    FT_Face face = g_faces[int(st.face)];
    Mask m;
    if (!face) return m;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(st.size)));
    auto cps = Decode(utf8);
    // First pass: advance.
    float pen = 0;
    // The width must be known before the mask can be sized. FreeType counts advances in 64ths of a
    // pixel, and bold text adds its extra weight to each step.
    for (uint32_t cp : cps) {
        if (FT_Load_Char(face, cp, FT_LOAD_NO_HINTING)) continue;
        pen += face->glyph->advance.x / 64.0f + (st.bold > 0 ? st.bold : 0);
    }
    if (advanceOut) *advanceOut = pen;
    // One more em of width leaves room for glyphs that reach beyond their advance. Size 24, pen
    // 100 and pad 2 give a mask of 128 by 38.
    m.w = int(std::ceil(pen)) + pad * 2 + int(st.size);
    m.h = int(std::ceil(st.size * 1.4f)) + pad * 2;
    m.originX = pad;
    m.a.assign(size_t(m.w) * m.h, 0.0f);
    // The baseline sits at 0.88 em below the em top (IPA faces: ascent 0.88 em).
    float baseline = pad + st.size * 0.88f;
    pen = pad;
    for (uint32_t cp : cps) {
        if (FT_Load_Char(face, cp, FT_LOAD_NO_HINTING)) continue;
        // Thickening and shifting work on the outline, so both must happen before the glyph is
        // rendered to a bitmap.
        if (st.bold > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_EmboldenXY(&face->glyph->outline, FT_Pos(st.bold * 64), FT_Pos(st.bold * 64));
        // sub-pixel pen position through the outline translate
        float frac = pen - std::floor(pen);
        // For a pen at 10.25 the outline moves by 16/64 and the bitmap is placed from column 10,
        // so spacing keeps its fractions.
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Translate(&face->glyph->outline, FT_Pos(frac * 64), 0);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) continue;
        FT_Bitmap& bm = face->glyph->bitmap;
        int gx = int(std::floor(pen)) + face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while rows count downwards, hence the
        // subtraction.
        int gy = int(std::lround(baseline)) - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                int x = gx + int(c), y = gy + int(r);
                if (x < 0 || y < 0 || x >= m.w || y >= m.h) continue;
                float v = bm.buffer[r * bm.pitch + c] / 255.0f;
                float& d = m.a[size_t(y) * m.w + x];
                // Takes the stronger value where glyphs overlap; adding them could exceed full
                // coverage.
                d = std::max(d, v);
            }
        pen += face->glyph->advance.x / 64.0f + (st.bold > 0 ? st.bold : 0);
    }
    return m;
}

Mask Dilate(const Mask& m, float radius)
{
    // The mask keeps its size, so the caller's padding must already have room for the widened
    // edge.
    Mask o = m;
    int r = int(std::ceil(radius));
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            float best = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= m.w || sy >= m.h) continue;
                    float dist = std::sqrt(float(dx * dx + dy * dy));
                    // Gives the widened shape a soft rim: with radius 2, a pixel at distance 1
                    // counts fully and one at distance 2 counts half.
                    float w = Clamp01(radius + 0.5f - dist);
                    best = std::max(best, m.a[size_t(sy) * m.w + sx] * w);
                }
            o.a[size_t(y) * m.w + x] = best;
        }
    return o;
}

void Stamp(Canvas& c, const Mask& m, float x, float y, const Rgba& col)
{
    // Moves to whole pixels, so the mask is used without resampling and its edges stay as
    // rendered.
    int ix = int(std::lround(x)), iy = int(std::lround(y));
    for (int r = 0; r < m.h; ++r)
        for (int k = 0; k < m.w; ++k) {
            float v = m.a[size_t(r) * m.w + k];
            if (v > 0) c.Blend(ix + k, iy + r, col, v);
        }
}
}   // namespace

bool InitFonts(std::string* error)
{
    std::lock_guard<std::mutex> lock(g_ftLock);
    if (g_ft) return true;
    if (FT_Init_FreeType(&g_ft)) {
        if (error) *error = "FreeType could not start";
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (const char* path : kFacePaths[i])
            if (!FT_New_Face(g_ft, path, 0, &g_faces[i])) break;
        if (!g_faces[i]) {
            if (error) *error = std::string("font not found: ") + kFacePaths[i][0];
            return false;
        }
    }
    return true;
}

float TextWidth(const std::string& utf8, const TextStyle& style)
{
    float adv = 0;
    // Renders the full mask just to obtain the advance, so it costs about as much as drawing. Bold
    // weight is included, outline and shadow are not; without a loaded face the result stays 0.
    RenderMask(utf8, style, 0, &adv);
    return adv;
}

void DrawText(Canvas& c, float x, float y, const std::string& utf8, const TextStyle& st)
{
    // Room on every side for outline and shadow: outline 2 and shadow 1 give 5. The same pad is
    // taken off the position below, so x and y still mark the top left of the em box.
    int pad = int(std::ceil(st.outline + st.shadow)) + 2;
    Mask m = RenderMask(utf8, st, pad, nullptr);
    if (m.a.empty()) return;
    float ox = x - pad, oy = y - pad;
    if (st.shadow > 0) {
        // Outlined text casts the shadow of its widened shape, otherwise the outline would hide
        // most of it.
        Mask s = st.outline > 0 ? Dilate(m, st.outline) : m;
        Stamp(c, s, ox + st.shadow, oy + st.shadow, st.shadowColour);
    }
    // Layers go from back to front: shadow, outline, then the letters.
    if (st.outline > 0) Stamp(c, Dilate(m, st.outline), ox, oy, st.outlineColour);
    Stamp(c, m, ox, oy, st.colour);
}

void DrawTextCentred(Canvas& c, float l, float t, float r, float b, const std::string& utf8, const TextStyle& st)
{
    float w = TextWidth(utf8, st);
    // Height is centred by the em size, not by the inked area, so lines with different letters
    // share a baseline. floor keeps the start on a whole pixel: width 41 in 0..100 starts at 29.
    // Text wider than the box spills over on both sides.
    DrawText(c, std::floor((l + r - w) * 0.5f), std::floor((t + b - st.size) * 0.5f), utf8, st);
}
