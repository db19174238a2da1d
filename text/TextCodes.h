// Character classes of the message window's line breaking, and the text macros ("#fn" ...).
#pragma once

#include <cstddef>
#include <cstdint>

// Characters that may hang past the end of a line: closing brackets, stops, the full-width
// space and the like. `n` is the character's width in bytes (1 or 2).
bool IsHangingChar(const uint8_t* ch, int n);
// Opening brackets, which never end a line.
bool IsOpeningBracket(const uint8_t* ch, int n);

// The process-wide macro table: "fn" (family name), "sn" (given name), "nn" (no value).
// Names compare without regard to case. Values are Shift-JIS; a null value removes it.
void SetTextMacro(const char* name, const char* value);
const char* TextMacro(const char* name);   // null when the name is no macro

// Copies `text` into out (at most size - 1 bytes and a NUL, never splitting a character):
// a Shift-JIS character is copied whole, "#" and a macro's two-letter name become the value.
// Returns the length written.
size_t ExpandTextMacros(const char* text, char* out, size_t size);
