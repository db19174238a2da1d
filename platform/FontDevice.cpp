/*
 * Finds one Japanese font file and serves its characters as byte bitmaps for drawing into a byte
 * buffer or a pixel surface. The search runs once, from CreateFont, and its result serves whatever
 * face name is asked for; the name only takes part in the cache key. DrawChar and TextOut both get
 * their glyphs from GetGlyph, which draws a character at its first use and remembers the result,
 * failures included. The device owns the FreeType library, the faces and the glyph caches, and the
 * fonts it hands out point into them. These caches are filled without a lock, so calls on one
 * device must not overlap.
 */
#include "platform/Fonts.h"

#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/Encoding.h"
#include "platform/PixelSurface.h"
#include "platform/Platform.h"

namespace {

#ifdef __EMSCRIPTEN__
const char kWebFaceFile[] = "/fonts/ipag.ttf";
#endif

void FontTrace(const char* message)
{
    char line[512];
    // A message too long for the buffer is cut, and its line break goes with it.
    std::snprintf(line, sizeof line, "%s -> %s\n", "CFontDevice::CreateFont", message);
    if (CPlatform::Exists())
        CPlatform::Get().TraceUtf8(line);   // font names and library messages are UTF-8
    else
        std::fputs(line, stderr);
}

struct FaceChoice {
    std::string file, family;
};

#ifndef __EMSCRIPTEN__
std::string PatternString(FcPattern* p, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value)
        return {};
    // The string belongs to the pattern, so it is copied before the caller destroys that pattern.
    return reinterpret_cast<const char*>(value);
}

bool CoversJapanese(FcPattern* p)
{
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) != FcResultMatch || !langs)
        return false;
    // The language set also belongs to the pattern and is not freed here. A mere near match of
    // languages is not accepted.
    return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

// The installed file of a family by exact name, or empty.
FaceChoice FamilyFile(FcConfig* config, const char* family)
{
    FaceChoice result;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // The listed patterns carry only the properties named here, so without FC_LANG CoversJapanese
    // would reject them all. The typed null ends the argument list.
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_LANG, static_cast<char*>(nullptr));
    FcFontSet* fs = FcFontList(config, pat, os);
    if (fs) {
        // The loop goes on past faces that do not cover Japanese or that name no file.
        for (int i = 0; i < fs->nfont && result.file.empty(); ++i)
            if (CoversJapanese(fs->fonts[i]))
                result = {PatternString(fs->fonts[i], FC_FILE), PatternString(fs->fonts[i], FC_FAMILY)};
        FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return result;
}

// A fixed-pitch Japanese gothic: IPAGothic when present, else what fontconfig offers for
// "monospace:lang=ja" as long as it really covers Japanese.
FaceChoice FindJapaneseGothic(FcConfig* config)
{
    FaceChoice choice = FamilyFile(config, "IPAGothic");
    if (!choice.file.empty())
        return choice;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:lang=ja"));
    if (!pat)
        return {};
    // FcFontMatch expects a pattern that has been through both steps, the configuration's rules
    // first and then the defaults.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &res);
    if (match) {
        // Unlike a listing, a match returns the nearest font even when nothing really fits, so its
        // languages are checked here.
        if (CoversJapanese(match))
            choice = {PatternString(match, FC_FILE), PatternString(match, FC_FAMILY)};
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return choice;
}

#endif

// With `exists` left false an entry records that the character cannot be drawn, so it is not tried
// again.
struct CachedGlyph {
    bool exists = false;
    int left = 0, top = 0, width = 0, height = 0, advance = 0;
    std::vector<uint8_t> bits;
};

}  // namespace

struct CFont::Impl {
    std::string file;
    FT_Face face = nullptr;
    // Growing an unordered_map does not move its elements, and entries are neither changed nor
    // erased, so the `bits` pointers GetGlyph hands out stay valid.
    std::unordered_map<uint32_t, CachedGlyph> glyphs;   // key: lead << 8 | trail
};

const std::string& CFont::File() const { return impl_->file; }

struct CFontDevice::Impl {
    FT_Library library = nullptr;
#ifndef __EMSCRIPTEN__
    // a configuration of our own, freed with the device (the library's shared one never is)
    FcConfig* config = nullptr;
#endif
    bool searched = false;
    FaceChoice face;
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<CFont>> fonts;
    // Held by pointer because each CFont keeps the address of its entry, which must not move when
    // the vector grows.
    std::vector<std::unique_ptr<CFont::Impl>> fontImpls;

    ~Impl()
    {
        // Faces go before the library: FT_Done_FreeType releases the faces it still has, and
        // FT_Done_Face would then work on freed memory.
        for (auto& f : fontImpls)
            if (f->face)
                FT_Done_Face(f->face);
        if (library)
            FT_Done_FreeType(library);
#ifndef __EMSCRIPTEN__
        if (config)
            FcConfigDestroy(config);
#endif
    }
};

