// The renderer that scales and presents the frame in the game's window.
#pragma once

struct SDL_Renderer;
struct SDL_Window;

// SDL's accelerated renderer (synchronised with the display) where the graphics hardware
// draws it, SDL's software renderer where OpenGL itself would run on the processor (an X
// server without direct rendering: a virtual frame buffer, a remote display). Null when
// neither can be made.
SDL_Renderer* CreateFrameRenderer(SDL_Window* window);
