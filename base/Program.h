// Program-wide services the screens call while the application shell owns the window.
#pragma once

// Posts a synthetic mouse move at the cursor and a redraw request, so hover looks follow
// the cursor after a screen opened or closed something.
void RepostMousePosition();
