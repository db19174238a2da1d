/*
 * Holds a picture on a display surface and draws it whole, as pieces cut from it, or as tiles from
 * a set of further surfaces. NewSprite enters each sprite in a shared list, from which the memory
 * in use is summed before a new picture is accepted. Loading goes from the archive header through
 * the size checks to the decoded picture, then onto the main surface, and last to the colour key
 * or alpha tables. Create has to come first, because it supplies the display. On a display change
 * ReleaseSurfaces drops the pixels but keeps name and size, from which CreateSurfaces builds the
 * picture again.
 */
#include "graphics/Sprite.h"

#include <algorithm>
#include <mutex>

#include "base/ReportError.h"
#include "graphics/CopyImage.h"
#include "platform/Platform.h"
#include "resource/GraphicArchive.h"

namespace {
// "グラフィックの読み込みに失敗しました。"
const char kLoadFailed[] =
    "\x83\x4f\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4e\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
constexpr int kMaxTileSurfaces = 1024;

// Every live sprite, so that a load can see what all of them hold.
std::mutex g_spritesLock;
// Built on first use, so it doesn't depend on the order in which globals are constructed. The
// reference leads to the shared list itself, so callers hold g_spritesLock for as long as they use
// it.
std::vector<const CSprite*>& LiveSprites()
{
    static std::vector<const CSprite*> all;
    return all;
}

// Counts the pitch rather than the width, so row padding is included. A missing surface, or one
// without pixels, counts as 0.
int64_t SurfaceBytes(const CSurface* s)
{
    const CPixelSurface* p = s ? s->Pixels() : nullptr;
    return p ? int64_t(p->Pitch()) * p->Height() : 0;
}

// Bytes a surface of w x h takes on the display, laid out as the platform lays it out.
int64_t SurfaceBytesOn(CDisplayDevice* display, int64_t w, int64_t h)
{
    if (!display || w <= 0 || h <= 0)
        return 0;
    // far beyond any budget, and small enough that sums of a few stay representable
    constexpr int64_t kBeyond = int64_t(1) << 50;
    // Checked before multiplying: with both sides at most 2^20 and four bytes a pixel the product
    // is at most 2^42, well inside 64 bits.
    if (w > (int64_t(1) << 20) || h > (int64_t(1) << 20))
        return kBeyond;
    const CPixelFormat format = display->BackBuffer() ? display->BackBuffer()->Format()
                                                      : CPixelFormat::FromDepth(display->DesktopDepth());
    // Rounds each row up to a multiple of four bytes: 5 pixels of 3 bytes make 15, and (15 + 3) &
    // ~3 gives 16.
    return ((w * format.bytesPerPixel + 3) & ~int64_t(3)) * h;
}

}  // namespace

// Takes g_spritesLock, which is not recursive, so it must not be called by code that already holds
// it.
int64_t SpriteBytesInUse()
{
    std::lock_guard<std::mutex> hold(g_spritesLock);
    int64_t sum = 0;
    for (const CSprite* s : LiveSprites())
        sum += s->Bytes();
    return sum;
}

// Null until the platform exists. A sprite made that early has no display, and CreateBlank refuses
// it.
CDisplayDevice* SpriteDisplay() { return CPlatform::Exists() ? &CPlatform::Get().Display() : nullptr; }

// The caller owns the result and has to give it back through DeleteSprite. A plain delete would
// leave a dangling pointer in the list, which the next SpriteBytesInUse would follow.
CSprite* NewSprite(int pieceCount)
{
    CSprite* s = new CSprite();
    s->Create(SpriteDisplay(), pieceCount);
    std::lock_guard<std::mutex> hold(g_spritesLock);
    LiveSprites().push_back(s);
    return s;
}

// Takes the sprite off the list before destroying it, so a sum made meanwhile can't reach a
// half-destroyed one. Accepts null, and returns null so that callers can clear their pointer in
// the same statement.
CSprite* DeleteSprite(CSprite* sprite)
{
    if (sprite) {
        {
            std::lock_guard<std::mutex> hold(g_spritesLock);
            auto& all = LiveSprites();
            all.erase(std::remove(all.begin(), all.end(), sprite), all.end());
        }
        sprite->Destroy();
        delete sprite;
    }
    return nullptr;
}

