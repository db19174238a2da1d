/*
 * Turns mouse events into indices into the rectangle table, with buttonDown deciding which index a
 * move may set. A press stores pressedIndex, and later moves and the release compare against it,
 * so a click counts only when both ends hit the same button.
 */
#include "graphics/ButtonMap.h"

int CButtonMap::HitTest(int x, int y) const
{
    for (int i = 0; i < rectCount; ++i)
        if (rects[i].Contains(x, y))
            return i;
    return -1;
}

int CButtonMap::OnMouseMove(int x, int y)
{
    int h = HitTest(x, y);
    if (!buttonDown) {
        hoverIndex = h;
        activeIndex = -1;
    } else {
        hoverIndex = -1;
        activeIndex = (h != -1 && h == pressedIndex) ? h : -1;
    }
    return h;
}

int CButtonMap::OnLButtonDown(int x, int y)
{
    if (buttonDown)
        return 1;
    buttonDown = true;
    int h = HitTest(x, y);
    pressedIndex = activeIndex = h;
    hoverIndex = -1;
    return h;
}

int CButtonMap::OnLButtonUp(int x, int y)
{
    int h = HitTest(x, y);
    // A release with no press before it changes no index.
    if (!buttonDown)
        return h;
    buttonDown = false;
    hoverIndex = h;
    activeIndex = (h != -1 && h == pressedIndex) ? h : -1;
    return h;
}

void CButtonMap::Reset()
{
    buttonDown = false;
    pressedIndex = hoverIndex = activeIndex = -1;
}
