/*
 * Feeds timed script actions into a window, at most one message-posting action per Pump call. Pump
 * is called again and again with the elapsed time and walks the list with next_; Run turns an
 * action into messages, controller calls or a PNG of the presented frame, and its result tells
 * Pump whether to stop for this pass. Once state_ leaves Running, by a quit action, a failed
 * capture or the end of the list, no further action is run.
 */
#include "platform/ScriptedInput.h"

#include <cstdio>

#include "platform/Encoding.h"
#include "platform/Platform.h"
#include "platform/Png.h"

void CScriptedInput::Pump(CWindow& window, CDisplayDevice& display, uint32_t elapsed)
{
    const auto& acts = script_.Actions();
    // a button's release comes a pass after its press, so that a controller sees both
    if (pendingPadUp_ >= 0) {
        // This takes the whole pass, so actions already due, and the close at the script's end,
        // wait for the next one.
        window.PadButton(pendingPadUp_, false);
        pendingPadUp_ = -1;
        return;
    }
    // one action's messages at a time: the window is pumped again only when they have been
    // handled, so the cursor position a handler reads is the one of its own message
    while (next_ < acts.size() && acts[next_].at <= elapsed && state_ == Running)
        if (Run(acts[next_++], window, display))
            return;
    // Reached only in a pass that posted no action, so the last action's messages are handled
    // before the close. Changing state_ keeps WM_CLOSE from being posted again.
    if (next_ >= acts.size() && state_ == Running) {
        state_ = ScriptEnded;
        window.Post(WM_CLOSE, 0, 1);
    }
}

