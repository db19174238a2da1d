/*
 * Holds pixel memory and copies between surfaces in four display formats. Blt checks and measures
 * the rectangles and hands same-size, same-format work to BltFast, which clips once and then
 * copies whole rows, keyed rows or remembered spans; other cases go pixel by pixel through
 * GetPixel, Unpack, Pack and SetPixel. The version counter ties this together: Lock, SetPixel and
 * the non-const Row raise it, and a picture's key spans are used only while they match it. Copies
 * and fills refuse a lost surface before touching pixels.
 */
#include "platform/PixelSurface.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CPixelFormat CPixelFormat::FromDepth(int depth)
{
    CPixelFormat f;
    switch (depth) {
    case 15:
        // Depths 15 and 16 both take two bytes per pixel, so the byte count cannot tell them
        // apart. Pack, Unpack and the equality test go by depth for that reason.
        f = {15, 16, 2, 0x7C00, 0x03E0, 0x001F};
        break;
    case 16:
        f = {16, 16, 2, 0xF800, 0x07E0, 0x001F};
        break;
    case 24:
        f = {24, 24, 3, 0xFF0000, 0x00FF00, 0x0000FF};
        break;
    default:
        f = {32, 32, 4, 0xFF0000, 0x00FF00, 0x0000FF};
        break;
    }
    return f;
}

uint32_t CPixelFormat::Pack(uint8_t r, uint8_t g, uint8_t b) const
{
    // Each channel loses its low bits. At depth 16, (255, 128, 0) gives 31, 32 and 0, packed as
    // 0xFC00; at depth 15 green keeps only five bits, 16, and the result is 0x7E00. Depths 24 and
    // 32 leave the top byte zero.
    switch (depth) {
    case 15:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 16:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default:
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
}

void CPixelFormat::Unpack(uint32_t p, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    switch (depth) {
    case 15: {
        uint32_t r5 = (p >> 10) & 31, g5 = (p >> 5) & 31, b5 = p & 31;
        // The top bits are repeated below, so that 31 becomes 255 and 0 stays 0; a plain shift
        // would stop at 248. Packing the result again at the same depth gives the same pixel.
        r = uint8_t((r5 << 3) | (r5 >> 2));
        g = uint8_t((g5 << 3) | (g5 >> 2));
        b = uint8_t((b5 << 3) | (b5 >> 2));
        break;
    }
    case 16: {
        uint32_t r5 = (p >> 11) & 31, g6 = (p >> 5) & 63, b5 = p & 31;
        r = uint8_t((r5 << 3) | (r5 >> 2));
        // Green has six bits here, so two are filled in: 32 becomes 128 | 2 = 130.
        g = uint8_t((g6 << 2) | (g6 >> 4));
        b = uint8_t((b5 << 3) | (b5 >> 2));
        break;
    }
    default:
        r = uint8_t(p >> 16);
        g = uint8_t(p >> 8);
        b = uint8_t(p);
        break;
    }
}

CPixelSurface::CPixelSurface(int width, int height, const CPixelFormat& format)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format)
{
    // rows padded to 4 bytes, as device-independent memory is laid out
    pitch_ = (width_ * format_.bytesPerPixel + 3) & ~3;
    mem_ = CPixelMemory(static_cast<size_t>(pitch_) * height_);
}

CPixelSurface::CPixelMemory::CPixelMemory(size_t bytes)
    : p_(bytes ? static_cast<uint8_t*>(std::calloc(bytes, 1)) : nullptr), bytes_(bytes)
{
    // sizes are bounded by the callers (CSurface::Create); out of memory ends the program as
    // an allocation's exception would
    if (bytes && !p_)
        std::abort();
}

CPixelSurface::CPixelMemory& CPixelSurface::CPixelMemory::operator=(const CPixelMemory& o)
{
    // Without this test a self-assignment would replace its own pixels with zeroes before copying
    // them. The fresh block below is a temporary, so it arrives through the move assignment, which
    // frees the old block and does not come back here.
    if (this != &o) {
        *this = CPixelMemory(o.bytes_);
        _CopyFrom(o);
    }
    return *this;
}

void CPixelSurface::CPixelMemory::_CopyFrom(const CPixelMemory& o)
{
    // Both blocks must already have the same size, as both callers allocate o.bytes_ first. The
    // test keeps null pointers away from memcpy, which does not allow them even for zero bytes.
    if (o.bytes_)
        std::memcpy(p_.get(), o.p_.get(), o.bytes_);
}

