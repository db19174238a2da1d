// Game controllers: buttons and axes numbered and named as SDL's game-controller interface
// numbers and names them, and the window messages a backend posts for them.
#pragma once

#include <cstdint>
#include <string>

enum PadButton : int {
    kPadA, kPadB, kPadX, kPadY, kPadBack, kPadGuide, kPadStart, kPadLeftStick, kPadRightStick,
    kPadLeftShoulder, kPadRightShoulder, kPadUp, kPadDown, kPadLeft, kPadRight,
    kPadButtons
};
enum PadAxis : int { kPadLeftX, kPadLeftY, kPadRightX, kPadRightY, kPadTriggerLeft, kPadTriggerRight, kPadAxes };

// wParam the button, lParam 1 pressed / 0 released.
constexpr uint32_t WM_APP_PAD_BUTTON = 1040;
// wParam the axis, lParam its value: sticks -32768..32767, triggers 0..32767.
constexpr uint32_t WM_APP_PAD_AXIS = 1041;
// A controller went away: whatever it held is released.
constexpr uint32_t WM_APP_PAD_LOST = 1042;

// "a", "dpup", "leftshoulder" ... -> the button, -1 when unknown (case is ignored).
int PadButtonOf(const std::string& name);
// "leftx", "triggerright" ... -> the axis, -1 when unknown.
int PadAxisOf(const std::string& name);
const char* PadButtonName(int button);
const char* PadAxisName(int axis);
