// The error report every layer may raise: the texts of a failure the player must see.
// The application writes it to "errmes.log" in the data directory and draws it on the
// screen; programs without the application shell (the tools, the test suites) get a trace
// line instead.
#pragma once

// Texts are Shift-JIS, at most 255 bytes each; text2 and text3 may be null.
void ReportError(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr);
