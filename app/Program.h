// The program: start-up, the frame loop and shutdown, on whatever platform is installed.
#pragma once

#include <cstdint>

#include "base/Program.h"
#include "config/GameManifest.h"

class CFileSystem;

// Runs the game on CPlatform::Get(); returns the exit code.
int RunProgram();
// The game a run plays: the manifest in the data folder named on the command line, else in the
// one a fresh settings file would name. Gives `fs` the game's id, and so its own folders.
CGameManifest IdentifyGame(CFileSystem& fs);
// The manifest of the game RunProgram plays.
const CGameManifest& PlayedGame();
// Start-up alone: -1 when the frame loop is to run, else the exit code. The browser build
// then calls WebFramePass from the page's event loop.
int StartProgram();
#ifdef __EMSCRIPTEN__
int WebFramePass();
// The page is being hidden or closed: what the desktop writes at shutdown is written now.
void WebPageHidden();
#endif
// A story preview starts in the story at once, as the title's first button leaves it (the
// logo, the movie and the title are left out). Set before RunProgram.
void SetStartInStory(bool on);

// Creates and initialises the sound manager on the main window, applying the volume levels.
void InitSound();
void ShutdownSound();
// Draw the frame and present it when something reached the back buffer (frame loop and paint).
void DrawAndPresent();

// The virtual key a key message stands for (the space bar arrives as Enter).
uint32_t KeyOfMessage(uintptr_t wParam);
// Set after Alt+Tab and after a window/full-screen switch: the next wheel turn is ignored.
bool WindowIgnoresNextWheel();

// The window procedure of the main window.
intptr_t MainWindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