// Counts what is held now: the main, work and tile surfaces and the alpha tables, with alphaWords
// at two bytes an entry.
int64_t CSprite::Bytes() const
{
    int64_t sum = SurfaceBytes(main.get()) + SurfaceBytes(work.get());
    for (const auto& t : tileSurfaces)
        sum += SurfaceBytes(t.get());
    return sum + int64_t(alphaBytes.size() + alpha3.size() + 2 * alphaWords.size());
}

// What a picture will hold once loaded, worked out from its header alone. At 4 bytes a pixel a
// 640x480 picture takes 1,228,800 bytes; as kImageAM it takes twice that plus 921,600 for the
// table, 3,379,200 in all.
int64_t CSprite::PictureBytes(const ImageInfo& info, CDisplayDevice* display)
{
    const int64_t surface = SurfaceBytesOn(display, info.width, info.height);
    if (info.kind != kImageAM)
        return surface;
    // the work copy, and the widest alpha table (three bytes a pixel at 24 bits)
    return 2 * surface + 3 * int64_t(info.width) * info.height;
}

// Memory needed only while loading, on top of PictureBytes. Rows are padded to 32 bits: 5 pixels
// at 24 bits are 120 bits, (120 + 31) / 32 gives 4 words, so 16 bytes. A depth below 1 is counted
// as 1.
int64_t CSprite::DecodeBytes(const ImageInfo& info)
{
    const int64_t w = info.width, h = info.height;
    if (w <= 0 || h <= 0)
        return 0;
    const int64_t rows = ((w * std::max(info.bitsPerPixel, 1) + 31) / 32) * 4 * h;
    // the decoded rows (and alpha plane), then the copy onto the surface, a band of rows at a
    // time: 8-bit colours and a 32-bit picture of them, after a widening of 16-bit rows
    const int64_t band = std::min<int64_t>(h, kCopyBandRows);
    // For a 16-bit picture 640 wide, each row of the band costs 7 * 640 = 4480 bytes plus 1920 for
    // the widened row, 6400 in all. As the band is capped at kCopyBandRows, this part stops
    // growing with taller pictures.
    const int64_t copy = 7 * w * band + (info.bitsPerPixel == 16 ? ((w * 3 + 3) / 4) * 4 * band : 0);
    return rows + (info.kind == kImageAM ? w * h : 0) + copy;
}

// Reads only the header, with a reader of its own, so no sprite is changed and no pixels are
// decoded. The stream is closed whether or not the header could be read.
bool CSprite::PeekPicture(const char* pictureName, ImageInfo* info)
{
    CArcStream* s = OpenGraphicFile(pictureName);
    if (!s)
        return false;
    CImageReaderAM reader;
    const bool ok = reader.ReadHeader(s, info, false);
    CloseGraphicFile(s);
    return ok;
}

// The sprite's present bytes are taken off because the new ones replace them: with 500 in use, 100
// of them here, a request for 150 is tested as 550. This relies on the sprite being in the list,
// as NewSprite puts it there.
bool CSprite::_Fits(int64_t bytes) const
{
    return SpriteBytesInUse() - Bytes() + bytes <= kMaxSpriteBytes;
}

CSprite::CSprite() = default;
CSprite::~CSprite() = default;

// A negative count becomes 0, which means the picture is drawn whole. The vectors are cleared
// before resizing so that no old piece survives; each new slot is empty, and Draw skips it until
// SetPiece fills it.
void CSprite::Create(CDisplayDevice* d, int count)
{
    display = d;
    pieceCount = count > 0 ? count : 0;
    pieceRects.clear();
    piecePositions.clear();
    pieceRects.resize(pieceCount);
    piecePositions.resize(pieceCount);
}

// Refuses a sprite that already has a main surface, so Destroy has to come first. On success the
// sprite is hidden, at 0,0 and without a name; the empty name is how SetTone and CreateSurfaces
// tell that there is no picture to load again.
bool CSprite::CreateBlank(Size size, int key)
{
    if (main || !display)
        return false;
    visible = 0;
    if (!_Fits(SurfaceBytesOn(display, size.cx, size.cy)))
        return false;
    auto s = std::make_unique<CSurface>();
    if (!s->Create(display, size))
        return false;
    // Handed over only after Create succeeded, so a failure leaves main empty and a later attempt
    // is not refused.
    main = std::move(s);
    depth = uint32_t(main->Depth());
    x = y = 0;
    name.clear();
    kind = 0;
    colorKey = uint8_t(key);
    width = size.cx;
    height = size.cy;
    if (key == 1)
        main->SetColorKeyFromCorner(0);
    return true;
}

