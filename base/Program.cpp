// Alone in its file: the screens' test suites link a counting stand-in in its place.
#include "base/Program.h"

#include "platform/Platform.h"

void RepostMousePosition()
{
    CWindow& w = CPlatform::Get().Window();
    int x = 0, y = 0;
    w.GetCursorPos(x, y);
    w.Post(WM_APP_MOUSEMOVE, 0, MakeLParam(x, y));
    w.Post(WM_APP_REDRAW, 0, 0);
}