bool CScriptedInput::Run(const CInputAction& a, CWindow& w, CDisplayDevice& display)
{
    // Building the lParam also moves the cursor, so handlers that ask for the position agree with
    // the message. The point is kept for wheel actions, which use the last one.
    auto pos = [&](int x, int y) {
        lastX_ = x;
        lastY_ = y;
        w.SetCursorPos(x, y);
        return MakeLParam(x, y);
    };
    // keys pressed while Alt is held are system keys, as the window system sends them
    if (a.kind == CInputAction::KeyDown && a.key == VK_MENU)
        altHeld_ = true;
    else if (a.kind == CInputAction::KeyUp && a.key == VK_MENU)
        altHeld_ = false;
    // Alt's own release has just cleared altHeld_, so the key is tested as well to make that
    // message a system key too.
    bool sys = a.key == VK_MENU || altHeld_;
    switch (a.kind) {
    case CInputAction::Move:
        w.Post(WM_MOUSEMOVE, 0, pos(a.x, a.y));
        break;
    case CInputAction::Click:
        w.Post(WM_MOUSEMOVE, 0, pos(a.x, a.y));
        w.Post(WM_LBUTTONDOWN, 1, pos(a.x, a.y));
        w.Post(WM_LBUTTONUP, 0, pos(a.x, a.y));
        break;
    case CInputAction::RClick:
        w.Post(WM_MOUSEMOVE, 0, pos(a.x, a.y));
        w.Post(WM_RBUTTONDOWN, 2, pos(a.x, a.y));
        w.Post(WM_RBUTTONUP, 0, pos(a.x, a.y));
        break;
    case CInputAction::Press:
        w.Post(WM_MOUSEMOVE, 0, pos(a.x, a.y));
        w.Post(WM_LBUTTONDOWN, 1, pos(a.x, a.y));
        break;
    case CInputAction::Release:
        w.Post(WM_MOUSEMOVE, 0, pos(a.x, a.y));
        w.Post(WM_LBUTTONUP, 0, pos(a.x, a.y));
        break;
    case CInputAction::Key:
        w.Post(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, a.key, 1);
        // In a key-up's lParam, bits 31 and 30 say that the key is being released and was down
        // before; the low word is the repeat count, 1.
        w.Post(sys ? WM_SYSKEYUP : WM_KEYUP, a.key, static_cast<intptr_t>(0xC0000001u));
        break;
    case CInputAction::KeyDown:
        w.Post(sys ? WM_SYSKEYDOWN : WM_KEYDOWN, a.key, 1);
        break;
    case CInputAction::KeyUp:
        w.Post(sys ? WM_SYSKEYUP : WM_KEYUP, a.key, static_cast<intptr_t>(0xC0000001u));
        break;
    case CInputAction::WheelUp:
        w.Post(WM_MOUSEWHEEL, static_cast<uintptr_t>(120) << 16, MakeLParam(lastX_, lastY_));
        break;
    case CInputAction::WheelDown:
        // The wheel delta sits in the high word. Going through uint16_t turns -120 into 0xFF88,
        // giving 0xFF880000 without sign bits spilling above bit 31.
        w.Post(WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(-120)) << 16, MakeLParam(lastX_, lastY_));
        break;
    case CInputAction::Shot: {
        // a capture posts nothing
        std::string path = outDir_.empty() ? a.text : outDir_ + "/" + a.text;
        // Before the first Present there is no frame, so a 640x480 surface made here is written
        // instead.
        const CPixelSurface* f = display.Presented();
        std::string err;
        if (!f) {
            CPixelSurface black(640, 480, CPixelFormat::FromDepth(32));
            std::vector<uint8_t> rgb = SurfaceToRgb(black);
            WritePngRgb(path, 640, 480, rgb.data(), &err);
        } else {
            std::vector<uint8_t> rgb = SurfaceToRgb(*f);
            if (!WritePngRgb(path, f->Width(), f->Height(), rgb.data(), &err)) {
                // A presented frame that cannot be saved ends the run, with the reason left in
                // Error().
                state_ = Failed;
                error_ = err;
                w.Post(WM_CLOSE, 0, 1);
                return true;
            }
        }
        return false;
    }
    case CInputAction::ScreenToggle:
        // the request the settings screen sends after a change of the screen mode
        w.Post(WM_APP_TOGGLE_SCREEN, VK_RETURN, 0);
        break;
    case CInputAction::FocusLose:
    case CInputAction::FocusGain:
        // another window took the keyboard (keys held now never send their key-up here), or gave it back
        if (a.kind == CInputAction::FocusLose)
            altHeld_ = false;
        // Since losing focus cleared altHeld_, later keys go out as ordinary ones until Alt is
        // pressed again.
        w.Post(WM_ACTIVATEAPP, a.kind == CInputAction::FocusGain ? 1 : 0);
        break;
    case CInputAction::Pad:
        w.PadButton(static_cast<int>(a.key), true);
        // Only the press is sent now; the next Pump sends the release.
        pendingPadUp_ = static_cast<int>(a.key);
        break;
    case CInputAction::PadDown:
    case CInputAction::PadUp:
        w.PadButton(static_cast<int>(a.key), a.kind == CInputAction::PadDown);
        break;
    case CInputAction::PadAxis:
        w.PadAxis(static_cast<int>(a.key), a.value);
        break;
    case CInputAction::Quit:
        state_ = QuitCommand;
        w.Post(WM_CLOSE, 0, 1);
        break;
    case CInputAction::ImeCompose:
        w.compositionText = Utf8ToSjis(a.text);
        // Positions count Shift-JIS bytes, not characters: two double-byte characters put the
        // cursor at 4 and the clause at 0 to 4.
        w.compositionCursor = static_cast<int>(w.compositionText.size());
        w.compositionClauseStart = 0;
        w.compositionClauseEnd = static_cast<int>(w.compositionText.size());
        // The text is stored even while text input is off, but no message announces it, and false
        // lets Pump go on to the next due action.
        if (!w.TextInputEnabled())
            return false;
        w.Post(WM_IME_STARTCOMPOSITION);
        w.Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
        break;
    case CInputAction::ImeCommit:
        w.resultText = Utf8ToSjis(a.text);
        w.compositionText.clear();
        if (!w.TextInputEnabled())
            return false;
        // The composition is already empty and resultText filled when the handler gets this
        // message.
        w.Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        w.Post(WM_IME_ENDCOMPOSITION);
        break;
    case CInputAction::ImeClear:
        w.compositionText.clear();
        if (!w.TextInputEnabled())
            return false;
        // Announcing a composition string that is now empty lets the handler drop the text it
        // shows before the composition ends.
        w.Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
        w.Post(WM_IME_ENDCOMPOSITION);
        break;
    }
    return true;
}
