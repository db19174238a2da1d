// Mode 1: the logo pictures, or at once the opening movie when the settings ask for it.
#include "config/Config.h"
#include "graphics/Screen.h"
#include "graphics/Sprite.h"
#include "platform/Platform.h"
#include "screens/App.h"
#include "screens/Overlays.h"

// Steps a timer-driven sequence on layer 0, which the constructor fills with a blank 640x480
// sprite. An Update before the deadline only asks for a wake-up; a later one changes the picture,
// advances step and sets the next deadline. After the last wait it hands over to the title.
CLogo::CLogo()
{
    if (g_screen) {
        CSprite* blank = NewSprite(0);
        blank->CreateBlank(Size{640, 480}, 0);
        FillSurface(blank->GetSurface(), nullptr, 0);
        blank->visible = 1;
        DeleteSprite(g_screen->layers[0]);
        g_screen->layers[0] = blank;
        g_screen->transitionsEnabled = 1;
    }
}

CLogo::~CLogo()
{
    // The constructor forced transitions on for the logos; here the flag goes back to the setting,
    // and to off when there is no configuration.
    if (g_screen)
        g_screen->transitionsEnabled = g_config && g_config->effects == 1;
}

int CLogo::Update()
{
    uint32_t now = CPlatform::Get().Ticks();
    if (now < deadline) {
        CPlatform::Get().WakeBy(deadline);   // an idle frame loop wakes for the next step
        return kModeLogo;
    }
    // The deadline starts at 0, so step 0 runs without waiting; the waits then add up to 1000 +
    // 2700 + 2000 = 5700 ms.
    switch (step) {
    case 0:
        if (g_config && g_config->movie == 1)
            return kModeMovie;
        if (g_screen) {
            g_screen->SetTransitionKind(0);
            g_screen->ChangeLayer(0, "sg000", 1, 0, 0, 0, -1, -1, -1, -1);
        }
        step = 1;
        deadline = now + 1000;
        return kModeLogo;
    case 1:
        if (g_screen) {
            g_screen->SetNextTransitionParams(0, 0, 25, 4);
            g_screen->SetTransitionKind(1);
            g_screen->ChangeLayer(0, "sg002", 1, 0, 0, 0, -1, -1, -1, -1);
        }
        step = 2;
        deadline = now + 2700;
        return kModeLogo;
    case 2:
        if (g_screen)
            g_screen->ChangeLayer(0, "sg000", 1, 0, 0, 0, -1, -1, -1, -1);
        step = 3;
        deadline = now + 2000;
        return kModeLogo;
    default:
        if (g_screen)
            g_screen->SetTransitionKind(0);
        return kModeTitle;
    }
}
