/*
 * Computes transition masks from formulas and packs them as archive members. A recipe gives a tile
 * size and a function of pixel position; MakeMask samples it and stretches the result to bytes
 * 0..255. EncodeMaskMember puts a header with sizes and level counts before those bytes, and
 * DecodeMaskMember reads such a member back. WriteMaskArchive runs make and encode for each mask
 * name in the transition table, so a name used there needs a recipe here. The recipe table is
 * built once and only read afterwards.
 */
#include "kit/mask/MaskMaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "graphics/Transition.h"
#include "resource/ArcWriter.h"

namespace {

constexpr int W = 640, H = 480;
constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

using Field = std::function<double(double x, double y)>;

// A recipe smaller than the screen is a tile that ExpandMask repeats, so its field must join up at
// the tile's edges.
struct CRecipe {
    int width, height;
    Field field;   // any scale: the maker maps its range onto 0..255
};

// Using floor keeps negative input in range: Frac(-0.25) is 0.75. AngleCw relies on this, since
// atan2 is negative left of the centre.
double Frac(double v) { return v - std::floor(v); }
// For positive m the result is never negative, unlike fmod: Mod(-3, 32) is 29.
double Mod(double v, double m) { return v - m * std::floor(v / m); }
// 0..1 from the slat's first row (or column) to its last
double Slat(double v, int size) { return Mod(v, size) / (size - 1); }
// clockwise angle from twelve o'clock around (cx, cy), 0..1
double AngleCw(double x, double y, double cx, double cy) { return Frac(std::atan2(x - cx, cy - y) / (2 * kPi)); }

// --- the mushroom ------------------------------------------------------------------------
// A cap (the top of an ellipse above a flat underside) on a stem, in units of its size, with
// the origin in the stem. Gauge(p) is the smallest scale at which a mushroom grown from the
// origin covers p, so {Gauge <= t} is the mushroom of size t.
struct CMushroom {
    // y grows downwards, so the cap has negative y. The underside (-0.08) lies below the stem's
    // top (-0.15), so the two parts overlap without a gap. The origin must stay inside both the
    // stem box and the ellipse, or Gauge's divisions and root choice no longer hold.
    double cx = 0, cy = -0.25, rx = 1.0, ry = 0.62, underside = -0.08;   // cap
    double sx = 0.3, sTop = -0.15, sBottom = 0.72;                       // stem

