// Keys the program answers itself, before any screen sees them: Alt+Enter and F11 switch
// between a window and full screen, F12 and Print Screen take a screenshot, V switches
// self-voicing (outside text input).
#pragma once

#include <cstdint>

// A key message (WM_KEYDOWN/UP, WM_SYSKEYDOWN/UP); true when it was the program's own and
// no screen may see it.
bool ProgramKeyMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The window/full-screen switch as the settings screen's OK makes it: the wanted state is
// stored and written to the settings file, then the window is asked to switch. Nothing while
// the opening movie plays or an error is shown.
void SwitchScreenMode();
// Saves the frame as last presented into the screenshot folder, with a short sound.
void TakeScreenshot();
