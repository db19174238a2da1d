// Glyphs: a face by name and cell size, drawn into a surface or a byte buffer.
//
// The program asks for faces by their Windows names ("ＭＳ ゴシック"); fontconfig finds a
// fixed-pitch Japanese gothic that stands in for them (IPAGothic when installed), and FreeType
// draws it monochrome (no anti-aliasing) at the size asked. Sizes follow the text-output calls
// the engine was written against: `height` is the cell height, `width` the half-width cell, so
// a full-width character is 2 * width wide and the face's em is height by 2 * width. A glyph
// is placed with its cell's top at the y given (the baseline lies `Ascent()` below it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CPixelSurface;
class CFontDevice;

// One face at one cell size; made and cached by CFontDevice, valid as long as the device.
class CFont {
public:
    int Height() const { return height_; }
    int Width() const { return width_; }         // the half-width cell
    int Ascent() const { return ascent_; }       // cell top to baseline
    const std::string& File() const;             // the font file that serves it

private:
    friend class CFontDevice;
    CFont() = default;
    struct Impl;
    Impl* impl_ = nullptr;
    int height_ = 0, width_ = 0, ascent_ = 0;
};

// One glyph drawn as bytes: 0 outside the character, 255 where a pixel is set.
struct CGlyphBits {
    int left = 0, top = 0;           // bitmap origin relative to the pen at the cell's top
    int width = 0, height = 0;
    int advance = 0;                 // pixels to the next pen position
    const uint8_t* bits = nullptr;   // width * height bytes, rows top down; null when empty
};

class CFontDevice {
public:
    CFontDevice();
    virtual ~CFontDevice();
    CFontDevice(const CFontDevice&) = delete;
    CFontDevice& operator=(const CFontDevice&) = delete;

    // The face for a Shift-JIS face name at a cell size (width 0: height / 2). Faces and
    // glyphs are cached; the same arguments return the same object. Null (with a trace line
    // naming the package to install) when no Japanese fixed-pitch font is installed.
    CFont* CreateFont(const char* sjisFaceName, int height, int width);

    // The glyph of one Shift-JIS character (one byte, or lead + trail): cached; bits stay
    // valid as long as the device. False when the character has no glyph or code point.
    bool GetGlyph(CFont* font, uint8_t lead, uint8_t trail, CGlyphBits& out);

    // Sets every pixel of the character, drawn at pen (x, y) = cell top left, to `value` in
    // a byte buffer (w x h, `pitch` bytes a row), clipped. Returns the advance (0 if none).
    int DrawChar(CFont* font, uint8_t lead, uint8_t trail, uint8_t* buffer, int w, int h,
                 int pitch, int x, int y, uint8_t value = 255);

    // A Shift-JIS text into a surface, as the text-output call does: cells from (x, y) to the
    // right, each character's pixels in `rgb` (0xRRGGBB); with `opaque` the cells are first
    // filled with `background`. Returns the pen x after the text.
    int TextOut(CPixelSurface& surface, int x, int y, const char* sjis, int height, int width,
                uint32_t rgb, bool opaque = true, uint32_t background = 0x000000,
                const char* sjisFaceName = nullptr);

    // The font file the stand-in search settled on, empty before the first CreateFont or
    // when none was found.
    const std::string& FaceFile() const;
    const std::string& FaceFamily() const;   // its family name as fontconfig gives it

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<CFontDevice> CreateFontDevice();
