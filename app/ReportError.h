// The error report: a dated line appended to "errmes.log" in the data directory and up to
// three texts drawn on the screen; the next left click then ends the program.
#pragma once

#include "base/ReportError.h"

// Set by ReportError; while set, the next left button press ends the program.
extern bool g_errorShown;

#include <ctime>
#include <string>

// The log line for a report at local time `t`, with its CR LF: "%d/%02d/%02d(%02d:%02d:%02d)",
// the full-width colon, text1, and text2 / text3 each after two blanks (text3 only with text2).
std::string FormatErrorLine(const std::tm& t, const char* text1, const char* text2, const char* text3);

// A start-up failure that cannot be shown on the screen because there is none: one line on
// standard error, "what" failed and what to "check", and the same line in "errmes.log" in
// the data directory (the settings are read for it when the program has not read them yet).
void ReportStartupFailure(const std::string& what, const std::string& check);

// What to check when no display could be used.
extern const char kCheckDisplay[];
