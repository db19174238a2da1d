#include "app/Gamepad.h"

#include <cmath>
#include <cstdlib>

#include "platform/Gamepad.h"
#include "platform/Platform.h"
#include "screens/App.h"

namespace {
// A stick counts as pushed past this and as back at rest below the second (so that a stick
// resting near the edge does not chatter).
constexpr int kStickPress = 16000, kStickRelease = 9000;
constexpr int kTriggerPress = 16000, kTriggerRelease = 8000;
// Held arrows repeat as a keyboard's do.
constexpr uint32_t kRepeatDelay = 400, kRepeatEvery = 100;
// The right stick: a dead zone, and the cursor's speed at full deflection (frame pixels/s).
constexpr int kPointerDeadZone = 6000;
constexpr double kPointerSpeed = 600.0;
constexpr uint32_t kPointerWakeMs = 16;   // about a frame of a 60 Hz screen

constexpr intptr_t kFirst = 1, kRepeat = 0x40000001, kRelease = static_cast<intptr_t>(0xC0000001u);

struct PadState {
    bool buttonDown[kPadButtons] = {};
    // what a held A started: a click (true) or Enter (false), so its release matches
    bool aClicks = false;
    int axis[kPadAxes] = {};
    uint32_t stickKey = 0;   // arrow the left stick holds, 0 none
    uint32_t heldArrow = 0;  // the arrow that repeats (the last one pressed)
    uint32_t repeatAt = 0;
    bool ctrlHeld = false;
    int tabbed = 0;          // Up (1) / Down (2) pressed in name entry, sent as Shift+Tab / Tab
    bool pointing = false;   // the right stick is moving the cursor
    double px = 0, py = 0;
    uint32_t lastTick = 0;
    bool ticked = false;
};
PadState g_pad;

CWindow& Win() { return CPlatform::Get().Window(); }

// The screen takes the mouse rather than a key cursor.
bool PointerScreen()
{
    return g_app && g_app->Mode() == kModeExtras && !g_app->confirm && !g_app->saveLoad && !g_app->settings &&
           !g_app->menuOpen;
}

intptr_t CursorParam()
{
    int x = 0, y = 0;
    Win().GetCursorPos(x, y);
    return MakeLParam(x, y);
}

void Key(uint32_t vk, bool down)
{
    Win().Post(down ? WM_KEYDOWN : WM_KEYUP, vk, down ? kFirst : kRelease);
}

// Name entry moves between its fields and buttons with Tab (Shift+Tab back); Up and Down do
// nothing there, so the pad's Up and Down stand for those.
bool NameEntryScreen()
{
    return g_app && g_app->Mode() == kModeNameEntry && !g_app->confirm && !g_app->saveLoad && !g_app->settings;
}

void PressArrow(uint32_t vk)
{
    if ((vk == VK_UP || vk == VK_DOWN) && NameEntryScreen()) {
        if (vk == VK_UP)
            Key(VK_SHIFT, true);
        Key(VK_TAB, true);
        Key(VK_TAB, false);
        if (vk == VK_UP)
            Key(VK_SHIFT, false);
        g_pad.tabbed |= vk == VK_UP ? 1 : 2;
        return;
    }
    Key(vk, true);
    g_pad.heldArrow = vk;
    g_pad.repeatAt = CPlatform::Get().Ticks() + kRepeatDelay;
}

void ReleaseArrow(uint32_t vk)
{
    int tab = vk == VK_UP ? 1 : vk == VK_DOWN ? 2 : 0;
    if (g_pad.tabbed & tab) {
        g_pad.tabbed &= ~tab;   // that press was a Tab, released already
        return;
    }
    Key(vk, false);
    if (g_pad.heldArrow == vk)
        g_pad.heldArrow = 0;
}

uint32_t ArrowOfButton(int b)
{
    switch (b) {
    case kPadUp: return VK_UP;
    case kPadDown: return VK_DOWN;
    case kPadLeft: return VK_LEFT;
    case kPadRight: return VK_RIGHT;
    default: return 0;
    }
}

void Button(int b, bool down)
{
    if (b < 0 || b >= kPadButtons || g_pad.buttonDown[b] == down)
        return;
    g_pad.buttonDown[b] = down;
    CWindow& w = Win();
    if (uint32_t arrow = ArrowOfButton(b))
        return down ? PressArrow(arrow) : ReleaseArrow(arrow);
    switch (b) {
    case kPadA:
        if (down)
            g_pad.aClicks = PointerScreen();
        if (g_pad.aClicks)
            w.Post(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0, CursorParam());
        else
            Key(VK_RETURN, down);
        break;
    case kPadB:
        w.Post(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, down ? 2 : 0, CursorParam());
        break;
    case kPadX: Key(VK_BACK, down); break;
    case kPadY:
    case kPadLeftShoulder: Key(VK_PRIOR, down); break;
    case kPadRightShoulder: Key(VK_NEXT, down); break;
    case kPadBack: Key(VK_ESCAPE, down); break;
    case kPadStart:
        w.Post(down ? WM_SYSKEYDOWN : WM_SYSKEYUP, VK_MENU, down ? kFirst : kRelease);
        break;
    default:
        break;   // the guide button and the stick clicks stand for nothing
    }
}

// The arrow the left stick points to, with the rest band of the arrow it already holds.
uint32_t StickArrow()
{
    int x = g_pad.axis[kPadLeftX], y = g_pad.axis[kPadLeftY];
    int limit = g_pad.stickKey ? kStickRelease : kStickPress;
    if (std::abs(x) < limit && std::abs(y) < limit)
        return 0;
    if (std::abs(x) >= std::abs(y))
        return x < 0 ? VK_LEFT : VK_RIGHT;
    return y < 0 ? VK_UP : VK_DOWN;
}

void Axis(int a, int value)
{
    if (a < 0 || a >= kPadAxes)
        return;
    g_pad.axis[a] = value;
    if (a == kPadLeftX || a == kPadLeftY) {
        uint32_t want = StickArrow();
        if (want != g_pad.stickKey) {
            if (g_pad.stickKey)
                ReleaseArrow(g_pad.stickKey);
            g_pad.stickKey = want;
            if (want)
                PressArrow(want);
        }
    } else if (a == kPadTriggerRight) {
        bool held = g_pad.ctrlHeld ? value >= kTriggerRelease : value >= kTriggerPress;
        if (held != g_pad.ctrlHeld) {
            g_pad.ctrlHeld = held;
            Key(VK_CONTROL, held);
        }
    }
}

double Deflection(int v)
{
    int m = std::abs(v);
    if (m <= kPointerDeadZone)
        return 0;
    double d = double(m - kPointerDeadZone) / double(32767 - kPointerDeadZone);
    d = std::min(d, 1.0) * std::min(d, 1.0);   // fine steps near the middle, speed at the edge
    return v < 0 ? -d : d;
}
}  // namespace

void OnPadMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    if (!CPlatform::Exists())
        return;
    if (msg == WM_APP_PAD_BUTTON)
        Button(static_cast<int>(wParam), lParam != 0);
    else if (msg == WM_APP_PAD_AXIS)
        Axis(static_cast<int>(wParam), static_cast<int>(lParam));
    else if (msg == WM_APP_PAD_LOST) {
        for (int b = 0; b < kPadButtons; ++b)
            Button(b, false);
        for (int a = 0; a < kPadAxes; ++a)
            Axis(a, 0);
    }
}

void PadTick(uint32_t now)
{
    uint32_t dt = g_pad.ticked ? now - g_pad.lastTick : 0;
    g_pad.ticked = true;
    g_pad.lastTick = now;
    if (g_pad.heldArrow && static_cast<int32_t>(now - g_pad.repeatAt) >= 0) {
        Win().Post(WM_KEYDOWN, g_pad.heldArrow, kRepeat);
        g_pad.repeatAt = now + kRepeatEvery;
    }
    // an idle frame loop wakes for the next repeat and while the stick steers the pointer
    if (g_pad.heldArrow)
        CPlatform::Get().WakeBy(g_pad.repeatAt);
    double dx = Deflection(g_pad.axis[kPadRightX]), dy = Deflection(g_pad.axis[kPadRightY]);
    if ((dx == 0 && dy == 0) || !PointerScreen()) {
        g_pad.pointing = false;
        return;
    }
    CWindow& w = Win();
    if (!g_pad.pointing) {
        int x = 0, y = 0;
        w.GetCursorPos(x, y);
        g_pad.px = x;
        g_pad.py = y;
        g_pad.pointing = true;
    }
    CPlatform::Get().WakeBy(now + kPointerWakeMs);
    double step = kPointerSpeed * std::min<uint32_t>(dt, 50) / 1000.0;
    int oldX = static_cast<int>(g_pad.px), oldY = static_cast<int>(g_pad.py);
    g_pad.px = std::clamp(g_pad.px + dx * step, 0.0, 639.0);
    g_pad.py = std::clamp(g_pad.py + dy * step, 0.0, 479.0);
    int x = static_cast<int>(g_pad.px), y = static_cast<int>(g_pad.py);
    if (x != oldX || y != oldY) {
        w.SetCursorPos(x, y);
        w.Post(WM_MOUSEMOVE, 0, MakeLParam(x, y));
    }
}

void ResetPad() { g_pad = PadState{}; }