    // Takes the smaller of the scales at which the stem and the cap reach p. For the cap's top, p
    // = (0, -0.87), the stem would need 5.8 but the ellipse gives tMax = 1, so the result is 1.
    double Gauge(double px, double py) const
    {
        // stem: a box containing the origin
        double g = std::max(std::abs(px) / sx, py > 0 ? py / sBottom : py / sTop);
        // cap: along the ray t * p, inside the ellipse for t up to tMax and above the underside
        // for t >= underside / py
        if (py < 0) {
            // Putting t * p into the ellipse equation gives a*t*t + b*t + c = 0. With the origin
            // inside, c is negative (about -0.84), so the roots have opposite signs and the larger
            // one is where the ray leaves the ellipse.
            const double a = (px * px) / (rx * rx) + (py * py) / (ry * ry);
            const double b = -2 * (px * cx / (rx * rx) + py * cy / (ry * ry));
            const double c = (cx * cx) / (rx * rx) + (cy * cy) / (ry * ry) - 1;
            const double disc = b * b - 4 * a * c;
            if (a > 0 && disc >= 0) {
                // The largest t still inside gives the smallest scale, 1 / t. A flat ray such as p
                // = (1, -0.01) leaves the ellipse at about 0.92, before reaching the underside at
                // t = 8, so only the stem counts there.
                const double tMax = (-b + std::sqrt(disc)) / (2 * a);
                if (tMax > 0 && underside / py <= tMax)
                    g = std::min(g, 1 / tMax);
            }
        }
        return g;
    }
};

const CMushroom kMushroom;

// A mushroom of the given size (pixels) standing at (ox, oy); flip turns it upside down.
double Mushroom(double x, double y, double ox, double oy, double size, bool flip = false)
{
    const double px = (x - ox) / size, py = (y - oy) / size;
    return kMushroom.Gauge(px, flip ? -py : py);
}

// A hash instead of a random generator: the value depends only on the whole-number coordinates and
// the seed, so pixels can be computed in any order. Fractions are cut off, which lets callers make
// blocks by dividing, as x / 8 does.
double Noise(double x, double y, uint32_t seed)
{
    uint32_t h = uint32_t(int(x)) * 73856093u ^ uint32_t(int(y)) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 65535.0;
}

// Built on the first call and never changed, so pointers into it stay valid until the program
// ends.
const std::vector<std::pair<std::string, CRecipe>>& Recipes()
{
    static const std::vector<std::pair<std::string, CRecipe>> recipes = [] {
        std::vector<std::pair<std::string, CRecipe>> r;
        auto add = [&](const char* name, int w, int h, Field f) { r.push_back({name, CRecipe{w, h, std::move(f)}}); };
        const double diag = W + H;

        // straight wipes and horizontal blinds; pure blinds are one slat high and repeat
        add("top_to_bottom", W, H, [](double, double y) { return y; });
        add("t_to_b_blind", W, 32, [](double, double y) { return Slat(y, 32); });
        add("t_to_b_blind_s", W, 8, [](double, double y) { return Slat(y, 8); });
        // A ramp over the whole height delays each slat a little more than the one above, so this
        // cannot be a small tile. Row 7 gets about 0.36 while row 8, the next slat's start, gets
        // about 0.01: the slats overlap in time.
        add("t_to_b_blind_s2", W, H, [](double, double y) { return 0.35 * Slat(y, 8) + 0.65 * y / H; });
        add("t_to_b_blind_m", W, 16, [](double, double y) { return Slat(y, 16); });
        add("t_to_b_blind_m2", W, H, [](double, double y) { return 0.4 * Slat(y, 16) + 0.6 * y / H; });
        add("t_to_b_blind_l", W, 60, [](double, double y) { return Slat(y, 60); });
        add("bottom_to_top", W, H, [](double, double y) { return H - 1 - y; });
        add("b_to_t_blind", W, 32, [](double, double y) { return 1 - Slat(y, 32); });
        add("b_to_t_blind_s", W, 8, [](double, double y) { return 1 - Slat(y, 8); });
        add("b_to_t_blind_s2", W, H, [](double, double y) { return 0.35 * (1 - Slat(y, 8)) + 0.65 * (H - 1 - y) / H; });
        add("b_to_t_blind_m", W, 16, [](double, double y) { return 1 - Slat(y, 16); });
        add("b_to_t_blind_m2", W, H, [](double, double y) { return 0.4 * (1 - Slat(y, 16)) + 0.6 * (H - 1 - y) / H; });
        add("b_to_t_blind_l", W, 60, [](double, double y) { return 1 - Slat(y, 60); });
        add("right_to_left", W, H, [](double x, double) { return W - 1 - x; });
        add("left_to_right", W, H, [](double x, double) { return x; });
        // vertical blinds
        add("l_to_r_blind", 32, H, [](double x, double) { return Slat(x, 32); });
        add("l_to_r_blind_s", 8, H, [](double x, double) { return Slat(x, 8); });
        add("l_to_r_blind_s3", W, H, [](double x, double) { return 0.3 * Slat(x, 4) + 0.7 * x / W; });
        add("l_to_r_blind_m", 16, H, [](double x, double) { return Slat(x, 16); });
        add("l_to_r_blind_m2", W, H, [](double x, double) { return 0.4 * Slat(x, 16) + 0.6 * x / W; });
        add("l_to_r_blind_l", 80, H, [](double x, double) { return Slat(x, 80); });
        // diamonds opening from their centres, in a sweep
        auto dia = [](double x, double y, int d) {
            // Cell sizes are even, so the centre falls between pixels: for d = 40 it is 19.5, and
            // the four middle pixels share the lowest value.
            const double u = Mod(x, d) - (d - 1) / 2.0, v = Mod(y, d) - (d - 1) / 2.0;
            return (std::abs(u) + std::abs(v)) / d;
        };
        add("l_to_r_dia", W, H, [dia](double x, double y) { return 0.5 * dia(x, y, 40) + 0.5 * x / W; });
        add("l_to_r_dia_s", W, H, [dia](double x, double y) { return 0.5 * dia(x, y, 20) + 0.5 * x / W; });
        add("lt_to_rb_dia", W, H, [dia, diag](double x, double y) { return 0.5 * dia(x, y, 40) + 0.5 * (x + y) / diag; });
        add("lt_to_rb_dia_s", W, H, [dia, diag](double x, double y) { return 0.5 * dia(x, y, 20) + 0.5 * (x + y) / diag; });
        // pipes: vertical bands opening from their middle lines, left to right
        add("l_to_r_pipe", W, H, [](double x, double) { return 0.4 * std::abs(Mod(x, 40) - 19.5) / 19.5 + 0.6 * x / W; });
        add("lt_to_rb_blind", W, H, [diag](double x, double y) { return 0.5 * Slat(x + y, 32) + 0.5 * (x + y) / diag; });
        add("lt_to_rb_ell", W, H, [diag](double x, double y) {
            // Cells of 64 by 48 fit the screen ten times each way. Dividing by the square root of
            // 2 below keeps the corner distance under 1, so both halves of the sum weigh about the
            // same.
            const double u = (Mod(x, 64) - 31.5) / 32, v = (Mod(y, 48) - 23.5) / 24;
            return 0.5 * std::sqrt(u * u + v * v) / std::sqrt(2.0) + 0.5 * (x + y) / diag;
        });
        add("lb_to_rt", W, H, [](double x, double y) { return x + (H - 1 - y); });
        add("c_to_s_blind", W, H, [](double x, double) { return 0.45 * Slat(x, 16) + 0.55 * std::abs(x - 319.5) / 320; });
        auto ell = [](double x, double y) { return std::hypot((x - 319.5) / 320, (y - 239.5) / 240); };
        // Negating the field reverses its order; the sign does no harm because MakeMask rescales
        // whatever range it finds.
        add("center_in", W, H, [ell](double x, double y) { return -ell(x, y); });
        add("center_out", W, H, [ell](double x, double y) { return ell(x, y); });
        // meshes: small squares opening from their centres; the second in two interleaved sets
        add("mesh", 16, 16, [](double x, double y) { return std::max(std::abs(x - 7.5), std::abs(y - 7.5)); });
        add("mesh_2", 32, 32, [](double x, double y) {
            // The tile holds two squares each way, so the alternation continues across repeats.
            // Even squares get about 0.03..0.47 and odd ones 0.53..0.97, so the sets do not
            // overlap.
            const int parity = (int(x) / 16 + int(y) / 16) & 1;
            const double d = std::max(std::abs(Mod(x, 16) - 7.5), std::abs(Mod(y, 16) - 7.5)) / 8;
            return 0.5 * parity + 0.5 * d;
        });
        // rotations around the centre (and around the centres of small cells)
        add("left_rotation", W, H, [](double x, double y) { return 1 - AngleCw(x, y, 319.5, 239.5); });
        add("left_rotat_s", 80, 80, [](double x, double y) { return 1 - AngleCw(x, y, 39.5, 39.5); });
        add("right_rotation", W, H, [](double x, double y) { return AngleCw(x, y, 319.5, 239.5); });
        // checkers: one colour first, then the other; each cell wipes left to right
        add("checker", 80, 80, [](double x, double y) {
            const int parity = (int(x) / 40 + int(y) / 40) & 1;
            return 0.5 * parity + 0.5 * Slat(x, 40);
        });
        add("tilt_checker", W, H, [](double x, double y) {
            // x - y can reach -479, and int() rounds towards zero, which would merge the cells on
            // both sides of 0 into one of double width. Adding 1000 keeps v positive.
            const double u = (x + y) / std::sqrt(2.0), v = (x - y) / std::sqrt(2.0) + 1000;
            const int parity = (int(u / 40) + int(v / 40)) & 1;
            return 0.5 * parity + 0.5 * Mod(u, 40) / 40;
        });
        // mosaics: blocks in a random order
        add("mosaic", W, H, [](double x, double y) { return Noise(int(x) / 16, int(y) / 16, 1); });
        add("mosaic_2", W, H, [](double x, double y) { return 0.6 * Noise(int(x) / 32, int(y) / 32, 2) + 0.4 * x / W; });
        add("random", W, H, [](double x, double y) { return Noise(x, y, 3); });
        // a clockwise spiral arm growing out of the centre
        add("right_spiral", W, H, [](double x, double y) {
            // The radius counts in turns of 70 pixels, so the edge of a given level moves 70
            // pixels inwards over one clockwise turn.
            return std::hypot(x - 319.5, y - 239.5) / 70 + AngleCw(x, y, 319.5, 239.5);
        });
        add("wave", W, H, [](double x, double y) { return x + 36 * std::sin(2 * kPi * y / 120); });
        add("right_radial", W, H, [](double x, double y) { return Frac(6 * AngleCw(x, y, 319.5, 239.5)); });
        // a lens: a pointed oval opening from the middle column
        add("lens", W, H, [](double x, double y) {
            const double dy = (y - 239.5) / 240;
            return std::abs(x - 319.5) / 320 + 0.7 * dy * dy;
        });

        // mushrooms: "a" grows them, "b" closes in from the outside
        const std::vector<std::pair<const char*, Field>> kinoko = {
            {"kinoko_1", [](double x, double y) { return Mushroom(x, y, 320, 250, 190); }},
            {"kinoko_2", [](double x, double y) {
                 // The minimum of several gauges is the union of their shapes.
                 return std::min({Mushroom(x, y, 110, 260, 90), Mushroom(x, y, 320, 260, 90), Mushroom(x, y, 530, 260, 90)});
             }},
            {"kinoko_4", [](double x, double y) { return 0.55 * Mushroom(x, y, 320, 380, 160) + 0.45 * 8 * (H - y) / H; }},
            {"kinoko_5", [](double x, double y) {
                 double g = kInf;
                 // Each mushroom further down the diagonal starts 0.6 later, because the delay is
                 // added to its gauge before the minimum is taken.
                 for (int i = 0; i < 5; ++i)
                     g = std::min(g, Mushroom(x, y, 64 + 128 * i, 70 + 85 * i, 60) + 0.6 * i);
                 return g;
             }},
            {"kinoko_6", [](double x, double y) {
                 struct CSpot {
                     double x, y, size, delay;
                 };
                 static const std::vector<CSpot> spots = [] {
                     // The fixed seed gives the same spots on every run. The remainders are taken
                     // straight from mt19937, whose sequence the standard fixes, unlike that of
                     // the library's distributions. Reordering the draws would change the mask.
                     std::mt19937 rng(6);
                     std::vector<CSpot> v;
                     for (int i = 0; i < 14; ++i) {
                         CSpot s;
                         s.x = rng() % W;
                         s.y = rng() % H;
                         s.size = 35 + rng() % 50;
                         s.delay = (rng() % 100) / 40.0;
                         v.push_back(s);
                     }
                     return v;
                 }();
                 double g = kInf;
                 for (const CSpot& s : spots)
                     g = std::min(g, Mushroom(x, y, s.x, s.y, s.size) + s.delay);
                 // Pixels no mushroom reaches by 6 dissolve in blocks of 8 pixels with values
                 // 6..7. Without this limit, far pixels would stretch the range and squeeze the
                 // mushrooms into few levels.
                 return std::min(g, 6.0 + Noise(x / 8, y / 8, 7));
             }},
            {"kinoko_7", [](double x, double y) {
                 return 0.5 * std::min(Mushroom(x, y, 320, 250, 190), 3.0) / 3 + 0.5 * AngleCw(x, y, 320, 240);
             }},
            {"kinoko_8", [](double x, double y) {
                 const int cx = int(x) / 160, cy = int(y) / 160;
                 // Every other cell waits, as on a chessboard.
                 const double delay = ((cx + cy) & 1) ? 1.2 : 0;
                 return Mushroom(Mod(x, 160), Mod(y, 160), 80, 85, 55) + delay;
             }},
        };
        for (const auto& [base, f] : kinoko) {
            add((std::string(base) + "a").c_str(), W, H, f);
            // Gauges above 4 are cut off so that distant pixels do not use up the levels; they all
            // become the lowest value. The field is copied into the lambda because kinoko is
            // destroyed when this builder returns.
            add((std::string(base) + "b").c_str(), W, H, [g = f](double x, double y) { return -std::min(g(x, y), 4.0); });
            if (std::string(base) == "kinoko_2") {
                // the third pair repeats a small mushroom over the screen
                add("kinoko_3a", 80, 80, [](double x, double y) { return Mushroom(x, y, 40, 43, 28); });
                add("kinoko_3b", 80, 80, [](double x, double y) { return -Mushroom(x, y, 40, 43, 28); });
            }
        }
        add("kinoko_test", W, H, [](double x, double y) { return Mushroom(x, y, 320, 250, 170) + 0.25 * Noise(x, y, 9); });
        add("kinoko_test2", W, H, [](double x, double y) { return Mushroom(x, y, 320, 230, 170, true); });
        add("kinoko_new", W, H, [](double x, double y) {
            const double a = std::atan2(y - 250, x - 320);
            // Nine ripples of 8 percent around the outline.
            return Mushroom(x, y, 320, 250, 180) * (1 + 0.08 * std::sin(9 * a));
        });
        add("kinoko_new2", W, H, [](double x, double y) {
            return std::min(Mushroom(x, y, 320, 130, 105, true), Mushroom(x, y, 320, 350, 105));
        });
        return r;
    }();
    return recipes;
}

// Returns null for an unknown name; the match is exact.
const CRecipe* FindRecipe(const std::string& name)
{
    for (const auto& [n, r] : Recipes())
        if (n == name)
            return &r;
    return nullptr;
}

// Overwrites four existing bytes, so at + 4 must not exceed the size. Shifting makes the order
// independent of the machine: 640 is stored as 80 02 00 00 in hex.
void PutLe32(std::string& s, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        s[at + k] = char((v >> (8 * k)) & 0xFF);
}

uint32_t GetLe32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // The cast to uint8_t stops a byte of 0x80 or more from being sign-extended into the higher
    // bits.
    for (int k = 0; k < 4; ++k)
        v |= uint32_t(uint8_t(s[at + k])) << (8 * k);
    return v;
}

}  // namespace

