// A script of timed input for scripted runs: "wait MS", "click X Y", "key NAME", "shot F.png",
// "pad BUTTON", "padaxis AXIS VALUE" ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CInputAction {
    enum Kind { Move, Click, RClick, Press, Release, Key, KeyDown, KeyUp, WheelUp, WheelDown, Shot, Quit,
                ImeCompose, ImeCommit, ImeClear, ScreenToggle, FocusLose, FocusGain, Pad, PadDown, PadUp, PadAxis };
    Kind kind = Move;
    uint32_t at = 0;         // script time in ms (sum of the waits before it)
    int x = 0, y = 0;
    uint32_t key = 0;        // virtual-key code; for the pad, its button or axis
    int value = 0;           // pad axis value
    std::string text;        // shot file name, or IME text (UTF-8)
    int line = 0;
};

class CInputScript {
public:
    // Parses the script; false with "file:line: message" in *error for a bad line.
    bool Parse(const std::string& text, const std::string& fileName, std::string* error);
    bool Load(const std::string& path, std::string* error);
    const std::vector<CInputAction>& Actions() const { return actions_; }
    bool UsesPad() const;

    // Maps a key name ("enter", "f1", "a" ...) to its virtual-key code, 0 when unknown.
    static uint32_t KeyCode(const std::string& name);

private:
    std::vector<CInputAction> actions_;
};
