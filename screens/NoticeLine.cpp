/*
 * Puts one centred line of text on a filled band and keeps it drawable across display changes.
 * Show drops the previous notice, stores text and area, and builds the band sprite and text engine
 * that the private render step paints with. Draw then only copies the finished band, so no text is
 * laid out per frame. The surface calls act on band and engine first and paint last, because the
 * picture exists nowhere but in the band.
 */
#include "screens/NoticeLine.h"

#include "graphics/Sprite.h"
#include "platform/PixelSurface.h"
#include "text/MessageWindow.h"

namespace {
constexpr int kFont = 1;   // 8 x 16, as the save screen's rows
constexpr uint8_t kBand[3] = {252, 248, 240};
constexpr uint8_t kInk[3] = {200, 32, 64};
}  // namespace

CNoticeLine::CNoticeLine() = default;

CNoticeLine::~CNoticeLine() { Clear(); }

// A null or empty text just removes the notice. The text must not come from this object's own
// Text(), which Clear empties before the copy is made.
void CNoticeLine::Show(const char* text, const Rect& area)
{
    Clear();
    text_ = text ? text : "";
    area_ = area;
    if (text_.empty())
        return;
    engine_ = std::make_unique<CMessageWindow>(true);
    engine_->SelectFont(kFont);
    band_ = NewSprite(0);
    _Render();
}

void CNoticeLine::Clear()
{
    band_ = DeleteSprite(band_);
    engine_.reset();
    text_.clear();
}

void CNoticeLine::_Render()
{
    if (!band_ || !engine_)
        return;
    int w = area_.right - area_.left, h = area_.bottom - area_.top;
    // The surface is made only when there is none, so a repaint after a display change reuses the
    // one already there.
    if (!band_->GetSurface() && !band_->CreateBlank(Size{w, h}, 0))
        return;
    band_->x = area_.left;
    band_->y = area_.top;
    band_->visible = 1;
    CPixelSurface* s = band_->GetSurface();
    band_->Fill(s->Format().Pack(kBand[0], kBand[1], kBand[2]), nullptr);
    // centred; the band itself is the background the glyphs are mixed with
    int textW = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text_[i]);
        // A lead byte counts a full advance and skips its second byte; any other byte counts half.
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        textW += lead ? kTextFonts[kFont].advance : kTextFonts[kFont].advance / 2;
        if (lead)
            ++i;
    }
    // Text wider than the band starts at its left edge instead of at a negative x.
    int tx = textW < w ? (w - textW) / 2 : 0, ty = (h - kTextFonts[kFont].h) / 2;
    engine_->SetTextColor(kInk[0], kInk[1], kInk[2], true);
    engine_->DrawString(text_.c_str(), band_, tx, ty, band_, tx, ty);
}

HRESULT_T CNoticeLine::Draw(CPixelSurface* target)
{
    return band_ && band_->visible ? band_->Draw(target) : TB_OK;
}

void CNoticeLine::CreateSurfaces()
{
    if (!band_)
        return;
    band_->CreateSurfaces(SpriteDisplay());
    if (engine_)
        engine_->CreateSurfaces();
    _Render();
}

void CNoticeLine::ReleaseSurfaces()
{
    if (band_)
        band_->ReleaseSurfaces();
    if (engine_)
        engine_->ReleaseSurfaces();
}

void CNoticeLine::RestoreSurfaces()
{
    if (band_)
        band_->RestoreSurfaces();
    if (engine_)
        engine_->RestoreSurfaces();
    _Render();
}