const std::vector<std::string>& MaskNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int k = kFirstMaskKind; k < kTransitionKindCount; ++k) {
            // Several kinds may share a mask; it is listed once, at its first use, since the
            // archive gets one member per name.
            const char* n = TransitionKind(k)->mask;
            if (std::find(v.begin(), v.end(), n) == v.end())
                v.push_back(n);
        }
        return v;
    }();
    return names;
}

// Samples the whole field first, because scaling needs the full range. An unknown name returns
// false and leaves out untouched.
bool MakeMask(const std::string& name, CMaskPicture& out)
{
    const CRecipe* r = FindRecipe(name);
    if (!r)
        return false;
    out.name = name;
    out.width = r->width;
    out.height = r->height;
    std::vector<double> f(static_cast<size_t>(r->width) * r->height);
    double lo = kInf, hi = -kInf;
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x) {
            const double v = r->field(x, y);
            f[static_cast<size_t>(y) * r->width + x] = v;
            // Infinite values stay out of the range, or every finite one would collapse to a
            // single level; they become 255 below.
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    out.values.resize(f.size());
    // A constant field has no range; a span of 1 avoids dividing by zero and gives level 0
    // everywhere.
    const double span = hi > lo ? hi - lo : 1;
    for (size_t i = 0; i < f.size(); ++i) {
        const double v = std::isfinite(f[i]) ? (f[i] - lo) / span : 1;
        // For top_to_bottom, row 240 of 0..479 gives 240 / 479 * 255 = 127.8, stored as 128.
        out.values[i] = uint8_t(std::clamp(std::lround(v * 255), 0L, 255L));
    }
    return true;
}

