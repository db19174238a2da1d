// The story's input: clicks, the right button, the wheel and the keys while the script mode
// is active.
#include "base/StoryFlags.h"
#include "platform/Types.h"
#include "script/Script.h"

// Finishes a choice once a button or key has been released. A value of -1 means nothing was
// picked, and the question stays up. Any other value, 0 included, goes into register 0, the
// choices are hidden and kRun lets the story go on.
void CScript::_TakeChosenValue()
{
    int32_t v = _WinChosenValue();
    if (v != -1) {
        regs_[0] = v;
        _WinSetChoicesVisible(false);
        substate_ = kRun;
    }
}

void CScript::OnMouseMove(int x, int y)
{
    if (_UserHidWindow() || substate_ == kEnding || substate_ == kLoadFailed) {
        return;
    }
    _WinChoiceHover(x, y);
}

void CScript::OnLButtonDown(int x, int y)
{
    if (_UserHidWindow()) {
        return;
    }
    // The ending takes the press for itself, and its release arrives through OnLButtonUp. Without
    // an ending object the press is dropped.
    if (substate_ == kEnding) {
        if (ending_) {
            ending_->OnLButtonDown();
        }
        return;
    }
    if (substate_ == kRestore || substate_ == kLoadFailed) {
        return;
    }
    _WinChoicePress(x, y);
}

void CScript::OnLButtonUp(int x, int y)
{
    if (_UserHidWindow()) {
        return;
    }
    // The click that stops skipping or auto mode is used up by that and does not also turn the
    // page. During a choice both checks are passed over, so that the click reaches the choices.
    if (substate_ != kChoice) {
        if (_Skipping()) {
            _StopSkipping();
            return;
        }
        if (autoMode_) {
            _AutoOff();
            return;
        }
    }
    if (backlogOpen_) {
        OnWheelDown();
    }
    // A click ends this kind of wait and nothing more: the return keeps it from also stopping the
    // voice and finishing the page.
    if (waitKind_ == kClickableWait) {
        waitKind_ = kNoWait;
        substate_ = kRun;
        return;
    }
    switch (substate_) {
    case kChoice:
        if (_WinChoicesVisible()) {
            _WinChoiceRelease(x, y);
            _TakeChosenValue();
        }
        break;
    case kEnding:
        if (ending_) {
            ending_->OnLButtonUp();
        }
        break;
    case kMessage:
    case kRun:
        _WinChoiceRelease(x, y);
        _SndStopVoice();
        FinishPage();
        break;
    default:
        break;
    }
}

// Undoes one thing per press, in a fixed order: auto mode, then the backlog, then skipping. Only
// when none of them is active does it hide or show the window. OnKeyUp sends Escape here too.
void CScript::OnRButtonDown()
{
    if (autoMode_) {
        _AutoOff();
        return;
    }
    if (backlogOpen_) {
        _CloseBacklog();
        return;
    }
    if (substate_ != kChoice && _Skipping()) {
        // While control is held the skipping goes on, but the press is still used up and the
        // window stays as it is.
        if (!controlHeld) {
            _StopSkipping();
        }
        return;
    }
    // windowVisible_ flips only while windowShown_ is 1, so this button cannot bring up a window
    // the story does not show. Choices on screen follow the window.
    if (windowShown_ == 1) {
        windowVisible_ = windowVisible_ ? 0 : 1;
        _WinSetVisible(windowVisible_ != 0);
        if (substate_ == kChoice) {
            _WinSetChoicesVisible(windowVisible_ != 0);
        }
    } else if (substate_ == kChoice) {
        // With no window to follow, the choices flip by their own visibility.
        _WinSetChoicesVisible(!_WinChoicesVisible());
    }
    if (panelShown_ == 1) {
        // The panel copies the window when there is one, so the two cannot end up opposite: a
        // window going from 1 to 0 takes the panel to 0 whatever it was. Without a window the
        // panel flips by itself.
        panelVisible_ = (windowShown_ == 1) ? windowVisible_ : (panelVisible_ ? 0 : 1);
        _PanelSetVisible(panelVisible_ != 0);
    }
    _MarkAllDirty();
}

void CScript::_CloseBacklog()
{
    _WinBacklogRestore();
    backlogOpen_ = 0;
    if (backlogOpenedWindow_) {
        // the view was opened from the choices: they come back and the window is again as it
        // was (a question written above them stays; a window the story had hidden goes again)
        backlogOpenedWindow_ = 0;
        if (substate_ == kChoice) {
            _WinSetChoicesVisible(true);
        }
        windowShown_ = backlogWindowShown_;
        windowVisible_ = backlogWindowVisible_;
        _WinSetVisible(windowShown_ == 1 && windowVisible_ == 1);
    }
}

