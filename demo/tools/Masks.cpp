// The transition masks: one grey picture per mask name, low values change first.
#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>
#include <functional>

#include "demo/tools/Output.h"
#include "platform/Png.h"

namespace {

// Describes each mask as a function from a pixel centre to a level, then turns the descriptions
// into grey pictures and archive members. Defs fills the table, and MakeMasks samples each
// function once per pixel, rounds the result to a byte, writes a PNG and lets MaskMember put the
// header in front. The functions run after Defs has returned, so they hold what they capture by
// copy. Masks smaller than the screen are tiles, so their pattern has to join up when repeated.
struct MaskDef {
    std::string name;
    int w, h;
    std::function<float(float, float)> f;   // 0..1 at pixel centre (x, y)
};

constexpr float kPi = 3.14159265f;

// Rounding down rather than toward zero keeps negative input in range too: -0.25 gives 0.75, which
// the rotation masks rely on.
float Frac(float v) { return v - std::floor(v); }
float Blinds(float v, float period) { return Frac(v / period); }
// Screen y grows downward, so the angle increases clockwise: 0 points right and pi/2 points down.
float Angle(float x, float y, float cx, float cy) { return std::atan2(y - cy, x - cx); }   // -pi..pi

float Diamond(float x, float y, float period)
{
    float fx = std::fabs(Frac(x / period) - 0.5f), fy = std::fabs(Frac(y / period) - 0.5f);
    return (fx + fy);   // 0 at the centre of a cell, 1 at its corners
}

std::vector<MaskDef> Defs()
{
    const float W = 640, H = 480;
    std::vector<MaskDef> d;
    auto add = [&](const std::string& n, int w, int h, std::function<float(float, float)> f) { d.push_back({n, w, h, f}); };
    // The level depends on y alone, so 16 columns are enough. Row 0 is sampled at 0.5 and gives
    // level 0, row 479 gives 255.
    add("top_to_bottom", 16, 480, [=](float, float y) { return y / H; });
    add("bottom_to_top", 16, 480, [=](float, float y) { return 1 - y / H; });
    add("left_to_right", 640, 16, [=](float x, float) { return x / W; });
    add("right_to_left", 640, 16, [=](float x, float) { return 1 - x / W; });
    const struct { const char* suffix; float period; } blinds[] = {
        {"", 40}, {"_s", 16}, {"_s2", 8}, {"_m", 32}, {"_m2", 24}, {"_l", 80}};
    for (auto& b : blinds) {
        float p = b.period;
        // The tile is exactly one period high, so repeats join without a break. With a period of 8
        // the rows give levels 16 to 239.
        add(std::string("t_to_b_blind") + b.suffix, 16, int(p), [p](float, float y) { return Blinds(y, p); });
        add(std::string("b_to_t_blind") + b.suffix, 16, int(p), [p](float, float y) { return 1 - Blinds(y, p); });
    }
    add("l_to_r_blind", 40, 16, [](float x, float) { return Blinds(x, 40); });
    add("l_to_r_blind_s", 16, 16, [](float x, float) { return Blinds(x, 16); });
    add("l_to_r_blind_s3", 10, 16, [](float x, float) { return Blinds(x, 10); });
    add("l_to_r_blind_m", 32, 16, [](float x, float) { return Blinds(x, 32); });
    add("l_to_r_blind_m2", 24, 16, [](float x, float) { return Blinds(x, 24); });
    add("l_to_r_blind_l", 80, 16, [](float x, float) { return Blinds(x, 80); });
    add("l_to_r_dia", 640, 480, [=](float x, float y) { return 0.6f * x / W + 0.4f * Diamond(x, y, 48) * 0.5f; });
    add("l_to_r_dia_s", 640, 480, [=](float x, float y) { return 0.6f * x / W + 0.4f * Diamond(x, y, 24) * 0.5f; });
    add("lt_to_rb_dia", 640, 480,
        [=](float x, float y) { return 0.6f * (x + y) / (W + H) + 0.4f * Diamond(x, y, 48) * 0.5f; });
    add("lt_to_rb_dia_s", 640, 480,
        [=](float x, float y) { return 0.6f * (x + y) / (W + H) + 0.4f * Diamond(x, y, 24) * 0.5f; });
    add("l_to_r_pipe", 640, 480, [=](float x, float y) {
        int band = int(y / 24);
        // Odd bands lag by a quarter: their left edge is level 64 where an even band has 0.
        float offset = (band % 2 ? 0.25f : 0.0f);
        return std::min(1.0f, x / W * 0.75f + offset);
    });
    add("lt_to_rb_blind", 48, 48, [](float x, float y) { return Blinds(x + y, 48); });
    add("lt_to_rb_ell", 640, 480, [=](float x, float y) { return std::min(1.0f, std::hypot(x / W, y / H) / 1.4142f); });
    add("lb_to_rt", 640, 480, [=](float x, float y) { return (x + (H - y)) / (W + H); });
    add("c_to_s_blind", 640, 16, [=](float x, float) {
        float d = std::fabs(x - W / 2);
        return 0.7f * d / (W / 2) + 0.3f * Blinds(d, 40);
    });
    // 400 is the distance from the centre to a corner, hypot(320, 240), so the level reaches 1
    // just there.
    add("center_out", 640, 480, [=](float x, float y) { return std::hypot(x - W / 2, y - H / 2) / 400; });
    add("center_in", 640, 480, [=](float x, float y) { return 1 - std::hypot(x - W / 2, y - H / 2) / 400; });
    add("mesh", 4, 4, [](float x, float y) {
        static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        // Dividing by 15 spreads the 16 ranks evenly over the byte range, 17 levels apart.
        return bayer[int(y) & 3][int(x) & 3] / 15.0f;
    });
    add("mesh_2", 8, 8, [](float x, float y) {
        int ix = int(x), iy = int(y);
        // The three tests weigh 4, 2 and 1 eighths, which gives eight levels from 0 to 0.875.
        return ((ix / 2 + iy / 2) % 2 ? 0.5f : 0.0f) + ((ix + iy) % 2 ? 0.25f : 0.0f) + (ix % 2 ? 0.125f : 0.0f);
    });
    add("left_rotation", 640, 480, [=](float x, float y) {
        // The added quarter turn moves level 0 to straight up; from there right is 0.25, down 0.5
        // and left 0.75. Angles between -pi and -pi/2 come out negative and Frac wraps them to the
        // end.
        return Frac((Angle(x, y, W / 2, H / 2) + kPi / 2) / (2 * kPi));
    });
    add("right_rotation", 640, 480, [=](float x, float y) {
        return 1 - Frac((Angle(x, y, W / 2, H / 2) + kPi / 2) / (2 * kPi));
    });
    add("left_rotat_s", 80, 80, [](float x, float y) { return Frac((Angle(x, y, 40, 40) + kPi / 2) / (2 * kPi)); });
    add("checker", 80, 80, [](float x, float y) {
        bool second = (int(x / 40) + int(y / 40)) % 2;
        // One set of squares uses the lower half of the range and the other the upper half, so the
        // first finishes its sweep before the second starts.
        return (second ? 0.5f : 0.0f) + Frac(x / 40) * 0.5f;
    });
    add("tilt_checker", 640, 480, [](float x, float y) {
        float u = (x + y) / 45.25f, v = (x - y) / 45.25f;
        // v is negative where y exceeds x, and floor keeps the cells on both sides of 0 apart
        // where a plain cast would merge them.
        bool second = (int(std::floor(u)) + int(std::floor(v))) & 1;
        return (second ? 0.5f : 0.0f) + Frac(u) * 0.5f;
    });
    add("mosaic", 640, 480, [](float x, float y) { return Hash01(int(x / 32), int(y / 32), 901); });
    add("mosaic_2", 640, 480, [](float x, float y) { return Hash01(int(x / 16), int(y / 16), 902); });
    add("random", 640, 480, [](float x, float y) { return Hash01(int(x), int(y), 903); });
    add("right_spiral", 640, 480, [=](float x, float y) {
        float a = Frac((Angle(x, y, W / 2, H / 2) + kPi) / (2 * kPi));
        float r = std::hypot(x - W / 2, y - H / 2) / 400;
        // Three turns fit between centre and corner, and Frac hides the seam where the angle falls
        // from 1 back to 0. The plain r term makes outer turns later than inner ones.
        return Frac(a + r * 3) * 0.5f + r * 0.5f;
    });
    // The shifted x runs from -60 to 700; divided by 760 and raised by 0.09 it spans about 0.01 to
    // 1.01, so clamp trims only the top.
    add("wave", 640, 480, [=](float x, float y) { return std::clamp((x + 60 * std::sin(y / 40)) / (W + 120) + 0.09f, 0.0f, 1.0f); });
    add("right_radial", 640, 480, [=](float x, float y) {
        return Frac((Angle(x, y, W / 2, H / 2) + kPi) / (kPi / 4));
    });
    add("lens", 80, 80, [](float x, float y) { return std::min(1.0f, std::hypot(x - 40, y - 40) / 56.6f); });
    // the "kinoko" family: organic shapes, each with its reverse
    auto pair = [&](const std::string& a, const std::string& b, std::function<float(float, float)> f) {
        add(a, 640, 480, f);
        add(b, 640, 480, [f](float x, float y) { return 1 - f(x, y); });
    };
    pair("kinoko_1a", "kinoko_1b", [](float x, float y) {   // blobs from scattered seeds
        float best = 1e9f;
        for (int i = 0; i < 14; ++i)
            best = std::min(best, std::hypot(x - Hash01(i, 1, 911) * 640, y - Hash01(i, 2, 911) * 480));
        return std::min(1.0f, best / 180);
    });
    pair("kinoko_2a", "kinoko_2b", [](float x, float y) {   // a heart opening from the centre
        float u = (x - 320) / 260, v = -(y - 250) / 260;
        float q = u * u + v * v - 0.35f;
        float h = q * q * q - u * u * v * v * v;
        // h is negative inside the heart, so the inside gets levels below 0.5 and changes first.
        // cbrt accepts negative input and undoes the steepness of the cube; the point (320, 250)
        // gives 0.08.
        return std::clamp(0.5f + std::cbrt(h) * 1.2f, 0.0f, 1.0f);
    });
    pair("kinoko_3a", "kinoko_3b", [=](float x, float y) {   // a five-pointed star
        float a = Angle(x, y, W / 2, H / 2), r = std::hypot(x - W / 2, y - H / 2);
        // k runs from 1 at a tip of the star to 0.3 between tips, so the top level is reached 400
        // or 120 pixels from the centre.
        float k = 0.65f + 0.35f * std::cos(5 * a);
        return std::min(1.0f, r / (400 * k));
    });
    pair("kinoko_4a", "kinoko_4b", [](float x, float y) {   // circles on a grid
        return std::min(1.0f, std::hypot(Frac(x / 64) - 0.5f, Frac(y / 64) - 0.5f) / 0.7071f);
    });
    pair("kinoko_5a", "kinoko_5b", [](float x, float y) { return Fbm(x / 120, y / 120, 915, 5); });
    pair("kinoko_6a", "kinoko_6b", [=](float x, float y) {
        return std::clamp(0.7f * (x + y) / (W + H) + 0.3f * Fbm(x / 50, y / 50, 916, 4), 0.0f, 1.0f);
    });
    pair("kinoko_7a", "kinoko_7b", [=](float x, float y) {   // drips running down
        // Both hashes depend only on the 20-pixel column, so a drip has straight sides. A smaller
        // len makes the level climb faster: with 0.3 the first term would reach 2 at the bottom,
        // and clamp holds it at 1.
        float len = 0.3f + 0.7f * Hash01(int(x / 20), 0, 917);
        return std::clamp(y / H / len * 0.6f + Hash01(int(x / 20), 1, 917) * 0.4f, 0.0f, 1.0f);
    });
    pair("kinoko_8a", "kinoko_8b", [=](float x, float y) {   // ripples
        float r = std::hypot(x - W / 2, y - H / 2) / 400;
        return std::clamp(r * 0.7f + 0.3f * (0.5f + 0.5f * std::sin(r * 40)), 0.0f, 1.0f);
    });
    add("kinoko_test", 640, 480, [](float x, float y) { return Fbm(x / 40, y / 40, 918, 3); });
    add("kinoko_test2", 640, 480, [=](float x, float y) {
        return std::clamp(0.5f * x / W + 0.5f * Fbm(x / 30, y / 30, 919, 3), 0.0f, 1.0f);
    });
    add("kinoko_new", 640, 480, [=](float x, float y) {
        return std::clamp(0.6f * y / H + 0.4f * Fbm(x / 60, y / 20, 920, 4), 0.0f, 1.0f);
    });
    add("kinoko_new2", 640, 480, [=](float x, float y) {
        float r = std::hypot(x - W / 2, y - H / 2) / 400;
        return std::clamp(0.6f * (1 - r) + 0.4f * Fbm(x / 60, y / 60, 921, 4), 0.0f, 1.0f);
    });
    return d;
}

// A mask member: total size, width, height, reserved, the count of screen pixels at each level
// (the mask tiled over 640x480), then the values, rows top first.
std::string MaskMember(const std::vector<uint8_t>& v, int w, int h)
{
    // These count screen pixels, not tile pixels, so they add up to 307200; one pixel of a 16x480
    // tile counts 40 times.
    uint32_t counts[256] = {};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            int sx = w < 640 || h < 480 ? x % w : x, sy = w < 640 || h < 480 ? y % h : y;
            ++counts[v[size_t(sy) * w + sx]];
        }
    std::string m(1040, '\0');
    auto put = [&](size_t at, uint32_t x) { for (int k = 0; k < 4; ++k) m[at + k] = char((x >> (8 * k)) & 0xFF); };
    put(0, uint32_t(1040 + v.size()));
    put(4, uint32_t(w));
    put(8, uint32_t(h));
    // The table fills bytes 16 to 1039, right up to the first value. Bytes 12 to 15 keep the zeros
    // the string was created with.
    for (int i = 0; i < 256; ++i) put(16 + 4 * i, counts[i]);
    m.append(reinterpret_cast<const char*>(v.data()), v.size());
    return m;
}

}   // namespace

