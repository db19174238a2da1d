// A picture loaded by name from the graphic archive onto a CSurface, with a position, a
// visible flag, an optional colour key, an optional alpha map (pre-mixed over what lies
// under it by DrawBlended) and optional pieces (sub-rectangles drawn at their own absolute
// positions) or tiles. A sprite decodes its own picture: it is an "AM" image reader.
//
// Sprites are made only with NewSprite and freed only with DeleteSprite.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Surface.h"
#include "platform/Types.h"
#include "resource/AlphaBlend.h"
#include "resource/ImageReader.h"

class CDisplayDevice;

// The bytes every sprite together may hold (the layers' budget and room for the screens' own
// pictures), counting the decoding of the picture being loaded: whatever sizes the graphic
// archive's pictures claim, the program's pictures stay within this.
constexpr int64_t kMaxSpriteBytes = int64_t(576) << 20;

class CSprite : public CImageReaderAM {
public:
    ~CSprite() override;
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Create(CDisplayDevice* display, int pieceCount);
    // A blank main surface of `size`: fails when one exists already, without a display, or
    // when the surface cannot be made. colourKey 1 keys it from its top-left pixel.
    bool CreateBlank(Size size, int colourKey);
    // Decodes `name`, copies it onto a new main surface, applies the tone (0 normal, 1 grey,
    // 2 sepia) and the colour key (1: from the top-left pixel, unless the picture carries a
    // 256-level alpha map). A failure is reported ("グラフィックの読み込みに失敗しました。"
    // with the name) and returns false. A picture that would take the sprites beyond
    // kMaxSpriteBytes, or this one beyond `room` bytes (-1: no limit of its own), is refused
    // the same way from its header, before anything is decoded.
    bool Load(const char* name, int visible, int x, int y, int colourKey, int tone, int64_t room = -1);
    bool Reload(const char* name, int visible, int x, int y, int colourKey, int tone, int64_t room = -1);
    void Destroy();

    // Draws the visible sprite: its tile pieces, its set pieces, or the whole surface.
    // Returns the first non-zero blit result (TB_ERR_SURFACELOST), else TB_OK.
    HRESULT_T Draw(CPixelSurface* target);
    HRESULT_T DrawStretched(CPixelSurface* target, const Rect* dstRect, const Rect* srcRect);
    // Pre-mixes an alpha sprite over what target holds under it; false when a lock fails or
    // the sprite has no alpha map.
    bool DrawBlended(CPixelSurface* target);

    // Positions are absolute target coordinates (the sprite's x, y do not apply).
    void SetPiece(int index, const Rect* srcRect, int x, int y);
    void ClearPiece(int index);
    // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right; 4 and 5 change nothing. Not
    // restored by CreateSurfaces: owners call it again afterwards.
    void SetColorKeyCorner(int corner);
    void SetTone(int tone);

    CPixelSurface* GetSurface() const { return main ? main->Pixels() : nullptr; }
    CSurface* MainSurface() const { return main.get(); }
    CSurface* WorkCopy() const { return work.get(); }
    HRESULT_T Fill(uint32_t colour, const Rect* rect);

    bool SetTiles(const TileLayout* layout, const int32_t* pieceCounts, const TileEntry* entries, int visible);
    bool ShowTilePiece(int surfaceIndex, int pieceIndex, int visible);
    bool InTileMode() const { return tileLayout != nullptr; }
    CSurface* TileSurface(int i) const;

    // The display-change protocol.
    bool CreateSurfaces(CDisplayDevice* display);
    void ReleaseSurfaces();
    void RestoreSurfaces();

    // Converts the reader's alpha plane for the surface depth, frees the plane and (outside
    // tile mode) makes the work copy.
    void PrepareAlpha();

    // Bytes the sprite holds: its surfaces and alpha tables.
    int64_t Bytes() const;
    // Bytes a sprite showing the picture `info` would hold (an "AM" picture adds its work copy
    // and its alpha table), and the bytes decoding and copying it take on the way.
    static int64_t PictureBytes(const ImageInfo& info, CDisplayDevice* display);
    static int64_t DecodeBytes(const ImageInfo& info);
    // The header of the graphic archive's picture `name`; false when it cannot be read.
    static bool PeekPicture(const char* name, ImageInfo* info);

    const char* Name() const { return name.empty() ? nullptr : name.c_str(); }
    int PieceCount() const { return pieceCount; }
    // True when Draw would cover every pixel of `area` with the sprite's own pixels: visible,
    // drawn whole (no pieces, no tiles), without a colour key, and its surface reaching over
    // the area. Whatever lies beneath such a sprite inside the area cannot show.
    bool HidesBeneath(const Rect& area) const;
    const Rect* PieceRect(int i) const;
    const Point* PiecePosition(int i) const;

    // Fields other parts read (and the compositor writes: x, y, visible).
    int32_t x = 0, y = 0;
    uint8_t visible = 0;
    uint32_t kind = 0;
    int32_t width = 0, height = 0;
    uint32_t depth = 0;
    uint8_t colorKey = 0;
    int32_t tone = 0;

private:
    friend CSprite* NewSprite(int pieceCount);
    friend CSprite* DeleteSprite(CSprite* sprite);
    CSprite();

    bool _Fits(int64_t bytes) const;
    bool _DecodeOnto(const char* name);   // decode, tone, copy onto the main surface
    void _KeyFromTopLeftIfWanted();
    bool _HasAlpha256() const { return kind == kImageAM && spriteAlphaKind == 2; }
    AlphaSpriteView _AlphaView() const;

    CDisplayDevice* display = nullptr;
    std::string name;
    std::unique_ptr<CSurface> main;
    std::unique_ptr<CSurface> work;
    std::vector<uint8_t> alphaBytes;    // 17 levels, width * height
    std::vector<uint8_t> alpha3;        // 256 levels, 3 per pixel (24 bits)
    std::vector<uint16_t> alphaWords;   // 256 levels, 1 per pixel (16, 32 bits)
    int spriteAlphaKind = 0;            // alpha kind of the loaded picture (1 or 2), 0 none
    int spriteAlphaWidth = 0, spriteAlphaHeight = 0;

    int pieceCount = 0;
    std::vector<std::unique_ptr<Rect>> pieceRects;
    std::vector<std::unique_ptr<Point>> piecePositions;

    const TileLayout* tileLayout = nullptr;
    const int32_t* tilePieceCounts = nullptr;
    const TileEntry* tileEntries = nullptr;
    int tileSurfaceCount = 0;
    std::vector<std::unique_ptr<CSurface>> tileSurfaces;
    std::vector<std::vector<TilePiece>> tilePieces;
};

// Allocates, constructs and Creates a sprite on the platform's display.
CSprite* NewSprite(int pieceCount);
// Destroys and frees; null does nothing. Returns null.
CSprite* DeleteSprite(CSprite* sprite);
// Bytes all sprites hold now.
int64_t SpriteBytesInUse();
// The display new sprites are made on (the platform's, when one is installed).
CDisplayDevice* SpriteDisplay();
