#include "platform/sdl/SdlRenderer.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <initializer_list>

namespace {

// Whether OpenGL on this window's display reaches the graphics hardware: on X, the server offers
// direct rendering (DRI3, DRI2) or the NVIDIA driver's own GLX. Anything but X is taken to.
bool HasHardwareOpenGl(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11) && defined(TB_HAVE_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    int opcode = 0, event = 0, error = 0;
    for (const char* ext : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(info.info.x11.display, ext, &opcode, &event, &error))
            return true;
    return false;
#else
    (void)window;
    return true;
#endif
}

}  // namespace

SDL_Renderer* CreateFrameRenderer(SDL_Window* window)
{
    if (!HasHardwareOpenGl(window)) {
        // OpenGL drawn by the processor first loads and runs a shader compiler (a few hundred
        // ms before the first frame); SDL's own software renderer scales the frame with no
        // such start. Its window surface must not be a texture of an OpenGL renderer either.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
            return r;
    }
    if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC))
        return r;
    return SDL_CreateRenderer(window, -1, 0);
}
