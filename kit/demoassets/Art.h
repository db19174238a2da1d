// The demo's art: scene backgrounds, characters, event pictures and screen parts, all drawn
// procedurally, and the list of every picture the generator emits.
#pragma once

#include <string>
#include <vector>

#include "kit/demoassets/Canvas.h"

// How a picture is stored in graphic.arc.
enum class PicKind { CM8, CM24, AM, BM24 };

struct Picture {
    std::string name;
    PicKind kind = PicKind::CM24;
    Canvas canvas;
};

// Scenes (Scenes.cpp).
struct Tint {
    Rgba colour = RGB(255, 255, 255, 0);   // a = strength
    float brightness = 1.0f;
};
void PaintBackground(Canvas& c, int which, const Tint& tint = {});   // which = 1..6, 640x480
enum class Expr { Normal, Smile, Sad, Surprised, Angry, Grin, Serious };
void DrawCharacter(Canvas& c, int who, Expr e, float cx, float top, float scale);   // who 0 Sumika, 1 Chitose, 2 Daigo
void PaintEventPicture(Canvas& c, const std::string& name, int index);
void PaintStaffRoll(Canvas& c, int page);
void ApplyTint(Canvas& c, const Tint& t);

// Every picture of graphic.arc (Pictures.cpp, Scenes.cpp), in a fixed order.
std::vector<std::string> AllPictureNames();
// Draw one picture by name; false for an unknown name.
bool MakePicture(const std::string& name, Picture& out);

// The gallery order of the event pictures and the scene / music titles used by the extras.
extern const char* const kGalleryNames[58];
extern const char* const kSceneTitles[12];
extern const char* const kTrackTitles[16];

// Shared UI look (Pictures.cpp).
Canvas Crop(const Canvas& src, int l, int t, int w, int h);
// A keyed picture must not show a visible pixel that a 16-bit display turns into black.
void KeepOffBlack(Canvas& c);
