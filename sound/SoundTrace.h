// Trace output of the sound layer: it never shows anything to the player; failures become one
// line each on the platform's debugger-output stand-in and a return value.
//
// Formats are written as UTF-8 in the source and converted to Shift-JIS before formatting
// (arguments pass through unchanged), so the bytes that reach the trace are Shift-JIS.
#pragma once

// "%s -> %s\n" with the context (class and operation) and the formatted message (at most 1023
// characters).
void DebugTraceAt(const char* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The formatted message (at most 1023 characters) and "\n".
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
