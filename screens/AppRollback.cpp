// Rollback on the story's pages: Left goes back a page, Right forward again over the pages
// gone back over. A page is restored as a load of a save made on it restores it, into a fresh
// story object, without the load's fades: the player pages through quickly.
#include <cstring>
#include <string>

#include "config/Config.h"
#include "graphics/Screen.h"
#include "platform/Types.h"
#include "screens/App.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "script/ScriptSave.h"
#include "script/ScriptState.h"
#include "sound/SoundManager.h"
#include "text/MessageWindow.h"
#include "base/StoryFlags.h"

CScript** CApp::_RollbackStory(const char** file)
{
    const char* f = nullptr;
    CScript** s = nullptr;
    if (mode == kModeStory && story) {
        s = &story;
        f = "main.sct";
    } else if (mode == kModeExtras && extras && extras->IsPlayingScene() && extras->sceneScript) {
        // a replayed scene rolls back within itself
        s = &extras->sceneScript;
        f = "scene.sct";
    }
    if (file)
        *file = f;
    return s;
}

void CApp::_ObserveRollback()
{
    CScript** s = _RollbackStory(nullptr);
    if (s && !(*s)->Ended())
        rollback.Observe(**s);
    else if (!s)
        rollback.Clear();
}

bool CApp::RollbackKey(int key)
{
    if (key != VK_LEFT && key != VK_RIGHT)
        return false;
    CScript** slot = _RollbackStory(nullptr);
    if (!slot)
        return false;
    CScript& s = **slot;
    int sub = s.Substate();
    if (sub == CScript::kEnding)
        return false;   // the staff roll inside the story has its own keys
    if (s.Ended() || sub == CScript::kRestore || sub == CScript::kLoadFailed ||
        (s.WindowShown() && !s.WindowVisible()))
        return true;
    _StopSkipping();
    if (autoFlag || s.AutoMode())
        _AutoOff();
    int page = -1;
    if (s.BacklogOpen()) {
        if (key == VK_LEFT && s.MessageWindow())
            page = rollback.BacklogPage(s, s.MessageWindow()->browseDepth);
    } else if (s.CanSave()) {
        page = key == VK_LEFT ? rollback.Back(s) : rollback.Forward(s);
    }
    if (page >= 0)
        _RollTo(page);
    return true;
}

void CApp::_RollTo(int page)
{
    const char* file = nullptr;
    CScript** slot = _RollbackStory(&file);
    if (!slot)
        return;
    const CRollback::Page& p = rollback.At(page);
    if (g_soundManager) {
        // what the page's own sounds are, the restore starts; music that goes on plays on
        g_soundManager->StopVoice();
        g_soundManager->StopSe(nullptr);
        std::string music(reinterpret_cast<const char*>(p.state.data() + state::kMusic),
                          strnlen(reinterpret_cast<const char*>(p.state.data() + state::kMusic), state::kNameWidth));
        const char* now = g_soundManager->GetBgmName();
        if (!now || music != now)
            g_soundManager->StopBgm();
    }
    delete *slot;
    *slot = new CScript();
    CScript& s = **slot;
    bool story = slot == &this->story;
    if (!s.OpenScript(g_config ? g_config->DataFile(file) : file)) {
        ReportScriptLoadFailed(s);
        rollback.Clear();
        return;
    }
    if (story)
        _ApplyBalance();
    if (!RestoreScriptRecords(s, p.state, p.script)) {
        ReportScriptLoadFailed(s);
        rollback.Clear();
        return;
    }
    rollback.Restored(s, page);
    if (g_screen)
        g_screen->EndFade();
    MarkFrameDirty(&kFullFrame);
    dirty.Add(&kFullFrame);
    menuLastHover = menuLastPressed = -1;
}