std::vector<uint8_t> ExpandMask(const CMaskPicture& m, int sw, int sh)
{
    std::vector<uint8_t> s(static_cast<size_t>(sw) * sh, 0);
    if (m.width <= 0 || m.height <= 0)
        return s;
    // One short side is enough to repeat the mask: with height 32, screen row 40 reads mask row 8.
    // A mask at least as large as the screen is cropped to its top left part.
    const bool tiled = m.width < sw || m.height < sh;
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            s[static_cast<size_t>(y) * sw + x] =
                tiled ? m.values[static_cast<size_t>(y % m.height) * m.width + x % m.width]
                      : m.values[static_cast<size_t>(y) * sw + x];
    return s;
}

// The layout is total size at 0, width at 4, height at 8, four bytes left zero, 256 counts from 16
// to 1039, then the pixels at kMaskHeaderSize. m.values must hold width * height bytes.
std::string EncodeMaskMember(const CMaskPicture& m, int sw, int sh)
{
    const size_t n = static_cast<size_t>(m.width) * m.height;
    std::string s(kMaskHeaderSize + n, '\0');
    PutLe32(s, 0, uint32_t(s.size()));
    PutLe32(s, 4, uint32_t(m.width));
    PutLe32(s, 8, uint32_t(m.height));
    uint32_t counts[256] = {};
    // Levels are counted over the screen, not the tile: on 640 by 480, each pixel of an 80 by 80
    // mask counts 48 times.
    for (uint8_t v : ExpandMask(m, sw, sh))
        ++counts[v];
    for (int v = 0; v < 256; ++v)
        PutLe32(s, 16 + 4 * v, counts[v]);
    std::memcpy(&s[kMaskHeaderSize], m.values.data(), n);
    return s;
}

