// Mode 6 and the story's ending state: the staff roll. Nine pictures replace one another on
// layer 0 of the compositor every twelve seconds while the ending music plays once; a click,
// Enter or space cuts the roll short with a fade of the music.
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/StoryFlags.h"
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "screens/Overlays.h"
#include "script/Script.h"
#include "sound/SoundManager.h"

namespace {

constexpr int kRollRows = 10;
constexpr int kEndRow = 9;
constexpr uint32_t kRowTime = 12000;
constexpr uint32_t kEndTime = 112000;
constexpr int kKeyEnter = 13;
constexpr int kKeySpace = 32;

uint32_t Now() { return CPlatform::Get().Ticks(); }

// Shows `name` on layer 0, creating the layer when the slot is empty.
void ShowOnLayer0(const char* name)
{
    if (!g_screen)
        return;
    if (g_screen->layers[0])
        g_screen->ChangeLayer(0, name, 1, 0, 0, 0, -1, -1, -1, -1);
    else
        g_screen->CreateLayer(0, name, 1, 0, 0, 0);
}

// The roll as the story runs it (command StaffRoll): the same object behind the story's
// ending interface.
class CStoryEndingRoll : public CScriptEnding {
public:
    bool Update() override { return roll_.Update() != 0; }
    void OnLButtonDown() override { roll_.OnLButtonDown(0, 0); }
    void OnLButtonUp() override { roll_.OnLButtonUp(0, 0); }
    void OnKeyDown(uint32_t key) override { roll_.OnKeyDown(int(key)); }
    void OnKeyUp(uint32_t key) override { roll_.OnKeyUp(int(key)); }

private:
    CEnding roll_;
};

std::unique_ptr<CScriptEnding> MakeStoryEndingRoll() { return std::make_unique<CStoryEndingRoll>(); }

struct CEndingRegistrar {
    CEndingRegistrar() { SetScriptEndingFactory(&MakeStoryEndingRoll); }
} g_endingRegistrar;

}  // namespace

CEnding::CEnding()
{
    StopSkipping();
    if (g_screen)
        g_screen->transitionsEnabled = 1;
    if (g_soundManager)
        g_soundManager->PlayBgm("bgm00", 0);
    CPlatform::Get().Sleep(1);
    step = -1;
    skipPressed = 0;
    startTime = deadline = Now();
}

CEnding::~CEnding()
{
    if (g_screen)
        g_screen->transitionsEnabled = (g_config && g_config->effects == 1) ? 1 : 0;
    if (g_soundManager)
        g_soundManager->StopBgm();
}

int CEnding::Update()
{
    if (Now() < deadline) {
        CPlatform::Get().WakeBy(deadline);   // an idle frame loop wakes for the next picture
        return 1;
    }
    return Advance() ? 1 : 0;
}

bool CEnding::Advance()
{
    if (step >= kRollRows)
        return false;
    step += 1;
    if (step >= kRollRows)
        return false;
    if (step == kEndRow) {
        deadline = startTime + kEndTime;
        return true;
    }
    char name[16];
    std::snprintf(name, sizeof name, "ed%03d", step);
    if (g_screen) {
        g_screen->SetTransitionKind(1);
        g_screen->SetNextTransitionParams(0, 0, 20, 4);
    }
    ShowOnLayer0(name);
    deadline = startTime + kRowTime * uint32_t(step + 1);
    return true;
}

void CEnding::_Skip()
{
    if (finishing || !skipPressed)
        return;
    skipPressed = 0;
    const char* shown = (g_screen && g_screen->layers[0]) ? g_screen->layers[0]->Name() : nullptr;
    bool lastShowing = shown && std::strcmp(shown, "ed008") == 0;
    step = 8;
    Advance();
    if (g_soundManager)
        g_soundManager->FadeOutBgm(7);
    finishing = 1;
    deadline = Now() + (lastShowing ? 50 : 1500);
}

void CEnding::OnLButtonDown(int, int)
{
    if (!finishing)
        skipPressed = 1;
}

void CEnding::OnLButtonUp(int, int) { _Skip(); }

void CEnding::OnKeyDown(int key)
{
    if (!finishing && (key == kKeyEnter || key == kKeySpace))
        skipPressed = 1;
}

void CEnding::OnKeyUp(int) { _Skip(); }

void CEnding::FlushDirty()
{
    Rect r;
    if (dirty.Get(&r))
        MarkFrameDirty(&r);
    dirty.Add(nullptr);
}
