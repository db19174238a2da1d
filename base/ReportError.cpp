// The error report's fallback for programs without the application shell (the tools and the
// test suites): a trace line. The application's own ReportError replaces it at link time.
#include <string>

#include "base/ReportError.h"
#include "platform/Platform.h"

__attribute__((weak)) void ReportError(const char* text1, const char* text2, const char* text3)
{
    std::string line = std::string("ReportError -> ") + (text1 ? text1 : "");
    if (text2) {
        line += std::string("  ") + text2;
        if (text3)
            line += std::string("  ") + text3;
    }
    line += "\n";
    if (CPlatform::Exists())
        CPlatform::Get().Trace(line.c_str());
}
