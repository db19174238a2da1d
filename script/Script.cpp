// CScript's life and its frame: creation and teardown, the per-frame update with its
// substates and waits, page completion, auto mode, error recovery and the save snapshot.
#include "script/Script.h"

#include <algorithm>
#include <cstring>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "platform/Platform.h"
#include "script/ScriptState.h"
#include "script/ScriptText.h"

namespace {

// Drives a running story from creation to teardown. Update is called once a frame: it deals with a
// restore, a finished story and waits first, then with the current substate, and only when nothing
// holds the story does it run instructions and at most one command. Commands steer later frames
// through shared members such as substate_, waitKind_ and textResult_. TakeSnapshot copies the
// state of a page as it begins, so that a save made later on that page can store it.
ScriptEndingFactory g_endingFactory = nullptr;

// Indexed by autoSpeed_; a speed outside 0..4 uses the first and longest delay.
constexpr uint32_t kAutoPageDelay[5] = {1400, 1200, 1100, 1000, 800};

uint32_t Now() { return CPlatform::Exists() ? CPlatform::Get().Ticks() : 0; }

}  // namespace

int32_t g_sceneReplayValue = 0;

// The factory is used by _StartEnding. Without one, the ending substate has nothing to show and
// the next Update goes on with the script.
void SetScriptEndingFactory(ScriptEndingFactory factory) { g_endingFactory = factory; }

// Instances are numbered from 1, which leaves 0 free for CRollback to mean that no story has been
// seen.
CScript::CScript()
{
    static uint64_t made = 0;
    instance_ = ++made;
    secondVoiceOn = true;
    autoTextEnd = 0;
    autoVoiceEnd = 0;
    _HostCreate();
    _MarkAllDirty();
}

// Auto mode and skipping are ended and the ending released while the host side still exists; block
// code and call frames go last.
CScript::~CScript()
{
    if (autoMode_) {
        SetAutoMode(0, 0);
    }
    StopSkipping();
    ending_.reset();
    _HostDestroy();
    for (auto& b : blocks_) {
        b->FreeCode();
    }
    frames_.Clear();
}

bool CScript::_Skipping() const { return IsSkipping(); }

void CScript::_StopSkipping() { StopSkipping(); }

void CScript::_AutoOff()
{
    autoFlag = false;
    SetAutoMode(0, 0);
}

void CScript::_MarkAllDirty()
{
    dirtyValid_ = true;
    dirtyLeft_ = dirtyTop_ = 0;
    dirtyRight_ = 640;
    dirtyBottom_ = 480;
}

// Returns 5 after a restore, otherwise result_. The order of the early returns matters, as each
// one keeps everything below it from running.
int CScript::Update()
{
    if (substate_ == kRestore) {
        _ApplyRestoredState();
        return 5;
    }
    // Result 3 is final: from then on no wait, text or command is processed.
    if (result_ == 3) {
        return 3;
    }
    if (!backlogOpen_) {
        _WinTickIcon();
    }
    // Nothing advances while the window is hidden by the user. waitUntil_ is a fixed point in
    // time, though, so a wait may run out meanwhile and then ends on the first pass after.
    if (_UserHidWindow()) {
        return result_;
    }
    // The range test depends on the order of the wait kinds in their enum. Skipping ends such a
    // wait at once, and the script goes on in the same pass.
    if (waitKind_ >= kTimedWait && waitKind_ <= kClickableWait) {
        if (!_Skipping() && Now() < waitUntil_) {
            if (CPlatform::Exists()) {
                CPlatform::Get().WakeBy(waitUntil_);   // an idle frame loop wakes when it ends
            }
            return result_;
        }
        waitKind_ = kNoWait;
        substate_ = kRun;
    }
    switch (substate_) {
    case kMessage:
        // With the window not shown the text is not ticked, and the script runs on instead of
        // waiting for it.
        if (windowShown_ != 1) {
            break;
        }
        if (backlogOpen_) {
            return result_;
        }
        textResult_ = _WinTickText();
        switch (textResult_) {
        case 0:
            substate_ = kRun;
            break;
        case 1:
            if (skipRead && IsRead() == 1) {
                _WinAdvanceText();
            }
            finishPage_ = 0;
            if (autoMode_) {
                uint32_t now = Now();
                // Zero means that no deadline is set yet. The first pass on a finished page sets
                // it: at tick 5000 with speed 2 it becomes 6100. The page turns once the text and
                // voice times have all passed, and they are then zeroed for the next page.
                if (autoTextEnd == 0) {
                    autoTextEnd = now + kAutoPageDelay[(autoSpeed_ >= 0 && autoSpeed_ < 5) ? autoSpeed_ : 0];
                } else if (now >= autoTextStart && now >= autoTextEnd && now >= autoVoiceEnd) {
                    _WinAdvanceText();
                    autoTextStart = autoTextEnd = autoVoiceEnd = 0;
                }
                if (autoTextEnd != 0 && autoVoiceEnd != 0xFFFFFFFFu && CPlatform::Exists()) {
                    // an idle frame loop wakes when the page may turn (a voice still speaking
                    // wakes it itself when it ends)
                    CPlatform::Get().WakeBy(std::max({autoTextStart, autoTextEnd, autoVoiceEnd}));
                }
            }
            return result_;
        case 2:
            // The request stays set until the text reports 1, so a page that one tick does not
            // complete is hurried again on the next pass.
            if (finishPage_ == 1) {
                FinishPage();
            }
            if (skipRead) {
                IsRead();
            }
            return result_;
        default:
            return result_;
        }
        break;
    case kChoice:
        return result_;
    case kEnding:
        // A true result keeps the ending on screen. Once it is over, or if there is none, the
        // whole frame is redrawn and the script continues in this same pass.
        if (ending_ && ending_->Update()) {
            return result_;
        }
        _HostFrameDirtyAll();
        ending_.reset();
        substate_ = kRun;
        break;
    case kRun:
        break;
    default:
        return result_;
    }
    if (RunInstructions()) {
        ExecuteCommand();
    }
    if (CPlatform::Exists()) {
        CPlatform::Get().WakeBy(Now());   // a pass that ran the story is not quiet: the next one comes at once
    }
    return result_;
}