CFontDevice::CFontDevice() : impl_(std::make_unique<Impl>()) {}
CFontDevice::~CFontDevice() = default;

const std::string& CFontDevice::FaceFile() const { return impl_->face.file; }
const std::string& CFontDevice::FaceFamily() const { return impl_->face.family; }

CFont* CFontDevice::CreateFont(const char* sjisFaceName, int height, int width)
{
    if (height <= 0)
        return nullptr;
    // A height of 24 gives a width of 12; a height of 1 still gives 1, not 0.
    if (width <= 0)
        width = std::max(1, height / 2);
    std::string name = sjisFaceName ? sjisFaceName : "";
    // The key is built after the defaults are filled in, so widths 0 and 12 at height 24 share one
    // font, as do a null name and an empty one.
    auto key = std::make_tuple(name, height, width);
    if (auto it = impl_->fonts.find(key); it != impl_->fonts.end())
        return it->second.get();

    if (!impl_->searched) {
        // Set before the search, so a failed one is neither repeated nor traced again at each
        // call.
        impl_->searched = true;
#ifdef __EMSCRIPTEN__
        // the page puts the face beside the game in the browser's file system
        if (FILE* f = std::fopen(kWebFaceFile, "rb")) {
            std::fclose(f);
            impl_->face = {kWebFaceFile, "IPAGothic"};
        }
#else
        impl_->config = FcInitLoadConfigAndFonts();
        if (impl_->config)
            impl_->face = FindJapaneseGothic(impl_->config);
#endif
        if (impl_->face.file.empty())
            FontTrace("no fixed-pitch Japanese font found (install the package fonts-ipafont-gothic)");
    }
    if (impl_->face.file.empty())
        return nullptr;
    if (!impl_->library && FT_Init_FreeType(&impl_->library) != 0) {
        // The null makes a later call try to start the library again.
        impl_->library = nullptr;
        FontTrace("FreeType could not start");
        return nullptr;
    }

    auto fi = std::make_unique<CFont::Impl>();
    fi->file = impl_->face.file;
    if (FT_New_Face(impl_->library, fi->file.c_str(), 0, &fi->face) != 0) {
        fi->face = nullptr;
        std::string msg = "cannot open " + fi->file;
        FontTrace(msg.c_str());
        return nullptr;
    }
    // The em is the cell: height tall, two half-width cells wide.
    if (FT_Set_Pixel_Sizes(fi->face, static_cast<FT_UInt>(2 * width), static_cast<FT_UInt>(height)) != 0) {
        // This face has not joined fontImpls yet, so the device's destructor would not release it.
        FT_Done_Face(fi->face);
        FontTrace("the face refuses the size asked");
        return nullptr;
    }
    // The constructor is private and open to this class as a friend, which make_unique is not.
    std::unique_ptr<CFont> font(new CFont());
    font->impl_ = fi.get();
    font->height_ = height;
    font->width_ = width;
    int asc = fi->face->ascender, desc = -fi->face->descender;
    // The cell's height is shared out in the face's own proportions. FreeType gives the descender
    // as negative below the baseline: with 880 and -120, a height of 24 gives 24 * 880 / 1000 =
    // 21.12, so 21. A sum of zero or less would spoil the division and puts the baseline at the
    // cell's bottom.
    font->ascent_ = asc + desc > 0 ? static_cast<int>(std::lround(double(height) * asc / (asc + desc))) : height;
    impl_->fontImpls.push_back(std::move(fi));
    // Taken before the move below leaves `font` empty.
    CFont* raw = font.get();
    impl_->fonts.emplace(key, std::move(font));
    return raw;
}

