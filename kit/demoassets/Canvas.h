// A small painting surface for the demo's procedural art: premultiplied float RGBA,
// shapes filled through signed distance functions (so every edge is anti-aliased), gradients,
// deterministic noise and FreeType text. Nothing here is random: the same calls give the same
// pixels on every build.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

inline Rgba RGB(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
inline Rgba Mix(const Rgba& x, const Rgba& y, float t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float Smooth(float e0, float e1, float x)
{
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Deterministic hash noise.
uint32_t Hash32(uint32_t x);
float Hash01(int x, int y, uint32_t seed);                  // 0..1 per lattice point
float ValueNoise(float x, float y, uint32_t seed);          // smooth 0..1
float Fbm(float x, float y, uint32_t seed, int octaves);    // 0..1

// Signed distance helpers (negative inside).
float SdCircle(float px, float py, float cx, float cy, float r);
float SdEllipse(float px, float py, float cx, float cy, float rx, float ry);
float SdRoundRect(float px, float py, float l, float t, float r, float b, float radius);
float SdCapsule(float px, float py, float ax, float ay, float bx, float by, float r);
float SdPolygon(float px, float py, const std::vector<float>& xy);   // x0,y0,x1,y1,...

class Canvas {
public:
    Canvas() = default;
    Canvas(int w, int h) { Resize(w, h); }
    void Resize(int w, int h)
    {
        width = w;
        height = h;
        px.assign(size_t(w) * h * 4, 0.0f);
    }

    int width = 0, height = 0;
    std::vector<float> px;   // premultiplied r, g, b, a per pixel, rows top first

    float* At(int x, int y) { return &px[(size_t(y) * width + x) * 4]; }
    const float* At(int x, int y) const { return &px[(size_t(y) * width + x) * 4]; }

    void Clear(const Rgba& c);
    // Blend colour c (straight alpha) with extra coverage onto one pixel.
    void Blend(int x, int y, const Rgba& c, float coverage)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        float s = c.a * coverage;
        if (s <= 0) return;
        float* p = At(x, y);
        p[0] = p[0] * (1 - s) + c.r * s;
        p[1] = p[1] * (1 - s) + c.g * s;
        p[2] = p[2] * (1 - s) + c.b * s;
        p[3] = p[3] * (1 - s) + s;
    }

    // Fill every pixel with paint(x, y) (straight colour).
    void Paint(const std::function<Rgba(float, float)>& paint);
    // Fill the shape sd(x, y) < 0 inside the box with paint(x, y), edges anti-aliased over
    // `soft` pixels (1 = crisp).
    void FillShape(float l, float t, float r, float b, const std::function<float(float, float)>& sd,
                   const std::function<Rgba(float, float)>& paint, float soft = 1.0f);
    void FillShape(float l, float t, float r, float b, const std::function<float(float, float)>& sd, const Rgba& c,
                   float soft = 1.0f)
    {
        FillShape(l, t, r, b, sd, [&](float, float) { return c; }, soft);
    }

    void FillRect(float l, float t, float r, float b, const Rgba& c);
    void FillRoundRect(float l, float t, float r, float b, float radius, const Rgba& c);
    void FillRoundRectV(float l, float t, float r, float b, float radius, const Rgba& top, const Rgba& bottom);
    void StrokeRoundRect(float l, float t, float r, float b, float radius, float width, const Rgba& c);
    void FillCircle(float cx, float cy, float rad, const Rgba& c, float soft = 1.0f);
    void FillEllipse(float cx, float cy, float rx, float ry, const Rgba& c, float soft = 1.0f);
    void Line(float ax, float ay, float bx, float by, float w, const Rgba& c);
    void FillPolygon(const std::vector<float>& xy, const Rgba& c, float soft = 1.0f);
    void Glow(float cx, float cy, float rad, const Rgba& c);   // soft radial light

    // Composite another canvas (premultiplied) at (x, y) with an overall opacity.
    void Draw(const Canvas& src, int x, int y, float opacity = 1.0f);
    // Copy a region of src into this canvas at (dx, dy) (no blending).
    void CopyFrom(const Canvas& src, int sx, int sy, int w, int h, int dx, int dy);
    // Scale src into the rectangle (box filter when shrinking).
    void DrawScaled(const Canvas& src, int x, int y, int w, int h);
    void BoxBlur(int radius);

    // Result rows as 8-bit (straight colour; alpha separately).
    std::vector<uint8_t> Rgb8() const;          // w*h*3, rows top first, composited on black
    std::vector<uint8_t> Rgba8() const;         // w*h*4, straight alpha
    std::vector<uint8_t> Alpha8() const;        // w*h
};

// Text drawn with FreeType from the IPA gothic faces.
enum class Face { Gothic, PGothic, Mincho };

struct TextStyle {
    Face face = Face::PGothic;
    float size = 20;            // pixel height (em)
    Rgba colour = RGB(255, 255, 255);
    float bold = 0;             // outline emboldening in pixels
    float outline = 0;          // outline radius in pixels (0 = none)
    Rgba outlineColour = RGB(0, 0, 0);
    float shadow = 0;           // shadow offset (0 = none)
    Rgba shadowColour = RGB(0, 0, 0, 0.6f);
};

bool InitFonts(std::string* error);
float TextWidth(const std::string& utf8, const TextStyle& style);
// Draws with the baseline placed so that the em box's top is at y.
void DrawText(Canvas& c, float x, float y, const std::string& utf8, const TextStyle& style);
// Centred in the box horizontally and vertically.
void DrawTextCentred(Canvas& c, float l, float t, float r, float b, const std::string& utf8, const TextStyle& style);