bool DecodeMaskMember(const std::string& bytes, CMaskPicture& out, uint32_t levelCounts[256])
{
    if (bytes.size() < kMaskHeaderSize)
        return false;
    // In 64 bits the product of two 32-bit sizes cannot overflow, so the bounds test below holds
    // for any header.
    const uint64_t total = GetLe32(bytes, 0), w = GetLe32(bytes, 4), h = GetLe32(bytes, 8);
    // The stored total must match exactly, but bytes after the pixels are accepted. Failure
    // changes neither output.
    if (total != bytes.size() || w == 0 || h == 0 || w * h > total - kMaskHeaderSize)
        return false;
    out.width = int(w);
    out.height = int(h);
    out.values.assign(bytes.begin() + kMaskHeaderSize, bytes.begin() + kMaskHeaderSize + w * h);
    for (int v = 0; v < 256; ++v)
        levelCounts[v] = GetLe32(bytes, 16 + 4 * v);
    return true;
}

bool WriteMaskArchive(const std::string& path, std::string* error)
{
    CArcWriter w;
    for (const std::string& name : MaskNames()) {
        CMaskPicture m;
        // The first failure returns before Write is called. When MakeMask fails the writer has no
        // error of its own, so the message ends with the mask's name.
        if (!MakeMask(name, m) || !w.Add(name, EncodeMaskMember(m))) {
            if (error)
                *error = "cannot make mask " + name + (w.Error().empty() ? "" : ": " + w.Error());
            return false;
        }
    }
    if (!w.Write(path)) {
        if (error)
            *error = w.Error();
        return false;
    }
    return true;
}
