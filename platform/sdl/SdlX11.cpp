/*
 * Goes past SDL to the X server: Lookup takes the display connection and window id out of SDL, and
 * the three public functions use them for plain Xlib requests. No handle is kept between calls;
 * each call looks them up afresh. Built without X11 support, the same three functions just answer
 * false and leave their outputs alone.
 */
#include "platform/sdl/SdlX11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(TB_HAVE_X11)

#include <X11/Xatom.h>

namespace {

struct XWindowOf {
    Display* display = nullptr;
    Window window = 0;
};

bool Lookup(SDL_Window* w, XWindowOf& out)
{
    if (!w)
        return false;
    SDL_SysWMinfo info;
    // SDL refuses the query unless info already carries a version, so this must come first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    out.display = info.info.x11.display;
    out.window = info.info.x11.window;
    return out.display != nullptr;
}

}  // namespace

bool X11HasWindowManager(SDL_Window* window)
{
    XWindowOf x;
    if (!Lookup(window, x))
        return false;
    // an EWMH window manager keeps a window of its own named on the root window
    Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", True);
    // None means no client has ever created this name, so no manager can have set the property.
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(x.display, DefaultRootWindow(x.display), check, 0, 1, False, XA_WINDOW, &type,
                                       &format, &count, &after, &data);
    const bool found = got == Success && type == XA_WINDOW && count == 1 && data;
    // A buffer can come back even when its type or count is not the wanted one, so it is freed
    // either way.
    if (data)
        XFree(data);
    return found;
}

bool X11WindowSize(SDL_Window* window, int& width, int& height)
{
    XWindowOf x;
    XWindowAttributes a;
    if (!Lookup(window, x) || !XGetWindowAttributes(x.display, x.window, &a))
        return false;
    width = a.width;
    height = a.height;
    return true;
}

bool X11PlaceWindow(SDL_Window* window, int left, int top, int width, int height)
{
    XWindowOf x;
    // The casts below would turn a negative size into a huge one, and X rejects zero.
    if (!Lookup(window, x) || width <= 0 || height <= 0)
        return false;
    XMoveResizeWindow(x.display, x.window, left, top, unsigned(width), unsigned(height));
    XRaiseWindow(x.display, x.window);
    XSync(x.display, False);
    return true;
}

#else

bool X11HasWindowManager(SDL_Window*) { return false; }
bool X11WindowSize(SDL_Window*, int&, int&) { return false; }
bool X11PlaceWindow(SDL_Window*, int, int, int, int) { return false; }

#endif
