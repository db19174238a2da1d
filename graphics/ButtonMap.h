// The hit map behind every clickable screen: a table of button rectangles turned into three
// indices (the button under the cursor, the one pressed, the one clicked).
#pragma once

#include "platform/Types.h"

class CButtonMap {
public:
    CButtonMap() = default;
    virtual ~CButtonMap() = default;

    // The first rectangle (from index 0) that holds the point, or -1; right and bottom edges
    // are outside.
    int HitTest(int x, int y) const;
    int OnMouseMove(int x, int y);
    // A press while the button is already held is ignored and returns 1.
    int OnLButtonDown(int x, int y);
    int OnLButtonUp(int x, int y);
    void Reset();

    // The table belongs to the screen (usually static) and must outlive the map.
    void SetButtonRects(const Rect* table, int count)
    {
        rects = table;
        rectCount = count;
    }

    int pressedIndex = -1;
    bool buttonDown = false;
    const Rect* rects = nullptr;
    int rectCount = 0;
    int hoverIndex = -1;
    // While held: the pressed button when the cursor is over it again, else -1.
    // After a release: the clicked button, else -1.
    int activeIndex = -1;
};