HRESULT_T CPixelSurface::Lock(uint8_t** bits, int* pitch)
{
    if (lost_)
        return TB_ERR_SURFACELOST;
    // The count rises here because writes through the returned pointer cannot be seen; Unlock
    // raises it again, so spans made between the two calls are dropped as well. Either output
    // pointer may be null.
    ++version_;
    if (bits)
        *bits = mem_.get();
    if (pitch)
        *pitch = pitch_;
    return TB_OK;
}

uint32_t CPixelSurface::GetPixel(int x, int y) const
{
    // Outside the surface the answer is 0, which cannot be told from a stored pixel of value 0.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    const uint8_t* p = Row(y) + x * format_.bytesPerPixel;
    switch (format_.bytesPerPixel) {
    case 2:
        // Pixels are stored low byte first, the same order SetPixel writes.
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    case 3:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    default:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
}

void CPixelSurface::SetPixel(int x, int y, uint32_t v)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    uint8_t* p = Row(y) + x * format_.bytesPerPixel;   // counts as a change
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    if (format_.bytesPerPixel >= 3)
        p[2] = uint8_t(v >> 16);
    // The fourth byte is stored as given. Keyed copies compare all four bytes at this size, so a
    // pixel and a key that differ only there do not match.
    if (format_.bytesPerPixel == 4)
        p[3] = uint8_t(v >> 24);
}

// Trims the source rectangle to both surfaces and moves the target point with it; false means
// nothing is left to copy. The callers' row loops do no bounds checks of their own and depend on
// this.
static bool ClipCopy(int& dx, int& dy, Rect& s, int dw, int dh, int sw, int sh)
{
    s.left = std::max(s.left, 0);
    s.top = std::max(s.top, 0);
    s.right = std::min(s.right, sw);
    s.bottom = std::min(s.bottom, sh);
    // A target starting at -10 drops the first ten source columns and begins at 0, so the visible
    // part stays where it would have been.
    if (dx < 0) { s.left -= dx; dx = 0; }
    if (dy < 0) { s.top -= dy; dy = 0; }
    // At dx 600 on a 640 wide target, a 100 wide source keeps 40 columns. This must follow the
    // left-hand trimming, since it uses the adjusted dx and width.
    if (dx + s.Width() > dw) s.right = s.left + (dw - dx);
    if (dy + s.Height() > dh) s.bottom = s.top + (dh - dy);
    return !s.Empty();
}

// One row of a colour-keyed copy: every pixel whose value differs from the key is copied.
template <int Bpp>
static void KeyedRow(uint8_t* dp, const uint8_t* sp, int width, uint32_t key, bool vector)
{
    (void)vector;
    int i = 0;
#if defined(__SSE2__)
    // sixteen bytes at a time: pixels equal to the key keep the destination's value
    if constexpr (Bpp == 4 || Bpp == 2) {
        // A key above 0xFFFF can equal no 16-bit pixel, but cutting it to a short could make it
        // match: 0x1F800 would become 0xF800. Such keys go to the plain loop, which then copies
        // every pixel.
        if (vector && (Bpp == 4 || key <= 0xFFFF)) {
            const __m128i k = Bpp == 4 ? _mm_set1_epi32(int(key)) : _mm_set1_epi16(short(key));
            // pictures are mostly runs: a group without the key is stored straight, a group of
            // nothing but the key is passed over, and only the groups at a run's edge are mixed
            for (; i + 16 / Bpp <= width; i += 16 / Bpp) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i * Bpp));
                const __m128i same = Bpp == 4 ? _mm_cmpeq_epi32(v, k) : _mm_cmpeq_epi16(v, k);
                // One bit per byte: with 4-byte pixels, a group whose second pixel alone equals
                // the key gives 0x00F0, and a group of only key pixels gives 0xFFFF.
                const int bits = _mm_movemask_epi8(same);
                if (bits == 0xFFFF)
                    continue;
                __m128i out = v;
                if (bits) {
                    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + i * Bpp));
                    // Takes the target's bytes where the key matched and the source's elsewhere;
                    // the whole group is then stored, so key positions get their old value back.
                    out = _mm_or_si128(_mm_and_si128(same, d), _mm_andnot_si128(same, v));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + i * Bpp), out);
            }
        }
    }
#endif
    // Continues at the i where the vector loop stopped, so it handles the last pixels that do not
    // fill a group, or the whole row when that loop did not run.
    if constexpr (Bpp == 4) {
        for (; i < width; ++i) {
            uint32_t v;
            std::memcpy(&v, sp + i * 4, 4);
            if (v != key)
                std::memcpy(dp + i * 4, &v, 4);
        }
    } else if constexpr (Bpp == 2) {
        const uint16_t k = uint16_t(key);
        for (; i < width; ++i) {
            uint16_t v;
            std::memcpy(&v, sp + i * 2, 2);
            if (v != k || key > 0xFFFF)
                std::memcpy(dp + i * 2, &v, 2);
        }
    } else {
        for (; i < width; ++i) {
            const uint8_t* p = sp + i * 3;
            const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            if (v != key) {
                dp[i * 3] = p[0];
                dp[i * 3 + 1] = p[1];
                dp[i * 3 + 2] = p[2];
            }
        }
    }
}