bool MakeMasks(const std::string& arcPath, const std::string& pngDir, std::string* error)
{
    if (!MakeDirs(pngDir, error)) return false;
    std::vector<MaskDef> defs = Defs();
    std::vector<std::pair<std::string, std::string>> members;
    for (const MaskDef& d : defs) {
        std::vector<uint8_t> v(size_t(d.w) * d.h);
        CPngImage img;
        img.width = d.w;
        img.height = d.h;
        img.rgba.resize(v.size() * 4);
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) {
                // A value outside 0 to 1 would wrap in the byte, so it is limited first. Rounding
                // to nearest turns 0.5 into 128.
                float f = Clamp01(d.f(x + 0.5f, y + 0.5f));
                uint8_t b = uint8_t(std::lround(f * 255));
                v[size_t(y) * d.w + x] = b;
                std::memset(&img.rgba[(size_t(y) * d.w + x) * 4], b, 3);
                img.rgba[(size_t(y) * d.w + x) * 4 + 3] = 255;
            }
        // A failure here leaves the PNGs already written but does not touch the archive, which is
        // written last, once every member is ready.
        if (!WritePngRgba(pngDir + "/" + d.name + ".png", img, error)) return false;
        members.emplace_back(d.name, MaskMember(v, d.w, d.h));
    }
    return WriteArchive(arcPath, members, error);
}
