// The game controller, played as the keys and mouse the screens already know: the D-pad and
// the left stick are the arrow keys, A is Enter, B the right button, X Backspace (the voice
// again), Y and the shoulders Page Up / Page Down (the backlog), the right trigger held is
// Ctrl (skip), Start is Alt (the menu bar), Back is Esc. Where a screen has no key cursor
// (the extras) the right stick moves the mouse cursor and A clicks. In name entry, whose key
// cursor moves with Tab, Up and Down are Shift+Tab and Tab.
#pragma once

#include <cstdint>

// WM_APP_PAD_BUTTON, WM_APP_PAD_AXIS, WM_APP_PAD_LOST: posts the keys and mouse messages the
// controller stands for.
void OnPadMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Once a frame-loop pass: held arrows repeat, the right stick moves the cursor.
void PadTick(uint32_t now);
// Forgets every held button and axis (a new run of the program in the same process).
void ResetPad();
