// Plays a CInputScript into a window's queue as the clock reaches each action.
#pragma once

#include <cstdint>
#include <string>

#include "platform/InputScript.h"

class CWindow;
class CDisplayDevice;

class CScriptedInput {
public:
    enum End { Running, QuitCommand, ScriptEnded, Failed };

    CScriptedInput(CInputScript script, std::string outDir) : script_(std::move(script)), outDir_(std::move(outDir)) {}
    // Posts every action due at `elapsed` ms since the run started.
    void Pump(CWindow& window, CDisplayDevice& display, uint32_t elapsed);
    End State() const { return state_; }
    const std::string& Error() const { return error_; }
    bool Finished() const { return next_ >= script_.Actions().size(); }
    bool UsesPad() const { return script_.UsesPad(); }
    // Milliseconds from `elapsed` until the next action is due (0 when one is due now).
    uint32_t MsUntilNext(uint32_t elapsed) const
    {
        if (pendingPadUp_ >= 0)
            return 0;   // a pad button's release is due on the next pass
        if (Finished())
            return UINT32_MAX;
        uint32_t at = script_.Actions()[next_].at;
        return at > elapsed ? at - elapsed : 0;
    }

private:
    // Posts the action's messages; false when it posted none.
    bool Run(const CInputAction& a, CWindow& window, CDisplayDevice& display);
    CInputScript script_;
    std::string outDir_;
    size_t next_ = 0;
    End state_ = Running;
    std::string error_;
    int lastX_ = 0, lastY_ = 0;
    bool altHeld_ = false;
    int pendingPadUp_ = -1;
};