void CopyKeyedRow(uint8_t* dst, const uint8_t* src, int width, int bytesPerPixel, uint32_t key, bool vector)
{
    switch (bytesPerPixel) {
    case 2: KeyedRow<2>(dst, src, width, key, vector); break;
    case 3: KeyedRow<3>(dst, src, width, key, vector); break;
    default: KeyedRow<4>(dst, src, width, key, vector); break;
    }
}

// Returns the spans when they fit the present pixels and key, building them if needed, or null to
// tell BltFast to use keyed rows this time. The cache is mutable because the picture being copied
// is const.
const CPixelSurface::CKeySpans* CPixelSurface::_KeySpans() const
{
    CKeySpans& k = keySpans_;
    if (k.version == version_ && k.key == colorKey_)
        return &k;
    // a picture that changes between its copies (text being written) keeps the keyed rows:
    // the spans are made at the second copy of the same pixels
    if (k.seen != version_) {
        // The first keyed copy of a version only notes it; the next one finds seen equal to
        // version_ and goes on to build. A changed key with unchanged pixels is rebuilt at once.
        k.seen = version_;
        return nullptr;
    }
    const int bpp = format_.bytesPerPixel;
    // Every row starts as -1, the mark for a keyed row. A row made only of key pixels later gets
    // equal first and end indices, which copies nothing.
    k.rows.assign(static_cast<size_t>(height_) * 2, -1);
    k.spans.clear();
    for (int y = 0; y < height_; ++y) {
        const uint8_t* p = Row(y);
        auto isKey = [&](int c) {
            uint32_t v = 0;
            // Only bpp bytes are filled and the rest of v stays zero, so a key with bits beyond
            // the pixel size matches no pixel, as in KeyedRow.
            std::memcpy(&v, p + c * bpp, bpp);
            return v == colorKey_;
        };
        const size_t first = k.spans.size();
        int x = 0;
        while (x < width_) {
            while (x < width_ && isKey(x))
                ++x;
            if (x == width_)
                break;
            const int x0 = x;
            while (x < width_ && !isKey(x))
                ++x;
            k.spans.push_back(x0);
            k.spans.push_back(x);
        }
        // spans of 16 pixels on average or more are worth copying one by one
        const size_t n = (k.spans.size() - first) / 2;
        // At a width of 640 a row may have up to 41 spans, since 41 * 16 is 656; with 42 its spans
        // are taken back out and the row keeps its -1.
        if (n * 16 > static_cast<size_t>(width_) + 16) {
            k.spans.resize(first);
            continue;
        }
        k.rows[2 * static_cast<size_t>(y)] = static_cast<int32_t>(first);
        k.rows[2 * static_cast<size_t>(y) + 1] = static_cast<int32_t>(k.spans.size());
    }
    // Stamped only after all rows are done; the test at the top relies on these two values
    // describing the finished lists.
    k.version = version_;
    k.key = colorKey_;
    return &k;
}

// Expects x, y and s already clipped by ClipCopy, both surfaces in the same format, and src to be
// another surface than this one.
void CPixelSurface::_CopyKeyedSpans(const CKeySpans& k, int x, int y, const CPixelSurface& src, const Rect& s)
{
    const int bpp = format_.bytesPerPixel;
    for (int row = 0; row < s.Height(); ++row) {
        const int sy = s.top + row;
        const uint8_t* sp = src.Row(sy);
        uint8_t* drow = Row(y + row);
        const int32_t first = k.rows[2 * static_cast<size_t>(sy)], end = k.rows[2 * static_cast<size_t>(sy) + 1];
        if (first < 0) {
            CopyKeyedRow(drow + x * bpp, sp + s.left * bpp, s.Width(), bpp, src.colorKey_);
            continue;
        }
        // Spans run left to right, so the first one starting at or past s.right ends the row.
        for (int32_t i = first; i < end && k.spans[static_cast<size_t>(i)] < s.right; i += 2) {
            // With s covering columns 10 to 50, the span [5, 20) shrinks to [10, 20) and lands at
            // x. A span wholly left of s ends up with x1 <= x0 and is skipped.
            const int x0 = std::max(k.spans[static_cast<size_t>(i)], s.left);
            const int x1 = std::min(k.spans[static_cast<size_t>(i) + 1], s.right);
            if (x1 > x0)
                std::memcpy(drow + (x + x0 - s.left) * bpp, sp + x0 * bpp, static_cast<size_t>(x1 - x0) * bpp);
        }
    }
}

