// Pixel surfaces: plain memory in one of the four display formats. Both backends use the
// same surfaces; only presenting the back buffer differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Types.h"

struct CPixelFormat {
    int depth = 32;           // 15 (5-5-5 in 16 bits), 16 (5-6-5), 24 or 32
    int bitsPerPixel = 32;    // 16, 16, 24, 32
    int bytesPerPixel = 4;
    uint32_t rMask = 0xFF0000, gMask = 0x00FF00, bMask = 0x0000FF;

    static CPixelFormat FromDepth(int depth);   // 15, 16, 24 or 32; anything else gives 32
    uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) const;       // truncating, as the hardware packs
    void Unpack(uint32_t pixel, uint8_t& r, uint8_t& g, uint8_t& b) const;  // low bits replicated
    bool operator==(const CPixelFormat& o) const { return depth == o.depth; }
};

enum : uint32_t {
    TB_BLT_KEYSRC = 1,   // skip source pixels equal to the source colour key
};

// One row of a colour-keyed copy: every source pixel that differs from the key is copied.
// vector: the 16-bytes-at-a-time form where the build has it (tests compare the two).
void CopyKeyedRow(uint8_t* dst, const uint8_t* src, int width, int bytesPerPixel, uint32_t key, bool vector = true);

class CPixelSurface {
public:
    CPixelSurface(int width, int height, const CPixelFormat& format);
    virtual ~CPixelSurface() = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    const CPixelFormat& Format() const { return format_; }

    // Lock gives the pixel memory; a lost surface refuses with TB_ERR_SURFACELOST. Every way
    // to the memory that can write it (Lock, the non-const Bits and Row) counts as a change of
    // the pixels: keep such a pointer no longer than the change it is taken for.
    HRESULT_T Lock(uint8_t** bits, int* pitch);
    void Unlock() { ++version_; }
    uint8_t* Bits() { ++version_; return mem_.get(); }
    const uint8_t* Bits() const { return mem_.get(); }
    uint8_t* Row(int y) { ++version_; return mem_.get() + static_cast<size_t>(y) * pitch_; }
    const uint8_t* Row(int y) const { return mem_.get() + static_cast<size_t>(y) * pitch_; }

    // Source colour key (a packed pixel value of the source's format).
    void SetColorKey(uint32_t key) { colorKey_ = key; hasColorKey_ = true; }
    void ClearColorKey() { hasColorKey_ = false; }
    bool HasColorKey() const { return hasColorKey_; }
    uint32_t ColorKey() const { return colorKey_; }

    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t v);

    // Copy src's srcRect to (x, y), clipped to both surfaces. Formats must match.
    HRESULT_T BltFast(int x, int y, const CPixelSurface& src, const Rect* srcRect, uint32_t flags);
    // Copy src's srcRect into dstRect, stretching when the sizes differ (nearest pixel);
    // formats may differ (converted through 8-bit channels).
    HRESULT_T Blt(const Rect* dstRect, const CPixelSurface& src, const Rect* srcRect, uint32_t flags);
    // Fill a rectangle (null: the whole surface) with a packed colour.
    HRESULT_T Fill(const Rect* rect, uint32_t color);

    // Lost-surface state: tests and display switches provoke it; Restore clears it
    // (the contents are undefined afterwards, as with real video memory).
    void MarkLost() { lost_ = true; ++version_; }
    bool IsLost() const { return lost_; }
    HRESULT_T Restore() { lost_ = false; ++version_; return TB_OK; }

private:
    // Where each row holds pixels other than the colour key, as spans [x0, x1) of columns: a
    // keyed copy from a picture that has not changed since the last one copies the spans
    // straight and reads nothing of its holes. Rows of many short spans keep the keyed row.
    struct CKeySpans {
        uint64_t version = ~uint64_t(0);   // of the pixels the spans describe
        uint32_t key = 0;
        uint64_t seen = ~uint64_t(0);      // the version the last keyed copy found
        std::vector<int32_t> rows;         // per row: first and end index into spans; first < 0: keyed row
        std::vector<int32_t> spans;        // x0, x1 pairs, left to right
    };
    const CKeySpans* _KeySpans() const;
    void _CopyKeyedSpans(const CKeySpans& k, int x, int y, const CPixelSurface& src, const Rect& s);

    int width_, height_, pitch_;
    CPixelFormat format_;
    // The pixels, zeroed by calloc: a large surface comes as fresh zero pages, not cleared
    // again. A copy copies them, as a surface copied by value did.
    class CPixelMemory {
    public:
        explicit CPixelMemory(size_t bytes = 0);
        CPixelMemory(const CPixelMemory& o) : CPixelMemory(o.bytes_) { _CopyFrom(o); }
        CPixelMemory& operator=(const CPixelMemory& o);
        CPixelMemory(CPixelMemory&&) noexcept = default;
        CPixelMemory& operator=(CPixelMemory&&) noexcept = default;
        uint8_t* get() const { return p_.get(); }

    private:
        struct CFree {
            void operator()(uint8_t* p) const { std::free(p); }
        };
        void _CopyFrom(const CPixelMemory& o);
        std::unique_ptr<uint8_t, CFree> p_;
        size_t bytes_ = 0;
    };
    CPixelMemory mem_;
    uint64_t version_ = 0;
    mutable CKeySpans keySpans_;
    uint32_t colorKey_ = 0;
    bool hasColorKey_ = false;
    bool lost_ = false;
};