// Decodes the named picture onto a main surface that already exists at width x height, for use
// after a display change. Position, visibility and key are left as they were.
bool CSprite::_DecodeOnto(const char* pictureName)
{
    DecodedPicture picture;
    ImageInfo info;
    if (!LoadFromArchive(&picture, &info, pictureName))
        return false;
    // The tone changes the palette, so it has to be applied before the copy turns palette entries
    // into surface pixels.
    if (info.bitsPerPixel != 16 && tone != 0)
        ApplyPaletteTone(tone, picture.Palette(), info);
    // The surface was made from the remembered size, so a picture that now decodes to another size
    // is rejected before the copy.
    if (info.width != width || info.height != height)
        return false;
    if (!CopyImageToSurface(main->Pixels(), picture))
        return false;
    kind = uint32_t(info.kind);
    spriteAlphaKind = kind == kImageAM ? AlphaKind() : 0;
    return true;
}

// The key is read from a pixel of the surface, so this must run after the picture has been copied
// there.
void CSprite::_KeyFromTopLeftIfWanted()
{
    if (colorKey == 1 && !_HasAlpha256())
        main->SetColorKeyFromCorner(0);
}

// Every failure breaks out of the one-pass loop to a single exit that cleans up and reports. A
// sprite that already holds a picture fails here; Reload is the call for that. A negative room
// means no limit besides the total for all sprites.
bool CSprite::Load(const char* pictureName, int vis, int px, int py, int key, int pictureTone, int64_t room)
{
    bool ok = false;
    do {
        if (main)
            break;
        // the header alone tells the size the surface is made at, and whether it fits
        DecodedPicture picture;
        ImageInfo info;
        CArcStream* stream = OpenGraphicFile(pictureName);
        if (!stream)
            break;
        ImageInfo head;
        bool read = ReadHeader(stream, &head, false);
        if (read) {
            const int64_t held = PictureBytes(head, display);
            // The order of the tests matters: decoding starts only after both limits have passed,
            // so an oversized picture costs no more than reading its header. Room is compared with
            // what stays in memory, while the total must also bear the temporary decoding memory.
            read = (room < 0 || held <= room) && _Fits(held + DecodeBytes(head)) &&
                   LoadFromStream(&picture, &info, stream);
        }
        CloseGraphicFile(stream);
        if (!read)
            break;
        width = info.width;
        height = info.height;
        // CreateBlank resets position, name, kind, key and visibility, so the real values are
        // stored after it; set earlier, they would be lost. Key 0 is passed because the surface
        // has no picture yet whose corner could be read.
        if (!CreateBlank(Size{info.width, info.height}, 0))
            break;
        x = px;
        y = py;
        tone = pictureTone;
        depth = uint32_t(main->Depth());
        if (info.bitsPerPixel != 16 && tone != 0)
            ApplyPaletteTone(tone, picture.Palette(), info);
        if (!CopyImageToSurface(main->Pixels(), picture))
            break;
        kind = uint32_t(info.kind);
        spriteAlphaKind = kind == kImageAM ? AlphaKind() : 0;
        colorKey = uint8_t(key);
        if (key == 1 && !_HasAlpha256())
            main->SetColorKeyFromCorner(0);
        visible = uint8_t(vis);
        name = pictureName;
        if (kind == kImageAM)
            PrepareAlpha();
        ok = true;
    } while (false);
    if (!ok) {
        // a plane left behind by a failed load would refuse every later "AM" picture
        ReleaseAlphaPlane();
        ReportError(kLoadFailed, pictureName);
    }
    return ok;
}

// The old picture is gone even when the new one fails to load. Destroy also clears the name, so
// pictureName must not point into this sprite's own name.
bool CSprite::Reload(const char* pictureName, int vis, int px, int py, int key, int pictureTone, int64_t room)
{
    Destroy();
    return Load(pictureName, vis, px, py, key, pictureTone, room);
}

// May be called again on an empty sprite. The display is kept, so Load can follow without another
// Create, but the pieces are gone and the next picture is drawn whole. The tile layout, counts and
// entries are only forgotten, not freed, as the sprite doesn't own them.
void CSprite::Destroy()
{
    if (main) {
        main.reset();
        work.reset();
        name.clear();
        alphaBytes.clear();
        alpha3.clear();
        alphaWords.clear();
        spriteAlphaKind = 0;
        colorKey = 0;
        visible = 0;
        x = y = 0;
        width = height = 0;
    }
    pieceRects.clear();
    piecePositions.clear();
    pieceCount = 0;
    if (tileLayout) {
        tileSurfaces.clear();
        tilePieces.clear();
        tileLayout = nullptr;
        tilePieceCounts = nullptr;
        tileEntries = nullptr;
        tileSurfaceCount = 0;
    }
    ReleaseAlphaPlane();
}

