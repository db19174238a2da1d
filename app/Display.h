// The main window and the display that puts the 640x480 frame on the screen, in a window or
// full screen, with the window/full-screen switch and lost-surface recovery.
#pragma once

#include "platform/Platform.h"

class CDisplay {
public:
    int CreateMainWindow();
    int Open(int windowed);
    void Close();
    int ToggleWindowed();
    int RestoreLost();
    int OnMove();
    HRESULT_T Present();
    void MouseToScreen(int x, int y, int* outX, int* outY);

    CPixelSurface* BackBuffer() const { return backBuffer; }
    bool IsWindowed() const { return windowed != 0; }

    int windowX = 0, windowY = 0;
    Rect clientRect;
    int active = 0;
    int windowed = 1;
    CDisplayDevice* directDraw = nullptr;
    CPixelSurface* backBuffer = nullptr;
    CPixelSurface* primary = nullptr;
};

extern CDisplay g_display;
// The depth of the first full-screen mode that was set (0 until then), reused by every switch.
extern int g_fullScreenDepth;
// Set when window mode was refused because the desktop has fewer than 16 bits per pixel.
extern bool g_lowDepth;
// The engine's title: the window caption of a game without a manifest.
extern const char* const kProductTitle;
