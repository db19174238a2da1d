// Process-wide story flags: shared by the story, the application, the menu bar, the message
// window, the screen and the sound manager, so they live in the layer all of those are built on.
#pragma once

#include <cstdint>

inline bool skipAll = false;        // skipping everything (Control held, or the menu's skip item)
inline bool skipRead = false;       // skip-read-text mode
inline bool skipActive = false;     // the text on screen has been read (set by the read check)
inline bool controlHeld = false;    // the Control key is down
inline bool secondVoiceOn = true;   // voices of character indexes 4 and 5 are played
inline int autoSpeedIndex = 0;      // 0..4, chosen with F1..F5
inline bool autoFlag = false;       // timed auto-advance is on

// timeGetTime deadlines of the auto advance; 0 = not set (autoVoiceEnd is 0xFFFFFFFF while a
// voice plays). Compared unsigned.
inline uint32_t autoTextStart = 0;
inline uint32_t autoTextEnd = 0;
inline uint32_t autoVoiceEnd = 0;

// Skipping: the text already read is skipped, or everything is.
inline bool IsSkipping() { return skipActive || skipAll; }
// Stops every skip mode.
void StopSkipping();