// Tiles take precedence over pieces, and pieces over the whole picture. A main surface is required
// even for tiles. The first blit that fails ends the drawing and its result is returned.
HRESULT_T CSprite::Draw(CPixelSurface* target)
{
    if (visible != 1 || !main)
        return TB_OK;
    if (tileLayout) {
        for (int i = 0; i < tileSurfaceCount; ++i) {
            if (!tileSurfaces[i])
                continue;
            for (const TilePiece& p : tilePieces[i]) {
                if (p.visible != 1)
                    continue;
                HRESULT_T r = tileSurfaces[i]->Blt(target, p.piece.dstX, p.piece.dstY, &p.piece.src);
                if (r != TB_OK)
                    return r;
            }
        }
        return TB_OK;
    }
    if (pieceCount == 0)
        return main->Blt(target, x, y, nullptr);
    // Each piece has its own target position, so the sprite's x and y play no part here.
    for (int i = 0; i < pieceCount; ++i) {
        if (!pieceRects[i])
            continue;
        HRESULT_T r = main->Blt(target, piecePositions[i]->x, piecePositions[i]->y, pieceRects[i].get());
        if (r != TB_OK)
            return r;
    }
    return TB_OK;
}

// True only if the picture is drawn whole, without a colour key in effect, and spans the entire
// area. For the area 0,0,640,480 a 640x480 sprite at 0,0 qualifies, but at x = 1 it leaves the
// left column open and the answer is false.
bool CSprite::HidesBeneath(const Rect& area) const
{
    if (visible != 1 || !main || !main->Pixels() || tileLayout || pieceCount != 0)
        return false;
    if ((main->bltFlags & kBltKeySrc) && main->Pixels()->HasColorKey())
        return false;
    return x <= area.left && y <= area.top && x + main->width >= area.right && y + main->height >= area.bottom;
}

HRESULT_T CSprite::DrawStretched(CPixelSurface* target, const Rect* dstRect, const Rect* srcRect)
{
    if (visible != 1 || !main || pieceCount != 0)
        return TB_OK;
    return main->BltStretch(target, dstRect, srcRect);
}

void CSprite::SetPiece(int index, const Rect* srcRect, int px, int py)
{
    if (index < 0 || index >= pieceCount || !srcRect)
        return;
    // Rectangle and position are made together, and ClearPiece drops them together. Draw relies on
    // this: it tests only the rectangle before using both.
    if (!pieceRects[index]) {
        pieceRects[index] = std::make_unique<Rect>();
        piecePositions[index] = std::make_unique<Point>();
    }
    *pieceRects[index] = *srcRect;
    *piecePositions[index] = Point{px, py};
}

void CSprite::ClearPiece(int index)
{
    if (index < 0 || index >= pieceCount || !pieceRects[index])
        return;
    pieceRects[index].reset();
    piecePositions[index].reset();
}

const Rect* CSprite::PieceRect(int i) const { return i >= 0 && i < pieceCount ? pieceRects[i].get() : nullptr; }
const Point* CSprite::PiecePosition(int i) const
{
    return i >= 0 && i < pieceCount ? piecePositions[i].get() : nullptr;
}

void CSprite::SetColorKeyCorner(int corner)
{
    if (corner < 0 || corner > 3 || !main)
        return;
    main->SetColorKeyFromCorner(corner);
}

// The tone is worked into the pixels while loading, so a change means loading the picture again.
// The name is copied first because Destroy clears it.
void CSprite::SetTone(int newTone)
{
    if (newTone == tone)
        return;
    if (name.empty()) {
        tone = newTone;   // a blank sprite has nothing to load again
        return;
    }
    std::string keepName = name;
    int keepVisible = visible, keepKey = colorKey, keepX = x, keepY = y;
    Destroy();
    Load(keepName.c_str(), keepVisible, keepX, keepY, keepKey, newTone);
}

HRESULT_T CSprite::Fill(uint32_t colour, const Rect* rect)
{
    if (!main)
        return TB_OK;
    return FillSurface(main->Pixels(), rect, colour);
}