bool CFontDevice::GetGlyph(CFont* font, uint8_t lead, uint8_t trail, CGlyphBits& out)
{
    out = CGlyphBits{};
    if (!font)
        return false;
    bool two = IsSjisLead(lead);
    // Bytes 0x82 and 0xA0 give the key 0x82A0, while 0x41 alone gives 0x41. The trail of a
    // one-byte character is ignored.
    uint32_t key = two ? (uint32_t(lead) << 8 | trail) : lead;
    CFont::Impl& fi = *font->impl_;
    auto it = fi.glyphs.find(key);
    if (it == fi.glyphs.end()) {
        CachedGlyph g;
        g.advance = two ? 2 * font->width_ : font->width_;
        // A lead byte without its trail gets code point 0 and so no glyph. Index 0 is the face's
        // sign for a missing character and is treated as absent, so no placeholder box is drawn.
        uint32_t cp = (two && trail == 0) ? 0 : SjisCharToCodePoint(lead, two ? trail : 0);
        FT_UInt index = cp ? FT_Get_Char_Index(fi.face, cp) : 0;
        if (index != 0 && FT_Load_Glyph(fi.face, index, FT_LOAD_TARGET_MONO) == 0 &&
            FT_Render_Glyph(fi.face->glyph, FT_RENDER_MODE_MONO) == 0) {
            const FT_Bitmap& bm = fi.face->glyph->bitmap;
            g.exists = true;
            g.left = fi.face->glyph->bitmap_left;
            // FreeType measures bitmap_top upwards from the baseline, while cells count downwards
            // from their top: ascent 21 and bitmap_top 18 put the first row at 3.
            g.top = font->ascent_ - fi.face->glyph->bitmap_top;
            g.width = static_cast<int>(bm.width);
            g.height = static_cast<int>(bm.rows);
            g.bits.assign(static_cast<size_t>(g.width) * g.height, 0);
            for (int y = 0; y < g.height; ++y) {
                // Rows may be padded, so they are stepped by pitch and not by width.
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                for (int x = 0; x < g.width; ++x) {
                    // Monochrome rows hold eight pixels a byte, the leftmost in the highest bit: x
                    // = 10 is in byte 1, shifted right by 5. In other modes each pixel is read as
                    // one byte and counts as set from 128 up.
                    bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                                  : row[x] >= 128;
                    g.bits[static_cast<size_t>(y) * g.width + x] = on ? 255 : 0;
                }
            }
        }
        it = fi.glyphs.emplace(key, std::move(g)).first;
    }
    const CachedGlyph& g = it->second;
    if (!g.exists)
        return false;
    out.left = g.left;
    out.top = g.top;
    out.width = g.width;
    out.height = g.height;
    out.advance = g.advance;
    // A blank such as a space can exist and have an advance without any pixels, so callers test
    // `bits` as well as the result.
    out.bits = g.bits.empty() ? nullptr : g.bits.data();
    return true;
}

int CFontDevice::DrawChar(CFont* font, uint8_t lead, uint8_t trail, uint8_t* buffer, int w, int h, int pitch,
                          int x, int y, uint8_t value)
{
    CGlyphBits g;
    // A character without a glyph still takes up its cell, so the text after it keeps its place.
    if (!GetGlyph(font, lead, trail, g))
        return font ? (IsSjisLead(lead) ? 2 : 1) * font->Width() : 0;
    if (g.bits) {
        int x0 = x + g.left, y0 = y + g.top;
        // Clipping is done once on the ranges. With y0 = -3, 10 glyph rows and h = 5, rows 3 to 7
        // land on buffer rows 0 to 4; a glyph wholly outside leaves an empty range.
        int r0 = std::max(0, -y0), r1 = std::min(g.height, h - y0);
        int c0 = std::max(0, -x0), c1 = std::min(g.width, w - x0);
        for (int r = r0; r < r1; ++r) {
            const uint8_t* src = g.bits + static_cast<size_t>(r) * g.width;
            // With a negative x0 this points before the row, but c starts at -x0, so the bytes
            // written lie within it.
            uint8_t* dst = buffer + static_cast<ptrdiff_t>(y0 + r) * pitch + x0;
            for (int c = c0; c < c1; ++c)
                if (src[c])
                    dst[c] = value;
        }
    }
    return g.advance;
}

int CFontDevice::TextOut(CPixelSurface& surface, int x, int y, const char* sjis, int height, int width,
                         uint32_t rgb, bool opaque, uint32_t background, const char* sjisFaceName)
{
    if (!sjis)
        return x;
    static const char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
    CFont* font = CreateFont(sjisFaceName ? sjisFaceName : kDefaultFace, height, width);
    if (!font)
        return x;
    const CPixelFormat& fmt = surface.Format();
    // The colours are split into their bytes and packed once for the whole text: 0x102030 gives
    // 0x10, 0x20 and 0x30.
    uint32_t ink = fmt.Pack(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    uint32_t paper = fmt.Pack(uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(sjis);
    while (*p) {
        uint8_t lead = *p++, trail = 0;
        if (IsSjisLead(lead)) {
            // A lead byte at the very end stops the text, because taking a trail would step over
            // the terminator.
            if (!*p)
                break;
            trail = *p++;
        }
        int advance = (trail ? 2 : 1) * font->Width();
        // Each cell is filled just before its own character is drawn, so pixels that reach into
        // the next cell are covered when that one is filled.
        if (opaque) {
            Rect cell{x, y, x + advance, y + font->Height()};
            surface.Fill(&cell, paper);
        }
        CGlyphBits g;
        if (GetGlyph(font, lead, trail, g) && g.bits) {
            int x0 = x + g.left, y0 = y + g.top;
            for (int r = 0; r < g.height; ++r) {
                int py = y0 + r;
                // Only positions inside the surface reach SetPixel.
                if (py < 0 || py >= surface.Height())
                    continue;
                for (int c = 0; c < g.width; ++c) {
                    int px = x0 + c;
                    if (px >= 0 && px < surface.Width() && g.bits[static_cast<size_t>(r) * g.width + c])
                        surface.SetPixel(px, py, ink);
                }
            }
        }
        x += advance;
    }
    return x;
}

std::unique_ptr<CFontDevice> CreateFontDevice() { return std::make_unique<CFontDevice>(); }