HRESULT_T CPixelSurface::BltFast(int x, int y, const CPixelSurface& src, const Rect* srcRect, uint32_t flags)
{
    if (lost_ || src.lost_)
        return TB_ERR_SURFACELOST;
    if (!(src.format_ == format_))
        return TB_ERR_INVALIDPARAMS;
    Rect s = srcRect ? *srcRect : Rect{0, 0, src.width_, src.height_};
    // A copy that is clipped away entirely counts as success.
    if (!ClipCopy(x, y, s, width_, height_, src.width_, src.height_))
        return TB_OK;
    const int bpp = format_.bytesPerPixel;
    const bool keyed = (flags & TB_BLT_KEYSRC) && src.hasColorKey_;
    // A surface copied onto itself keeps to the row loop, because its own writes would change the
    // pixels the spans describe.
    if (keyed && &src != this) {
        if (const CKeySpans* k = src._KeySpans()) {
            _CopyKeyedSpans(*k, x, y, src, s);
            return TB_OK;
        }
    }
    for (int row = 0; row < s.Height(); ++row) {
        const uint8_t* sp = src.Row(s.top + row) + s.left * bpp;
        uint8_t* dp = Row(y + row) + x * bpp;
        if (!keyed) {
            std::memcpy(dp, sp, static_cast<size_t>(s.Width()) * bpp);
            continue;
        }
        CopyKeyedRow(dp, sp, s.Width(), bpp, src.colorKey_);
    }
    return TB_OK;
}

HRESULT_T CPixelSurface::Blt(const Rect* dstRect, const CPixelSurface& src, const Rect* srcRect, uint32_t flags)
{
    if (lost_ || src.lost_)
        return TB_ERR_SURFACELOST;
    Rect d = dstRect ? *dstRect : Rect{0, 0, width_, height_};
    Rect s = srcRect ? *srcRect : Rect{0, 0, src.width_, src.height_};
    if (d.Empty() || s.Empty())
        return TB_OK;
    if (d.Width() == s.Width() && d.Height() == s.Height() && src.format_ == format_)
        return BltFast(d.left, d.top, src, &s, flags);
    const bool keyed = (flags & TB_BLT_KEYSRC) && src.hasColorKey_;
    const bool same = src.format_ == format_;
    // The loop bounds do the clipping, while the scaling below still measures from the full target
    // rectangle, so a picture partly off screen is cut and not squeezed.
    for (int y = std::max(d.top, 0); y < std::min(d.bottom, height_); ++y) {
        int sy = s.top + static_cast<int>((int64_t(y - d.top) * s.Height()) / d.Height());
        if (sy < 0 || sy >= src.height_)
            continue;
        for (int x = std::max(d.left, 0); x < std::min(d.right, width_); ++x) {
            // Target column 51 of a 100 to 200 stretch reads source column 25. The product is made
            // in 64 bits so that large rectangles do not overflow.
            int sx = s.left + static_cast<int>((int64_t(x - d.left) * s.Width()) / d.Width());
            if (sx < 0 || sx >= src.width_)
                continue;
            uint32_t v = src.GetPixel(sx, sy);
            // The key is a packed value of the source format, so it must be tested before the
            // conversion.
            if (keyed && v == src.colorKey_)
                continue;
            if (!same) {
                uint8_t r, g, b;
                src.format_.Unpack(v, r, g, b);
                v = format_.Pack(r, g, b);
            }
            SetPixel(x, y, v);
        }
    }
    return TB_OK;
}

HRESULT_T CPixelSurface::Fill(const Rect* rect, uint32_t color)
{
    if (lost_)
        return TB_ERR_SURFACELOST;
    Rect r = rect ? *rect : Rect{0, 0, width_, height_};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width_);
    r.bottom = std::min(r.bottom, height_);
    if (r.Empty())
        return TB_OK;
    // the first row pixel by pixel, the others copied from it
    for (int x = r.left; x < r.right; ++x)
        SetPixel(x, r.top, color);
    const size_t bytes = static_cast<size_t>(r.Width()) * format_.bytesPerPixel;
    const uint8_t* first = Row(r.top) + r.left * format_.bytesPerPixel;
    for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(Row(y) + r.left * format_.bytesPerPixel, first, bytes);
    return TB_OK;
}