CSurface* CSprite::TileSurface(int i) const
{
    return i >= 0 && i < int(tileSurfaces.size()) ? tileSurfaces[i].get() : nullptr;
}

// Takes one layout at a time; another is refused until Destroy has cleared the first. The three
// pointers are stored, not copied, so their data should outlive the sprite's use of them. counts
// needs surfaceCount elements, and entries, which may be null, needs entryCount.
bool CSprite::SetTiles(const TileLayout* layout, const int32_t* counts, const TileEntry* entries, int vis)
{
    if (!layout || !counts || tileLayout)
        return false;
    if (layout->surfaceCount < 0 || layout->surfaceCount > kMaxTileSurfaces)
        return false;
    tileLayout = layout;
    tilePieceCounts = counts;
    tileEntries = entries;
    tileSurfaceCount = layout->surfaceCount;
    tileSurfaces.clear();
    tilePieces.clear();
    tileSurfaces.resize(tileSurfaceCount);
    tilePieces.resize(tileSurfaceCount);
    for (int i = 0; i < tileSurfaceCount; ++i) {
        auto s = std::make_unique<CSurface>();
        // A tile surface that can't be made leaves an empty slot, which Draw skips; the call still
        // returns true.
        if (s->Create(display, Size{layout->width, layout->height}))
            tileSurfaces[i] = std::move(s);
        tilePieces[i].assign(size_t(counts[i] > 0 ? counts[i] : 0), TilePiece{});
    }
    for (int e = 0; entries && e < layout->entryCount; ++e) {
        const TileEntry& en = entries[e];
        // Entries that point outside the tables are skipped: with a count of 3 only piece indices
        // 0 to 2 are accepted.
        if (en.surfaceIndex < 0 || en.surfaceIndex >= tileSurfaceCount || en.pieceIndex < 0 ||
            en.pieceIndex >= int(tilePieces[en.surfaceIndex].size()))
            continue;
        TilePiece& p = tilePieces[en.surfaceIndex][en.pieceIndex];
        p.piece = en.piece;
        p.visible = uint8_t(vis);
    }
    return true;
}

bool CSprite::ShowTilePiece(int surfaceIndex, int pieceIndex, int vis)
{
    if (!tileLayout || surfaceIndex < 0 || surfaceIndex >= tileSurfaceCount || pieceIndex < 0 ||
        pieceIndex >= int(tilePieces[surfaceIndex].size()))
        return false;
    tilePieces[surfaceIndex][pieceIndex].visible = uint8_t(vis);
    return true;
}

// Builds again what ReleaseSurfaces dropped. A named picture is decoded from the archive once
// more; a blank sprite only gets a new surface of its old size, so an earlier Fill has to be
// repeated by the caller.
bool CSprite::CreateSurfaces(CDisplayDevice* d)
{
    display = d;
    if (main)
        return true;
    if (width > 0 && height > 0) {
        auto s = std::make_unique<CSurface>();
        if (!s->Create(display, Size{width, height}))
            return false;
        main = std::move(s);
        depth = uint32_t(main->Depth());
        if (!name.empty()) {
            if (!_DecodeOnto(name.c_str())) {
                ReleaseAlphaPlane();
                return false;
            }
            _KeyFromTopLeftIfWanted();
            if (kind == kImageAM)
                PrepareAlpha();
        } else if (colorKey == 1) {
            main->SetColorKeyFromCorner(0);
        }
    }
    for (auto& t : tileSurfaces) {
        if (t)
            continue;
        auto s = std::make_unique<CSurface>();
        if (s->Create(display, Size{width, height}))
            t = std::move(s);
    }
    return true;
}

// Unlike Destroy, this keeps name, size, position, tone, key and pieces, which CreateSurfaces and
// later draws depend on. The alpha tables go too, since PrepareAlpha runs again for the new
// surface. The tile slots are emptied but not removed, so their number is kept.
void CSprite::ReleaseSurfaces()
{
    main.reset();
    work.reset();
    alphaBytes.clear();
    alpha3.clear();
    alphaWords.clear();
    for (auto& t : tileSurfaces)
        t.reset();
}

// Acts only on surfaces that still exist; it creates none and decodes nothing.
void CSprite::RestoreSurfaces()
{
    if (main)
        main->Restore();
    if (work)
        work->Restore();
    for (auto& t : tileSurfaces)
        if (t)
            t->Restore();
}