// Completes the text by ticking it once with the text speed set to 1 for that call, then puts the
// player's setting back. It does nothing unless the last tick gave 2.
void CScript::FinishPage()
{
    if (textResult_ != 2) {
        return;
    }
    finishPage_ = 1;
    int saved = g_config ? g_config->textSpeed : 0;
    if (g_config) {
        g_config->textSpeed = 1;
    }
    textResult_ = _WinTickText();
    if (g_config) {
        g_config->textSpeed = saved;
    }
}

void CScript::SetAutoMode(int on, int speed)
{
    autoMode_ = on;
    autoSpeed_ = speed;
    _WinSetAutoText(on, speed);
}

// Clears the screen of script layers and the window but does not stop the script, so callers have
// to return by themselves after it.
void CScript::ScriptError()
{
    _DestroyScriptLayers();
    _WinSetVisible(false);
    windowShown_ = 0;
}

bool CScript::CanSave() const
{
    return substate_ == kChoice || textResult_ == 1 || textResult_ == 2 || textResult_ == 3;
}

void CScript::FlushDirty()
{
    if (dirtyValid_) {
        _HostFrameDirty(dirtyLeft_, dirtyTop_, dirtyRight_, dirtyBottom_);
        dirtyValid_ = false;
    }
    _HostFlushOwned();
}

void CScript::SetResumeBlock(const char* name)
{
    std::memset(resumeBlock_, 0, sizeof resumeBlock_);
    if (name) {
        std::memcpy(resumeBlock_, name, strnlen(name, sizeof resumeBlock_ - 1));
    }
}

// The raised serial is how CRollback notices a new page. Callers must set pageFontIndex_,
// resumePos_ and the resume block themselves; only the first of these is copied here.
void CScript::TakeSnapshot()
{
    ++pageSerial_;
    snapshotTaken_ = true;
    uint8_t* s = snapState_;
    auto put32 = [](uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); };   // little-endian hosts only
    std::memset(s + state::kName, 0, state::kNameWidth);
    std::memset(s + state::kVoice, 0, state::kNameWidth);
    _WinNameAndVoice(reinterpret_cast<char*>(s + state::kName), reinterpret_cast<char*>(s + state::kVoice),
                     state::kNameWidth);
    _SndSnapshotNames(reinterpret_cast<char*>(s + state::kMusic), reinterpret_cast<char*>(s + state::kLoopSe1),
                      reinterpret_cast<char*>(s + state::kLoopSe2), state::kNameWidth);
    s[state::kWindowShown] = windowShown_;
    s[state::kPanelShown] = panelShown_;
    put32(s + state::kTransitionKind, _ScrTransitionKind());
    for (int i = 0; i < 16; ++i) {
        put32(s + state::kRegisters + 4 * i, regs_[i]);
    }
    _ScrSnapshotSlots(s);
    put32(s + state::kFontIndex, pageFontIndex_);
    _WinColours(s + state::kTextColour, s + state::kNameColour);
    if (global_ && globalSnap_) {
        std::memcpy(globalSnap_.get(), global_.get(), globalSize_);
    }
    if (blockSnap_ && code_) {
        // The smaller size limits the copy: with a 100-byte buffer and 80 bytes of code, 80 are
        // copied and the rest keeps its old content.
        std::memcpy(blockSnap_.get(), code_, blockSnapSize_ < codeSize_ ? blockSnapSize_ : codeSize_);
    }
}

// An ending that already exists is kept, not created anew.
void CScript::_StartEnding()
{
    if (!ending_ && g_endingFactory) {
        ending_ = g_endingFactory();
    }
    substate_ = kEnding;
}
