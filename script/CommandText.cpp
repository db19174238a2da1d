// Message window commands (category 2) and status panel commands (category 200).
#include <cstring>

#include "script/Script.h"
#include "script/ScriptFormat.h"
#include "script/ScriptState.h"

// Carries out the script's commands for the message window and the status panel. Text and choices
// put the script into a waiting substate, which CScript::Update then works through frame by frame.
// A new page records where a load resumes and takes a snapshot; pageMode_ 2 tells the next text
// command to do both again, and 1 marks a page that already has text. Panel commands change the
// panel and note its state in members as well.
void CScript::_NewPage()
{
    // TakeSnapshot stores pageFontIndex_, so it must be set before that call.
    pageFontIndex_ = _WinFontIndex();
    _WinNewPage();
    _WinSetVoiceName(nullptr);
    _SndStopVoice();
    MarkRead();
    resumePos_ = static_cast<int32_t>(pc_ + sct::kCommandBytes);
    _RecordResumeBlock();
    TakeSnapshot();
    pageMode_ = 2;
}

void CScript::_RecordResumeBlock()
{
    // Clearing first and copying one byte less than the size keeps the last byte zero. With an
    // empty call stack the name is left empty.
    std::memset(resumeBlock_, 0, sizeof resumeBlock_);
    if (CallFrame* tail = frames_.Tail()) {
        std::memcpy(resumeBlock_, tail->name, sizeof resumeBlock_ - 1);
    }
}

void CScript::_CmdText(int32_t sub)
{
    const char* text = nullptr;
    char* dst = nullptr;
    uint32_t capacity = 0;
    int32_t a = 0, g = 0, b = 0;
    switch (sub) {
    case sct::kCmdText:
        if (!_ArgStr(1, text)) {
            break;
        }
        // From the next frame on, Update ticks the text instead of running commands, as long as
        // the window is shown.
        substate_ = kMessage;
        _WinShowText(text);
        // the first text of a fresh script starts a page as well: a save on it must not
        // store the empty snapshot
        if (pageMode_ == 2 || (pageMode_ == 0 && !snapshotTaken_)) {
            // After _NewPage this replaces the resume point set there, and the second snapshot
            // takes in what commands between the page and its first text changed, such as
            // registers. Later texts on the page find pageMode_ 1 and leave both alone.
            resumePos_ = static_cast<int32_t>(pc_) - 1;
            _RecordResumeBlock();
            pageFontIndex_ = _WinFontIndex();
            TakeSnapshot();
        }
        pageMode_ = 1;
        break;
    case sct::kCmdNewPage:
        _NewPage();
        break;
    case sct::kCmdAddChoice:
        if (_ArgStr(1, text) && _ArgInt(2, a)) {
            _WinAddChoice(text, a);
        }
        break;
    case sct::kCmdShowChoices:
        // Update runs no commands in this substate, so the script stands still until the substate
        // is changed.
        substate_ = kChoice;
        _WinShowChoices();
        _MarkAllDirty();
        break;
    case sct::kCmdShowName:
        if (_ArgStr(1, text)) {
            _WinClearName();
            _WinShowName(text);
        }
        break;
    case sct::kCmdClearName:
        _WinClearName();
        break;
    case sct::kCmdNewPageClearName:
        _NewPage();
        _WinClearName();
        break;
    case sct::kCmdShowWindow:
        _WinSetVisible(true);
        windowShown_ = windowVisible_ = 1;
        break;
    case sct::kCmdHideWindow:
        _WinSetVisible(false);
        windowShown_ = windowVisible_ = 0;
        break;
    case sct::kCmdSelectFont:
        if (_ArgInt(1, a)) {
            _WinSelectFont(a);
        }
        break;
    case sct::kCmdTextColor:
    case sct::kCmdShadowColor:
        if (_ArgInt(1, a) && _ArgInt(2, g) && _ArgInt(3, b)) {
            _WinSetColour(sub == sct::kCmdTextColor ? 0 : 2, a, g, b);
        }
        break;
    case sct::kCmdHeroName:
        if (_ArgBuf(1, dst, capacity) && _ArgInt(2, a)) {
            const char* name = _SaveHeroName(a == 0);
            size_t n = name ? std::strlen(name) : 0;
            // One byte is kept for the NUL: a capacity of 8 cuts a 10-byte name to 7. A null name
            // counts as length 0 and leaves an empty string.
            if (n > capacity - 1) {
                n = capacity - 1;
            }
            if (n) {
                std::memmove(dst, name, n);
            }
            dst[n] = 0;
        }
        break;
    default:
        break;
    }
}

void CScript::_CmdPanel(int32_t sub)
{
    int32_t v = 0;
    switch (sub) {
    case 0:
        _PanelSetVisible(true);
        panelShown_ = panelVisible_ = 1;
        break;
    case 1:
        _PanelSetVisible(false);
        panelShown_ = panelVisible_ = 0;
        break;
    case 2:
        if (!_ArgInt(1, v)) {
            break;
        }
        if (v >= 0 && v <= 6) {
            // The two tables hold the digits of one number, running from 25 for v = 0 to 31 for v
            // = 6; v = 5 gives 3 and 0.
            static constexpr uint8_t kTens[7] = {2, 2, 2, 2, 2, 3, 3};
            static constexpr uint8_t kUnits[7] = {5, 6, 7, 8, 9, 0, 1};
            _PanelSelectDay(v);
            liveState_[state::kGameDayTens] = kTens[v];
            liveState_[state::kGameDayUnits] = kUnits[v];
            liveState_[state::kGameDayIndex] = static_cast<uint8_t>(v);
        } else if (v == 255) {
            // 255 clears the digits and is stored as the index without selecting a day on the
            // panel. Other values outside 0..6 change nothing.
            liveState_[state::kGameDayTens] = 0;
            liveState_[state::kGameDayUnits] = 0;
            liveState_[state::kGameDayIndex] = 255;
        }
        break;
    case 3:
        if (_ArgInt(1, v)) {
            liveState_[state::kGaugeFrame] = static_cast<uint8_t>(v);
            _PanelSelectGauge(v);
        }
        break;
    default:
        break;
    }
}
