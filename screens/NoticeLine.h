// One line of text on a light band, laid over a screen to tell the player something went
// wrong (a save that could not be written) without leaving the screen.
#pragma once

#include <memory>
#include <string>

#include "platform/Types.h"

class CSprite;
class CPixelSurface;
class CMessageWindow;

// "セーブに失敗しました"
inline constexpr const char kTextSaveFailed[] = "\x83Z\x81[\x83u\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// "ここではセーブできません"
inline constexpr const char kTextSaveRefused[] =
    "\x82\xB1\x82\xB1\x82\xC5\x82\xCD\x83Z\x81[\x83u\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// "中断データを保存できませんでした"
inline constexpr const char kTextResumeNotSaved[] =
    "\x92\x86\x92" "f\x83" "f\x81[\x83^\x82\xF0\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD";

class CNoticeLine {
public:
    CNoticeLine();
    ~CNoticeLine();
    CNoticeLine(const CNoticeLine&) = delete;
    CNoticeLine& operator=(const CNoticeLine&) = delete;

    // Shows `text` (Shift-JIS, one line) on a band covering `area`.
    void Show(const char* text, const Rect& area);
    void Clear();
    bool Shown() const { return !text_.empty(); }
    const std::string& Text() const { return text_; }
    const Rect& Area() const { return area_; }

    HRESULT_T Draw(CPixelSurface* target);
    // A blank band has no picture to reload: it is drawn again after a display change.
    void CreateSurfaces();
    void ReleaseSurfaces();
    void RestoreSurfaces();

private:
    void _Render();
    std::string text_;
    Rect area_{0, 0, 0, 0};
    CSprite* band_ = nullptr;
    std::unique_ptr<CMessageWindow> engine_;
};
