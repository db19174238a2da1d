#include "app/ProgramIcon.h"

#include <algorithm>
#include <cmath>

namespace {

struct Colour {
    float r, g, b, a;
};

// Source-over of a straight-alpha colour onto a straight-alpha pixel.
void Over(Colour& dst, const Colour& src)
{
    float a = src.a + dst.a * (1 - src.a);
    if (a <= 0) {
        dst = {0, 0, 0, 0};
        return;
    }
    dst.r = (src.r * src.a + dst.r * dst.a * (1 - src.a)) / a;
    dst.g = (src.g * src.a + dst.g * dst.a * (1 - src.a)) / a;
    dst.b = (src.b * src.a + dst.b * dst.a * (1 - src.a)) / a;
    dst.a = a;
}

constexpr float kPi = 3.14159265358979f;
constexpr float kCentre = kProgramIconSize / 2.0f;
constexpr float kOuter = 28.5f;   // the frame's outer edge
constexpr float kInner = 23.0f;   // the skin's edge
constexpr int kJinglePairs = 5;

// The colour of the picture at a point (pixel units, y down), before anti-aliasing.
Colour Shade(float x, float y)
{
    float dx = x - kCentre, dy = y - kCentre;
    float r = std::sqrt(dx * dx + dy * dy);
    Colour c{0, 0, 0, 0};
    if (r > kOuter + 0.5f)
        return c;
    // light comes from the top left
    float light = -(dx + dy) / (r > 0 ? r : 1) * 0.5f + 0.5f;
    if (r <= kInner) {
        // the skin: cream, a little brighter towards the top left, with a red star painted on it
        float t = std::clamp(0.85f + 0.15f * (-(dx + dy) / (kInner * 2)), 0.0f, 1.0f);
        c = {0.97f * t, 0.91f * t, 0.76f * t, 1};
        float ang = std::atan2(dy, dx) + kPi / 2;
        float star = 7.5f + 4.0f * std::cos(5 * ang);   // five points
        if (r < star)
            c = {0.82f, 0.20f, 0.22f, 1};
    } else {
        // the wooden frame: a band with a rounded profile and a darker rim line at each edge
        float u = (r - kInner) / (kOuter - kInner);   // 0 inner edge .. 1 outer edge
        float profile = std::sin(u * kPi);
        float k = 0.55f + 0.35f * profile + 0.25f * (light - 0.5f);
        c = {0.78f * k + 0.05f, 0.48f * k + 0.02f, 0.22f * k, 1};
        if (u < 0.12f || u > 0.9f)
            c = {0.30f, 0.16f, 0.07f, 1};
    }
    // the jingles: pairs of metal discs in slots around the frame
    for (int j = 0; j < kJinglePairs; ++j) {
        float ang = -kPi / 2 + 2 * kPi * j / kJinglePairs + kPi / kJinglePairs;
        float mid = (kInner + kOuter) / 2;
        float cx = kCentre + std::cos(ang) * mid, cy = kCentre + std::sin(ang) * mid;
        // the slot and the disc, in the frame's local axes (along the rim, across it)
        float ax = -(x - cx) * std::sin(ang) + (y - cy) * std::cos(ang);
        float ay = (x - cx) * std::cos(ang) + (y - cy) * std::sin(ang);
        if (std::fabs(ax) <= 6.0f && std::fabs(ay) <= 2.6f)
            c = {0.16f, 0.09f, 0.05f, 1};   // the slot cut into the wood
        float d = std::sqrt(ax * ax / 25.0f + ay * ay / 9.0f);
        if (d <= 1) {
            float shine = std::clamp(0.65f + 0.35f * (-(ax + ay) / 5.0f), 0.3f, 1.0f);
            c = {0.86f * shine + 0.1f, 0.86f * shine + 0.1f, 0.80f * shine + 0.1f, 1};
            if (d < 0.3f)
                c = {0.35f, 0.35f, 0.38f, 1};   // the pin
            else if (d > 0.82f)
                c = {0.45f, 0.45f, 0.48f, 1};   // the disc's edge
        }
    }
    return c;
}

}   // namespace

std::vector<uint8_t> DrawProgramIcon(int n)
{
    constexpr int ss = 4;   // 4 x 4 samples a pixel
    // the picture is laid out on the window icon's grid; other sizes sample it scaled
    const float scale = float(kProgramIconSize) / float(n);
    std::vector<uint8_t> px(size_t(n) * n * 4, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    Colour c = Shade((x + (sx + 0.5f) / ss) * scale, (y + (sy + 0.5f) / ss) * scale);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            // a soft shadow under the frame, lower right
            Colour out{0, 0, 0, 0};
            float sdx = (x + 0.5f) * scale - kCentre - 1.0f, sdy = (y + 0.5f) * scale - kCentre - 1.5f;
            float sr = std::sqrt(sdx * sdx + sdy * sdy);
            float shadow = std::clamp((kOuter + 1.0f - sr) / 2.0f, 0.0f, 1.0f) * 0.35f;
            Over(out, {0, 0, 0, shadow});
            if (a > 0)
                Over(out, {r / a, g / a, b / a, a / (ss * ss)});
            uint8_t* p = &px[(size_t(y) * n + size_t(x)) * 4];
            p[0] = uint8_t(std::lround(std::clamp(out.r, 0.0f, 1.0f) * 255));
            p[1] = uint8_t(std::lround(std::clamp(out.g, 0.0f, 1.0f) * 255));
            p[2] = uint8_t(std::lround(std::clamp(out.b, 0.0f, 1.0f) * 255));
            p[3] = uint8_t(std::lround(std::clamp(out.a, 0.0f, 1.0f) * 255));
        }
    return px;
}

const std::vector<uint8_t>& ProgramIconPixels()
{
    static const std::vector<uint8_t> pixels = DrawProgramIcon(kProgramIconSize);
    return pixels;
}
