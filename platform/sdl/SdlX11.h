// The few things the SDL backend asks the X server itself, for screens where no window
// manager carries out what SDL requests (a kiosk, a bare X session). Every call answers false
// when the window is not on X11.
#pragma once

struct SDL_Window;

// True when the window's screen has a window manager (one that names itself on the root window).
bool X11HasWindowManager(SDL_Window* window);
// The window's size as the X server has it.
bool X11WindowSize(SDL_Window* window, int& width, int& height);
// Moves and sizes the window on the server directly, and raises it.
bool X11PlaceWindow(SDL_Window* window, int x, int y, int width, int height);