// Opens the backlog or goes one entry further back in it. PageUp comes here as well, while the up
// arrow does so only when the backlog is already open.
void CScript::OnWheelUp()
{
    if (backlogOpen_) {
        _WinBacklogBack();
        return;
    }
    if (autoMode_) {
        _AutoOff();
    }
    if (substate_ == kChoice) {
        if (_WinChoicesVisible() && _WinBacklogHasEntry()) {
            backlogOpen_ = 1;
            backlogOpenedWindow_ = 1;
            // Both flags must be kept before they are forced to 1 below, because _CloseBacklog
            // puts the window back from these copies.
            backlogWindowShown_ = windowShown_;
            backlogWindowVisible_ = windowVisible_;
            _WinSetChoicesVisible(false);
            _WinSetVisible(true);
            windowShown_ = windowVisible_ = 1;
            _WinBacklogBack();
        }
    } else if (windowVisible_ == 1 && textResult_ == 1 && _WinBacklogHasEntry()) {
        backlogOpen_ = 1;
        _WinBacklogBack();
    }
}

void CScript::OnWheelDown()
{
    // A 0 from the forward step means there is no later entry, and the view closes.
    if (backlogOpen_ && _WinBacklogForward() == 0) {
        _CloseBacklog();
    }
}

void CScript::OnKeyDown(int key)
{
    // The ending is asked before the hidden-window test, so its keys work whatever the window's
    // state.
    if (substate_ == kEnding) {
        if (ending_) {
            ending_->OnKeyDown(static_cast<uint32_t>(key));
        }
        return;
    }
    if (_UserHidWindow()) {
        return;
    }
    switch (key) {
    case VK_UP:
    case VK_DOWN:
        if (backlogOpen_) {
            key == VK_UP ? OnWheelUp() : OnWheelDown();
        } else if (substate_ == kChoice) {
            _WinChoiceKeyDown(key);
        }
        break;
    case VK_PRIOR:
        OnWheelUp();
        break;
    case VK_NEXT:
        OnWheelDown();
        break;
    case VK_RETURN:
        // Only the press half; the picked value is taken in OnKeyUp.
        if (substate_ == kChoice) {
            _WinChoiceKeyDown(key);
        }
        break;
    default:
        break;
    }
}

void CScript::OnKeyUp(int key)
{
    if (substate_ == kEnding) {
        if (ending_) {
            ending_->OnKeyUp(static_cast<uint32_t>(key));
        }
        return;
    }
    if (_UserHidWindow()) {
        // With the window hidden by the user, Escape is the one key that acts.
        if (key == VK_ESCAPE) {
            OnRButtonDown();
        }
        return;
    }
    // Space is not in this test, so it does not stop skipping here.
    if (substate_ != kChoice && _Skipping() && (key == VK_ESCAPE || key == VK_RETURN)) {
        _StopSkipping();
        return;
    }
    switch (key) {
    case VK_BACK:
        _ReplayVoice();
        break;
    case VK_RETURN:
    case VK_SPACE:
        if (substate_ != kChoice && autoMode_) {
            _AutoOff();
            return;
        }
        if (backlogOpen_) {
            OnWheelDown();
            return;
        }
        if (waitKind_ == kClickableWait) {
            waitKind_ = kNoWait;
            substate_ = kRun;
            return;
        }
        if (substate_ == kMessage) {
            _WinAdvanceText();
            _SndStopVoice();
            FinishPage();
        } else if (substate_ == kChoice && _WinChoicesVisible()) {
            // Space is passed on as Return, so both keys confirm a choice in the same way.
            _WinChoiceKeyUp(VK_RETURN);
            _TakeChosenValue();
        }
        break;
    case VK_ESCAPE:
        OnRButtonDown();
        break;
    case VK_INSERT:
        secondVoiceOn = true;
        _SndPlaySystemVoice("si0357");
        break;
    case VK_DELETE:
        secondVoiceOn = false;
        _SndPlaySystemVoice("si0033");
        break;
    case VK_F1:
    case VK_F2:
    case VK_F3:
    case VK_F4:
    case VK_F5:
        if (!backlogOpen_) {
            _SndPlaySe("se001");
            _StopSkipping();
            autoFlag = true;
            // The index runs from 0 for F1 to 4 for F5, so F3 gives 2. Skipping is stopped first,
            // so the two modes do not run together.
            autoSpeedIndex = key - VK_F1;
            SetAutoMode(1, autoSpeedIndex);
        }
        break;
    default:
        break;
    }
}
