// The error report: a dated line appended to "errmes.log" in the data directory and up to
// three texts drawn on the screen; the next left click then ends the program.
#pragma once

#include "base/ReportError.h"

// Set by ReportError; while set, the next left button press ends the program.
extern bool g_errorShown;

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <string>

// The log line for a report at local time `t`, with its CR LF: "%d/%02d/%02d(%02d:%02d:%02d)",
// the full-width colon, text1, and text2 / text3 each after two blanks (text3 only with text2).
std::string FormatErrorLine(const std::tm& t, const char* text1, const char* text2, const char* text3);

// A start-up failure that cannot be shown on the screen because there is none: one line on
// standard error, "what" failed and what to "check", and the same line in "errmes.log" in
// the data directory (the settings are read for it when the program has not read them yet).
void ReportStartupFailure(const std::string& what, const std::string& check);

// The end of a program that a library's exception reached (std::bad_alloc when memory ran
// out: the engine itself throws none): one line on standard error and in "errmes.log" as for
// a start-up failure, never throwing again. Saves need nothing: each was written whole.
// Returns the exit code, 1.
int ReportUncaughtFailure(const char* what) noexcept;

// Runs `body`; an exception that reaches it is reported and ends the program at once with
// `exitCode`, tearing nothing down: what the exception left half-done (and the sound threads
// still running) is not touched again.
template <class F>
int RunGuarded(F&& body, int exitCode = 1) noexcept
{
    const char* what = nullptr;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an unexpected failure";
    }
    ReportUncaughtFailure(what);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// What to check when no display could be used.
extern const char kCheckDisplay[];
