// Trace output of the sound layer: it never shows anything to the player; failures become one
// line each on the platform's debugger-output stand-in and a return value.
//
// Formats and string arguments are UTF-8 (the texts of the source); the formatted message is
// converted to Shift-JIS once, so every text reaches the trace exactly as written.
#pragma once

// "%s -> %s\n" with the context (class and operation) and the formatted message (at most 1023
// characters).
void DebugTraceAt(const char* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for what is no failure (a stream looping back to its start): the trace file only,
// never the terminal.
void DebugDetailAt(const char* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The formatted message (at most 1023 characters) and "\n".
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
